// Fields of a dataset.
#include "engine/sql/VDBField.h"

#include <iterator>

#include "engine/sql/VDBDataSet.h"
#include "engine/sql/VDBLocale.h"

TVDBFieldType VDBFieldTypeOf(TVDBAdvancedFieldType type) noexcept
{
    using A = TVDBAdvancedFieldType;
    using F = TVDBFieldType;
    switch (type) {
    case A::aftChar:
        return F::ftFixedChar;
    case A::aftString:
        return F::ftString;
    case A::aftWideChar:
    case A::aftWideString:
        return F::ftWideString;
    case A::aftShortint:
        return F::ftShortint;
    case A::aftSmallint:
        return F::ftSmallint;
    case A::aftInteger:
        return F::ftInteger;
    case A::aftLargeint:
    case A::aftAutoIncLargeint:
        return F::ftLargeint;
    case A::aftByte:
        return F::ftByte;
    case A::aftWord:
        return F::ftWord;
    case A::aftCardinal:
        return F::ftLongWord;
    case A::aftAutoInc:
    case A::aftAutoIncShortint:
    case A::aftAutoIncSmallint:
    case A::aftAutoIncInteger:
    case A::aftAutoIncByte:
    case A::aftAutoIncWord:
    case A::aftAutoIncCardinal:
        return F::ftAutoInc;
    case A::aftSingle:
    case A::aftDouble:
    case A::aftExtended:
        return F::ftFloat;
    case A::aftBoolean:
        return F::ftBoolean;
    case A::aftCurrency:
        return F::ftCurrency;
    case A::aftDate:
        return F::ftDate;
    case A::aftTime:
        return F::ftTime;
    case A::aftDateTime:
        return F::ftDateTime;
    case A::aftTimeStamp:
        return F::ftTimeStamp;
    case A::aftBytes:
        return F::ftBytes;
    case A::aftVarBytes:
        return F::ftVarBytes;
    case A::aftBlob:
        return F::ftBlob;
    case A::aftGraphic:
        return F::ftGraphic;
    case A::aftMemo:
        return F::ftMemo;
    case A::aftFormattedMemo:
        return F::ftFmtMemo;
    case A::aftWideMemo:
        return F::ftWideMemo;
    case A::aftUnknown:
        break;
    }
    return F::ftUnknown;
}

const char* VDBFieldTypeName(TVDBFieldType type) noexcept
{
    static constexpr const char* kNames[] = {
        "Unknown",  "String",   "FixedChar", "WideString", "Smallint",  "Integer", "Largeint",
        "Word",     "Shortint", "Byte",      "LongWord",   "AutoInc",   "Float",   "Boolean",
        "Currency", "Date",     "Time",      "DateTime",   "TimeStamp", "Blob",    "Graphic",
        "Memo",     "FmtMemo",  "WideMemo",  "Bytes",      "VarBytes"};
    static_assert(std::size(kNames) == static_cast<std::size_t>(TVDBFieldType::ftVarBytes) + 1);
    return kNames[static_cast<std::size_t>(type)];
}

TVDBFieldKind VDBFieldKindOf(TVDBFieldType type) noexcept
{
    using F = TVDBFieldType;
    using K = TVDBFieldKind;
    switch (type) {
    case F::ftString:
    case F::ftFixedChar:
    case F::ftWideString:
    case F::ftMemo:
    case F::ftFmtMemo:
    case F::ftWideMemo:
        return K::fkText;
    case F::ftSmallint:
    case F::ftInteger:
    case F::ftLargeint:
    case F::ftWord:
    case F::ftShortint:
    case F::ftByte:
    case F::ftLongWord:
    case F::ftAutoInc:
    case F::ftFloat:
    case F::ftCurrency:
        return K::fkNumber;
    case F::ftBoolean:
        return K::fkBoolean;
    case F::ftDate:
    case F::ftTime:
    case F::ftDateTime:
    case F::ftTimeStamp:
        return K::fkDateTime;
    case F::ftBlob:
    case F::ftGraphic:
    case F::ftBytes:
    case F::ftVarBytes:
        return K::fkBytes;
    case F::ftUnknown:
        break;
    }
    return K::fkUnknown;
}

