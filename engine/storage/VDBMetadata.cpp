// Stored table definitions: indexes, constraints, sequences, the metadata and most-updated-data streams.
#include "engine/storage/VDBMetadata.h"

#include "engine/sql/VDBExcept.h"

namespace {

using CT = TVDBConstraintType;

// Smallest stored forms, for bounding counts before anything is allocated.
constexpr std::size_t kMinPrefixSize = 8;
// An index column with an empty name: 4 bytes for the name and one for each of the two flags.
constexpr std::size_t kMinIndexColumnSize = 4 + 2;
// 19 bytes: the common prefix, three single bytes (type, unique, primary), the column count and
// the root page number.
constexpr std::size_t kMinIndexDefSize = kMinPrefixSize + 3 + 4 + 4;
// 17 bytes: the type byte, the common prefix and the shortest body, that of ctNotNull with an
// empty column name (object ID 4, name 4).
constexpr std::size_t kMinConstraintDefSize = 1 + kMinPrefixSize + 8;
constexpr std::size_t kMinColumnSize = 4 + 4;
// 34 bytes: data type, four 64-bit numbers and the cycled flag. The common prefix is not included
// and is added where the count is bounded.
constexpr std::size_t kSequenceDefFixedSize = 1 + 4 * 8 + 1;

// The value goes out with no length in front of it, so LoadValue has to let the variant find its
// own end.
void SaveValue(TVDBStreamWriter& out, const TVDBVariant& value)
{
    std::vector<std::uint8_t> bytes;
    value.SaveToStream(bytes);
    out.WriteBytes(bytes);
}

// Lets the variant parse straight from the reader's bytes with a position of its own, then moves
// the reader on by as many bytes as the variant consumed. Without that last step the next field
// would be read from the start of the value again.
TVDBVariant LoadValue(TVDBStreamReader& in)
{
    const std::size_t start = in.Position();
    std::size_t pos = start;
    TVDBVariant value;
    try {
        // The view begins at the start of the stream, not at the value, so that pos and the
        // reader's position count from the same origin.
        value.LoadFromStream(in.Bytes().first(start + in.Remaining()), pos);
    } catch (const EVDBException&) {
        // Replaces the variant's own error with one that tells where in the stream the value
        // began.
        VDBRaise(kErrReadConstraintValue, "Error - invalid constraint value. Position = %d", {start});
    }
    (void)in.ReadBytes(pos - start, kErrReadConstraintValue);
    return value;
}

void SaveColumns(TVDBStreamWriter& out, const std::vector<TVDBConstraintColumn>& columns)
{
    out.WriteI32(static_cast<std::int32_t>(columns.size()));
    for (const TVDBConstraintColumn& column : columns) {
        out.WriteI32(column.FObjectID);
        out.WriteWideString(column.FName);
    }
}

// Mirrors SaveColumns. The count is bounded by 8 bytes a column, the size of one with an empty
// name, before the vector is sized from it.
std::vector<TVDBConstraintColumn> LoadColumns(TVDBStreamReader& in)
{
    const std::size_t count = in.ReadCount(kMinColumnSize, kErrReadConstraintDefs);
    std::vector<TVDBConstraintColumn> columns(count);
    for (TVDBConstraintColumn& column : columns) {
        column.FObjectID = in.ReadI32(kErrReadConstraintDefs);
        column.FName = in.ReadWideString(kErrReadConstraintDefs);
    }
    return columns;
}

} // namespace

void TVDBIndexDef::SaveToStream(TVDBStreamWriter& out) const
{
    TVDBMetaObjectDef::SaveToStream(out);
    out.WriteU8(FIndexType);
    out.WriteU8(FUnique ? 1 : 0);
    out.WriteU8(FPrimary ? 1 : 0);
    // The root page number stands between the count and the columns it counts; LoadFromStream
    // depends on this order.
    out.WriteI32(static_cast<std::int32_t>(FColumns.size()));
    out.WriteI32(FRootPageNo);
    for (const TVDBIndexColumn& column : FColumns) {
        out.WriteWideString(column.FFieldName);
        out.WriteU8(column.FDescending ? 1 : 0);
        out.WriteU8(column.FCaseInsensitive ? 1 : 0);
    }
}

void TVDBIndexDef::LoadFromStream(TVDBStreamReader& in)
{
    TVDBMetaObjectDef::LoadFromStream(in, kErrReadIndexDefs);
    FIndexType = in.ReadU8(kErrReadIndexDefs);
    FUnique = in.ReadU8(kErrReadIndexDefs) != 0;
    FPrimary = in.ReadU8(kErrReadIndexDefs) != 0;
    const std::int32_t count = in.ReadI32(kErrReadIndexDefs);
    FRootPageNo = in.ReadI32(kErrReadIndexDefs);
    // Bounds the count by hand because the root page number had to be read first, so that
    // Remaining covers the columns alone. With 60 bytes left at most 10 columns of 6 bytes can
    // follow; a negative or larger count is refused before the vector is sized.
    if (count < 0 || static_cast<std::size_t>(count) > in.Remaining() / kMinIndexColumnSize) {
        in.RaiseShort(count, kErrReadIndexDefs);
    }
    FColumns.assign(static_cast<std::size_t>(count), {});
    for (TVDBIndexColumn& column : FColumns) {
        column.FFieldName = in.ReadWideString(kErrReadIndexDefs);
        column.FDescending = in.ReadU8(kErrReadIndexDefs) != 0;
        column.FCaseInsensitive = in.ReadU8(kErrReadIndexDefs) != 0;
    }
    // The flag is not in the stream, so it is reset in case this object was a temporary index
    // before the load.
    FTemporary = false;
}

