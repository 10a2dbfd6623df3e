// Checks of the catalog and of every table through the engine's decoders.
#include "engine/storage/VDBTableVerifier.h"

#include <map>
#include <memory>
#include <set>

#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBBTreeCheck.h"
#include "engine/storage/VDBCache.h"
#include "engine/storage/VDBDiskDatabaseData.h"
#include "engine/storage/VDBDiskTableData.h"
#include "engine/storage/VDBInternalDBFile.h"
#include "engine/storage/VDBTableListFile.h"

namespace {

using PT = TVDBTablePageType;

// Walks the catalog, then each table it names, gathering problems as text and page claims as
// page-and-owner pairs in one TVDBTableCheck. Verify loads the catalog, compares its entries and
// runs a separate TTableChecker per table name. Inside a checker the order matters: CheckPages
// fills FRowPages, FItems and FChainPages from the page map, CheckRows follows the rows on those
// pages, marks the values they reference and collects index keys, and CheckIndexes consumes the
// keys. What is still unmarked at the end belongs to no row. Engine exceptions are caught per
// page, row, index or table, so one failure leaves the rest to be checked.
std::string Str(std::int64_t v)
{
    return std::to_string(v);
}

// Serves one table: FRowPages, FItems, FChainPages and FChainsSeen are never cleared, so a second
// Check on the same object would mix the pages of two tables. It holds references only; the page
// manager and the result must outlive it.
class TTableChecker
{
public:
    TTableChecker(TVDBDiskPageManager& pages, std::int32_t sessionID, TVDBTableCheck& check)
        : LPages(pages), FSessionID(sessionID), LCheck(check)
    {
    }

    void Problem(const std::string& text) { LCheck.Problems.push_back(FLabel + ": " + text); }
    // Claims are not compared here. A page with two owners simply appears twice in the list.
    void Claim(std::int32_t pageNo, const std::string& owner) { LCheck.Pages.emplace_back(pageNo, owner); }

    // An exception outside the inner handlers ends the checks of this table and is recorded by
    // Verify. Problems and claims added before it stay, because they go straight into LCheck.
    void Check(TVDBDiskTableData& table)
    {
        FLabel = "table " + VDBNameText(table.Name());
        const TVDBTableState state = table.LoadTableState();
        // Only this bit is tested, but the message prints the whole flags value. The checks go on
        // regardless.
        if ((state.TableFailureFlags & TVDBTableState::kCommitRunning) != 0) {
            Problem("a commit was interrupted (TableFailureFlags = " + Str(state.TableFailureFlags) + ")");
        }
        // Must be set before CheckPages and CheckRows: Page puts it into each cache request.
        FState = state.TableState;
        for (const std::int32_t pageNo : table.FilePages()) {
            Claim(pageNo, FLabel + " definitions");
        }
        TVDBInternalDBFile lockFile(LPages, nullptr, false, true, table.GetTableID(), kPageTypeTableLockFile);
        lockFile.OpenFile(table.Item().LockFilePageNo);
        for (const std::int32_t pageNo : lockFile.Pages()) {
            Claim(pageNo, FLabel + " lock file");
        }
        for (const TVDBTablePFSPageMapItem& item : table.Maps().Items()) {
            Claim(item.PageNo, FLabel + " page map");
        }
        CheckPages(table);
        CheckRows(table);
        CheckIndexes(table);
        // A row that fails to decode leaves its items unmarked, so one broken row can also lead to
        // messages here about the values it owns.
        for (const auto& [item, referenced] : FItems) {
            if (!referenced) {
                Problem("value item " + Str(item.first) + "/" + Str(item.second) + " belongs to no row");
            }
        }
        for (const auto& [pageNo, kind] : FChainPages) {
            if (FChainsSeen.count(pageNo) == 0) {
                Problem("value chain page " + Str(pageNo) + " belongs to no row");
            }
        }
    }

private:
    // Callers keep the returned pin in a local for as long as they work on the page's Data().
    TVDBPagePin Page(std::int32_t pageNo)
    {
        TVDBPageRequest request;
        request.State = FState;
        request.StateType = TVDBDBStateType::dbstRow;
        return TVDBPagePin(LPages.Cache(), FSessionID, pageNo, request);
    }

