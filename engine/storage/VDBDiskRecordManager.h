// The rows of one disk table in row pages, and its variable-length and BLOB values in value items.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/storage/VDBBaseEngine.h"
#include "engine/storage/VDBCache.h"
#include "engine/storage/VDBFieldTypes.h"
#include "engine/storage/VDBFileWindow.h"
#include "engine/storage/VDBRecord.h"
#include "engine/storage/VDBRecordPage.h"
#include "engine/storage/VDBTableList.h"
#include "engine/storage/VDBTablePageMaps.h"

enum class TVDBGetRecordMode : std::uint8_t
{
    grmCurrent,
    grmNext,
    grmPrior,
};

enum class TVDBGetRecordResult : std::uint8_t
{
    grrOK = 0,
    grrBOF = 1,
    grrEOF = 2,
    grrError = 3,
    grrReloadCache = 4,
};

// A read at, after or before a position. FirstPosition (with grmNext) starts before the first row,
// LastPosition (with grmPrior) after the last. On grrOK RecordID is the row read into RecordBuffer.
struct TVDBNavigationInfo
{
    TVDBGetRecordMode GetRecordMode = TVDBGetRecordMode::grmCurrent;
    TVDBRecordID RecordID;
    std::span<std::uint8_t> RecordBuffer; // a memory record
    bool FirstPosition = false;
    bool LastPosition = false;
    TVDBGetRecordResult GetRecordResult = TVDBGetRecordResult::grrOK;
};

// A walk over a table's rows in physical order (TVDBDiskRecordManager::NextRow). It keeps the row page
// of its row pinned until the next step, so that the stored row is read in place and the next step
// finds the following slot on the same page without a lookup.
class TVDBRowWalk
{
public:
    TVDBRowWalk();
    ~TVDBRowWalk();
    TVDBRowWalk(const TVDBRowWalk&) = delete;
    TVDBRowWalk& operator=(const TVDBRowWalk&) = delete;

    // The row the last step reached and its stored bytes (the disk record): valid until the next step
    // or Release, and only while the table is as it was at the step.
    [[nodiscard]] const TVDBRecordID& RecordID() const noexcept { return FRecordID; }
    [[nodiscard]] std::span<const std::uint8_t> Row() const noexcept { return FRow; }
    // Gives the pages back; the walk goes on from its row at the next step.
    void Release() noexcept;

private:
    friend class TVDBDiskRecordManager;
    // The bytes of that page in the ring's frames or the mapped run (read in the walk's last run), else
    // empty.
    [[nodiscard]] std::span<std::uint8_t> RingPage(std::int32_t pageNo) const noexcept;
    // Forgets the pages of the last run, but the walk's own.
    void DropRun() noexcept;

    TVDBPagePin FPage;                  // FCurrent's page when it is a cached page
    std::span<std::uint8_t> FCurrent;   // the bytes of the row's page (FPage's, a frame or mapped)
    TVDBPagePin FAhead;                 // FAheadPage's page when it is a cached page
    std::span<std::uint8_t> FAheadPage; // the next row-start page after FCurrent's, read ahead (unchecked)
    std::int32_t FAheadNo = -1;
    std::size_t FAheadPrefetched = 0; // bytes of FAheadPage's data prefetched so far
    // Pages of a table larger than the cache go through a ring of frames of the walk's own: read in runs
    // (TVDBCache::ReadRun), they push no page of others out of the cache. Valid while the table stays
    // as it was at the step (as FCurrent).
    std::vector<std::unique_ptr<TVDBPage>> FRing;
    // Beyond the cache, a run of a clear file is read in place where it can be: the file's bytes from
    // its first page to its last mapped (TVDBPageManager::DirectMapPages) into the window that does
    // not hold FCurrent, the pages the cache would read from the file found there (FMappedNos, rising).
    std::array<TVDBFileWindow, 2> FWindows;
    std::vector<std::int32_t> FMappedNos;
    std::vector<std::span<std::uint8_t>> FMapped;
    bool FMapRefused = false;  // the storage would not map a run of this walk (enciphered, pending writes)
    std::int32_t FRunEnd = -1; // the row-start pages below it were read in the last run (or cached)
    std::vector<std::int32_t> FRun; // the row-start pages of the last run
    TVDBRecordID FRecordID;
    std::span<const std::uint8_t> FRow;
    std::vector<std::uint8_t> FLargeRow; // a large row gathered from its chain
    bool FStarted = false;
    bool FDone = false;
};

// Rows are small (many per row page, one slot each) or large (a chain of row pages of their own), by
// the disk record size. Every page read is checked (type, owner, slot bit, chain length) before use and
// a damaged page raises with the table's name; nothing is repaired. Changes run within sessionID's
// running change of the table's cache, pages stamped with the table's data counter (SetState); the
// caller commits or cancels. Recreated whenever the field definitions change. Not thread-safe: the
// table data serialises its use.
class TVDBDiskRecordManager : public TVDBValueItemStore
{
public:
    // Row-start pages a walk reads in one run at most (and frames of its ring: one more holds the walk's
    // page while the next run is read).
    static constexpr std::size_t kRunPages = 32;
    // Row-start pages of a run read in place (mapped; within TVDBCache::kMaxMapRun page numbers).
    static constexpr std::size_t kMapRunPages = 128;

