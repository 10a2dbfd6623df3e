// Internal files: streamed files over several pages, compression, resizing, and direct byte ranges.
#include "engine/storage/VDBInternalDBFile.h"

#include "StorageTestSupport.h"
#include "engine/storage/VDBCache.h"
#include "engine/storage/VDBDatabaseVerifier.h"

namespace {

constexpr std::int32_t kSession = 1;

class TInternalFileTest : public ::testing::Test
{
protected:
    TInternalFileTest() : FPath(FDir.File("db.vdb")), FDatabase(FPath)
    {
        TVDBDiskDatabaseData::CreateDatabase(FPath, TVDBCreateOptions{}, Aes256("pw"));
        (void)FDatabase.ConnectSession(Aes256("pw"), {});
    }
    TVDBDiskPageManager& Pages() { return FDatabase.PageManager(); }
    void Commit() { Pages().Cache().ApplyChanges(0, TVDBDBStateType::dbstNone, 0); }

    TTempDir FDir;
    std::string FPath;
    TVDBDiskDatabaseData FDatabase;
};

std::vector<std::uint8_t> Pattern(std::size_t size, bool compressible)
{
    std::vector<std::uint8_t> bytes(size);
    std::mt19937 random(5);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = compressible ? static_cast<std::uint8_t>(i / 100) : static_cast<std::uint8_t>(random());
    }
    return bytes;
}

} // namespace

TEST_F(TInternalFileTest, StreamedFilesRoundTripAndResize)
{
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed);
        TVDBInternalDBFile file(Pages(), &Pages().Cache(), compressed, false, 42, kPageTypeTableMetaData);
        file.CreateFile(0, kSession, 0, TVDBDBStateType::dbstTableMetaData);
        file.DataStream() = Pattern(20000, compressed);
        file.WriteFile(kSession, TVDBDBStateType::dbstTableMetaData, 0);
        Commit();
        EXPECT_EQ(file.Pages().size(), compressed ? 1u : 5u); // ceil((20000 + 10) / 4075)

        Pages().Cache().ClearCache();
        TVDBInternalDBFile reader(Pages(), &Pages().Cache(), compressed, false, 42, kPageTypeTableMetaData);
        reader.OpenFile(file.StartPageNo());
        reader.ReadFile(kSession, TVDBDBStateType::dbstTableMetaData, 0);
        EXPECT_EQ(reader.DataStream(), Pattern(20000, compressed));

        const std::int32_t before = Pages().GetTotalPageCount() - Pages().GetFreePageCount();
        reader.DataStream().resize(10);
        reader.WriteFile(kSession, TVDBDBStateType::dbstTableMetaData, 0);
        Commit();
        EXPECT_EQ(reader.Pages().size(), 1u);
        EXPECT_EQ(reader.StartPageNo(), file.StartPageNo());
        EXPECT_EQ(Pages().GetTotalPageCount() - Pages().GetFreePageCount(), before - (compressed ? 0 : 4));

        reader.DeleteFile(kSession, TVDBDBStateType::dbstTableMetaData, 0);
        Commit();
        ExpectNativeError(11850, [&] { reader.ReadFile(kSession, TVDBDBStateType::dbstTableMetaData, 0); });
    }
    EXPECT_TRUE(TVDBDatabaseVerifier(Pages()).Verify().empty()); // nothing left behind
}

TEST_F(TInternalFileTest, DirectRangesCrossPagesAndStayInClear)
{
    TVDBInternalDBFile file(Pages(), nullptr, false, true, 7, kPageTypeTableLockFile);
    file.CreateFile(5000, 0, 0, TVDBDBStateType::dbstTableLockFile);
    ASSERT_EQ(file.Pages().size(), 2u);
    const std::vector<std::uint8_t> data = Pattern(40, false);
    file.DirectWriteBuffer(data, true, 4050); // stream bytes 4050..4089 span both pages
    std::vector<std::uint8_t> back(40);
    file.DirectReadBuffer(back, true, 4050);
    EXPECT_EQ(back, data);
    // Stored in clear: the bytes are in the file as written, after the page and file headers.
    Pages().CommitWrites();
    const std::vector<std::uint8_t> raw = ReadBytes(FPath);
    const std::size_t firstPage = 333 + static_cast<std::size_t>(file.Pages()[0]) * 4096;
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 15, raw.begin() + firstPage + 21 + 10 + 4050));

    TVDBInternalDBFile reopened(Pages(), nullptr, false, true, 7, kPageTypeTableLockFile);
    reopened.OpenFile(file.StartPageNo());
    EXPECT_EQ(reopened.StoredSize(), 5000u);
    reopened.DirectReadBuffer(back, true, 4050);
    EXPECT_EQ(back, data);
    ExpectNativeError(10647, [&] { reopened.DirectReadBuffer(back, true, 4961); });
    ExpectNativeError(10651, [&] { reopened.DirectWriteBuffer(data, true, 4970); });
    EXPECT_TRUE(reopened.LockByte(4999));
    EXPECT_TRUE(file.IsByteLocked(4999));
    EXPECT_FALSE(file.LockByte(4999));
    reopened.UnlockByte(4999);
    EXPECT_FALSE(file.IsByteLocked(4999));

    TVDBInternalDBFile unread(Pages(), nullptr, false, true, 7, kPageTypeTableLockFile);
    ExpectNativeError(11853, [&] { unread.DirectReadBuffer(back, true, 0); });
    ExpectNativeError(11855, [&] { unread.ReadFile(kSession, TVDBDBStateType::dbstAll, 0); });
}