    // Every page the map lists: its header, its slots or item directory against its count.
    void CheckPages(TVDBDiskTableData& table)
    {
        TVDBTablePageMapsManager& maps = table.Maps();
        // Sum of the map counts of row-start pages, compared after the loop with the total kept in
        // the page-map list.
        std::int64_t rows = 0;
        for (std::int32_t pageNo = 0; pageNo < maps.PageCount(); ++pageNo) {
            std::uint16_t count = kNoTableEntry;
            PT kind = PT::tptRowStart;
            maps.GetPageTypeAndRecordCount(FSessionID, pageNo, count, kind);
            if (count == kNoTableEntry) {
                continue;
            }
            // Claimed before the page is opened, so a page that cannot be read still has an owner
            // in the result.
            Claim(pageNo, FLabel);
            try {
                const TVDBPagePin page = Page(pageNo);
                const std::uint16_t type = page->PageType();
                const bool rowKind = kind == PT::tptRowStart || kind == PT::tptRowContinue;
                // Both row kinds share one page type, and either value kind may be an item page or
                // a chain page. A chain page's kind is compared later, in CheckValue, with the
                // field that uses it.
                if ((rowKind && type != kPageTypeRows) ||
                    (!rowKind && type != kPageTypeValueItems && type != kPageTypeValueChain) ||
                    page->ObjectID() != table.GetTableID()) {
                    Problem("page " + Str(pageNo) + " has type " + Str(type) + " and owner " +
                            Str(page->ObjectID()) + ", its map entry kind " + Str(static_cast<int>(kind)));
                    // The page is left out of the row, item and chain collections and of the row
                    // sum. With counts 5 and 7 and a bad header on the second page, the sum is 5
                    // against a recorded 12, so the total is reported as well.
                    continue;
                }
                // Continuation pages match no branch below: they get the header check alone and
                // add nothing to the row sum.
                if (kind == PT::tptRowStart) {
                    rows += count;
                    const TVDBRowLayout& layout = table.Records().Layout();
                    if (!layout.FLargeRows) {
                        FRowPages.push_back(pageNo);
                        const std::size_t used = TVDBRowPage(layout, page->Data()).UsedCount();
                        if (used != count) {
                            Problem("row page " + Str(pageNo) + " holds " +
                                    Str(static_cast<std::int64_t>(used)) + " rows, its map entry " +
                                    Str(count));
                        }
                    } else {
                        FRowPages.push_back(pageNo);
                        // A large row has its start page to itself, so the count must be 1, and
                        // CheckRows reads slot 0 alone.
                        if (count != 1) {
                            Problem("large row page " + Str(pageNo) + " has map count " + Str(count));
                        }
                    }
                } else if (type == kPageTypeValueItems) {
                    TVDBValueItemPage items(page->Data());
                    // For value-item pages the map entry is a number of free bytes, not of items:
                    // a page with 300 bytes free needs an entry of 300.
                    if (items.FreeSpace() != count) {
                        Problem("value-item page " + Str(pageNo) + " has " +
                                Str(static_cast<std::int64_t>(items.FreeSpace())) +
                                " free bytes, its map entry " + Str(count));
                    }
                    for (std::size_t i = 0; i < items.ItemCount(); ++i) {
                        // Keyed by ItemID, not by the position i, because CheckValue looks items
                        // up by the PageItemNo of a row's reference.
                        FItems[{pageNo, items.Entry(i).ItemID}] = false;
                    }
                } else if (type == kPageTypeValueChain) {
                    FChainPages[pageNo] = kind;
                    // A count of 0 means no free bytes, which keeps the search for room from
                    // choosing a chain page for another value.
                    if (count != 0) {
                        Problem("value chain page " + Str(pageNo) + " has map count " + Str(count));
                    }
                }
            } catch (const EVDBException& e) {
                Problem("page " + Str(pageNo) + ": " + e.what());
            }
        }
        if (rows != maps.GetRecordCount()) {
            Problem("row pages hold " + Str(rows) + " rows, the page-map list " + Str(maps.GetRecordCount()));
        }
    }

