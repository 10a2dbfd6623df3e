// The file wrapper: positioned I/O and its errors, share modes and byte-range locks.
#include "engine/storage/VDBDatabaseFile.h"

#include <array>
#include <filesystem>

#include "StorageTestSupport.h"
#include "engine/storage/VDBDBHeader.h"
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
