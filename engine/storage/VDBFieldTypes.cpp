// Field widths, record offsets, the stored field definitions and field values in records.
#include "engine/storage/VDBFieldTypes.h"

#include <algorithm>
#include <string>

#include "engine/sql/VDBExcept.h"

namespace {

using B = TVDBBaseFieldType;

// Limits that keep a damaged definition from asking for an absurd record buffer.
constexpr std::int32_t kMaxFieldSize = 16 * 1024 * 1024;
constexpr std::size_t kMaxRecordSize = 64 * 1024 * 1024;
constexpr std::size_t kReferenceSize = 6; // a value reference on disk
constexpr std::size_t kBLOBHandleSize = 8;

[[noreturn]] void RaiseUnknownType(int type)
{
    VDBRaise(kErrUnknownDataType, "Unknown DataType: '%s'", {std::to_string(type)});
}

void CheckBaseType(B type)
{
    const int t = static_cast<int>(type);
    if (t <= 0 || t >= static_cast<int>(B::bftBFile)) {
        RaiseUnknownType(t);
    }
}

} // namespace

bool VDBIsVarLengthDataType(TVDBBaseFieldType type) noexcept
{
    return type == B::bftVarchar || type == B::bftWideVarchar;
}

std::size_t VDBFieldMemoryWidth(TVDBBaseFieldType type, std::int32_t fieldSize)
{
    CheckBaseType(type);
    const auto n = static_cast<std::size_t>(std::max(fieldSize, 0));
    switch (type) {
    case B::bftChar:
    case B::bftVarchar:
        return n + 1;
    case B::bftWideChar:
    case B::bftWideVarchar:
        return 2 * (n + 1);
    case B::bftBlob:
    case B::bftClob:
    case B::bftWideClob:
        return kBLOBHandleSize;
    case B::bftBytes:
    case B::bftVarBytes:
        return n;
    default:
        if (const std::size_t width = VDBFixedDataSize(type); width != 0) {
            return width;
        }
        RaiseUnknownType(static_cast<int>(type));
    }
}

std::size_t VDBFieldDiskWidth(TVDBBaseFieldType type, std::int32_t fieldSize)
{
    if (VDBIsVarLengthDataType(type) || VDBIsBLOBDataType(type)) {
        return kReferenceSize;
    }
    return VDBFieldMemoryWidth(type, fieldSize);
}

TVDBFieldDef TVDBFieldDef::Make(std::u16string_view name, TVDBAdvancedFieldType type, std::int32_t size)
{
    TVDBFieldDef def;
    def.FName = std::u16string(name);
    def.FAdvancedFieldType = type;
    def.FBaseFieldType = VDBBaseTypeOf(type);
    def.FFieldSize = size;
    def.FDefaultValue = TVDBVariant(def.FBaseFieldType);
    return def;
}

bool TVDBFieldDef::HasCompressionFields(double formatVersion) const noexcept
{
    return IsBLOB() || (IsVarLength() && formatVersion >= kVDBVersionVarcharCompression);
}

void TVDBFieldDef::SaveToStream(TVDBStreamWriter& out, double formatVersion) const
{
    TVDBMetaObjectDef::SaveToStream(out);
    out.WriteU8(static_cast<std::uint8_t>(FBaseFieldType));
    out.WriteU8(static_cast<std::uint8_t>(FAdvancedFieldType));
    out.WriteI32(FFieldSize);
    if (HasCompressionFields(formatVersion)) {
        out.WriteU8(FBLOBCompressionAlgorithm);
        out.WriteU8(FBLOBCompressionMode);
        out.WriteI32(FBLOBBlockSize);
    }
    if (IsAutoInc()) {
        out.WriteI32(FSequenceDefObjectId);
        out.WriteI64(FAutoincIncrement);
        out.WriteI64(FAutoincInitialValue);
        out.WriteI64(FAutoincMinValue);
        out.WriteI64(FAutoincMaxValue);
        out.WriteU8(FAutoincCycled ? 1 : 0);
    } else {
        std::vector<std::uint8_t> value;
        FDefaultValue.SaveToStream(value);
        out.WriteBytes(value);
    }
}