    // The type found on the referenced page decides the path: an item page needs a single mark,
    // anything else is followed as a chain. An exception here reaches the row's handler in
    // CheckRows, so the remaining fields of that row are skipped.
    void CheckValue(TVDBDiskTableData& table, const TVDBRecordID& reference, bool isBLOB)
    {
        std::uint16_t type = 0;
        {
            // The type is copied out so that the pin ends with this block, before ValueItemPages
            // opens pages itself.
            const TVDBPagePin page = Page(reference.PageNo);
            type = page->PageType();
        }
        if (type == kPageTypeValueItems) {
            const auto item = FItems.find({reference.PageNo, reference.PageItemNo});
            if (item == FItems.end()) {
                Problem("value " + Str(reference.PageNo) + "/" + Str(reference.PageItemNo) +
                        " is on no item page of the table");
            } else if (item->second) {
                Problem("value item " + Str(reference.PageNo) + "/" + Str(reference.PageItemNo) +
                        " is referenced twice");
            } else {
                item->second = true;
            }
            return;
        }
        for (const std::int32_t pageNo : table.Records().ValueItemPages(reference, isBLOB, FSessionID)) {
            const auto chain = FChainPages.find(pageNo);
            if (chain == FChainPages.end() || chain->second != (isBLOB ? PT::tptBLOB : PT::tptVarchar)) {
                Problem("value chain page " + Str(pageNo) + " is not listed as a chain page of its kind");
            }
            // insert reports false for a page already in the set, whether another value or the
            // same chain used it before. With chains 40, 41 and 50, 41, page 41 is reported once,
            // on the second chain.
            if (!FChainsSeen.insert(pageNo).second) {
                Problem("value chain page " + Str(pageNo) + " is used twice");
            }
        }
    }

    // Every index from its stored pages: structure, uniqueness, and one entry per row read.
    void CheckIndexes(TVDBDiskTableData& table)
    {
        const std::vector<TVDBIndexDef>& defs = table.MetaData().IndexDefs;
        for (std::size_t i = 0; i < defs.size(); ++i) {
            const std::string name = VDBNameText(defs[i].FName);
            try {
                std::vector<TVDBIndexRowKey> rows;
                // FIndexRows runs parallel to IndexDefs. Each list is used once, so it is moved
                // rather than copied.
                if (i < FIndexRows.size()) {
                    rows = std::move(FIndexRows[i]);
                }
                const TVDBIndexCheck index =
                    VDBCheckIndex(LPages, name, table.IndexKeyRef(defs[i].FName), defs[i].FRootPageNo,
                                  defs[i].FUnique || defs[i].FPrimary, std::move(rows));
                for (const std::string& problem : index.Problems) {
                    Problem(problem);
                }
                // Reached only when the check returns; an index that raises an exception claims
                // none of its pages.
                for (const std::int32_t pageNo : index.Pages) {
                    Claim(pageNo, FLabel + " index " + name);
                }
            } catch (const EVDBException& e) {
                Problem("index " + name + ": " + e.what());
            }
        }
    }

    // Every row: decoded with its values, every BLOB read through its blocks and checksums.
    void CheckRows(TVDBDiskTableData& table)
    {
        TVDBDiskRecordManager& records = table.Records();
        const TVDBFieldDefs& defs = table.FieldDefs();
        const TVDBRowLayout& layout = records.Layout();
        // One buffer reused for every row: the keys and BLOBs of a row must be read from it before
        // the next ReadRecord overwrites it.
        std::vector<std::uint8_t> record(defs.GetMemoryRecordBufferSize());
        const std::vector<TVDBIndexDef>& indexes = table.MetaData().IndexDefs;
        std::vector<const TVDBBTreeKeyRef*> keyRefs;
        for (const TVDBIndexDef& index : indexes) {
            try {
                keyRefs.push_back(&table.IndexKeyRef(index.FName));
            } catch (const EVDBException& e) {
                Problem("index " + VDBNameText(index.FName) + ": " + e.what());
                // The null keeps positions aligned with IndexDefs: if the second of three indexes
                // fails, the third still fills FIndexRows[2].
                keyRefs.push_back(nullptr);
            }
        }
        FIndexRows.assign(indexes.size(), {});
        for (const std::int32_t pageNo : FRowPages) {
            // Slots are gathered first so that the page's pin is gone before the rows are read.
            std::vector<std::uint16_t> slots;
            if (layout.FLargeRows) {
                slots.push_back(0);
            } else {
                try {
                    const TVDBPagePin page = Page(pageNo);
                    const TVDBRowPage rows(layout, page->Data());
                    // Each search resumes one past the last hit: with slots 0 and 3 used, it asks
                    // from 0, 1 and 4, and the last answer is empty.
                    for (auto slot = rows.NextUsed(0); slot; slot = rows.NextUsed(*slot + 1)) {
                        slots.push_back(static_cast<std::uint16_t>(*slot));
                    }
                } catch (const EVDBException& e) {
                    Problem("row page " + Str(pageNo) + ": " + e.what());
                    continue;
                }
            }
            for (const std::uint16_t slot : slots) {
                const TVDBRecordID id{pageNo, slot};
                try {
                    // The row is read in two forms: the disk form yields the value references, the
                    // memory record yields index keys and BLOBs.
                    const std::vector<std::uint8_t> disk = records.ReadDiskRecord(id, FSessionID);
                    records.ReadRecord(id, record, FSessionID);
                    TVDBIndexReference ref{};
                    id.Encode(ref);
                    // Keys are collected before the values are checked, so a row with a damaged
                    // value still counts for its indexes. A row that cannot be read gives no key.
                    for (std::size_t i = 0; i < keyRefs.size(); ++i) {
                        if (keyRefs[i] != nullptr) {
                            FIndexRows[i].emplace_back(keyRefs[i]->BuildKey(record), ref);
                        }
                    }
                    for (std::size_t field = 0; field < defs.Count(); ++field) {
                        const auto reference = records.Codec().ValueReference(disk, field);
                        if (!reference) {
                            continue;
                        }
                        const bool isBLOB = defs.GetDef(field).IsBLOB();
                        CheckValue(table, *reference, isBLOB);
                        // The bytes are dropped; the read is done for the exception a bad block
                        // raises, which becomes a problem of this row.
                        if (isBLOB) {
                            (void)table.OpenBLOB(record, field, FSessionID).ReadAll();
                        }
                    }
                } catch (const EVDBException& e) {
                    Problem("row " + Str(pageNo) + "/" + Str(slot) + ": " + e.what());
                }
            }
        }
    }