void TVDBConstraintDef::SaveToStream(TVDBStreamWriter& out) const
{
    // The type byte comes before the common prefix, unlike in the index and sequence definitions,
    // where the prefix is first.
    out.WriteU8(static_cast<std::uint8_t>(FType));
    TVDBMetaObjectDef::SaveToStream(out);
    switch (FType) {
    case CT::ctPK:
    case CT::ctUnique:
        out.WriteI32(FIndexObjectID);
        out.WriteWideString(FIndexName);
        SaveColumns(out, FColumns);
        break;
    case CT::ctNotNull:
    case CT::ctCheck: {
        // The stream form has exactly one column here. With FColumns empty, object ID 0 and an
        // empty name are written, and loading gives back one such column, not an empty list.
        const TVDBConstraintColumn column = FColumns.empty() ? TVDBConstraintColumn{} : FColumns.front();
        out.WriteI32(column.FObjectID);
        out.WriteWideString(column.FName);
        if (FType == CT::ctCheck) {
            SaveValue(out, FMinValue);
            SaveValue(out, FMaxValue);
        }
        break;
    }
    case CT::ctFK:
    case CT::ctFKAction:
        out.WriteWideString(FReferencedTableName);
        out.WriteI32(FReferencedTableObjectID);
        out.WriteWideString(FReferencedKeyName);
        out.WriteI32(FReferencedKeyObjectID);
        out.WriteU8(FDeleteAction);
        out.WriteU8(FUpdateAction);
        out.WriteU8(FMatchType);
        SaveColumns(out, FColumns);
        break;
    }
}

void TVDBConstraintDef::LoadFromStream(TVDBStreamReader& in)
{
    const std::uint8_t type = in.ReadU8(kErrReadConstraintDefs);
    // Checked before the cast, so FType holds a named value. ctFKAction (5) is the highest one; a
    // new type numbered above it has to move this bound.
    if (type > static_cast<std::uint8_t>(CT::ctFKAction)) {
        VDBRaise(kErrUnknownConstraintType, "Unknown Constraint Type: '%d'", {int{type}});
    }
    FType = static_cast<CT>(type);
    TVDBMetaObjectDef::LoadFromStream(in, kErrReadConstraintDefs);
    // Assigns only the members that belong to the type and leaves the others as they were, so load
    // into a fresh object, as TVDBTableMetaData::Decode does. Each case must read in the order in
    // which SaveToStream writes.
    switch (FType) {
    case CT::ctPK:
    case CT::ctUnique:
        FIndexObjectID = in.ReadI32(kErrReadConstraintDefs);
        FIndexName = in.ReadWideString(kErrReadConstraintDefs);
        FColumns = LoadColumns(in);
        break;
    case CT::ctNotNull:
    case CT::ctCheck: {
        TVDBConstraintColumn column;
        column.FObjectID = in.ReadI32(kErrReadConstraintDefs);
        column.FName = in.ReadWideString(kErrReadConstraintDefs);
        FColumns = {column};
        if (FType == CT::ctCheck) {
            FMinValue = LoadValue(in);
            FMaxValue = LoadValue(in);
        }
        break;
    }
    case CT::ctFK:
    case CT::ctFKAction:
        FReferencedTableName = in.ReadWideString(kErrReadConstraintDefs);
        FReferencedTableObjectID = in.ReadI32(kErrReadConstraintDefs);
        FReferencedKeyName = in.ReadWideString(kErrReadConstraintDefs);
        FReferencedKeyObjectID = in.ReadI32(kErrReadConstraintDefs);
        FDeleteAction = in.ReadU8(kErrReadConstraintDefs);
        FUpdateAction = in.ReadU8(kErrReadConstraintDefs);
        FMatchType = in.ReadU8(kErrReadConstraintDefs);
        FColumns = LoadColumns(in);
        break;
    }
}

std::int64_t TVDBSequenceDef::GetNextVal()
{
    std::int64_t next = 0;
    // The sum needs its own overflow test: with FMaxValue at its default INT64_MAX no 64-bit
    // result could compare greater.
    const bool overflow = __builtin_add_overflow(FLastValue, FIncrement, &next);
    if (overflow || next > FMaxValue) {
        if (!FCycled) {
            VDBRaise(kErrSequenceOverflow, "Sequence '%s' overflow", {VDBNameText(FName)});
        }
        // The excess is not carried over: with bounds 1 to 10, last value 9 and increment 3, the
        // sum 12 gives 1.
        next = FMinValue;
    }
    FLastValue = next;
    return next;
}