void TVDBFieldDef::LoadFromStream(TVDBStreamReader& in, double formatVersion)
{
    TVDBMetaObjectDef::LoadFromStream(in, kErrReadFieldDefs);
    const std::uint8_t base = in.ReadU8(kErrReadFieldDefs);
    const std::uint8_t advanced = in.ReadU8(kErrReadFieldDefs);
    FFieldSize = in.ReadI32(kErrReadFieldDefs);
    FBaseFieldType = static_cast<B>(base);
    CheckBaseType(FBaseFieldType);
    if (advanced == 0 || advanced >= kVDBAdvancedFieldTypeCount ||
        VDBBaseTypeOf(static_cast<TVDBAdvancedFieldType>(advanced)) != FBaseFieldType) {
        VDBRaise(kErrFieldTypeMismatch,
                 "Error - invalid field type. FieldName = %s, BaseFieldType = %d, AdvancedFieldType = %d",
                 {VDBNameText(FName), int{base}, int{advanced}});
    }
    FAdvancedFieldType = static_cast<TVDBAdvancedFieldType>(advanced);
    if (FFieldSize < 0 || FFieldSize > kMaxFieldSize) {
        VDBRaise(kErrFieldSize, "Error - invalid field size. FieldName = %s, FieldSize = %d",
                 {VDBNameText(FName), FFieldSize});
    }
    if (HasCompressionFields(formatVersion)) {
        FBLOBCompressionAlgorithm = in.ReadU8(kErrReadFieldDefs);
        FBLOBCompressionMode = in.ReadU8(kErrReadFieldDefs);
        FBLOBBlockSize = in.ReadI32(kErrReadFieldDefs);
    }
    if (IsAutoInc()) {
        FSequenceDefObjectId = in.ReadI32(kErrReadFieldDefs);
        FAutoincIncrement = in.ReadI64(kErrReadFieldDefs);
        FAutoincInitialValue = in.ReadI64(kErrReadFieldDefs);
        FAutoincMinValue = in.ReadI64(kErrReadFieldDefs);
        FAutoincMaxValue = in.ReadI64(kErrReadFieldDefs);
        FAutoincCycled = in.ReadU8(kErrReadFieldDefs) != 0;
        FDefaultValue = TVDBVariant(FBaseFieldType);
    } else {
        const std::size_t start = in.Position();
        std::size_t pos = start;
        try {
            FDefaultValue.LoadFromStream(in.Bytes().first(start + in.Remaining()), pos);
        } catch (const EVDBException&) {
            VDBRaise(kErrReadFieldDefs, "Error - invalid default value. FieldName = %s, Position = %d",
                     {VDBNameText(FName), start});
        }
        (void)in.ReadBytes(pos - start, kErrReadFieldDefs);
    }
}

std::optional<std::size_t> TVDBFieldDefs::GetFieldDefByName(std::u16string_view name) const
{
    for (std::size_t i = 0; i < FDefs.size(); ++i) {
        if (VDBSameName(FDefs[i].FName, name)) {
            return i;
        }
    }
    return std::nullopt;
}

void TVDBFieldDefs::Add(TVDBFieldDef def)
{
    FDefs.push_back(std::move(def));
    RecalcFieldOffsets();
}

void TVDBFieldDefs::RecalcFieldOffsets()
{
    std::size_t memory = NullBitmapSize();
    std::size_t disk = memory;
    for (TVDBFieldDef& def : FDefs) {
        def.FMemoryDataSize = VDBFieldMemoryWidth(def.FBaseFieldType, def.FFieldSize);
        def.FDiskDataSize = VDBFieldDiskWidth(def.FBaseFieldType, def.FFieldSize);
        def.FMemoryOffset = memory;
        def.FDiskOffset = disk;
        memory += def.FMemoryDataSize;
        disk += def.FDiskDataSize;
        if (memory > kMaxRecordSize) {
            VDBRaise(kErrFieldSize, "Error - invalid field size. FieldName = %s, FieldSize = %d",
                     {VDBNameText(def.FName), def.FFieldSize});
        }
    }
    FMemoryRecordSize = memory;
    FDiskRecordSize = disk;
}

bool TVDBFieldDefs::HasVarLengthOrBLOBFields() const noexcept
{
    return std::any_of(FDefs.begin(), FDefs.end(),
                       [](const TVDBFieldDef& d) { return d.IsVarLength() || d.IsBLOB(); });
}

void TVDBFieldDefs::ApplyDefaultValuesToRecordBuffer(std::span<std::uint8_t> record) const
{
    std::fill(record.begin(), record.end(), std::uint8_t{0});
    for (std::size_t i = 0; i < FDefs.size(); ++i) {
        VDBSetFieldNull(record, i, true);
        if (!FDefs[i].IsBLOB() && !FDefs[i].FDefaultValue.IsNull()) {
            VDBSetFieldValue(*this, record, i, FDefs[i].FDefaultValue);
        }
    }
}

void TVDBFieldDefs::SaveToStream(TVDBStreamWriter& out, double formatVersion) const
{
    out.WriteI32(static_cast<std::int32_t>(FDefs.size()));
    for (const TVDBFieldDef& def : FDefs) {
        def.SaveToStream(out, formatVersion);
    }
}

void TVDBFieldDefs::LoadFromStream(TVDBStreamReader& in, double formatVersion)
{
    // The smallest stored field: prefix, two type bytes, size and a null value.
    constexpr std::size_t kMinFieldDefSize = 4 + 4 + 2 + 4 + 2;
    const std::size_t count = in.ReadCount(kMinFieldDefSize, kErrReadFieldDefs);
    std::vector<TVDBFieldDef> defs(count);
    for (TVDBFieldDef& def : defs) {
        def.LoadFromStream(in, formatVersion);
    }
    FDefs = std::move(defs);
    RecalcFieldOffsets();
}

bool VDBIsFieldNull(std::span<const std::uint8_t> record, std::size_t fieldNo)
{
    return (record[fieldNo / 8] & (1U << (fieldNo % 8))) != 0;
}

