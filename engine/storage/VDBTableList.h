// The table catalog: catalog entries, table-state records, view definitions and the tables-list stream.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/storage/VDBStream.h"

// Address of a record: page number and item number in the page (6 bytes wherever it is stored).
struct TVDBRecordID
{
    static constexpr std::size_t kSize = 6;

    std::int32_t PageNo = -1;
    std::uint16_t PageItemNo = 0;

    void Encode(std::span<std::uint8_t, kSize> out) const noexcept;
    [[nodiscard]] static TVDBRecordID Decode(std::span<const std::uint8_t, kSize> in) noexcept;
    friend bool operator==(const TVDBRecordID&, const TVDBRecordID&) = default;
};

enum class TVDBLastTableOperation : std::uint8_t
{
    ltoCreateTable = 0,
    ltoInsert = 1,
    ltoUpdate = 2,
    ltoDelete = 3,
    ltoCommit = 4,
    ltoEmpty = 5,
    ltoAddIndex = 6,
    ltoDeleteIndex = 7,
    ltoEmptyIndex = 8,
    ltoAddForeignKey = 9,
    ltoDeleteConstraint = 10,
    ltoRenameReferencedTableName = 11,
    ltoRename = 12,
    ltoRenameField = 13,
    ltoSetAutoInc = 14,
    ltoCreateView = 15,
};

// The 16-byte per-table change record, kept in clear in table-state pages at multiples of 16 bytes.
struct TVDBTableState
{
    static constexpr std::size_t kSize = 16;
    static constexpr std::uint16_t kCommitRunning = 0x0001; // bit of TableFailureFlags

    std::uint32_t TableState = 0;        // data change counter, +1 per commit (wrapping)
    std::uint8_t TableMetaDataState = 0; // definitions change counter, +1 per change (wrapping)
    std::uint16_t TableFailureFlags = 0;
    std::uint8_t LastTableOperation = 0; // TVDBLastTableOperation; raw so that any stored byte survives
    double LastModificationDate = 0;     // date-time: days since 30 December 1899

    void Encode(std::span<std::uint8_t, kSize> out) const noexcept;
    [[nodiscard]] static TVDBTableState Decode(std::span<const std::uint8_t, kSize> in) noexcept;
    // IncTableState / IncMetaDataState: +1 (wrapping), the operation and the time of the change.
    void IncTableState(TVDBLastTableOperation operation, double now) noexcept;
    void IncMetaDataState(TVDBLastTableOperation operation, double now) noexcept;
    friend bool operator==(const TVDBTableState&, const TVDBTableState&) = default;
};

// One catalog entry, 34 bytes.
struct TVDBTableListItem
{
    static constexpr std::size_t kSize = 34;

    std::uint32_t TableNameCRC = 0;
    std::int32_t TableID = -1;
    TVDBRecordID TableStateAddress; // state page and the record's byte offset in it
    double CreationDate = 0;
    std::int32_t MetaDataFilePageNo = -1;
    std::int32_t MostUpdatedDataFilePageNo = -1;
    std::int32_t LockFilePageNo = -1;

    void Encode(std::span<std::uint8_t, kSize> out) const noexcept;
    [[nodiscard]] static TVDBTableListItem Decode(std::span<const std::uint8_t, kSize> in) noexcept;
    friend bool operator==(const TVDBTableListItem&, const TVDBTableListItem&) = default;
};

// Name and object ID that start every stored definition.
struct TVDBMetaObjectDef
{
    std::u16string FName;
    std::int32_t FObjectID = 0;

    void SaveToStream(TVDBStreamWriter& out) const;
    void LoadFromStream(TVDBStreamReader& in, std::int32_t errorCode);
    friend bool operator==(const TVDBMetaObjectDef&, const TVDBMetaObjectDef&) = default;
};

struct TVDBViewDef : TVDBMetaObjectDef
{
    std::u16string FSQLText;
    std::u16string FComment;
    bool FCheckOption = false;
    TVDBObjectNameArray FDependentTables;
    TVDBObjectNameArray FColumnNames;

    void SaveToStream(TVDBStreamWriter& out) const;
    void LoadFromStream(TVDBStreamReader& in);
    friend bool operator==(const TVDBViewDef&, const TVDBViewDef&) = default;
};

// The decoded tables-list stream: names, comments and entries share one index.
struct TVDBTableListData
{
    TVDBObjectNameArray TableNames;
    TVDBObjectNameArray TableComments;
    std::vector<TVDBTableListItem> Items;
    std::vector<TVDBViewDef> Views;

    // An empty catalog (no tables) is the empty stream.
    [[nodiscard]] std::vector<std::uint8_t> Encode() const;
    // tableCount comes from the tables-list header. Name blocks that disagree with it, or entries that do
    // not fit, raise; a view block that cannot be read counts as no views.
    [[nodiscard]] static TVDBTableListData Decode(std::span<const std::uint8_t> stream,
                                                  std::uint32_t tableCount);
    friend bool operator==(const TVDBTableListData&, const TVDBTableListData&) = default;
};

// CRC of a name's upper-case UTF-16LE bytes (0 for an empty name): the first key of a name lookup.
[[nodiscard]] std::uint32_t VDBNameCRC(std::u16string_view name);
// Case-insensitive equality of two object names.
[[nodiscard]] bool VDBSameName(std::u16string_view left, std::u16string_view right);

// A name as UTF-8 for messages (unpaired surrogates become U+FFFD); never raises.
[[nodiscard]] std::string VDBNameText(std::u16string_view name);

// Native error codes of the catalog.
inline constexpr std::int32_t kErrInvalidTableCount = 11858;
inline constexpr std::int32_t kErrTableNotFound = 40003;
inline constexpr std::int32_t kErrTableExists = 30394;
inline constexpr std::int32_t kErrReadTableNames = 13101;
inline constexpr std::int32_t kErrReadTableComments = 13102;
inline constexpr std::int32_t kErrReadTableItems = 13103;
inline constexpr std::int32_t kErrReadViewDefs = 13104;
