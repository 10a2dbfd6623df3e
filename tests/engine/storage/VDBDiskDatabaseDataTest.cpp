// Creating and opening database files: layout, page encryption, bad input, trimming and sessions.
#include "engine/storage/VDBDiskDatabaseData.h"

#include "StorageTestSupport.h"
#include "engine/storage/VDBActiveSessionFile.h"
#include "engine/storage/VDBBytes.h"
#include "engine/storage/VDBCache.h"
#include "engine/storage/VDBDatabaseVerifier.h"
#include "engine/storage/VDBFreeSpaceManager.h"
#include "engine/storage/VDBSystemDirectory.h"

namespace {

constexpr std::size_t kFirstPage = 333;
constexpr std::size_t kPage = 4096;

std::size_t PageAt(std::int32_t pageNo)
{
    return kFirstPage + static_cast<std::size_t>(pageNo) * kPage;
}

std::string NewDatabase(const TTempDir& dir, const TVDBCryptoInfo& crypto = TVDBCryptoInfo{})
{
    const std::string path = dir.File("db.vdb");
    TVDBDiskDatabaseData::CreateDatabase(path, TVDBCreateOptions{}, crypto);
    return path;
}

bool HasPageSignature(const std::vector<std::uint8_t>& file, std::int32_t pageNo)
{
    return std::equal(file.begin() + static_cast<std::ptrdiff_t>(PageAt(pageNo)),
                      file.begin() + static_cast<std::ptrdiff_t>(PageAt(pageNo) + 4), "VDSP");
}

} // namespace

TEST(TVDBDiskDatabaseData, NewFileHoldsTheSystemFilesOnPagesThreeToSix)
{
    TTempDir dir;
    const std::string path = NewDatabase(dir);
    const std::vector<std::uint8_t> file = ReadBytes(path);
    ASSERT_EQ(file.size(), PageAt(7));
    const std::uint16_t types[] = {1, 1, 1, 5, 6, 7, 17};
    for (std::int32_t p = 0; p < 7; ++p) {
        SCOPED_TRACE(p);
        EXPECT_TRUE(HasPageSignature(file, p));
        EXPECT_EQ(GetU16LE(file, PageAt(p) + 16), types[p]);
        EXPECT_EQ(GetI32LE(file, PageAt(p) + 8), -1); // ObjectID of system pages
    }
    // Page 4: the active-sessions file with its 5 bytes, header only.
    EXPECT_TRUE(std::equal(file.begin() + PageAt(4) + 21, file.begin() + PageAt(4) + 25, "VDSF"));
    EXPECT_EQ(GetU32LE(file, PageAt(4) + 25), 5u);
    // Free-space header: 7 pages, none free, State moved on with each of the 4 allocations.
    EXPECT_EQ(GetI32LE(file, 298), 7);
    EXPECT_EQ(GetI32LE(file, 302), 0);
    EXPECT_EQ(GetU32LE(file, 306), 4u);

    TVDBDiskDatabaseData db(path);
    const std::int32_t session = db.ConnectSession(TVDBCryptoInfo{}, TVDBConnectParams{});
    EXPECT_EQ(session, 1);
    const auto& items = db.SystemDirectory().Items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].FileID, TVDBDBFileType::dbftActiveSessionsList);
    EXPECT_EQ(items[0].FirstPageNo, 4);
    EXPECT_EQ(items[1].FileID, TVDBDBFileType::dbftTablesList);
    EXPECT_EQ(items[1].FirstPageNo, 5);
    EXPECT_EQ(items[2].FileID, TVDBDBFileType::dbftStoredFunctionManager);
    EXPECT_EQ(items[2].FirstPageNo, 6);
    EXPECT_TRUE(TVDBDatabaseVerifier(db.PageManager()).Verify().empty());
    db.DisconnectSession(session);
    EXPECT_FALSE(db.IsOpened());
    EXPECT_EQ(ReadBytes(path), file); // opening and closing changes nothing
}

TEST(TVDBDiskDatabaseData, FileWithoutCipherHasAZeroCryptoRecordAndZeroUnusedFields)
{
    TTempDir dir;
    const std::vector<std::uint8_t> file = ReadBytes(NewDatabase(dir));
    EXPECT_TRUE(std::all_of(file.begin() + 26, file.begin() + 294, [](std::uint8_t b) { return b == 0; }));
    for (const std::size_t at : {12u, 13u, 14u, 15u, 18u, 19u, 20u}) {
        EXPECT_EQ(file[PageAt(5) + at], 0) << at;
    }
}

