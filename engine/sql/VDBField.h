// Fields of a dataset: a result column by name and type, with typed access to the current record.
#pragma once

#include <cstdint>
#include <string>

#include "engine/sql/VDBVariant.h"

class TVDBDataSet;

// How a column shows in a dataset.
enum class TVDBFieldType : std::uint8_t
{
    ftUnknown,
    ftString,
    ftFixedChar,
    ftWideString,
    ftSmallint,
    ftInteger,
    ftLargeint,
    ftWord,
    ftShortint,
    ftByte,
    ftLongWord,
    ftAutoInc,
    ftFloat,
    ftBoolean,
    ftCurrency,
    ftDate,
    ftTime,
    ftDateTime,
    ftTimeStamp,
    ftBlob,
    ftGraphic,
    ftMemo,
    ftFmtMemo,
    ftWideMemo,
    ftBytes,
    ftVarBytes
};

[[nodiscard]] TVDBFieldType VDBFieldTypeOf(TVDBAdvancedFieldType type) noexcept;
// The platform name of a field type ("String", "FixedChar", "Integer", ...).
[[nodiscard]] const char* VDBFieldTypeName(TVDBFieldType type) noexcept;

// What kind of value a field type holds; a persistent field binds only to a column of its kind.
enum class TVDBFieldKind : std::uint8_t
{
    fkUnknown,
    fkText,
    fkNumber,
    fkBoolean,
    fkDateTime,
    fkBytes
};
[[nodiscard]] TVDBFieldKind VDBFieldKindOf(TVDBFieldType type) noexcept;
// The declared column type that a table created from field definitions gets.
[[nodiscard]] TVDBAdvancedFieldType VDBAdvancedTypeOf(TVDBFieldType type) noexcept;

// A field reads and writes the column it is bound to in its dataset's current record buffer. Owned by
// its dataset. A fixed-length text field (ftFixedChar or ftString with a Size) reads and writes at most
// Size characters.
class TVDBField
{
public:
    TVDBField(
        TVDBDataSet& dataSet, std::string name, TVDBFieldType dataType, std::int32_t size, bool persistent);
    TVDBField(const TVDBField&) = delete;
    TVDBField& operator=(const TVDBField&) = delete;

    [[nodiscard]] const std::string& FieldName() const noexcept { return FFieldName; }
    [[nodiscard]] TVDBFieldType DataType() const noexcept { return FDataType; }
    [[nodiscard]] std::int32_t Size() const noexcept { return FSize; }
    [[nodiscard]] bool Persistent() const noexcept { return FPersistent; }
    // Result column behind the field while the dataset is open; -1 when closed.
    [[nodiscard]] int FieldNo() const noexcept { return FFieldNo; }

    // The value in the current record; raises when the dataset has no current record.
    [[nodiscard]] const TVDBVariant& Value() const;
    [[nodiscard]] bool IsNull() const { return Value().IsNull(); }
    // NULL reads as the empty text, 0, false or the zero date.
    [[nodiscard]] std::string AsString() const;
    [[nodiscard]] std::int32_t AsInteger() const;
    [[nodiscard]] std::int64_t AsLargeInt() const;
    [[nodiscard]] double AsFloat() const;
    [[nodiscard]] bool AsBoolean() const;
    [[nodiscard]] TVDBDateTime AsDateTime() const;

    // Writes go to the record buffer of the edit or insert state; an empty text is NULL.
    void SetValue(const TVDBVariant& value);
    void SetAsString(std::string_view value);
    void SetAsInteger(std::int32_t value);
    void SetAsLargeInt(std::int64_t value);
    void SetAsFloat(double value);
    void SetAsBoolean(bool value);
    void Clear();

private:
    friend class TVDBDataSet;
    void CutToSize(std::string& text) const;
    TVDBDataSet* LDataSet; // not owned: the owner
    std::string FFieldName;
    TVDBFieldType FDataType;
    std::int32_t FSize;
    bool FPersistent;
    int FFieldNo = -1;
};
