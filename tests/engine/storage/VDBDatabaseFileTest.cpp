// The file wrapper: positioned I/O and its errors, share modes, byte-range locks, deferred writes and the
// journal of their commits (also with two handles, as two processes have them, and hostile journals).
#include "engine/storage/VDBDatabaseFile.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <system_error>

#include "StorageTestSupport.h"
#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBDBHeader.h"
#include "engine/storage/VDBFileIOHook.h"
#include "engine/storage/VDBJournal.h"

namespace {

TVDBDatabaseFile& OpenShared(TVDBDatabaseFile& file, const std::string& path, TVDBShareMode share)
{
    TVDBAccessMode access = TVDBAccessMode::amReadWrite;
    file.OpenFile(path, false, share, access);
    return file;
}

} // namespace

TEST(TVDBDatabaseFile, PositionedReadWriteAndEndOfFile)
{
    TTempDir dir;
    TVDBDatabaseFile file;
    file.CreateAndOpenFile(dir.File("a.bin"));
    const std::array<std::uint8_t, 4> data{1, 2, 3, 4};
    file.WriteBuffer(data, 1, 10);
    EXPECT_EQ(file.GetSize(), 14);
    std::array<std::uint8_t, 4> back{};
    file.ReadBuffer(back, 2, 10);
    EXPECT_EQ(back, data);
    // A short file never yields a partly filled buffer.
    try {
        file.ReadBuffer(back, 2, 12);
        FAIL();
    } catch (const EVDBException& e) {
        EXPECT_EQ(e.NativeError(), 11673);
        EXPECT_STREQ(e.what(),
                     "Disk file read error - cannot read beyond EOF. Position = 12, Count = 4, File size = "
                     "14 - Native error: 11673");
    }
    file.SetSize(2);
    EXPECT_EQ(file.GetSize(), 2);
    file.CloseFile();
    ExpectNativeError(30376, [&] { file.ReadBuffer(back, 2, 0); });
}

TEST(TVDBDatabaseFile, OpenErrors)
{
    TTempDir dir;
    TVDBDatabaseFile file;
    TVDBShareMode share = TVDBShareMode::smExclusive;
    TVDBAccessMode access = TVDBAccessMode::amReadWrite;
    ExpectNativeError(11351, [&] { file.OpenFile(dir.File("missing"), false, share, access); });
    ExpectNativeError(30374, [&] { file.CreateAndOpenFile(""); });
    ExpectNativeError(30364, [&] { file.OpenFile(dir.File(""), true, share, access); }); // a folder
    EXPECT_FALSE(file.IsOpened());
}

TEST(TVDBDatabaseFile, ReadOnlyAccessRefusesWrites)
{
    TTempDir dir;
    WriteBytes(dir.File("a.bin"), {9, 9, 9});
    TVDBDatabaseFile file;
    TVDBShareMode share = TVDBShareMode::smShared;
    TVDBAccessMode access = TVDBAccessMode::amReadOnly;
    file.OpenFile(dir.File("a.bin"), false, share, access);
    const std::array<std::uint8_t, 1> one{1};
    ExpectNativeError(77, [&] { file.WriteBuffer(one, 77, 0); });
    ExpectNativeError(30370, [&] { file.SetSize(0); });
    file.CloseFile();
    EXPECT_EQ(ReadBytes(dir.File("a.bin")), (std::vector<std::uint8_t>{9, 9, 9}));
}

TEST(TVDBDatabaseFile, ShareModes)
{
    TTempDir dir;
    const std::string path = dir.File("a.bin");
    WriteBytes(path, {0});
    struct Case
    {
        TVDBShareMode first;
        TVDBShareMode second;
        bool secondOpens;
    };
    const Case cases[] = {{TVDBShareMode::smShared, TVDBShareMode::smShared, true},
                          {TVDBShareMode::smShared, TVDBShareMode::smExclusive, false},
                          {TVDBShareMode::smExclusive, TVDBShareMode::smShared, false},
                          {TVDBShareMode::smExclusive, TVDBShareMode::smExclusive, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.first) * 10 + static_cast<int>(c.second));
        TVDBDatabaseFile a;
        TVDBDatabaseFile b;
        OpenShared(a, path, c.first);
        if (c.secondOpens) {
            OpenShared(b, path, c.second);
            EXPECT_TRUE(b.IsOpened());
        } else {
            ExpectNativeError(30364, [&] { OpenShared(b, path, c.second); });
        }
    }
    // Creating over a file that is open elsewhere changes nothing.
    TVDBDatabaseFile holder;
    OpenShared(holder, path, TVDBShareMode::smShared);
    TVDBDatabaseFile creator;
    ExpectNativeError(30361, [&] { creator.CreateAndOpenFile(path); });
    EXPECT_EQ(ReadBytes(path).size(), 1u);
}