    TVDBDiskRecordManager(const TVDBFieldDefs& defs,
                          TVDBPageManager& pages,
                          TVDBCache& cache,
                          TVDBTablePageMapsManager& maps,
                          std::int32_t tableID,
                          std::u16string tableName);

    // The data counter pages are read and stamped with (also handed to the page maps).
    void SetState(std::uint32_t state) noexcept;

    [[nodiscard]] TVDBRecordID
    AddRecord(std::span<std::uint8_t> record, std::int32_t sessionID, TVDBBLOBMemoryBlocks& blobs);
    void UpdateRecord(std::span<std::uint8_t> record,
                      const TVDBRecordID& recordID,
                      std::int32_t sessionID,
                      TVDBBLOBMemoryBlocks& blobs);
    // Writes the values into fields that the row holds itself (VDBIsFixedDiskField), where the row is
    // stored; the new row is made in a copy first, so a value that fails leaves the row as it was.
    void UpdateFixedFields(const TVDBRecordID& recordID,
                           std::int32_t sessionID,
                           std::span<const std::size_t> fields,
                           std::span<const TVDBVariant> values);
    void DeleteRecord(const TVDBRecordID& recordID, std::int32_t sessionID);
    // Reads the row at recordID into a memory record.
    void ReadRecord(const TVDBRecordID& recordID, std::span<std::uint8_t> record, std::int32_t sessionID);
    // A hint that the row at recordID will be read soon (a small row: its page's header and its slot
    // are asked into the processor's caches when the page is cached). Nothing is read or checked.
    // far: the row comes after the next one; only its page's bookkeeping is asked for then.
    void PrefetchRow(const TVDBRecordID& recordID, bool far = false) const noexcept;
    // The stored row at recordID (its disk record), checked as ReadRecord checks it: a small row in
    // place on its row page, which pin holds then, or read from the file into a buffer of the manager's
    // when the cache does not hold its page (PartRow; valid until the manager's next StoredRow); a large
    // one gathered from its chain into large. Valid while those are held and the table stays as it is.
    [[nodiscard]] std::span<const std::uint8_t> StoredRow(const TVDBRecordID& recordID,
                                                          std::int32_t sessionID,
                                                          TVDBPagePin& pin,
                                                          std::vector<std::uint8_t>& large);
    void GetRecordBuffer(TVDBNavigationInfo& info, std::int32_t sessionID);
    // Steps the walk to the next row (the first on a new walk); false at the end. The rows and pages
    // are those GetRecordBuffer with grmNext finds, checked the same way. unchanged: nothing has
    // changed the table since the last step, so the pages the walk holds are used as they are (else
    // they are looked up again); stable: nothing will until the next step, so the walk may pin the
    // next row page ahead and start its bytes on their way to the processor's caches.
    [[nodiscard]] bool NextRow(TVDBRowWalk& walk, bool unchanged, bool stable, std::int32_t sessionID);
    [[nodiscard]] bool IsRecordExists(const TVDBRecordID& recordID, std::int32_t sessionID);
    [[nodiscard]] std::uint64_t GetRecordCount() const noexcept;
    // 1-based record numbers in physical order.
    [[nodiscard]] std::uint64_t GetRecNoByRecordID(const TVDBRecordID& recordID, std::int32_t sessionID);
    [[nodiscard]] std::optional<TVDBRecordID> GetRecordIDByRecNo(std::uint64_t recNo, std::int32_t sessionID);
    // Frees every page of the table.
    void Empty(std::int32_t sessionID);

    // The disk form of the row at recordID (no values read).
    [[nodiscard]] std::vector<std::uint8_t> ReadDiskRecord(const TVDBRecordID& recordID,
                                                           std::int32_t sessionID);
    // Every page of a value item's chain, or its item page (for checks).
    [[nodiscard]] std::vector<std::int32_t>
    ValueItemPages(const TVDBRecordID& reference, bool isBLOB, std::int32_t sessionID);
    // Every page of the row's chain (large rows), or its row page.
    [[nodiscard]] std::vector<std::int32_t> RowPages(const TVDBRecordID& recordID, std::int32_t sessionID);
    // The session that the value-item operations run in (every record operation sets it).
    void SetSession(std::int32_t sessionID) noexcept { FSessionID = sessionID; }

    TVDBRecordID StoreValueItem(const TVDBValueItemHeader& header,
                                std::span<const std::uint8_t> stored,
                                bool isBLOB) override;
    std::vector<std::uint8_t>
    ReadValueItem(const TVDBRecordID& reference, bool isBLOB, TVDBValueItemHeader& header) override;
    void DeleteValueItem(const TVDBRecordID& reference, bool isBLOB) override;