TEST(TVDBDiskDatabaseData, EncipheredFileKeepsMapsAndSessionsInClear)
{
    TTempDir dir;
    const std::string path = NewDatabase(dir, Aes256("secret"));
    const std::vector<std::uint8_t> file = ReadBytes(path);
    EXPECT_EQ(file[26 + 260], 2); // CryptoAlgorithm
    EXPECT_EQ(file[26 + 262], 1); // CryptoAskPassword
    for (const std::int32_t clear : {0, 1, 2, 4}) {
        EXPECT_TRUE(HasPageSignature(file, clear)) << clear;
    }
    for (const std::int32_t enciphered : {3, 5, 6}) {
        EXPECT_FALSE(HasPageSignature(file, enciphered)) << enciphered;
    }

    TVDBDiskDatabaseData db(path);
    const std::int32_t session = db.ConnectSession(Aes256("secret"), TVDBConnectParams{});
    EXPECT_TRUE(TVDBDatabaseVerifier(db.PageManager()).Verify().empty());
    // Unused space of an enciphered page holds one fill byte, not zeros.
    std::vector<std::uint8_t> page(kPage);
    db.PageManager().ReadRawPage(5, page);
    db.PageManager().DecipherPage(page);
    ASSERT_TRUE(VDBHasPageSignature(page));
    const std::uint8_t fill = page[12];
    for (const std::size_t at : {13u, 14u, 15u, 18u, 19u, 20u, 31u, 4095u}) {
        EXPECT_EQ(page[at], fill) << at;
    }
    EXPECT_TRUE(db.IsDatabaseEncrypted());
    EXPECT_TRUE(db.IsDatabaseEncryptedByPassword());
    db.DisconnectSession(session);
}

TEST(TVDBDiskDatabaseData, WrongPasswordIsRefusedAndTheFileStaysUnchanged)
{
    TTempDir dir;
    const std::string path = NewDatabase(dir, Aes256("secret"));
    const std::vector<std::uint8_t> before = ReadBytes(path);
    TVDBCryptoInfo noCipher;
    noCipher.Password = "secret";
    for (const TVDBCryptoInfo& crypto : {Aes256("Secret"), Aes256(""), TVDBCryptoInfo{}}) {
        TVDBDiskDatabaseData db(path);
        try {
            (void)db.ConnectSession(crypto, TVDBConnectParams{});
            ADD_FAILURE() << "opened with a wrong key";
        } catch (const EVDBException& e) {
            EXPECT_EQ(e.NativeError(), 10712);
            EXPECT_EQ(std::string(e.what()), "Error opening database file '" + path +
                                                 "', invalid encryption key - Native error: 10712");
        }
        EXPECT_FALSE(db.IsOpened());
        EXPECT_FALSE(db.IsCryptoParamsValid(crypto));
    }
    EXPECT_EQ(ReadBytes(path), before);
    // Without the check the header is still readable.
    TVDBDiskDatabaseData db(path);
    EXPECT_EQ(db.GetFormatVersion(), 15.0);
    EXPECT_TRUE(db.IsCryptoParamsValid(Aes256("secret")));
}

TEST(TVDBDiskDatabaseData, OpensBehindOtherBytesAndInTheOldLayout)
{
    TTempDir dir;
    const std::vector<std::uint8_t> plain = ReadBytes(NewDatabase(dir));

    std::vector<std::uint8_t> appended(1000, 'V');
    appended.insert(appended.end(), plain.begin(), plain.end());
    WriteBytes(dir.File("appended.vdb"), appended);
    {
        TVDBDiskDatabaseData db(dir.File("appended.vdb"));
        const std::int32_t session = db.ConnectSession(TVDBCryptoInfo{}, TVDBConnectParams{});
        EXPECT_EQ(db.PageManager().Offsets().DBHeader, 1000);
        EXPECT_EQ(db.PageManager().Offsets().FirstPage, 1333);
        EXPECT_TRUE(TVDBDatabaseVerifier(db.PageManager()).Verify().empty());
        db.DisconnectSession(session);
    }
    EXPECT_EQ(ReadBytes(dir.File("appended.vdb")), appended);

    // Version 5.0: no stored-function header, page 0 right after the lock bytes.
    std::vector<std::uint8_t> old = plain;
    PutF64LE(old, 4, 5.0);
    old.erase(old.begin() + 322, old.begin() + 330);
    WriteBytes(dir.File("old.vdb"), old);
    TVDBDiskDatabaseData db(dir.File("old.vdb"));
    const std::int32_t session = db.ConnectSession(TVDBCryptoInfo{}, TVDBConnectParams{});
    EXPECT_EQ(db.PageManager().Offsets().SFMHeader, -1);
    EXPECT_EQ(db.PageManager().Offsets().FirstPage, 325);
    EXPECT_FALSE(db.PageManager().IsSystemPage(6));
    EXPECT_EQ(db.SystemDirectory().GetFileFirstPageNo(TVDBDBFileType::dbftTablesList), 5);
    EXPECT_TRUE(TVDBDatabaseVerifier(db.PageManager()).Verify().empty());
    db.DisconnectSession(session);
}