TEST(TVDBDatabaseFile, ByteLocksFailAtOnceAlsoWithinTheProcess)
{
    TTempDir dir;
    const std::string path = dir.File("a.bin");
    WriteBytes(path, {0});
    TVDBDatabaseFile a;
    TVDBDatabaseFile b;
    OpenShared(a, path, TVDBShareMode::smShared);
    OpenShared(b, path, TVDBShareMode::smShared);

    ASSERT_TRUE(a.LockByte(1, true, 100));
    EXPECT_FALSE(a.LockByte(1, true, 100));  // same object
    EXPECT_FALSE(b.LockByte(1, false, 100)); // other descriptor of this process
    EXPECT_TRUE(b.IsByteLocked(100));
    EXPECT_TRUE(a.IsRegionLocked(10, 95));
    EXPECT_FALSE(b.IsByteLocked(101));
    a.UnlockByte(1, 100);
    EXPECT_FALSE(b.IsByteLocked(100));

    // Shared locks coexist; releasing one holder keeps the other's lock.
    ASSERT_TRUE(a.LockByte(1, false, 200));
    ASSERT_TRUE(a.LockByte(1, false, 200));
    EXPECT_FALSE(b.LockByte(1, true, 200));
    a.UnlockByte(1, 200);
    EXPECT_FALSE(b.LockByte(1, true, 200));
    a.UnlockByte(1, 200);
    {
        const TVDBByteLock guard(b, 200, 1, true);
        EXPECT_TRUE(guard.Locked());
        EXPECT_FALSE(a.LockByte(1, false, 200));
    }
    EXPECT_TRUE(a.LockByte(1, true, 200));
}

TEST(TVDBDatabaseFile, FindsTheHeaderBehindOtherBytes)
{
    TTempDir dir;
    const std::string path = dir.File("a.bin");
    std::vector<std::uint8_t> bytes(5000, 'V'); // many false starts
    std::array<std::uint8_t, kDBHeaderSize> header{};
    TVDBDBHeader h;
    h.Signature = {'V', 'D', 'B', '5'};
    h.Version = 15.0;
    h.Encode(header);
    bytes.insert(bytes.end(), header.begin(), header.end());
    bytes.push_back(0);
    WriteBytes(path, bytes);
    TVDBDatabaseFile file;
    OpenShared(file, path, TVDBShareMode::smExclusive);
    EXPECT_FALSE(file.IsDBHeaderValid(0));
    EXPECT_TRUE(file.IsDBHeaderValid(5000));
    EXPECT_EQ(file.GetOffsetToSignature(VDBDatabaseSignature(), 0), 5000);
    file.CloseFile();

    // The header must be followed by at least one byte, and its version must be in range.
    for (const double version : {4.9, 100.0}) {
        h.Version = version;
        h.Encode(header);
        std::copy(header.begin(), header.end(), bytes.begin() + 5000);
        WriteBytes(path, bytes);
        OpenShared(file, path, TVDBShareMode::smExclusive);
        EXPECT_EQ(file.GetOffsetToSignature(VDBDatabaseSignature(), 0), -1) << version;
        file.CloseFile();
    }
}

// Deferred writes are seen by reads at once and reach the file only at the commit.
TEST(TVDBDatabaseFile, DeferredWritesReachTheFileAtTheCommit)
{
    TTempDir dir;
    const std::string path = dir.File("d.bin");
    TVDBDatabaseFile file;
    file.CreateAndOpenFile(path);
    file.WriteBuffer(std::vector<std::uint8_t>(6000, 'a'), 1, 0);
    file.SetDeferWrites(true);
    file.WriteBuffer(std::vector<std::uint8_t>(10, 'b'), 1, 4090); // across a block boundary
    file.SetSize(5000);
    file.WriteBuffer(std::vector<std::uint8_t>(2, 'c'), 1, 5500); // the gap reads as zeros
    std::vector<std::uint8_t> back(5502);
    file.ReadBuffer(back, 2, 0);
    EXPECT_EQ(back[4089], 'a');
    EXPECT_EQ(back[4090], 'b');
    EXPECT_EQ(back[4999], 'a');
    EXPECT_EQ(back[5000], 0);
    EXPECT_EQ(back[5500], 'c');
    EXPECT_EQ(std::filesystem::file_size(path), 6000U);
    EXPECT_EQ(ReadBytes(path)[4090], 'a');
    file.CommitWrites(3);
    EXPECT_FALSE(std::filesystem::exists(TVDBJournal::NameFor(path)));
    const std::vector<std::uint8_t> stored = ReadBytes(path);
    EXPECT_EQ(stored, back);
}