TVDBAdvancedFieldType VDBAdvancedTypeOf(TVDBFieldType type) noexcept
{
    using A = TVDBAdvancedFieldType;
    using F = TVDBFieldType;
    switch (type) {
    case F::ftString:
        return A::aftString;
    case F::ftFixedChar:
        return A::aftChar;
    case F::ftWideString:
        return A::aftWideString;
    case F::ftSmallint:
        return A::aftSmallint;
    case F::ftInteger:
        return A::aftInteger;
    case F::ftLargeint:
        return A::aftLargeint;
    case F::ftWord:
        return A::aftWord;
    case F::ftShortint:
        return A::aftShortint;
    case F::ftByte:
        return A::aftByte;
    case F::ftLongWord:
        return A::aftCardinal;
    case F::ftAutoInc:
        return A::aftAutoInc;
    case F::ftFloat:
        return A::aftDouble;
    case F::ftBoolean:
        return A::aftBoolean;
    case F::ftCurrency:
        return A::aftCurrency;
    case F::ftDate:
        return A::aftDate;
    case F::ftTime:
        return A::aftTime;
    case F::ftDateTime:
        return A::aftDateTime;
    case F::ftTimeStamp:
        return A::aftTimeStamp;
    case F::ftBlob:
        return A::aftBlob;
    case F::ftGraphic:
        return A::aftGraphic;
    case F::ftMemo:
        return A::aftMemo;
    case F::ftFmtMemo:
        return A::aftFormattedMemo;
    case F::ftWideMemo:
        return A::aftWideMemo;
    case F::ftBytes:
        return A::aftBytes;
    case F::ftVarBytes:
        return A::aftVarBytes;
    case F::ftUnknown:
        break;
    }
    return A::aftUnknown;
}

TVDBField::TVDBField(
    TVDBDataSet& dataSet, std::string name, TVDBFieldType dataType, std::int32_t size, bool persistent)
    : LDataSet(&dataSet), FFieldName(std::move(name)), FDataType(dataType), FSize(size),
      FPersistent(persistent)
{
}

const TVDBVariant& TVDBField::Value() const
{
    return LDataSet->GetFieldValue(*this);
}

std::string TVDBField::AsString() const
{
    const TVDBVariant& value = Value();
    if (value.IsNull()) {
        return {};
    }
    std::string text = value.GetAsString();
    CutToSize(text);
    return text;
}

void TVDBField::CutToSize(std::string& text) const
{
    const bool fixed = FDataType == TVDBFieldType::ftFixedChar || FDataType == TVDBFieldType::ftString;
    if (fixed && FSize > 0) {
        text.resize(VDBAnsiCutSize(text, static_cast<std::size_t>(FSize))); // bytes, whole characters
    }
}

std::int32_t TVDBField::AsInteger() const
{
    const TVDBVariant& value = Value();
    return value.IsNull() ? 0 : value.GetAsInteger();
}

std::int64_t TVDBField::AsLargeInt() const
{
    const TVDBVariant& value = Value();
    return value.IsNull() ? 0 : value.GetAsInt64();
}

double TVDBField::AsFloat() const
{
    const TVDBVariant& value = Value();
    return value.IsNull() ? 0.0 : value.GetAsDouble();
}

bool TVDBField::AsBoolean() const
{
    const TVDBVariant& value = Value();
    return !value.IsNull() && value.GetAsBoolean();
}

TVDBDateTime TVDBField::AsDateTime() const
{
    const TVDBVariant& value = Value();
    return value.IsNull() ? TVDBDateTime{} : value.GetAsVDBDateTime();
}

void TVDBField::SetValue(const TVDBVariant& value)
{
    LDataSet->SetFieldValue(*this, value);
}

void TVDBField::SetAsString(std::string_view value)
{
    std::string text(value);
    CutToSize(text);
    TVDBVariant v;
    v.SetAsString(text);
    SetValue(v);
}

void TVDBField::SetAsInteger(std::int32_t value)
{
    TVDBVariant v;
    v.SetAsInteger(value);
    SetValue(v);
}

void TVDBField::SetAsLargeInt(std::int64_t value)
{
    TVDBVariant v;
    v.SetAsInt64(value);
    SetValue(v);
}

void TVDBField::SetAsFloat(double value)
{
    TVDBVariant v;
    v.SetAsDouble(value);
    SetValue(v);
}

void TVDBField::SetAsBoolean(bool value)
{
    TVDBVariant v;
    v.SetAsBoolean(value);
    SetValue(v);
}

void TVDBField::Clear()
{
    SetValue(TVDBVariant());
}
