// The engine's value type: typed values with NULL, conversion, comparison and arithmetic.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/VDBLocale.h"

// Value (storage) types; the numbers are stored in files.
enum class TVDBBaseFieldType : std::uint8_t
{
    bftUnknown = 0,
    bftChar = 1,
    bftWideChar = 2,
    bftVarchar = 3,
    bftWideVarchar = 4,
    bftSignedInt8 = 5,
    bftSignedInt16 = 6,
    bftSignedInt32 = 7,
    bftSignedInt64 = 8,
    bftUnsignedInt8 = 9,
    bftUnsignedInt16 = 10,
    bftUnsignedInt32 = 11,
    bftSingle = 12,
    bftDouble = 13,
    bftExtended = 14,
    bftDate = 15,
    bftTime = 16,
    bftDateTime = 17,
    bftBlob = 18,
    bftClob = 19,
    bftWideClob = 20,
    bftLogical = 21,
    bftCurrency = 22,
    bftBytes = 23,
    bftVarBytes = 24,
    bftBFile = 25
};
inline constexpr int kVDBBaseFieldTypeCount = 26;

// Declared column types; the numbers are stored in files.
enum class TVDBAdvancedFieldType : std::uint8_t
{
    aftUnknown = 0,
    aftChar = 1,
    aftString = 2,
    aftWideChar = 3,
    aftWideString = 4,
    aftShortint = 5,
    aftSmallint = 6,
    aftInteger = 7,
    aftLargeint = 8,
    aftByte = 9,
    aftWord = 10,
    aftCardinal = 11,
    aftAutoInc = 12,
    aftAutoIncShortint = 13,
    aftAutoIncSmallint = 14,
    aftAutoIncInteger = 15,
    aftAutoIncLargeint = 16,
    aftAutoIncByte = 17,
    aftAutoIncWord = 18,
    aftAutoIncCardinal = 19,
    aftSingle = 20,
    aftDouble = 21,
    aftExtended = 22,
    aftBoolean = 23,
    aftCurrency = 24,
    aftDate = 25,
    aftTime = 26,
    aftDateTime = 27,
    aftTimeStamp = 28,
    aftBytes = 29,
    aftVarBytes = 30,
    aftBlob = 31,
    aftGraphic = 32,
    aftMemo = 33,
    aftFormattedMemo = 34,
    aftWideMemo = 35
};
inline constexpr int kVDBAdvancedFieldTypeCount = 36;

enum class TVDBCompareResult : std::uint8_t
{
    cmprEqual,
    cmprLower,
    cmprGreater,
    cmprLeftNull,
    cmprRightNull,
    cmprBothNull
};

// Type properties and names.
[[nodiscard]] bool VDBIsNumericDataType(TVDBBaseFieldType type) noexcept; // integers, floats, currency
[[nodiscard]] bool VDBIsIntegerDataType(TVDBBaseFieldType type) noexcept;
[[nodiscard]] bool VDBIsFloatDataType(TVDBBaseFieldType type) noexcept;  // single, double, extended
[[nodiscard]] bool VDBIsStringDataType(TVDBBaseFieldType type) noexcept; // char .. wide varchar, the clobs
[[nodiscard]] bool VDBIsWideStringDataType(TVDBBaseFieldType type) noexcept;
[[nodiscard]] bool VDBIsAnsiStringDataType(TVDBBaseFieldType type) noexcept;
[[nodiscard]] bool VDBIsDateTimeDataType(TVDBBaseFieldType type) noexcept;
[[nodiscard]] bool VDBIsBLOBDataType(TVDBBaseFieldType type) noexcept; // blob, clob, wide clob
[[nodiscard]] bool VDBIsAutoIncDataType(TVDBAdvancedFieldType type) noexcept;
// Bytes of the field encoding of a fixed-size type (integers, floats, dates, logical); 0 for the others.
[[nodiscard]] std::size_t VDBFixedDataSize(TVDBBaseFieldType type) noexcept;
// SQL name of a type (first name of its row in the type table), "UNKNOWN" for the others.
[[nodiscard]] std::string_view VDBBaseFieldTypeName(TVDBBaseFieldType type) noexcept;
[[nodiscard]] std::string_view VDBAdvancedFieldTypeName(TVDBAdvancedFieldType type) noexcept;
// Storage type of a declared type; aftUnknown raises kErrVariantUnsupportedType.
[[nodiscard]] TVDBBaseFieldType VDBBaseTypeOf(TVDBAdvancedFieldType type);
// The first declared type stored as type; none raises kErrVariantNoDeclaredType.
[[nodiscard]] TVDBAdvancedFieldType VDBAdvancedTypeOf(TVDBBaseFieldType type);
// Common type of a left and a right operand; bftUnknown when there is none.
[[nodiscard]] TVDBBaseFieldType VDBCommonType(TVDBBaseFieldType left, TVDBBaseFieldType right) noexcept;