// A journal left behind: read-only sees the state before the commit without writing, read-write rolls it
// back; an incomplete journal was never used and is only removed.
TEST(TVDBDatabaseFile, HotJournalIsRolledBackAndATornOneIgnored)
{
    TTempDir dir;
    const std::string path = dir.File("j.bin");
    const std::string journal = TVDBJournal::NameFor(path);
    WriteBytes(path, std::vector<std::uint8_t>(8192, 'n'));
    TVDBJournalContent content;
    content.DatabaseSize = 5000;
    content.Records.push_back({4096, std::vector<std::uint8_t>(904, 'o')});
    ASSERT_EQ(TVDBJournal::Write(journal, content), 0);
    {
        TVDBDatabaseFile file;
        TVDBShareMode share = TVDBShareMode::smShared;
        TVDBAccessMode access = TVDBAccessMode::amReadOnly;
        file.OpenFile(path, false, share, access);
        EXPECT_EQ(file.GetSize(), 5000);
        std::vector<std::uint8_t> back(5000);
        file.ReadBuffer(back, 2, 0);
        EXPECT_EQ(back[4095], 'n');
        EXPECT_EQ(back[4096], 'o');
        EXPECT_THROW(file.ReadBuffer(back, 2, 1), EVDBException);
    }
    EXPECT_EQ(ReadBytes(path), std::vector<std::uint8_t>(8192, 'n'));
    EXPECT_TRUE(std::filesystem::exists(journal));
    {
        TVDBDatabaseFile file;
        OpenShared(file, path, TVDBShareMode::smExclusive);
    }
    std::vector<std::uint8_t> expected(4096, 'n');
    expected.resize(5000, 'o');
    EXPECT_EQ(ReadBytes(path), expected);
    EXPECT_FALSE(std::filesystem::exists(journal));

    ASSERT_EQ(TVDBJournal::Write(journal, content), 0);
    std::filesystem::resize_file(journal, std::filesystem::file_size(journal) - 1);
    {
        TVDBDatabaseFile file;
        OpenShared(file, path, TVDBShareMode::smExclusive);
    }
    EXPECT_EQ(ReadBytes(path), expected);
    EXPECT_FALSE(std::filesystem::exists(journal));
}

namespace {

// Fails `count` writes of the database file from the n-th on; the first failing call first runs `before`
// (another process writing its lock data in the middle of a commit).
class TFailWrites : public TVDBFileIOHook
{
public:
    TFailWrites(int from, int count, std::function<void()> before)
        : FFrom(from), FCount(count), FBefore(std::move(before))
    {
        VDBSetFileIOHook(this);
    }
    ~TFailWrites() override { VDBSetFileIOHook(nullptr); }
    TFailWrites(const TFailWrites&) = delete;
    TFailWrites& operator=(const TFailWrites&) = delete;
    int BeforeIO(TVDBFileIOKind kind, const std::string& fileName) override
    {
        if (FInside || kind != TVDBFileIOKind::fioWrite || fileName.ends_with(TVDBJournal::kSuffix)) {
            return 0;
        }
        if (++FWrites < FFrom || FWrites >= FFrom + FCount) {
            return 0;
        }
        if (FBefore) {
            FInside = true;
            FBefore();
            FBefore = nullptr;
            FInside = false;
        }
        return EIO;
    }

private:
    int FFrom;
    int FCount;
    std::function<void()> FBefore;
    int FWrites = 0;
    bool FInside = false;
};

std::vector<std::uint8_t> Bytes(std::size_t count, char c)
{
    return std::vector<std::uint8_t>(count, static_cast<std::uint8_t>(c));
}

std::vector<std::uint8_t> Range(const std::string& path, std::size_t from, std::size_t count)
{
    const std::vector<std::uint8_t> all = ReadBytes(path);
    return {all.begin() + static_cast<std::ptrdiff_t>(from),
            all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), from + count))};
}

// A file of 8192 bytes 'n' and two shared handles of it, as two processes have them; the writer defers.
struct TTwoHandles
{
    explicit TTwoHandles(const char* name) : Path(Dir.File(name))
    {
        WriteBytes(Path, Bytes(8192, 'n'));
        OpenShared(Writer, Path, TVDBShareMode::smShared);
        OpenShared(Other, Path, TVDBShareMode::smShared);
        Writer.SetDeferWrites(true);
    }
    TTempDir Dir;
    std::string Path;
    TVDBDatabaseFile Writer;
    TVDBDatabaseFile Other;
};

} // namespace