void VDBSetFieldNull(std::span<std::uint8_t> record, std::size_t fieldNo, bool isNull)
{
    const auto bit = static_cast<std::uint8_t>(1U << (fieldNo % 8));
    record[fieldNo / 8] =
        static_cast<std::uint8_t>(isNull ? (record[fieldNo / 8] | bit) : (record[fieldNo / 8] & ~bit));
}

TVDBVariant
VDBGetFieldValue(const TVDBFieldDefs& defs, std::span<const std::uint8_t> record, std::size_t fieldNo)
{
    const TVDBFieldDef& def = defs.GetDef(fieldNo);
    TVDBVariant value(def.FBaseFieldType);
    if (def.IsBLOB()) {
        VDBRaise(kErrFieldValue, "Error - field %s is a BLOB field", {VDBNameText(def.FName)});
    }
    if (VDBIsFieldNull(record, fieldNo)) {
        return value;
    }
    value.SetDataBytes(def.FBaseFieldType, record.subspan(def.FMemoryOffset, def.FMemoryDataSize));
    return value;
}

namespace {

// The value into the field's bytes (slot) and its null bit (in record).
void SetValueInSlot(const TVDBFieldDef& def,
                    std::span<std::uint8_t> record,
                    std::span<std::uint8_t> slot,
                    std::size_t fieldNo,
                    const TVDBVariant& value)
{
    if (value.IsNull()) {
        std::fill(slot.begin(), slot.end(), std::uint8_t{0});
        VDBSetFieldNull(record, fieldNo, true);
        return;
    }
    const auto charOrVarchar = [](TVDBBaseFieldType t) {
        return t == TVDBBaseFieldType::bftChar || t == TVDBBaseFieldType::bftVarchar;
    };
    const TVDBBaseFieldType type = value.DataType();
    if (charOrVarchar(type) && charOrVarchar(def.FBaseFieldType) &&
        (type == def.FBaseFieldType || !value.AnsiView().empty())) {
        // An 8-bit text for a CHAR or VARCHAR field (a cast between the two keeps the bytes; an empty text
        // of the other type becomes NULL below): its bytes and the terminating zero, without a copy.
        const std::string_view text = value.AnsiView();
        if (text.size() + 1 > slot.size()) {
            VDBRaise(kErrFieldValue, "Error - value too long for field %s. Size = %d, FieldSize = %d",
                     {VDBNameText(def.FName), text.size() + 1, def.FFieldSize});
        }
        std::copy(text.begin(), text.end(), slot.begin());
        std::fill(slot.begin() + static_cast<std::ptrdiff_t>(text.size()), slot.end(), std::uint8_t{0});
        VDBSetFieldNull(record, fieldNo, false);
        return;
    }
    TVDBVariant converted = value;
    if (converted.DataType() != def.FBaseFieldType) {
        converted.Cast(def.FBaseFieldType);
    }
    if (converted.IsNull()) { // an empty text
        std::fill(slot.begin(), slot.end(), std::uint8_t{0});
        VDBSetFieldNull(record, fieldNo, true);
        return;
    }
    const std::vector<std::uint8_t> bytes = converted.GetDataBytes();
    if (bytes.size() > slot.size()) {
        VDBRaise(kErrFieldValue, "Error - value too long for field %s. Size = %d, FieldSize = %d",
                 {VDBNameText(def.FName), bytes.size(), def.FFieldSize});
    }
    std::copy(bytes.begin(), bytes.end(), slot.begin());
    std::fill(slot.begin() + static_cast<std::ptrdiff_t>(bytes.size()), slot.end(), std::uint8_t{0});
    VDBSetFieldNull(record, fieldNo, false);
}

} // namespace

void VDBSetFieldValue(const TVDBFieldDefs& defs,
                      std::span<std::uint8_t> record,
                      std::size_t fieldNo,
                      const TVDBVariant& value)
{
    const TVDBFieldDef& def = defs.GetDef(fieldNo);
    if (def.IsBLOB()) {
        VDBRaise(kErrFieldValue, "Error - field %s is a BLOB field", {VDBNameText(def.FName)});
    }
    SetValueInSlot(def, record, record.subspan(def.FMemoryOffset, def.FMemoryDataSize), fieldNo, value);
}

bool VDBIsFixedDiskField(const TVDBFieldDef& def) noexcept
{
    return !def.IsVarLength() && !def.IsBLOB() && def.FDiskDataSize == def.FMemoryDataSize;
}

void VDBSetDiskFieldValue(const TVDBFieldDefs& defs,
                          std::span<std::uint8_t> disk,
                          std::size_t fieldNo,
                          const TVDBVariant& value)
{
    const TVDBFieldDef& def = defs.GetDef(fieldNo);
    if (!VDBIsFixedDiskField(def)) {
        VDBRaise(kErrFieldValue, "Error - field %s is not stored in the row", {VDBNameText(def.FName)});
    }
    SetValueInSlot(def, disk, disk.subspan(def.FDiskOffset, def.FDiskDataSize), fieldNo, value);
}