// One value of the SQL layer. Invariants: a text value never holds an empty text (an empty text makes
// the value NULL); a non-NULL value holds a value of its type in range (dates kVDBMinDayNumber to
// kVDBMaxDayNumber or kVDBEmptyDate, times 0 to kVDBMSecsPerDay - 1, and kVDBNoTime in date-times).
// Numbers and texts of up to 15 bytes live inside the object. Not thread-safe; a value belongs to one
// statement or record at a time.
class TVDBVariant
{
public:
    explicit TVDBVariant(TVDBBaseFieldType dataType = TVDBBaseFieldType::bftUnknown) noexcept;
    TVDBVariant(const TVDBVariant&) = default;
    TVDBVariant(TVDBVariant&&) noexcept = default;
    TVDBVariant& operator=(const TVDBVariant&) = default;
    TVDBVariant& operator=(TVDBVariant&&) noexcept = default;
    ~TVDBVariant() = default;

    // State.
    [[nodiscard]] TVDBBaseFieldType DataType() const noexcept { return FDataType; }
    [[nodiscard]] bool IsNull() const noexcept { return FIsNull; }
    [[nodiscard]] bool GetIsNull() const noexcept { return FIsNull; }
    // Sets the NULL flag; type and contents stay (a later setter replaces them).
    void SetNull() noexcept { FIsNull = true; }
    // Frees the contents and leaves a NULL value of the given type.
    void Clear(TVDBBaseFieldType dataType) noexcept;
    void Clear() noexcept { Clear(FDataType); }
    // Changes the type of a NULL value; on a non-NULL value the same as Cast.
    void SetDataType(TVDBBaseFieldType dataType);
    // Declared maximum length that text results are cut to (bytes for 8-bit texts, UTF-16 code units for
    // wide texts), at a character boundary; 0 for none. A conversion between the two text forms carries
    // the limit over without cutting.
    [[nodiscard]] std::uint32_t MaxStrLen() const noexcept { return FMaxStrLen; }
    void SetMaxStrLen(std::uint32_t maxLen);
    [[nodiscard]] bool IsBLOB() const noexcept { return VDBIsBLOBDataType(FDataType); }
    void Assign(const TVDBVariant& source) { *this = source; }

    [[nodiscard]] bool IsNumericDataType() const noexcept { return VDBIsNumericDataType(FDataType); }
    [[nodiscard]] bool IsIntegerDataType() const noexcept { return VDBIsIntegerDataType(FDataType); }
    [[nodiscard]] bool IsStringDataType() const noexcept { return VDBIsStringDataType(FDataType); }
    [[nodiscard]] bool IsWideStringDataType() const noexcept { return VDBIsWideStringDataType(FDataType); }
    [[nodiscard]] bool IsDateTimeDataType() const noexcept { return VDBIsDateTimeDataType(FDataType); }

    // Setters: the value becomes non-NULL and of the setter's type (texts of length 0: NULL of that type).
    // Getters convert the held value by the rules of Cast without changing it; a NULL value gives the
    // empty text, 0, false or kVDBEmptyDate. A failed conversion raises and changes nothing.
    void SetAsShortint(std::int8_t value) noexcept;
    void SetAsSmallint(std::int16_t value) noexcept;
    void SetAsInteger(std::int32_t value) noexcept;
    void SetAsInt64(std::int64_t value) noexcept;
    void SetAsByte(std::uint8_t value) noexcept;
    void SetAsWord(std::uint16_t value) noexcept;
    void SetAsCardinal(std::uint32_t value) noexcept;
    void SetAsSingle(float value);
    void SetAsDouble(double value);
    void SetAsExtended(long double value);
    void SetAsCurrency(double value);
    void SetAsBoolean(bool value) noexcept;
    // Floats must be finite (else kErrVariantRange).
    // 8-bit text in the engine's code page, held as bftVarchar unless the value is an 8-bit text type
    // (bftChar, bftVarchar, bftClob), which it keeps.
    void SetAsString(std::string_view value);
    // UTF-16 text, held as bftWideVarchar unless the value is a wide text type, which it keeps.
    void SetAsWideString(std::u16string_view value);
    // Bytes, held as bftBlob unless the value is a byte type (bftBlob, bftBytes, bftVarBytes).
    void SetAsBytes(std::string_view value);
    // Day number: kVDBEmptyDate or kVDBMinDayNumber..kVDBMaxDayNumber, else kErrVariantDateRange.
    void SetAsVDBDate(std::int32_t dayNumber);
    // Milliseconds since midnight, 0..kVDBMSecsPerDay - 1, else kErrVariantTimeRange.
    void SetAsVDBTime(std::int32_t msecs);
    void SetAsVDBDateTime(const TVDBDateTime& value);
    // The double form: days since 30 December 1899, the time of day as the fraction.
    void SetAsTDate(double value);
    void SetAsTTime(double value);
    void SetAsTDateTime(double value);