// Two handles of a shared file, as two processes: a commit that fails, or stops and is rolled back by the
// next opener, puts back only the bytes it wrote. The other handle's lock data, written through into the
// same block in the meantime, stays.
TEST(TVDBDatabaseFile, ARollbackPutsBackOnlyTheBytesItsCommitWrote)
{
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped, rolled back by the next opener" : "failed, rolled back at once");
        TTwoHandles files("r.bin");
        const std::string& path = files.Path;
        TVDBDatabaseFile& writer = files.Writer;
        TVDBDatabaseFile& other = files.Other;
        writer.WriteBuffer(Bytes(10, 'w'), 1, 100);
        {
            // stopped: the rollback's writes fail too, so the journal stays as after a crash
            TFailWrites fail(1, stopped ? 1000 : 1, [&] { other.WriteBuffer(Bytes(4, 'L'), 2, 200, true); });
            EXPECT_THROW(writer.CommitWrites(3), EVDBException);
        }
        writer.CloseFile();
        EXPECT_EQ(std::filesystem::exists(TVDBJournal::NameFor(path)), stopped);
        if (stopped) {
            other.WriteBuffer(Bytes(4, 'M'), 2, 204, true); // lock data written before anyone recovers
            TVDBDatabaseFile next;
            OpenShared(next, path, TVDBShareMode::smShared);
        }
        EXPECT_EQ(Range(path, 100, 10), Bytes(10, 'n'));
        EXPECT_EQ(Range(path, 200, 4), Bytes(4, 'L'));
        if (stopped) {
            EXPECT_EQ(Range(path, 204, 4), Bytes(4, 'M'));
        }
        EXPECT_FALSE(std::filesystem::exists(TVDBJournal::NameFor(path)));
    }
}

// A handle with deferred writes sees and keeps what another handle appended meanwhile: its commit neither
// cuts the file back to the length it saw first nor reads the new bytes as missing.
TEST(TVDBDatabaseFile, ACommitKeepsWhatAnotherHandleAppendedMeanwhile)
{
    TTwoHandles files("g.bin");
    const std::string& path = files.Path;
    TVDBDatabaseFile& writer = files.Writer;
    TVDBDatabaseFile& other = files.Other;
    other.SetDeferWrites(true);
    writer.WriteBuffer(Bytes(10, 'w'), 1, 100);
    other.SetSize(12288);
    other.WriteBuffer(Bytes(4096, 'a'), 1, 8192);
    other.CommitWrites(3);
    std::vector<std::uint8_t> appended(4096);
    writer.ReadBuffer(appended, 2, 8192);
    EXPECT_EQ(appended, Bytes(4096, 'a'));
    EXPECT_EQ(writer.GetSize(), 12288);
    writer.CommitWrites(3);
    EXPECT_EQ(std::filesystem::file_size(path), 12288U);
    EXPECT_EQ(Range(path, 100, 10), Bytes(10, 'w'));
    EXPECT_EQ(Range(path, 8192, 4096), Bytes(4096, 'a'));
}

// A commit finds the journal of a writer of another process that stopped after this handle's last look:
// that commit is rolled back first instead of its journal being overwritten.
TEST(TVDBDatabaseFile, ACommitRollsBackAStoppedWritersJournalFirst)
{
    TTempDir dir;
    const std::string path = dir.File("h.bin");
    WriteBytes(path, Bytes(8192, 'n'));
    TVDBDatabaseFile writer;
    OpenShared(writer, path, TVDBShareMode::smShared);
    writer.SetDeferWrites(true);
    writer.WriteBuffer(Bytes(10, 'w'), 1, 100);
    TVDBJournalContent stopped; // wrote 't' over 5000..5009 and stopped
    stopped.DatabaseSize = 8192;
    stopped.Records.push_back({5000, Bytes(10, 'n')});
    ASSERT_EQ(TVDBJournal::Write(TVDBJournal::NameFor(path), stopped), 0);
    {
        std::vector<std::uint8_t> torn = ReadBytes(path);
        std::fill_n(torn.begin() + 5000, 10, 't');
        WriteBytes(path, torn);
    }
    writer.CommitWrites(3);
    EXPECT_EQ(Range(path, 5000, 10), Bytes(10, 'n'));
    EXPECT_EQ(Range(path, 100, 10), Bytes(10, 'w'));
    EXPECT_FALSE(std::filesystem::exists(TVDBJournal::NameFor(path)));
}

