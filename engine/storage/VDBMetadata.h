// Table definitions as stored: index, constraint and sequence definitions, the metadata stream (fields,
// indexes, constraints) and the most-updated-data stream (sequences, then the table's page map).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/sql/VDBVariant.h"
#include "engine/storage/VDBFieldTypes.h"
#include "engine/storage/VDBStream.h"
#include "engine/storage/VDBTableList.h"

struct TVDBIndexColumn
{
    std::u16string FFieldName;
    bool FDescending = false;
    bool FCaseInsensitive = false;
    friend bool operator==(const TVDBIndexColumn&, const TVDBIndexColumn&) = default;
};

enum class TVDBIndexType : std::uint8_t
{
    itBTree = 0,
};

struct TVDBIndexDef : TVDBMetaObjectDef
{
    std::uint8_t FIndexType = 0; // TVDBIndexType
    bool FUnique = false;
    bool FPrimary = false;
    bool FTemporary = false; // never stored
    std::int32_t FRootPageNo = -1;
    std::vector<TVDBIndexColumn> FColumns;

    void SaveToStream(TVDBStreamWriter& out) const;
    void LoadFromStream(TVDBStreamReader& in);
    friend bool operator==(const TVDBIndexDef&, const TVDBIndexDef&) = default;
};

enum class TVDBConstraintType : std::uint8_t
{
    ctPK = 0,
    ctFK = 1,
    ctUnique = 2,
    ctNotNull = 3,
    ctCheck = 4,
    ctFKAction = 5,
};

enum class TVDBForeignKeyAction : std::uint8_t
{
    cfkaDefault = 0,
    cfkaCascade = 1,
    cfkaSetNull = 2,
    cfkaSetDefault = 3,
    cfkaNoAction = 4,
};

enum class TVDBForeignKeyMatchType : std::uint8_t
{
    cfkmtDefault = 0,
    cfkmtFull = 1,
    cfkmtPartial = 2,
};

// A constraint column: object ID and name.
struct TVDBConstraintColumn
{
    std::int32_t FObjectID = 0;
    std::u16string FName;
    friend bool operator==(const TVDBConstraintColumn&, const TVDBConstraintColumn&) = default;
};

// One constraint; which members are stored depends on FType.
// ctPK, ctUnique: index object ID, index name, columns.
// ctNotNull: the column (FColumns[0]). ctCheck: the column, FMinValue, FMaxValue.
// ctFK, ctFKAction: referenced table and key, actions, match type, columns.
struct TVDBConstraintDef : TVDBMetaObjectDef
{
    TVDBConstraintType FType = TVDBConstraintType::ctPK;
    std::int32_t FIndexObjectID = 0;
    std::u16string FIndexName;
    std::vector<TVDBConstraintColumn> FColumns;
    TVDBVariant FMinValue;
    TVDBVariant FMaxValue;
    std::u16string FReferencedTableName;
    std::int32_t FReferencedTableObjectID = 0;
    std::u16string FReferencedKeyName;
    std::int32_t FReferencedKeyObjectID = 0;
    std::uint8_t FDeleteAction = 0; // TVDBForeignKeyAction
    std::uint8_t FUpdateAction = 0;
    std::uint8_t FMatchType = 0; // TVDBForeignKeyMatchType

    void SaveToStream(TVDBStreamWriter& out) const;
    // An unknown type byte raises "Unknown Constraint Type: '%d'" (30316).
    void LoadFromStream(TVDBStreamReader& in);
};

// A sequence of an autoincrement field.
struct TVDBSequenceDef : TVDBMetaObjectDef
{
    std::uint8_t FDataType = 0; // the field's storage type
    std::int64_t FMinValue = 0;
    std::int64_t FMaxValue = INT64_MAX;
    std::int64_t FLastValue = 0;
    std::int64_t FIncrement = 1;
    bool FCycled = false;

    // FLastValue + FIncrement; past FMaxValue a cycled sequence restarts at FMinValue, any other raises
    // "Sequence '%s' overflow" (30009) and keeps its last value.
    std::int64_t GetNextVal();
    // The sequence of an autoincrement field (its bounds, initial value, increment, cycled flag).
    [[nodiscard]] static TVDBSequenceDef ForField(const TVDBFieldDef& field, std::u16string_view tableName);
    void SaveToStream(TVDBStreamWriter& out) const;
    void LoadFromStream(TVDBStreamReader& in);
    friend bool operator==(const TVDBSequenceDef&, const TVDBSequenceDef&) = default;
};

// Everything the metadata file of a table holds. Temporary indexes are left out when saving.
struct TVDBTableMetaData
{
    TVDBFieldDefs FieldDefs;
    std::vector<TVDBIndexDef> IndexDefs;
    std::vector<TVDBConstraintDef> ConstraintDefs;

    [[nodiscard]] std::vector<std::uint8_t> Encode(double formatVersion) const;
    [[nodiscard]] static TVDBTableMetaData Decode(std::span<const std::uint8_t> stream, double formatVersion);
};

// The most-updated-data stream: the sequences, then the page map part, kept as bytes for the page map
// manager of the table.
struct TVDBMostUpdatedData
{
    std::vector<TVDBSequenceDef> Sequences;
    std::vector<std::uint8_t> PageMap;

    [[nodiscard]] std::vector<std::uint8_t> Encode() const;
    [[nodiscard]] static TVDBMostUpdatedData Decode(std::span<const std::uint8_t> stream);
};

// Native error codes of the table metadata.
inline constexpr std::int32_t kErrSequenceOverflow = 30009;
inline constexpr std::int32_t kErrUnknownConstraintType = 30316;
inline constexpr std::int32_t kErrReadIndexDefs = 13120;
inline constexpr std::int32_t kErrReadConstraintDefs = 13121;
inline constexpr std::int32_t kErrReadSequenceDefs = 13122;
inline constexpr std::int32_t kErrReadConstraintValue = 13123;
