// The columns of a grid over a dataset model: the grid's own column list, with the cell texts and sort
// order of every row kept from the last fill.
#pragma once

#include <cstdint>
#include <vector>

#include <QAbstractTableModel>
#include <QStringList>
#include <QVariant>

class TDataSetModel;

// One column of a grid in its built-in order.
struct TGridColumn
{
    QString Field;      // field of the dataset, matched without regard to case
    QString Title;      // built-in header; empty: the field name
    int Width = 100;    // built-in width in pixels
};

// Shows the grid's columns of the source model, one row per source row. A field the dataset lacks shows
// empty cells. Texts are taken once per fill (source reset): line breaks shown as blanks, dates and times
// in the short form of the locale, Boolean fields as check boxes. The sort rank of a column (equal values,
// texts without regard to case, share a rank; empty and NULL values come first) is worked out when first
// asked for. Header titles come from the column list and from setHeaderData (the language file). The
// source is not owned and must outlive the model. UI thread only.
class TGridColumnsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    TGridColumnsModel(TDataSetModel& source, std::vector<TGridColumn> columns, QObject* parent = nullptr);

    [[nodiscard]] const std::vector<TGridColumn>& Columns() const { return FColumns; }
    [[nodiscard]] TDataSetModel& Source() const { return *LSource; }
    // The text of a cell as the grid shows it ("1" or "0" for a check box).
    [[nodiscard]] const QString& CellText(int row, int column) const;
    // Whether the cell's text holds the needle (a check box holds none). Without matchCase the needle must be
    // case-folded (QString::toCaseFolded); the folded texts of a column are made when first needed.
    [[nodiscard]] bool CellContains(int row, int column, const QString& needle, bool matchCase) const;
    [[nodiscard]] bool IsCheckColumn(int column) const;
    // Rank of each row's value in the column's sort order.
    [[nodiscard]] const std::vector<int>& Ranks(int column) const;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QVariant
    headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct TColumnCells
    {
        std::vector<QString> Texts;
        std::vector<QVariant> Values; // typed values for sorting (invalid for NULL); empty for a text column
        bool Check = false;
        bool Text = false;
        mutable std::vector<QString> Folded; // empty until a search without regard to case
        mutable std::vector<int> Ranks; // empty until asked for
    };

    void Load();

    TDataSetModel* LSource; // not owned
    std::vector<TGridColumn> FColumns;
    QStringList FTitles;
    std::vector<TColumnCells> FCells;
    int FRowCount = 0;
};