// Journals no commit writes: whole and with valid checksums but lying, or not a journal file at all.
// Opening refuses them with the journal's name (30380), read-only and read-write alike, and changes
// neither the database nor the journal; moved away, the file opens as it is.
TEST(TVDBDatabaseFile, AJournalNoCommitWritesIsRefusedAndNothingChanges)
{
    std::vector<std::uint8_t> database(8192, 'd');
    std::copy(VDBDatabaseSignature().begin(), VDBDatabaseSignature().end(), database.begin());
    const double version = kDBCurrentVersion;
    std::memcpy(database.data() + 4, &version, sizeof version);
    const auto journalOf = [](std::int64_t size, std::vector<TVDBJournalRecord> records) {
        TVDBJournalContent content;
        content.DatabaseSize = size;
        content.Records = std::move(records);
        return content;
    };
    struct TCase
    {
        const char* Name;
        std::function<void(const std::string& journal)> Make;
    };
    const auto written = [](TVDBJournalContent content) {
        return [content](const std::string& journal) { ASSERT_EQ(TVDBJournal::Write(journal, content), 0); };
    };
    const std::vector<TCase> cases = {
        {"record beyond the saved length", written(journalOf(8192, {{8000, Bytes(500, 'o')}}))},
        {"records out of order", written(journalOf(8192, {{600, Bytes(10, 'o')}, {100, Bytes(10, 'o')}}))},
        {"records overlapping", written(journalOf(8192, {{100, Bytes(10, 'o')}, {105, Bytes(10, 'o')}}))},
        {"empty record", written(journalOf(8192, {{100, {}}}))},
        {"saved length the journal does not hold", written(journalOf(1 << 30, {}))},
        {"saved length that cuts the header", written(journalOf(100, {}))},
        {"bytes that destroy the header", written(journalOf(8192, {{0, Bytes(8, 'x')}}))},
        {"a folder", [](const std::string& journal) { std::filesystem::create_directory(journal); }},
        {"a link", [&](const std::string& journal) {
             std::filesystem::create_symlink(journal + ".target", journal);
         }},
        {"a pipe", [](const std::string& journal) { ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        const std::string path = dir.File("x.vdb");
        const std::string journal = TVDBJournal::NameFor(path);
        WriteBytes(path, database);
        WriteBytes(journal + ".target", Bytes(100, 'k'));
        c.Make(journal);
        for (const TVDBAccessMode mode : {TVDBAccessMode::amReadOnly, TVDBAccessMode::amReadWrite}) {
            TVDBDatabaseFile file;
            TVDBShareMode share = TVDBShareMode::smShared;
            TVDBAccessMode access = mode;
            try {
                file.OpenFile(path, false, share, access);
                ADD_FAILURE() << "opened";
            } catch (const EVDBException& e) {
                EXPECT_EQ(e.NativeError(), 30380);
                EXPECT_NE(std::string(e.what()).find(journal), std::string::npos) << e.what();
            }
        }
        EXPECT_EQ(ReadBytes(path), database);
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(journal)));
        EXPECT_EQ(ReadBytes(journal + ".target"), Bytes(100, 'k'));
        std::filesystem::rename(journal, journal + ".moved");
        TVDBDatabaseFile file;
        OpenShared(file, path, TVDBShareMode::smShared);
        EXPECT_EQ(file.GetSize(), 8192);
    }
}

// A read-only handle serves a stopped writer's journal from memory only while it is there: once a writer
// has rolled it back and committed more, the handle reads the file as it is.
TEST(TVDBDatabaseFile, AReadOnlyHandleStopsServingAJournalOnceItIsRolledBack)
{
    TTempDir dir;
    const std::string path = dir.File("s.bin");
    WriteBytes(path, Bytes(8192, 't')); // torn: the journal holds 'n'
    TVDBJournalContent content;
    content.DatabaseSize = 8192;
    content.Records.push_back({0, Bytes(8192, 'n')});
    ASSERT_EQ(TVDBJournal::Write(TVDBJournal::NameFor(path), content), 0);
    TVDBDatabaseFile reader;
    TVDBShareMode share = TVDBShareMode::smShared;
    TVDBAccessMode access = TVDBAccessMode::amReadOnly;
    reader.OpenFile(path, false, share, access);
    std::vector<std::uint8_t> back(4);
    reader.ReadBuffer(back, 2, 100);
    EXPECT_EQ(back, Bytes(4, 'n'));
    {
        TVDBDatabaseFile writer;
        OpenShared(writer, path, TVDBShareMode::smShared); // rolls back
        writer.SetDeferWrites(true);
        writer.WriteBuffer(Bytes(4, 'w'), 1, 100);
        writer.CommitWrites(3);
    }
    reader.RecoverHotJournal();
    reader.ReadBuffer(back, 2, 100);
    EXPECT_EQ(back, Bytes(4, 'w'));
    reader.ReadBuffer(back, 2, 200);
    EXPECT_EQ(back, Bytes(4, 'n'));
}