TEST(TVDBDiskDatabaseData, PagesBeyondThePageCountAreCutOnlyWhenOpenedForWriting)
{
    TTempDir dir;
    const std::string path = NewDatabase(dir);
    std::vector<std::uint8_t> file = ReadBytes(path);
    const std::size_t length = file.size();
    file.resize(length + 2 * kPage, 0xAB);
    WriteBytes(path, file);

    TVDBConnectParams readOnly;
    readOnly.ReadOnly = true;
    {
        TVDBDiskDatabaseData db(path);
        const std::int32_t session = db.ConnectSession(TVDBCryptoInfo{}, readOnly);
        EXPECT_TRUE(db.ReadOnly());
        ExpectNativeError(12400, [&] { (void)db.PageManager().FreeSpaceManager().GetPage(); });
        db.DisconnectSession(session);
    }
    EXPECT_EQ(ReadBytes(path), file);
    {
        TVDBDiskDatabaseData db(path);
        db.DisconnectSession(db.ConnectSession(TVDBCryptoInfo{}, TVDBConnectParams{}));
    }
    EXPECT_EQ(ReadBytes(path).size(), length);
}

TEST(TVDBDiskDatabaseData, BadInputFailsWithItsCodeAndChangesNothing)
{
    TTempDir dir;
    const std::vector<std::uint8_t> good = ReadBytes(NewDatabase(dir));
    const std::vector<std::uint8_t> enciphered = ReadBytes(NewDatabase(dir, Aes256("pw")));
    using TMutation = void (*)(std::vector<std::uint8_t>&);
    struct Case
    {
        const char* name;
        std::int32_t code;
        TMutation mutate;
    };
    // clang-format off
    const Case cases[] = {
        {"empty file", 11289, [](std::vector<std::uint8_t>& f) { f.clear(); }},
        {"cut inside the header", 11289, [](std::vector<std::uint8_t>& f) { f.resize(200); }},
        {"cut inside page 3", 11673, [](std::vector<std::uint8_t>& f) { f.resize(PageAt(3) + 100); }},
        {"not a database", 11289, [](std::vector<std::uint8_t>& f) { std::fill(f.begin(), f.end(), 'V'); }},
        {"signature", 11289, [](std::vector<std::uint8_t>& f) { f[3] = '4'; }},
        {"version 100", 11289, [](std::vector<std::uint8_t>& f) { PutF64LE(f, 4, 100.0); }},
        {"version NaN", 11289, [](std::vector<std::uint8_t>& f) { PutU64LE(f, 4, 0x7FF8000000000000ULL); }},
        {"page size", 12402, [](std::vector<std::uint8_t>& f) { PutU16LE(f, 12, 16); }},
        {"header size", 12403, [](std::vector<std::uint8_t>& f) { PutU16LE(f, 14, 100); }},
        {"extent size", 12404, [](std::vector<std::uint8_t>& f) { PutU16LE(f, 16, 0); }},
        {"unknown cipher", 10027, [](std::vector<std::uint8_t>& f) { f[26 + 260] = 200; }},
        {"page count", 12406, [](std::vector<std::uint8_t>& f) { PutI32LE(f, 298, 2); }},
        {"free count", 12406, [](std::vector<std::uint8_t>& f) { PutI32LE(f, 302, 9); }},
        {"directory page kind", 12422, [](std::vector<std::uint8_t>& f) { f[PageAt(3) + 16] = 9; }},
        {"directory size", 12421, [](std::vector<std::uint8_t>& f) { PutU32LE(f, PageAt(3) + 25, 0x7FFFFFFF); }},
        {"directory signature", 11847, [](std::vector<std::uint8_t>& f) { f[PageAt(3) + 21] = 'X'; }},
        {"directory length", 11872, [](std::vector<std::uint8_t>& f) { PutI32LE(f, PageAt(3) + 31, -5); }},
        {"directory data", 11873, [](std::vector<std::uint8_t>& f) { f[PageAt(3) + 37] ^= 0x55; }},
        {"sessions file", 11847, [](std::vector<std::uint8_t>& f) { f[PageAt(4) + 22] = 'X'; }},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = good;
        c.mutate(bytes);
        WriteBytes(dir.File("bad.vdb"), bytes);
        TVDBDiskDatabaseData db(dir.File("bad.vdb"));
        ExpectNativeError(c.code, [&] { (void)db.ConnectSession(TVDBCryptoInfo{}, TVDBConnectParams{}); });
        EXPECT_FALSE(db.IsOpened());
        EXPECT_EQ(ReadBytes(dir.File("bad.vdb")), bytes);
    }
    WriteBytes(dir.File("bad.vdb"), enciphered);
    TVDBDiskDatabaseData db(dir.File("bad.vdb"));
    ExpectNativeError(10712, [&] { (void)db.ConnectSession(Aes256("PW"), TVDBConnectParams{}); });
    TVDBDiskDatabaseData missing(dir.File("missing.vdb"));
    ExpectNativeError(11351, [&] { (void)missing.ConnectSession(TVDBCryptoInfo{}, TVDBConnectParams{}); });
}