    [[nodiscard]] std::int8_t GetAsShortint() const;
    [[nodiscard]] std::int16_t GetAsSmallint() const;
    [[nodiscard]] std::int32_t GetAsInteger() const;
    [[nodiscard]] std::int64_t GetAsInt64() const;
    [[nodiscard]] std::uint8_t GetAsByte() const;
    [[nodiscard]] std::uint16_t GetAsWord() const;
    [[nodiscard]] std::uint32_t GetAsCardinal() const;
    [[nodiscard]] float GetAsSingle() const;
    [[nodiscard]] double GetAsDouble() const;
    [[nodiscard]] long double GetAsExtended() const;
    [[nodiscard]] double GetAsCurrency() const;
    [[nodiscard]] bool GetAsBoolean() const;
    [[nodiscard]] std::string GetAsString() const;
    [[nodiscard]] std::u16string GetAsWideString() const;
    [[nodiscard]] std::string GetAsBytes() const;
    [[nodiscard]] std::int32_t GetAsVDBDate() const;
    [[nodiscard]] std::int32_t GetAsVDBTime() const;
    [[nodiscard]] TVDBDateTime GetAsVDBDateTime() const;
    [[nodiscard]] double GetAsTDate() const;
    [[nodiscard]] double GetAsTTime() const;
    [[nodiscard]] double GetAsTDateTime() const;

    // Views of the held text or bytes without conversion: valid while the value is unchanged. The 8-bit
    // view requires an 8-bit text or byte type, the wide view a wide text type (else empty).
    [[nodiscard]] std::string_view AnsiView() const noexcept;
    [[nodiscard]] std::u16string_view WideView() const noexcept;

    // Converts the held value in place; a NULL value only changes its type.
    void Cast(TVDBBaseFieldType newDataType);
    // Turns a wide text value into the 8-bit one of the same kind (raises when the code page cannot hold
    // a character, the value unchanged).
    void ConvertWideStringToAnsiStringIfNotUnicode();

    // Length in characters of a text value (0 for NULL).
    [[nodiscard]] std::size_t StrLen() const;

    // Compares this (left) with value (right).
    [[nodiscard]] TVDBCompareResult Compare(const TVDBVariant& value,
                                            bool trueFalseNullLogic = true,
                                            bool partialKey = false,
                                            bool caseInsensitive = false) const;

    // Arithmetic in place; the result type is the common type (see the rules for texts, dates and NULL).
    void Add(const TVDBVariant& value);
    void Sub(const TVDBVariant& value);
    void Mul(const TVDBVariant& value);
    void Division(const TVDBVariant& value);
    void InvertValue();

    // Field encoding of the value's bytes (texts NUL-terminated, UTF-16LE for wide texts, integers and
    // floats little-endian, extended as 10 bytes); empty for NULL.
    [[nodiscard]] std::vector<std::uint8_t> GetDataBytes() const;
    // Sets a non-NULL value of type from its field encoding (texts end at the first NUL or at the end;
    // an empty text gives NULL); a wrong size or a value out of range raises kErrVariantBadData.
    void SetDataBytes(TVDBBaseFieldType type, std::span<const std::uint8_t> bytes);
    // Stream form: uint8 type, uint8 null flag, when not NULL int32 size and the field encoding.
    void SaveToStream(std::vector<std::uint8_t>& out) const;
    // Reads the stream form at pos and moves pos past it; truncated or invalid input raises
    // kErrVariantBadStream and leaves the value and pos unchanged.
    void LoadFromStream(std::span<const std::uint8_t> in, std::size_t& pos);

