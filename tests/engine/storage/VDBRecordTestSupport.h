// A table's record manager over a new database file, for the record tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "StorageTestSupport.h"
#include "VDBStorageTestUtil.h"
#include "engine/storage/VDBDiskRecordManager.h"

namespace vdbtest {

// Gives the record tests a working table: a temporary directory, a new database file, a connected
// session, the table's page maps and its record manager. A test fills a record buffer in memory,
// stores it through Add or Update and gets it back through Read, Disk or Walk, with the same
// session and BLOB store used throughout. Changes collect in the cache until FilePages applies
// them. Other helpers look at the page maps or open a page for damage.
constexpr std::int32_t kTableID = 0x1234;

// One table in a new database file; every change runs in one open change of session 1.
struct TTable
{
    // The comma expression creates the file first and then yields Path, so Database opens a file
    // that already exists. Cache() is used while later members are being built, which works
    // because Database is complete by then.
    explicit TTable(std::vector<TVDBFieldDef> defs)
        : Path(Dir.File("t.vdb")), Database((TVDBDiskDatabaseData::CreateDatabase(Path, {}, {}), Path)),
          Session(Database.ConnectSession({}, {})), Defs(std::move(defs)),
          Maps(Database.PageManager(), Cache(), kTableID),
          Records(Defs, Database.PageManager(), Cache(), Maps, kTableID, u"T")
    {
    }

    TVDBCache& Cache() { return Database.PageManager().Cache(); }

    std::vector<std::uint8_t> NewRecord() const
    {
        std::vector<std::uint8_t> record(Defs.GetMemoryRecordBufferSize());
        // The buffer starts as zeros, and the defaults are laid over it; a test then sets only the
        // fields it cares about.
        Defs.ApplyDefaultValuesToRecordBuffer(record);
        return record;
    }

    void Set(std::vector<std::uint8_t>& record, std::size_t field, std::string_view text) const
    {
        TVDBVariant value;
        value.SetAsString(text);
        VDBSetFieldValue(Defs, record, field, value);
    }

    std::string Get(const std::vector<std::uint8_t>& record, std::size_t field) const
    {
        return VDBGetFieldValue(Defs, record, field).GetAsString();
    }

    // Puts the value into the record buffer and Blobs only. The row reaches the table's pages with
    // Add or Update, which pass the same Blobs on.
    void SetBLOB(std::vector<std::uint8_t>& record, std::size_t field, const TBytes& value)
    {
        TVDBCompressedBLOBStream stream(Records.Codec().BLOBDescriptor(field));
        stream.Write(0, value);
        Records.Codec().WriteBLOBFieldToRecordBuffer(record, field, stream, Blobs);
    }

    TBytes GetBLOB(const std::vector<std::uint8_t>& record, std::size_t field)
    {
        // OpenBLOB takes no session, so the record manager has to be told beforehand which one its
        // page reads belong to.
        Records.SetSession(Session);
        return Records.Codec().OpenBLOB(record, field, Records, Blobs).ReadAll();
    }

    TVDBRecordID Add(std::vector<std::uint8_t>& record) { return Records.AddRecord(record, Session, Blobs); }
    void Update(std::vector<std::uint8_t>& record, const TVDBRecordID& id)
    {
        Records.UpdateRecord(record, id, Session, Blobs);
    }
    void Delete(const TVDBRecordID& id) { Records.DeleteRecord(id, Session); }
    // Returns the row in its stored form, whereas Read decodes it into the memory layout that Get
    // expects.
    std::vector<std::uint8_t> Disk(const TVDBRecordID& id) { return Records.ReadDiskRecord(id, Session); }

    std::vector<std::uint8_t> Read(const TVDBRecordID& id)
    {
        std::vector<std::uint8_t> record(Defs.GetMemoryRecordBufferSize());
        Records.ReadRecord(id, record, Session);
        return record;
    }

    // The map entry of a page: count and kind, nullopt when the page is not the table's.
    std::optional<std::pair<std::uint16_t, TVDBTablePageType>> Entry(std::int32_t pageNo)
    {
        // Numbers past the mapped range are answered here, before the maps are asked about a page
        // they do not cover.
        if (pageNo >= Maps.PageCount()) {
            return std::nullopt;
        }
        std::uint16_t count = 0;
        TVDBTablePageType type = TVDBTablePageType::tptRowStart;
        Maps.GetPageTypeAndRecordCount(Session, pageNo, count, type);
        // The reserved count kNoTableEntry marks a page the table does not own; the type is then
        // ignored. A count of 0 is still a valid entry.
        return count == kNoTableEntry ? std::nullopt : std::optional(std::pair{count, type});
    }

    std::vector<std::int32_t> OwnedPages()
    {
        std::vector<std::int32_t> pages;
        for (std::int32_t pageNo = 0; pageNo < Maps.PageCount(); ++pageNo) {
            if (Entry(pageNo)) {
                pages.push_back(pageNo);
            }
        }
        return pages;
    }

    std::size_t UsedPages() { return OwnedPages().size() + Maps.Items().size(); }
    // Free means only that this table has no entry for the page. A system page, or a number past
    // the end, also gives true.
    bool IsFree(std::int32_t pageNo) { return !Entry(pageNo); }
    // Commits the change and returns the file's page count.
    std::int32_t FilePages()
    {
        Cache().ApplyChanges(0, TVDBDBStateType::dbstTableMetaData, 0);
        return Database.PageManager().GetTotalPageCount();
    }

    // A page opened for change, to damage it.
    TVDBPagePin Raw(std::int32_t pageNo)
    {
        TVDBPageRequest request;
        // Requests the page for writing. Callers change it through the returned pin and should
        // keep that pin for as long as they use its buffer.
        request.UpdatePage = true;
        return TVDBPagePin(Cache(), Session, pageNo, request);
    }

    // Row IDs in physical order, walking forwards or backwards.
    std::vector<TVDBRecordID> Walk(bool forward)
    {
        std::vector<std::uint8_t> record(Defs.GetMemoryRecordBufferSize());
        TVDBNavigationInfo info;
        info.GetRecordMode = forward ? TVDBGetRecordMode::grmNext : TVDBGetRecordMode::grmPrior;
        // Exactly one of the two flags is set, so the first call starts at the first row or at the
        // last one.
        info.FirstPosition = forward;
        info.LastPosition = !forward;
        info.RecordBuffer = record;
        std::vector<TVDBRecordID> ids;
        for (;;) {
            Records.GetRecordBuffer(info, Session);
            if (info.GetRecordResult != TVDBGetRecordResult::grrOK) {
                // The walk must stop at the end that matches its direction. Another result fails
                // the expectation, but the IDs found so far are still returned.
                EXPECT_EQ(info.GetRecordResult,
                          forward ? TVDBGetRecordResult::grrEOF : TVDBGetRecordResult::grrBOF);
                return ids;
            }
            ids.push_back(info.RecordID);
            // Cleared after each row so that the next call moves on from the current one; left
            // set, they would ask for the starting row again and the loop would not end.
            info.FirstPosition = info.LastPosition = false;
        }
    }

    // The order of these members matters: each is built from those above it, whatever the order in
    // the constructor's list. Destruction runs backwards, so Database is gone before the directory
    // holding its file.
    TTempDir Dir;
    std::string Path;
    TVDBDiskDatabaseData Database;
    std::int32_t Session;
    TVDBFieldDefs Defs;
    TVDBTablePageMapsManager Maps;
    TVDBDiskRecordManager Records;
    TVDBBLOBMemoryBlocks Blobs;
};

} // namespace vdbtest