TVDBSequenceDef TVDBSequenceDef::ForField(const TVDBFieldDef& field, std::u16string_view tableName)
{
    TVDBSequenceDef sequence;
    // Field ID of table Orders gives $S_Autoinc$Orders$ID.
    sequence.FName = u"$S_Autoinc$" + std::u16string(tableName) + u"$" + field.FName;
    sequence.FObjectID = field.FSequenceDefObjectId;
    sequence.FDataType = static_cast<std::uint8_t>(field.FBaseFieldType);
    sequence.FMinValue = field.FAutoincMinValue;
    sequence.FMaxValue = field.FAutoincMaxValue;
    // The initial value counts as already used: initial 0 with increment 1 makes the first
    // GetNextVal return 1.
    sequence.FLastValue = field.FAutoincInitialValue;
    sequence.FIncrement = field.FAutoincIncrement;
    sequence.FCycled = field.FAutoincCycled;
    return sequence;
}

void TVDBSequenceDef::SaveToStream(TVDBStreamWriter& out) const
{
    TVDBMetaObjectDef::SaveToStream(out);
    out.WriteU8(FDataType);
    out.WriteI64(FMinValue);
    out.WriteI64(FMaxValue);
    // The last value is stored with the definition, so a decoded sequence continues from where it
    // stood when encoded.
    out.WriteI64(FLastValue);
    out.WriteI64(FIncrement);
    out.WriteU8(FCycled ? 1 : 0);
}

void TVDBSequenceDef::LoadFromStream(TVDBStreamReader& in)
{
    TVDBMetaObjectDef::LoadFromStream(in, kErrReadSequenceDefs);
    FDataType = in.ReadU8(kErrReadSequenceDefs);
    FMinValue = in.ReadI64(kErrReadSequenceDefs);
    FMaxValue = in.ReadI64(kErrReadSequenceDefs);
    FLastValue = in.ReadI64(kErrReadSequenceDefs);
    FIncrement = in.ReadI64(kErrReadSequenceDefs);
    FCycled = in.ReadU8(kErrReadSequenceDefs) != 0;
}

std::vector<std::uint8_t> TVDBTableMetaData::Encode(double formatVersion) const
{
    TVDBStreamWriter out;
    FieldDefs.SaveToStream(out, formatVersion);
    const std::size_t countAt = out.Size();
    // Holds the place of the index count, which is known only once temporary indexes have been
    // skipped. Of three indexes with one temporary, PatchI32 puts 2 here; writing IndexDefs.size()
    // would make Decode take constraint bytes for an index.
    out.WriteI32(0);
    std::int32_t stored = 0;
    for (const TVDBIndexDef& index : IndexDefs) {
        if (!index.FTemporary) {
            index.SaveToStream(out);
            ++stored;
        }
    }
    out.PatchI32(countAt, stored);
    out.WriteI32(static_cast<std::int32_t>(ConstraintDefs.size()));
    for (const TVDBConstraintDef& constraint : ConstraintDefs) {
        constraint.SaveToStream(out);
    }
    return out.Release();
}

// Reads the parts in the order Encode wrote them, as nothing in the stream marks where one ends.
// The format version affects the field definitions only.
TVDBTableMetaData TVDBTableMetaData::Decode(std::span<const std::uint8_t> stream, double formatVersion)
{
    TVDBTableMetaData data;
    TVDBStreamReader in(stream);
    data.FieldDefs.LoadFromStream(in, formatVersion);
    const std::size_t indexCount = in.ReadCount(kMinIndexDefSize, kErrReadIndexDefs);
    data.IndexDefs.resize(indexCount);
    for (TVDBIndexDef& index : data.IndexDefs) {
        index.LoadFromStream(in);
    }
    const std::size_t constraintCount = in.ReadCount(kMinConstraintDefSize, kErrReadConstraintDefs);
    data.ConstraintDefs.resize(constraintCount);
    for (TVDBConstraintDef& constraint : data.ConstraintDefs) {
        constraint.LoadFromStream(in);
    }
    return data;
}

std::vector<std::uint8_t> TVDBMostUpdatedData::Encode() const
{
    TVDBStreamWriter out;
    out.WriteI32(static_cast<std::int32_t>(Sequences.size()));
    for (const TVDBSequenceDef& sequence : Sequences) {
        sequence.SaveToStream(out);
    }
    // Has no length of its own and so must stay last: Decode takes everything after the sequences
    // as the page map.
    out.WriteBytes(PageMap);
    return out.Release();
}

TVDBMostUpdatedData TVDBMostUpdatedData::Decode(std::span<const std::uint8_t> stream)
{
    TVDBMostUpdatedData data;
    TVDBStreamReader in(stream);
    // At least 42 bytes a sequence: 8 of common prefix and 34 of fixed fields.
    const std::size_t count = in.ReadCount(kMinPrefixSize + kSequenceDefFixedSize, kErrReadSequenceDefs);
    data.Sequences.resize(count);
    for (TVDBSequenceDef& sequence : data.Sequences) {
        sequence.LoadFromStream(in);
    }
    const auto rest = in.ReadBytes(in.Remaining(), kErrReadSequenceDefs);
    data.PageMap.assign(rest.begin(), rest.end());
    return data;
}