// Deferred writes of any length and alignment (single bytes, runs across 64-byte words and blocks, bytes
// written through in between) read back and commit exactly; a commit that fails puts back every byte.
TEST(TVDBDatabaseFile, DeferredRunsOfAnyAlignmentReadBackCommitAndRollBack)
{
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "commit fails" : "commit succeeds");
        TTempDir dir;
        const std::string path = dir.File("runs.bin");
        std::vector<std::uint8_t> shadow(3 * 4096 + 300);
        for (std::size_t i = 0; i < shadow.size(); ++i) {
            shadow[i] = static_cast<std::uint8_t>(i * 7);
        }
        WriteBytes(path, shadow);
        std::vector<std::uint8_t> onDisk = shadow; // what a failed commit leaves
        TVDBDatabaseFile file;
        OpenShared(file, path, TVDBShareMode::smExclusive);
        file.SetDeferWrites(true);
        std::mt19937 random(5);
        for (int step = 0; step < 200; ++step) {
            const std::size_t pos = random() % shadow.size();
            const std::size_t lengths[] = {1, 63, 64, 65, 130, 4096};
            const std::size_t count = std::min(lengths[random() % std::size(lengths)], shadow.size() - pos);
            const std::vector<std::uint8_t> data(count, static_cast<std::uint8_t>(step));
            const bool through = step % 17 == 0; // as lock data is: on disk at once
            file.WriteBuffer(data, 1, static_cast<std::int64_t>(pos), through);
            std::copy(data.begin(), data.end(), shadow.begin() + static_cast<std::ptrdiff_t>(pos));
            if (through) {
                std::copy(data.begin(), data.end(), onDisk.begin() + static_cast<std::ptrdiff_t>(pos));
            }
            if (step % 20 == 0) {
                std::vector<std::uint8_t> back(shadow.size());
                file.ReadBuffer(back, 2, 0);
                ASSERT_EQ(back, shadow) << "after step " << step;
            }
        }
        if (fail) {
            TFailWrites failing(3, 1, {});
            EXPECT_THROW(file.CommitWrites(3), EVDBException);
            file.CloseFile();
            EXPECT_EQ(ReadBytes(path), onDisk);
        } else {
            file.CommitWrites(3);
            EXPECT_EQ(ReadBytes(path), shadow);
        }
    }
}

namespace {

// Fails the writes or the reads of a spill file with err while armed.
class TSpillFault : public TVDBFileIOHook
{
public:
    TSpillFault(TVDBFileIOKind kind, int err) : FKind(kind), FErr(err) { VDBSetFileIOHook(this); }
    ~TSpillFault() override { VDBSetFileIOHook(nullptr); }
    TSpillFault(const TSpillFault&) = delete;
    TSpillFault& operator=(const TSpillFault&) = delete;
    int BeforeIO(TVDBFileIOKind kind, const std::string& fileName) override
    {
        if (!fileName.ends_with("-spill") || kind != FKind) {
            return 0;
        }
        ++FHits;
        return FArmed ? FErr : 0;
    }
    bool FArmed = true;
    int FHits = 0;

private:
    TVDBFileIOKind FKind;
    int FErr;
};

constexpr std::size_t kBlock = 4096;

} // namespace