    [[nodiscard]] const TVDBRowLayout& Layout() const noexcept { return FLayout; }
    [[nodiscard]] const TVDBRecordCodec& Codec() const noexcept { return FCodec; }
    [[nodiscard]] std::size_t PageDataSize() const noexcept { return FPageDataSize; }

private:
    [[nodiscard]] TVDBPagePin GetPage(std::int32_t pageNo, bool forUpdate, TVDBDBStateType stateType);
    [[nodiscard]] TVDBPagePin RowPage(std::int32_t pageNo, bool forUpdate);
    // Pins the row-start page after pageNo (unchecked), or finds it in the walk's ring, and prefetches its
    // bytes.
    void ReadAhead(TVDBRowWalk& walk, std::int32_t pageNo);
    // The bytes of the row-start page pageNo while the walk is stable: from the walk's ring, read in a
    // run with the next ones when it lies beyond the last run, or pinned from the cache; unchecked.
    [[nodiscard]] std::span<std::uint8_t>
    StablePage(TVDBRowWalk& walk, std::int32_t pageNo, TVDBPagePin& pin);
    // The walk's run (FRun) read in place (mapped); false when it is to be read into frames.
    [[nodiscard]] bool MapRun(TVDBRowWalk& walk, const TVDBPageRequest& request);

    // Cache lines of the page read ahead to prefetch per row step.
    [[nodiscard]] std::size_t PrefetchStep() const noexcept;

    // The checks of CheckedPage, on the page or on its bytes from the start.
    void CheckPage(const TVDBPage& page, std::int32_t pageNo, std::uint16_t type) const;
    // (CheckHeader: the page's bytes from its start.)
    void CheckHeader(std::span<const std::uint8_t> page, std::int32_t pageNo, std::uint16_t type) const;
    // A small row read from the file with the bytes of its page before it into FPartPage, checked as
    // StoredRow checks it, when the cache does not hold its page and would drop another for it
    // (TVDBCache::ReadPart); empty when the page is to be asked for from the cache.
    [[nodiscard]] std::span<const std::uint8_t> PartRow(const TVDBRecordID& recordID);
    [[nodiscard]] TVDBPagePin
    CheckedPage(std::int32_t pageNo, bool forUpdate, TVDBDBStateType stateType, std::uint16_t type);
    [[nodiscard]] TVDBPagePin AddPage(TVDBTablePageType type);
    void RemovePage(std::int32_t pageNo, TVDBTablePageType type);
    [[nodiscard]] std::uint16_t MapCount(std::int32_t pageNo, TVDBTablePageType type);
    void WriteRow(const TVDBRecordID& recordID, std::span<const std::uint8_t> disk);
    [[nodiscard]] std::int64_t ChainStoredSize(const TVDBPage& first) const;
    [[nodiscard]] bool ReadAt(TVDBNavigationInfo& info, std::int32_t pageNo, std::optional<std::size_t> slot);
    [[noreturn]] void RaiseLoad(std::int32_t code, const TVDBRecordID& recordID) const;
    // The stored row of a slot of a pinned row page (slot number checked); raises when the slot is free.
    [[nodiscard]] std::span<const std::uint8_t> UsedSlot(const TVDBRecordID& recordID,
                                                         const TVDBPagePin& page);
    [[nodiscard]] std::span<const std::uint8_t> UsedSlot(const TVDBRecordID& recordID,
                                                         std::span<std::uint8_t> data);

    const TVDBFieldDefs* LDefs;      // not owned
    TVDBPageManager* LPageManager;   // not owned
    TVDBCache* LCache;               // not owned: the table's cache
    TVDBTablePageMapsManager* LMaps; // not owned
    std::int32_t FTableID;
    std::u16string FTableName;
    std::size_t FPageDataSize;
    TVDBRowLayout FLayout;
    TVDBRecordCodec FCodec;
    std::vector<std::uint8_t> FDiskRecordBuffer;
    std::vector<std::uint8_t> FPartPage; // PartRow's bytes: valid until the next read
    std::uint32_t FState = 0;
    std::int32_t FSessionID = -1;
};

// Native error codes of the record manager.
inline constexpr std::int32_t kErrLoadRecord = 10518;
inline constexpr std::int32_t kErrLoadRecordSlot = 10519;
inline constexpr std::int32_t kErrLoadRecordFromDisk = 10524;
inline constexpr std::int32_t kErrRecordDeleted = 10525;
inline constexpr std::int32_t kErrAddRecordToPage = 10527;
inline constexpr std::int32_t kErrPageRecordCount = 10529;
inline constexpr std::int32_t kErrInvalidPageType = 10536;
inline constexpr std::int32_t kErrValueChainDataSize = 10538;
inline constexpr std::int32_t kErrLargeRowRecordCount = 10541;
inline constexpr std::int32_t kErrDeleteValueItem = 10546;
inline constexpr std::int32_t kErrValueItemNotFound = 10549;
inline constexpr std::int32_t kErrRowPageOwner = 13220;
