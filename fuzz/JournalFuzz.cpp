// A small database file left in the middle of a commit with its rollback journal, the journal damaged by
// the input: patched, cut short, or rewritten with valid checksums so that it lies about offsets, lengths
// and the saved file length. Opening (read-only or read-write), `vdbtool verify`'s checks and SQL reads
// then work or raise EVDBException; a read-only open writes nothing, and no journal makes the file grow
// by more than the journal holds; the journal of a real commit, untouched, restores the file exactly.
#include <cstdlib>

#include "FuzzDatabase.h"
#include "FuzzInput.h"
#include "FuzzSQLReads.h"
#include "engine/storage/VDBBytes.h"
#include "engine/storage/VDBFileIOHook.h"
#include "engine/storage/VDBJournal.h"

namespace {

// Lets the journal through, writes one page of the commit, then fails every write: the rollback fails
// too and the journal stays beside a half-written file, as after a crash.
class TStopAfterOneWrite : public TVDBFileIOHook
{
public:
    int BeforeIO(TVDBFileIOKind kind, const std::string& fileName) override
    {
        if (kind != TVDBFileIOKind::fioWrite) {
            return kind == TVDBFileIOKind::fioFlush ? -1 : 0;
        }
        if (fileName.ends_with(TVDBJournal::kSuffix)) {
            return 0;
        }
        return ++FWrites <= 1 ? 0 : EIO;
    }

private:
    int FWrites = 0;
};

struct THotFile
{
    TFuzzBytes Before; // the file before the commit
    TFuzzBytes Database;
    TFuzzBytes Journal;
};

// The vault-like file with a commit that deletes a row and adds one, stopped after its first page.
THotFile MakeHotFile(bool enciphered)
{
    const TVDBCryptoInfo crypto = enciphered ? FuzzAes256("pw") : TVDBCryptoInfo{};
    const std::string path = TFuzzFolder::Instance().File(enciphered ? "hot_e.vdb" : "hot_c.vdb");
    FuzzMakeVault(path, crypto);
    const TFuzzBytes before = FuzzReadFile(path);
    {
        TVDBDiskDatabaseData database(path);
        const std::int32_t session = database.ConnectSession(crypto, {});
        TVDBDiskTableData table(database.PageManager(), database.TablesList(), u"Category", session);
        std::vector<std::uint8_t> record = table.NewRecord();
        TVDBVariant key;
        key.SetAsString("key_new");
        VDBSetFieldValue(table.FieldDefs(), record, 0, key);
        (void)table.InsertRecord(record, session);
        TStopAfterOneWrite stop;
        VDBSetFileIOHook(&stop);
        try {
            table.Commit(session);
        } catch (const EVDBException&) {
        }
        VDBSetFileIOHook(nullptr);
    }
    THotFile hot{before, FuzzReadFile(path), FuzzReadFile(TVDBJournal::NameFor(path))};
    if (hot.Journal.empty()) {
        std::abort(); // the seed must be a real hot journal
    }
    return hot;
}

const THotFile& HotFile(bool enciphered)
{
    static const THotFile files[2] = {MakeHotFile(false), MakeHotFile(true)};
    return files[enciphered ? 1 : 0];
}

// Reads the fields of a journal as they stand, without checksums, and encodes them again with valid
// ones: a journal that is whole but says whatever the input made of it.
TFuzzBytes WithValidChecksums(const TFuzzBytes& bytes)
{
    const std::span<const std::uint8_t> all(bytes);
    TVDBJournalContent content;
    if (all.size() < 24) {
        return TVDBJournal::Encode(content);
    }
    content.DatabaseSize = static_cast<std::int64_t>(GetU64LE(all, 8));
    const std::uint32_t count = GetU32LE(all, 16);
    std::size_t at = 24;
    for (std::uint32_t i = 0; i < count && all.size() - at >= 16; ++i) {
        TVDBJournalRecord record;
        record.Offset = static_cast<std::int64_t>(GetU64LE(all, at));
        const std::size_t length = std::min<std::size_t>(GetU32LE(all, at + 8), all.size() - at - 16);
        record.Data.assign(all.begin() + static_cast<std::ptrdiff_t>(at + 16),
                           all.begin() + static_cast<std::ptrdiff_t>(at + 16 + length));
        content.Records.push_back(std::move(record));
        at += 16 + length;
    }
    return TVDBJournal::Encode(content);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TFuzzInput input(data, size);
    const std::uint8_t choice = input.U8();
    const bool enciphered = (choice & 1) != 0;
    const bool readOnly = (choice & 2) != 0;
    const THotFile& hot = HotFile(enciphered);
    // The journal as the commit left it, rolled back by an exclusive read-write open that writes nothing
    // else: the file is exactly as before the commit.
    const bool intact = input.Empty() && (choice & (2 | 4 | 8)) == 0 && (choice & 16) != 0;
    TFuzzBytes journal = hot.Journal;
    if ((choice & 4) != 0) {
        journal.resize(input.U32() % journal.size());
    }
    input.Overlay(journal);
    if ((choice & 8) != 0) {
        journal = WithValidChecksums(journal);
    }
    const std::string path = TFuzzFolder::Instance().File("journal.vdb");
    FuzzWriteFile(path, hot.Database);
    FuzzWriteFile(TVDBJournal::NameFor(path), journal);
    TVDBConnectParams params;
    params.ReadOnly = readOnly;
    params.Exclusive = (choice & 16) != 0;
    {
        const TNoWriteScope noWrites(readOnly);
        TVDBDiskDatabaseData database(path);
        FuzzAttempt([&] {
            const std::int32_t session =
                database.ConnectSession(enciphered ? FuzzAes256("pw") : TVDBCryptoInfo{}, params);
            FuzzAttempt([&] { FuzzVerify(database, session); });
            FuzzAttempt([&] { FuzzSQLReads(database, session); });
            database.DisconnectSession(session);
        });
    }
    const TFuzzBytes after = FuzzReadFile(path);
    if (readOnly && after != hot.Database) {
        std::abort(); // a read-only open changed the file
    }
    if (after.size() > hot.Database.size() + journal.size()) {
        std::abort(); // the journal made the file grow by more than it holds
    }
    if (intact && after != hot.Before) {
        std::abort(); // a journal of a real commit did not restore the file
    }
    std::filesystem::remove(TVDBJournal::NameFor(path));
    return 0;
}