// A budget of four blocks against writes over forty: blocks go to the spill file and come back for
// reads, writes in part, cuts and the commit, exactly as the oracle has them; a commit that fails puts
// back every byte.
TEST(TVDBDatabaseFile, DeferredWritesBeyondTheBudgetSpillAndCommitExactly)
{
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "commit fails" : "commit succeeds");
        TTempDir dir;
        const std::string path = dir.File("spill.bin");
        std::vector<std::uint8_t> shadow(30 * kBlock + 300);
        for (std::size_t i = 0; i < shadow.size(); ++i) {
            shadow[i] = static_cast<std::uint8_t>(i * 13);
        }
        WriteBytes(path, shadow);
        const std::vector<std::uint8_t> onDisk = shadow;
        TVDBDatabaseFile file;
        OpenShared(file, path, TVDBShareMode::smExclusive);
        file.SetDeferWrites(true);
        file.SetMemoryBudget(4 * kBlock);
        std::mt19937 random(11);
        std::size_t spilled = 0;
        for (int step = 0; step < 600; ++step) {
            if (step % 97 == 50) { // cut, then grow again: the cut bytes read as zeros
                const std::size_t size = shadow.size() - random() % (3 * kBlock);
                file.SetSize(static_cast<std::int64_t>(size));
                shadow.resize(size);
                shadow.resize(40 * kBlock, 0);
                file.SetSize(static_cast<std::int64_t>(shadow.size()));
                continue;
            }
            const std::size_t lengths[] = {1, 65, 333, kBlock, 2 * kBlock};
            const std::size_t count = lengths[random() % std::size(lengths)];
            // Whole aligned blocks now and then (written over unread), else any place.
            const std::size_t pos = step % 3 == 0 ? (random() % 40) * kBlock : random() % (40 * kBlock);
            const std::vector<std::uint8_t> data(count, static_cast<std::uint8_t>(step));
            file.WriteBuffer(data, 1, static_cast<std::int64_t>(pos));
            shadow.resize(std::max(shadow.size(), pos + count), 0);
            std::copy(data.begin(), data.end(), shadow.begin() + static_cast<std::ptrdiff_t>(pos));
            spilled = std::max(spilled, file.SpilledBlockCount());
            if (step % 25 == 0) {
                std::vector<std::uint8_t> back(shadow.size());
                file.ReadBuffer(back, 2, 0);
                ASSERT_EQ(back, shadow) << "after step " << step;
            }
        }
        EXPECT_GE(spilled, 20U);
        if (fail) {
            TFailWrites failing(1, 1, {}); // the commit writes its 160 KiB with one call
            EXPECT_THROW(file.CommitWrites(3), EVDBException);
            file.CloseFile();
            EXPECT_EQ(ReadBytes(path), onDisk);
        } else {
            file.CommitWrites(3);
            EXPECT_EQ(file.SpilledBlockCount(), 0U);
            EXPECT_EQ(ReadBytes(path), shadow);
        }
        EXPECT_FALSE(std::filesystem::exists(TVDBJournal::NameFor(path)));
    }
}

// A spill that cannot be written or read back: the commit (or the read or write that needed the block)
// fails with the spill file's error, the file keeps its bytes and takes no more writes until it is
// opened again.
TEST(TVDBDatabaseFile, ASpillThatFailsFailsTheCommitAndLeavesTheFileAsItWas)
{
    struct TCase
    {
        const char* Name;
        TVDBFileIOKind Kind;
        int Err;
        std::int32_t Code; // of the spill file's error
    };
    const TCase cases[] = {
        {"spill write", TVDBFileIOKind::fioWrite, ENOSPC, 30387},
        {"read back at the commit", TVDBFileIOKind::fioRead, EIO, 30388},
        {"read back for a write in part", TVDBFileIOKind::fioRead, EIO, 30388},
        {"read back for a read", TVDBFileIOKind::fioRead, EIO, 30388},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string name = c.Name;
        TTempDir dir;
        const std::string path = dir.File("fault.bin");
        const std::vector<std::uint8_t> before = Bytes(8 * kBlock, 'o');
        WriteBytes(path, before);
        TVDBDatabaseFile file;
        OpenShared(file, path, TVDBShareMode::smExclusive);
        file.SetDeferWrites(true);
        file.SetMemoryBudget(2 * kBlock);
        TSpillFault fault(c.Kind, c.Err);
        fault.FArmed = c.Kind == TVDBFileIOKind::fioWrite;
        std::vector<std::uint8_t> expected = before;
        for (std::size_t block = 0; block < 12; ++block) {
            file.WriteBuffer(Bytes(kBlock, static_cast<char>('a' + block)), 1,
                             static_cast<std::int64_t>(block * kBlock));
        }
        std::vector<std::uint8_t> back(12 * kBlock);
        if (c.Kind == TVDBFileIOKind::fioWrite) {
            EXPECT_GT(fault.FHits, 0);
            file.ReadBuffer(back, 2, 0); // kept in memory meanwhile
            EXPECT_EQ(back[0], 'a');
            EXPECT_EQ(back[11 * kBlock], 'l');
        } else {
            ASSERT_GT(file.SpilledBlockCount(), 5U);
            fault.FArmed = true;
        }
        try {
            if (name == "read back for a write in part") {
                file.WriteBuffer(Bytes(10, 'z'), 1, 100); // block 0 went to the spill file first
            } else if (name == "read back for a read") {
                file.ReadBuffer(back, 2, 0);
            } else {
                file.CommitWrites(3);
            }
            ADD_FAILURE() << "no error";
        } catch (const EVDBException& e) {
            EXPECT_EQ(e.NativeError(), c.Code) << e.what();
            EXPECT_NE(std::string(e.what()).find(std::error_code(c.Err, std::generic_category()).message()),
                      std::string::npos)
                << e.what();
        }
        EXPECT_EQ(ReadBytes(path), before);
        EXPECT_FALSE(std::filesystem::exists(TVDBJournal::NameFor(path)));
        fault.FArmed = false;
        EXPECT_THROW(file.WriteBuffer(Bytes(1, 'x'), 1, 0), EVDBException);
        EXPECT_THROW(file.CommitWrites(3), EVDBException);
        file.CloseFile();
        EXPECT_EQ(ReadBytes(path), before);
    }
}