TEST(TVDBDiskDatabaseData, CreationErrorsLeaveNoFile)
{
    TTempDir dir;
    TVDBCreateOptions options;
    options.PageSize = 32;
    ExpectNativeError(12402, [&] { TVDBDiskDatabaseData::CreateDatabase(dir.File("a.vdb"), options, {}); });
    options.PageSize = 4096;
    options.ExtentPageCount = 3;
    ExpectNativeError(50028, [&] { TVDBDiskDatabaseData::CreateDatabase(dir.File("a.vdb"), options, {}); });
    EXPECT_FALSE(std::filesystem::exists(dir.File("a.vdb")));
    ExpectNativeError(30374, [&] { TVDBDiskDatabaseData::CreateDatabase("", TVDBCreateOptions{}, {}); });
}

TEST(TVDBDiskDatabaseData, SessionIDs)
{
    TTempDir dir;
    TVDBCreateOptions options;
    options.MaxSessionCount = 2;
    const std::string path = dir.File("db.vdb");
    TVDBDiskDatabaseData::CreateDatabase(path, options, {});

    TVDBDiskDatabaseData exclusive(path);
    EXPECT_EQ(exclusive.ConnectSession({}, {}), 1);
    EXPECT_EQ(exclusive.ConnectSession({}, {}), 2);
    EXPECT_EQ(exclusive.ConnectSession({}, {}), 3);
    exclusive.DisconnectSession(2);
    EXPECT_EQ(exclusive.ConnectSession({}, {}), 2);
    TVDBDiskDatabaseData other(path);
    ExpectNativeError(30364, [&] { (void)other.ConnectSession({}, {}); });
    for (const std::int32_t id : {1, 2, 3}) {
        exclusive.DisconnectSession(id);
    }
    EXPECT_FALSE(exclusive.IsOpened());

    // Shared: each session holds a byte of the active-sessions file, in this and other processes.
    TVDBConnectParams shared;
    shared.Exclusive = false;
    TVDBDiskDatabaseData a(path);
    TVDBDiskDatabaseData b(path);
    EXPECT_EQ(a.ConnectSession({}, shared), 0);
    EXPECT_EQ(b.ConnectSession({}, shared), 1);
    EXPECT_TRUE(b.ActiveSessions().IsAnySessionConnected());
    ExpectNativeError(10842, [&] { (void)b.ConnectSession({}, shared); }); // every byte is held
    a.DisconnectSession(0);
    EXPECT_EQ(b.ConnectSession({}, shared), 0);
    ExpectNativeError(10843, [&] { (void)b.ConnectSession({}, shared); }); // this object's limit
}

TEST(TVDBDiskDatabaseData, ColdOpenReadsOnlyTheSystemDirectoryThroughTheCache)
{
    TTempDir dir;
    const std::string path = NewDatabase(dir, Aes256("pw"));
    {
        TVDBDiskDatabaseData db(path);
        const std::int32_t session = db.ConnectSession(Aes256("pw"), {});
        TVDBCache& cache = db.PageManager().Cache();
        for (int i = 0; i < 50; ++i) {
            const TVDBPagePin pin(cache, cache.AddPage(session, 0, TVDBDBStateType::dbstData));
        }
        cache.ApplyChanges(0, TVDBDBStateType::dbstNone, 0);
        db.DisconnectSession(session);
    }
    TVDBDiskDatabaseData db(path);
    const std::int32_t session = db.ConnectSession(Aes256("pw"), {});
    EXPECT_EQ(db.PageManager().Cache().SharedPageCount(), 1u); // page 3
    db.DisconnectSession(session);
}

TEST(TVDBDiskDatabaseData, ReadOnlyFileOpensReadOnly)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "file permissions do not bind the superuser";
    }
    TTempDir dir;
    const std::string path = NewDatabase(dir);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    const std::vector<std::uint8_t> before = ReadBytes(path);
    TVDBDiskDatabaseData db(path);
    const std::int32_t session = db.ConnectSession({}, {}); // read-write asked for
    EXPECT_TRUE(db.ReadOnly());
    ExpectNativeError(12400, [&] { (void)db.PageManager().FreeSpaceManager().GetPage(); });
    db.DisconnectSession(session);
    EXPECT_EQ(ReadBytes(path), before);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}