    // Hash of type class and bytes, for grouping and DISTINCT (equal values of one type hash equal).
    [[nodiscard]] std::uint64_t GetBinaryHash() const noexcept;

private:
    void SetInt(TVDBBaseFieldType type, std::int64_t value) noexcept;
    void SetFloat(TVDBBaseFieldType type, long double value);
    void SetAnsiText(TVDBBaseFieldType type, std::string_view value);
    void SetWideText(TVDBBaseFieldType type, std::u16string_view value);
    void ApplyMaxStrLen();
    [[nodiscard]] TVDBVariant Converted(TVDBBaseFieldType newType) const;
    void Arithmetic(const TVDBVariant& value, char op);
    // Sets the value from its field encoding; false, with nothing changed, for bytes that are no value.
    [[nodiscard]] bool DecodeData(TVDBBaseFieldType type, std::span<const std::uint8_t> bytes);

    TVDBBaseFieldType FDataType;
    bool FIsNull;
    std::uint32_t FMaxStrLen = 0;
    union {
        std::int64_t FInt;      // integers and logical (0 or 1)
        long double FFloat;     // single, double, extended, currency (held rounded to their type)
        TVDBDateTime FDateTime; // date (Date), time (Time), date-time
    };
    std::string FAnsi;    // 8-bit texts and bytes
    std::u16string FWide; // wide texts
};

// A named value: a parameter handed to a statement.
class TVDBSQLParam
{
public:
    TVDBSQLParam(std::u16string name, TVDBVariant value) : FName(std::move(name)), FValue(std::move(value)) {}
    [[nodiscard]] const std::u16string& Name() const noexcept { return FName; }
    [[nodiscard]] TVDBVariant& Value() noexcept { return FValue; }
    [[nodiscard]] const TVDBVariant& Value() const noexcept { return FValue; }

private:
    std::u16string FName;
    TVDBVariant FValue;
};

// The parameters of a statement, found by name without regard to case.
class TVDBSQLParams
{
public:
    TVDBSQLParam& Add(std::u16string name, TVDBVariant value);
    [[nodiscard]] TVDBSQLParam* Find(std::u16string_view name) noexcept;
    [[nodiscard]] const TVDBSQLParam* Find(std::u16string_view name) const noexcept;
    // As Find, taking the parameter at hint when it has that very name and no two parameters share a
    // name; hint receives the place of the parameter found.
    [[nodiscard]] const TVDBSQLParam* Find(std::u16string_view name, std::size_t& hint) const noexcept;
    [[nodiscard]] std::size_t Count() const noexcept { return FItems.size(); }
    [[nodiscard]] TVDBSQLParam& operator[](std::size_t i) noexcept { return FItems[i]; }
    [[nodiscard]] const TVDBSQLParam& operator[](std::size_t i) const noexcept { return FItems[i]; }

private:
    std::vector<TVDBSQLParam> FItems;
    bool FSharedNames = false; // two parameters have names that Find takes as the same
};

// Native error codes of the value type.
inline constexpr std::int32_t kErrVariantIncompatibleTypes = 30400; // Compare: no common type
inline constexpr std::int32_t kErrVariantUnknownType = 30401;       // Compare: type without order
inline constexpr std::int32_t kErrVariantValueIsNull = 30402;
inline constexpr std::int32_t kErrVariantCannotCast = 30403;
inline constexpr std::int32_t kErrVariantNotNumeric = 30404;
inline constexpr std::int32_t kErrVariantCannotInvert = 30405;
inline constexpr std::int32_t kErrVariantDivision = 30406;
inline constexpr std::int32_t kErrVariantOverflow = 30407;    // integer or float result out of range
inline constexpr std::int32_t kErrVariantConvertText = 30408; // text that is no value of the type
inline constexpr std::int32_t kErrVariantRange = 30409;       // number out of the target type's range
inline constexpr std::int32_t kErrVariantDateRange = 30410;
inline constexpr std::int32_t kErrVariantTimeRange = 30411;
inline constexpr std::int32_t kErrVariantBadData = 30412;
inline constexpr std::int32_t kErrVariantBadStream = 30413;
inline constexpr std::int32_t kErrVariantUnsupportedType = 30007;
inline constexpr std::int32_t kErrVariantNoDeclaredType = 30008;
