// A read-only table model over a dataset of the data module.
#include "app/uDataSetModel.h"

#include <cmath>

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace {

// Engine date-times count days from 30 December 1899, the time of day as the fraction.
QDateTime ToQDateTime(double days)
{
    const double whole = std::floor(days);
    const auto msecs = static_cast<int>(std::llround((days - whole) * 86400000.0));
    return QDateTime(QDate(1899, 12, 30).addDays(static_cast<qint64>(whole)), QTime(0, 0).addMSecs(msecs));
}

bool IsFixedLength(TVDBFieldType type)
{
    return type == TVDBFieldType::ftFixedChar || type == TVDBFieldType::ftString;
}

} // namespace

TDataSetModel::TDataSetModel(TVDBDataSet& dataSet, QObject* parent)
    : QAbstractTableModel(parent), LDataSet(&dataSet)
{
    Refresh();
}

void TDataSetModel::Refresh()
{
    beginResetModel();
    FColumns.clear();
    FCachedRow = -1;
    FCachedValues.clear();
    FRowCount = 0;
    if (LDataSet->Active()) {
        for (int i = 0; i < LDataSet->FieldCount(); ++i) {
            const TVDBField& field = LDataSet->Fields(i);
            FColumns.push_back({QString::fromStdString(field.FieldName()), field.DataType(), field.Size()});
        }
        FRowCount = static_cast<int>(std::min<std::int64_t>(LDataSet->RecordCount(), INT32_MAX));
    }
    endResetModel();
}

void TDataSetModel::SetColumnTitles(const QStringList& titles)
{
    FTitles = titles;
    if (!FColumns.empty()) {
        emit headerDataChanged(Qt::Horizontal, 0, static_cast<int>(FColumns.size()) - 1);
    }
}

int TDataSetModel::FieldColumn(const QString& fieldName) const
{
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
        if (FColumns[i].Name.compare(fieldName, Qt::CaseInsensitive) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

QString TDataSetModel::FieldName(int column) const
{
    return column >= 0 && column < columnCount() ? FColumns[static_cast<std::size_t>(column)].Name
                                                 : QString();
}

int TDataSetModel::CurrentRow() const
{
    if (!LDataSet->Active()) {
        return -1;
    }
    const std::int64_t recNo = LDataSet->RecNo();
    return recNo >= 1 && recNo <= FRowCount ? static_cast<int>(recNo - 1) : -1;
}

bool TDataSetModel::SetCurrentRow(int row)
{
    if (!LDataSet->Active() || row < 0 || row >= FRowCount || row >= LDataSet->RecordCount()) {
        return false;
    }
    if (row != CurrentRow()) {
        LDataSet->SetRecNo(row + 1);
        emit CurrentRowChanged(row);
    }
    return true;
}

int TDataSetModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FRowCount;
}

int TDataSetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(FColumns.size());
}

const std::vector<TVDBVariant>* TDataSetModel::Row(int row) const
{
    // A row that can no longer be read (the dataset was closed or re-run without a Refresh) shows
    // empty cells.
    if (!LDataSet->Active() || LDataSet->FieldCount() != columnCount() || row >= LDataSet->RecordCount()) {
        FCachedRow = -1;
        return nullptr;
    }
    if (row != FCachedRow) {
        FCachedRow = -1;
        try {
            FCachedValues = LDataSet->ValuesAt(row + 1);
        } catch (const EVDBException&) {
            return nullptr;
        }
        FCachedRow = row;
    }
    return &FCachedValues;
}

QVariant TDataSetModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    if (role != Qt::DisplayRole && role != Qt::CheckStateRole && role != kSortRole) {
        return {};
    }
    const TColumn& column = FColumns[static_cast<std::size_t>(index.column())];
    const bool boolean = column.DataType == TVDBFieldType::ftBoolean;
    if ((role == Qt::CheckStateRole) != boolean && role != kSortRole) {
        return {};
    }
    const std::vector<TVDBVariant>* values = Row(index.row());
    if (values == nullptr) {
        return {};
    }
    const TVDBVariant& value = (*values)[static_cast<std::size_t>(index.column())];
    if (boolean && role == Qt::CheckStateRole) {
        return !value.IsNull() && value.GetAsBoolean() ? Qt::Checked : Qt::Unchecked;
    }
    if (value.IsNull()) {
        return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
    }
    switch (VDBFieldKindOf(column.DataType)) {
    case TVDBFieldKind::fkText: {
        QString text = QString::fromStdU16String(value.GetAsWideString());
        if (IsFixedLength(column.DataType) && column.Size > 0) {
            text.truncate(column.Size); // as the field reads it
        }
        return text;
    }
    case TVDBFieldKind::fkNumber:
        if (value.IsIntegerDataType()) {
            return QVariant::fromValue<qlonglong>(value.GetAsInt64());
        }
        return value.GetAsDouble();
    case TVDBFieldKind::fkBoolean:
        return value.GetAsBoolean();
    case TVDBFieldKind::fkDateTime:
        if (column.DataType == TVDBFieldType::ftDate) {
            return ToQDateTime(value.GetAsTDateTime()).date();
        }
        if (column.DataType == TVDBFieldType::ftTime) {
            return ToQDateTime(value.GetAsTDateTime()).time();
        }
        return ToQDateTime(value.GetAsTDateTime());
    case TVDBFieldKind::fkBytes:
    case TVDBFieldKind::fkUnknown:
        break;
    }
    return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole) {
        return {};
    }
    if (orientation == Qt::Vertical) {
        return section >= 0 && section < FRowCount ? QVariant(section + 1) : QVariant();
    }
    if (section < 0 || section >= columnCount()) {
        return {};
    }
    if (section < FTitles.size() && !FTitles[section].isEmpty()) {
        return FTitles[section];
    }
    return FColumns[static_cast<std::size_t>(section)].Name;
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