// A commit that overwrites 2 MiB writes its journal in pieces (the saved bytes are read a stretch at a
// time): the journal, as it stands when the database is first written, holds the old bytes of every run
// and decodes whole; a failure in a later piece of it, or in the database's write, leaves the old bytes.
TEST(TVDBDatabaseFile, ALargeCommitStreamsItsJournalAndRollsBackFromIt)
{
    enum class TFail : std::uint8_t
    {
        None,
        SecondJournalWrite,
        DatabaseWrite
    };
    for (const TFail fail : {TFail::None, TFail::SecondJournalWrite, TFail::DatabaseWrite}) {
        SCOPED_TRACE(static_cast<int>(fail));
        TTempDir dir;
        const std::string path = dir.File("large.bin");
        std::vector<std::uint8_t> before(512 * kBlock + 100);
        for (std::size_t i = 0; i < before.size(); ++i) {
            before[i] = static_cast<std::uint8_t>(i % 251);
        }
        WriteBytes(path, before);
        TVDBDatabaseFile file;
        OpenShared(file, path, TVDBShareMode::smExclusive);
        file.SetDeferWrites(true);
        std::vector<std::uint8_t> after = before;
        for (std::size_t pos = 50; pos + 600 < after.size(); pos += 700) { // 1.8 MiB in runs
            file.WriteBuffer(Bytes(600, 'n'), 1, static_cast<std::int64_t>(pos));
            std::fill_n(after.begin() + static_cast<std::ptrdiff_t>(pos), 600, 'n');
        }
        file.SetSize(static_cast<std::int64_t>(before.size() - 3000)); // cut bytes are saved as well
        after.resize(before.size() - 3000);
        TVDBJournalContent seen;
        struct THook : TVDBFileIOHook
        {
            std::function<int(TVDBFileIOKind, const std::string&)> Act;
            int BeforeIO(TVDBFileIOKind kind, const std::string& name) override { return Act(kind, name); }
        } hook;
        int journalWrites = 0;
        int databaseWrites = 0;
        hook.Act = [&](TVDBFileIOKind kind, const std::string& name) {
            if (kind != TVDBFileIOKind::fioWrite) {
                return 0;
            }
            if (name.ends_with(TVDBJournal::kSuffix)) {
                return ++journalWrites == 2 && fail == TFail::SecondJournalWrite ? EIO : 0;
            }
            if (++databaseWrites == 1) {
                EXPECT_TRUE(TVDBJournal::Decode(ReadBytes(TVDBJournal::NameFor(path)), seen));
                return fail == TFail::DatabaseWrite ? ENOSPC : 0;
            }
            return 0;
        };
        VDBSetFileIOHook(&hook);
        if (fail == TFail::None) {
            file.CommitWrites(3);
        } else {
            EXPECT_THROW(file.CommitWrites(3), EVDBException);
        }
        VDBSetFileIOHook(nullptr);
        EXPECT_GE(journalWrites, 2);
        EXPECT_FALSE(std::filesystem::exists(TVDBJournal::NameFor(path)));
        EXPECT_EQ(ReadBytes(path), fail == TFail::None ? after : before);
        if (fail != TFail::SecondJournalWrite) {
            EXPECT_EQ(TVDBJournal::Check(seen, static_cast<std::int64_t>(before.size())), "");
            EXPECT_EQ(seen.DatabaseSize, static_cast<std::int64_t>(before.size()));
            ASSERT_GT(seen.Records.size(), 1000U);
            for (const TVDBJournalRecord& record : seen.Records) {
                ASSERT_TRUE(std::equal(record.Data.begin(), record.Data.end(),
                                       before.begin() + static_cast<std::ptrdiff_t>(record.Offset)))
                    << record.Offset;
            }
        }
    }
}
