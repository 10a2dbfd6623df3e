// Field definitions of a table: storage widths of the field types, record offsets and the stored form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/sql/VDBVariant.h"
#include "engine/storage/VDBStream.h"
#include "engine/storage/VDBTableList.h"

// Format version from which variable-length fields store their compression settings (2.1, compared as
// not below 2.099).
inline constexpr double kVDBVersionVarcharCompression = 2.099;
inline constexpr double kVDBCurrentFormatVersion = 15.0;

// Widths of a field of storage type with size n: in a record in memory and on disk (a 6-byte
// reference for variable-length and BLOB types). Unknown types raise "Unknown DataType" (30050).
[[nodiscard]] std::size_t VDBFieldMemoryWidth(TVDBBaseFieldType type, std::int32_t fieldSize);
[[nodiscard]] std::size_t VDBFieldDiskWidth(TVDBBaseFieldType type, std::int32_t fieldSize);
[[nodiscard]] bool VDBIsVarLengthDataType(TVDBBaseFieldType type) noexcept; // bftVarchar, bftWideVarchar

// One column. The computed offsets and widths are set by RecalcFieldOffsets.
struct TVDBFieldDef : TVDBMetaObjectDef
{
    TVDBBaseFieldType FBaseFieldType = TVDBBaseFieldType::bftUnknown;
    TVDBAdvancedFieldType FAdvancedFieldType = TVDBAdvancedFieldType::aftUnknown;
    std::int32_t FFieldSize = 0;
    std::uint8_t FBLOBCompressionAlgorithm = 0;
    std::uint8_t FBLOBCompressionMode = 0;
    std::int32_t FBLOBBlockSize = 102400;
    std::int32_t FSequenceDefObjectId = 0;
    std::int64_t FAutoincIncrement = 1;
    std::int64_t FAutoincInitialValue = 0;
    std::int64_t FAutoincMinValue = 0;
    std::int64_t FAutoincMaxValue = INT64_MAX;
    bool FAutoincCycled = false;
    TVDBVariant FDefaultValue; // NULL: no default

    std::size_t FMemoryOffset = 0;
    std::size_t FMemoryDataSize = 0;
    std::size_t FDiskOffset = 0;
    std::size_t FDiskDataSize = 0;

    // A definition of declared type with size (characters for texts, bytes for byte fields).
    [[nodiscard]] static TVDBFieldDef
    Make(std::u16string_view name, TVDBAdvancedFieldType type, std::int32_t size = 0);
    [[nodiscard]] bool IsBLOB() const noexcept { return VDBIsBLOBDataType(FBaseFieldType); }
    [[nodiscard]] bool IsVarLength() const noexcept { return VDBIsVarLengthDataType(FBaseFieldType); }
    [[nodiscard]] bool IsAutoInc() const noexcept { return VDBIsAutoIncDataType(FAdvancedFieldType); }
    // Whether the stored form carries the compression settings in a file of this version.
    [[nodiscard]] bool HasCompressionFields(double formatVersion) const noexcept;

    void SaveToStream(TVDBStreamWriter& out, double formatVersion) const;
    // Checks types (30050 for an unknown storage type, 13111 for a declared type that does not match it)
    // and sizes (13112) so that a damaged definition cannot ask for an absurd record.
    void LoadFromStream(TVDBStreamReader& in, double formatVersion);
};

// The field definitions of a table and its record layouts: a null bitmap of ceil(count / 8) bytes (bit i
// set when field i is null), then the fields in definition order.
class TVDBFieldDefs
{
public:
    TVDBFieldDefs() = default;
    explicit TVDBFieldDefs(std::vector<TVDBFieldDef> defs) : FDefs(std::move(defs)) { RecalcFieldOffsets(); }

    [[nodiscard]] std::size_t Count() const noexcept { return FDefs.size(); }
    [[nodiscard]] const TVDBFieldDef& GetDef(std::size_t index) const { return FDefs.at(index); }
    [[nodiscard]] TVDBFieldDef& GetDef(std::size_t index) { return FDefs.at(index); }
    [[nodiscard]] const std::vector<TVDBFieldDef>& Defs() const noexcept { return FDefs; }
    // Index of the field of that name, ignoring case.
    [[nodiscard]] std::optional<std::size_t> GetFieldDefByName(std::u16string_view name) const;
    void Add(TVDBFieldDef def);

    // Computes both offset series; a record larger than the engine accepts raises 13112.
    void RecalcFieldOffsets();
    [[nodiscard]] std::size_t NullBitmapSize() const noexcept { return (FDefs.size() + 7) / 8; }
    [[nodiscard]] std::size_t GetMemoryRecordBufferSize() const noexcept { return FMemoryRecordSize; }
    [[nodiscard]] std::size_t GetDiskRecordSize() const noexcept { return FDiskRecordSize; }
    [[nodiscard]] bool HasVarLengthOrBLOBFields() const noexcept;
    // A new record: every field null, then each field with a default value set to it.
    void ApplyDefaultValuesToRecordBuffer(std::span<std::uint8_t> record) const;

    void SaveToStream(TVDBStreamWriter& out, double formatVersion) const;
    void LoadFromStream(TVDBStreamReader& in, double formatVersion);

private:
    std::vector<TVDBFieldDef> FDefs;
    std::size_t FMemoryRecordSize = 0;
    std::size_t FDiskRecordSize = 0;
};

// Null bits of a record (memory or disk form).
[[nodiscard]] bool VDBIsFieldNull(std::span<const std::uint8_t> record, std::size_t fieldNo);
void VDBSetFieldNull(std::span<std::uint8_t> record, std::size_t fieldNo, bool isNull);

// Reads and writes the value of a field that lives in the memory record (every type but the BLOB types).
// A text longer than the field, bytes longer than the field or a value that the field's type cannot
// take raise 13113; the value is converted to the field's storage type first.
[[nodiscard]] TVDBVariant
VDBGetFieldValue(const TVDBFieldDefs& defs, std::span<const std::uint8_t> record, std::size_t fieldNo);
void VDBSetFieldValue(const TVDBFieldDefs& defs,
                      std::span<std::uint8_t> record,
                      std::size_t fieldNo,
                      const TVDBVariant& value);
// A field whose bytes are the same in the memory and the disk record (no value item, no BLOB).
[[nodiscard]] bool VDBIsFixedDiskField(const TVDBFieldDef& def) noexcept;
// As VDBSetFieldValue, into a disk record; only for such a field (else 13113).
void VDBSetDiskFieldValue(const TVDBFieldDefs& defs,
                          std::span<std::uint8_t> disk,
                          std::size_t fieldNo,
                          const TVDBVariant& value);

// Native error codes of field definitions and field values.
inline constexpr std::int32_t kErrUnknownDataType = 30050;
inline constexpr std::int32_t kErrReadFieldDefs = 13110;
inline constexpr std::int32_t kErrFieldTypeMismatch = 13111;
inline constexpr std::int32_t kErrFieldSize = 13112;
inline constexpr std::int32_t kErrFieldValue = 13113;
inline constexpr std::int32_t kErrBLOBBlockSize = 10421;
