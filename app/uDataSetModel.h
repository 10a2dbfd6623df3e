// A read-only table model over a dataset of the data module, for the grids of the windows.
#pragma once

#include <vector>

#include <QAbstractTableModel>
#include <QStringList>

#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBMain.h"

// One row per record and one column per field of the dataset as it was at the last Refresh: the
// window calls Refresh after it opened, re-ran or closed the dataset (a closed dataset shows no rows).
// The display role gives the field's text (dates and times as QDateTime, Booleans as a check state);
// kSortRole gives typed values for a sort proxy (NULL sorts as an invalid QVariant). The model runs no
// SQL and never changes a record. The dataset is not owned and must outlive the model. UI thread only.
class TDataSetModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int kSortRole = Qt::UserRole;

    explicit TDataSetModel(TVDBDataSet& dataSet, QObject* parent = nullptr);

    // Takes the dataset's rows and fields anew (model reset).
    void Refresh();
    // Column titles in field order; a field without a title shows its name.
    void SetColumnTitles(const QStringList& titles);
    // Column of a field by name (without regard to case), -1 when absent.
    [[nodiscard]] int FieldColumn(const QString& fieldName) const;
    [[nodiscard]] QString FieldName(int column) const;

    // The dataset's current record as a row, -1 without one.
    [[nodiscard]] int CurrentRow() const;
    // Makes the record of a row current in the dataset; false for a row outside the records.
    bool SetCurrentRow(int row);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QVariant
    headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void CurrentRowChanged(int row);

private:
    struct TColumn
    {
        QString Name;
        TVDBFieldType DataType;
        std::int32_t Size;
    };
    [[nodiscard]] const std::vector<TVDBVariant>* Row(int row) const;

    TVDBDataSet* LDataSet; // not owned
    std::vector<TColumn> FColumns;
    QStringList FTitles;
    int FRowCount = 0;
    // The last row read: a view asks for every cell of a row in turn.
    mutable int FCachedRow = -1;
    mutable std::vector<TVDBVariant> FCachedValues;
};