    TVDBDiskPageManager& LPages;
    std::int32_t FSessionID;
    TVDBTableCheck& LCheck;
    std::string FLabel;
    std::uint32_t FState = 0;
    std::vector<std::int32_t> FRowPages;
    std::map<std::pair<std::int32_t, std::uint16_t>, bool> FItems; // value items: referenced yet
    // Chain page to the kind in its map entry.
    std::map<std::int32_t, PT> FChainPages;
    std::set<std::int32_t> FChainsSeen;
    std::vector<std::vector<TVDBIndexRowKey>> FIndexRows; // per index: the key of every row read
};

} // namespace

TVDBTableCheck TVDBTableVerifier::Verify()
{
    TVDBTableCheck check;
    TVDBDiskPageManager& pages = LDatabase.PageManager();
    TVDBTableListFile* catalog = nullptr;
    try {
        catalog = &LDatabase.TablesList();
        // Held only until the try block ends; the later checks work on the loaded data without it.
        const TVDBTablesListLock lock(pages);
        catalog->Load(FSessionID);
    } catch (const EVDBException& e) {
        check.Problems.push_back(std::string("catalog: ") + e.what());
        // Without a catalog there are no table names to go on with, so the result holds this one
        // problem.
        return check;
    }
    const TVDBTableListData& data = catalog->Data();
    for (std::size_t i = 0; i < data.Items.size(); ++i) {
        const std::string label = "catalog entry " + VDBNameText(data.TableNames[i]);
        if (data.Items[i].TableNameCRC != VDBNameCRC(data.TableNames[i])) {
            check.Problems.push_back(label + ": name CRC " + Str(data.Items[i].TableNameCRC) +
                                     " does not match the name");
        }
        if (data.Items[i].TableID == -1) {
            check.Problems.push_back(label + ": table ID -1");
        }
        // Looks only at earlier entries, so each pair is compared once and the later entry is
        // named. A name listed three times gives three messages: one at the second entry, two at
        // the third.
        for (std::size_t j = 0; j < i; ++j) {
            if (VDBSameName(data.TableNames[i], data.TableNames[j])) {
                check.Problems.push_back(label + ": the name is listed twice");
            }
            if (data.Items[i].TableID == data.Items[j].TableID) {
                check.Problems.push_back(label + ": table ID " + Str(data.Items[i].TableID) +
                                         " is used twice");
            }
        }
    }
    for (const std::int32_t pageNo : catalog->StatePages()) {
        check.Pages.emplace_back(pageNo, "table-state page");
    }
    // A copy, because the catalog is handed to each table as a mutable object while this loop
    // runs.
    const std::vector<std::u16string> names = data.TableNames;
    for (const std::u16string& name : names) {
        TTableChecker checker(pages, FSessionID, check);
        try {
            TVDBDiskTableData table(pages, *catalog, name, FSessionID);
            checker.Check(table);
        } catch (const EVDBException& e) {
            check.Problems.push_back("table " + VDBNameText(name) + ": " + e.what());
        }
    }
    return check;
}
