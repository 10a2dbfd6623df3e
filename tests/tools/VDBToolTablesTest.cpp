// vdbtool tables, dump and verify over databases with tables made through the engine.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "engine/storage/VDBCache.h"
#include "engine/storage/VDBDiskDatabaseData.h"
#include "engine/storage/VDBDiskTableData.h"
#include "engine/storage/VDBTableListFile.h"

namespace {

using A = TVDBAdvancedFieldType;

// Reads in binary mode so the bytes reach the comparisons unchanged. A file that can't be opened
// gives an empty string, not an error.
std::string Slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// ExitCode stays -1 unless the command ended normally. Out holds standard output and standard
// error together, so error texts are looked for there too.
struct TRun
{
    int ExitCode = -1;
    std::string Out;
};

// MakeVault builds the database in this process through the engine and closes it, then Run starts
// vdbtool on the file as a separate process. The tests that damage the file use the page numbers
// and offsets MakeVault leaves in the F fields, so MakeVault has to come first.
class VDBToolTablesTest : public ::testing::Test
{
protected:
    VDBToolTablesTest()
    {
        // Process ID and test name keep the folders of tests running at the same time apart. The
        // destructor removes the folder with everything in it.
        FDir = std::filesystem::temp_directory_path() /
               ("zenta_vdbtool_tables_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(FDir);
        FPath = (FDir / "vault.vdb").string();
    }
    ~VDBToolTablesTest() override { std::filesystem::remove_all(FDir); }

    TRun Run(const std::vector<std::string>& args)
    {
        // Single quotes keep spaces and shell characters in an argument literal. An argument with
        // a single quote of its own would end the quoting early.
        std::string command = std::string("'") + ZENTA_BIN_DIR + "/vdbtool'";
        for (const std::string& a : args) {
            command += " '" + a + "'";
        }
        const auto out = FDir / "out.txt";
        // The order matters: standard output goes to the file first, then 2>&1 sends standard
        // error to the same place.
        command += " >'" + out.string() + "' 2>&1";
        TRun run;
        const int status = std::system(command.c_str());
        // std::system gives a wait status, not an exit code. WEXITSTATUS is meaningful only if
        // WIFEXITED holds, so any other ending becomes -1.
        run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.Out = Slurp(out);
        return run;
    }

    // A vault-like database: Category with two rows, PW with a memo, NULLs and special characters.
    void MakeVault(const TVDBCryptoInfo& crypto)
    {
        TVDBDiskDatabaseData::CreateDatabase(FPath, {}, crypto);
        TVDBDiskDatabaseData database(FPath);
        // The session connects with the same crypto settings the file was created with. With a
        // default TVDBCryptoInfo the tests run vdbtool without a password.
        const std::int32_t session = database.ConnectSession(crypto, {});
        TVDBDiskPageManager& pages = database.PageManager();
        TVDBTableListFile& catalog = database.TablesList();
        TVDBTableMetaData category;
        category.FieldDefs = TVDBFieldDefs(
            {TVDBFieldDef::Make(u"CA_KEY", A::aftChar, 25), TVDBFieldDef::Make(u"CA_Name", A::aftChar, 50)});
        TVDBConstraintDef required;
        // This constraint is what the tables command shows as "required" after CA_KEY. PW gets
        // none, so its PW_KEY line ends at the length.
        required.FType = TVDBConstraintType::ctNotNull;
        required.FColumns = {{0, u"CA_KEY"}};
        category.ConstraintDefs = {required};
        TVDBIndexDef primary;
        primary.FName = u"IDX_PRIMARY";
        primary.FPrimary = primary.FUnique = true;
        primary.FColumns = {{u"CA_KEY", false, false}};
        category.IndexDefs = {primary};
        TVDBDiskTableData::CreateTable(pages, catalog, session, u"Category", category);
        TVDBTableMetaData pw;
        pw.FieldDefs = TVDBFieldDefs({TVDBFieldDef::Make(u"PW_KEY", A::aftChar, 25),
                                      TVDBFieldDef::Make(u"PW_Text", A::aftMemo),
                                      TVDBFieldDef::Make(u"PW_Expiration", A::aftInteger)});
        TVDBDiskTableData::CreateTable(pages, catalog, session, u"PW", pw);
        {
            // The inner block destroys the table object before the next one is opened and before
            // the session is disconnected.
            TVDBDiskTableData table(pages, catalog, u"Category", session);
            for (const char* name : {"Bank", "Mail"}) {
                std::vector<std::uint8_t> record = table.NewRecord();
                TVDBVariant key;
                // The keys become "key_Bank" and "key_Mail", inserted in ascending order, which is
                // also their order in the index leaf.
                key.SetAsString(std::string("key_") + name);
                VDBSetFieldValue(table.FieldDefs(), record, 0, key);
                TVDBVariant text;
                text.SetAsString(name);
                VDBSetFieldValue(table.FieldDefs(), record, 1, text);
                (void)table.InsertRecord(record, session);
            }
            table.Commit(session);
            // Read after the rows are committed, so that root page and file offset belong to the
            // finished index. The index and recover tests overwrite bytes at this offset.
            FIndexRoot = table.MetaData().IndexDefs.at(0).FRootPageNo;
            FIndexOffset = pages.GetPageOffset(FIndexRoot);
        }
        {
            TVDBDiskTableData table(pages, catalog, u"PW", session);
            std::vector<std::uint8_t> record = table.NewRecord();
            TVDBVariant key;
            key.SetAsString("k1");
            VDBSetFieldValue(table.FieldDefs(), record, 0, key);
            TVDBCompressedBLOBStream memo(table.Records().Codec().BLOBDescriptor(1));
            // Line feed, tab and backslash are the characters that would clash with a dump of one
            // row per line and tab-separated columns, so the memo has all three.
            const std::string note = "line 1\nline\t2 \\ end";
            memo.Write(0, std::span(reinterpret_cast<const std::uint8_t*>(note.data()), note.size()));
            // The memo is written into the record buffer before InsertRecord stores the record,
            // since the row needs its reference to the BLOB.
            table.WriteBLOB(record, 1, memo);
            (void)table.InsertRecord(record, session);
            std::vector<std::uint8_t> second = table.NewRecord();
            TVDBVariant one;
            one.SetAsInteger(1);
            // Only column 2 is set. The other two stay NULL from NewRecord and appear as \N in the
            // dump.
            VDBSetFieldValue(table.FieldDefs(), second, 2, one);
            // The record ID tells the tests which page holds PW's rows. Both rows lie on it, which
            // is why verify later speaks of a map entry of 2.
            FSecond = table.InsertRecord(second, session);
            table.Commit(session);
        }
        // The session ends and the database object goes out of scope here, so vdbtool finds a
        // closed file.
        database.DisconnectSession(session);
    }

    std::filesystem::path FDir;
    std::string FPath;
    TVDBRecordID FSecond;
    std::int32_t FIndexRoot = -1;  // Category's primary index: one leaf, "key_Bank" then "key_Mail"
    std::int64_t FIndexOffset = 0; // of that page in the file
};

} // namespace

TEST_F(VDBToolTablesTest, TablesDumpAndVerify)
{
    MakeVault({});
    const TRun tables = Run({"tables", FPath});
    ASSERT_EQ(tables.ExitCode, 0) << tables.Out;
    // The whole output is compared, so order, spacing and the 0 shown as length of MEMO and
    // INTEGER columns are all fixed by this test.
    EXPECT_EQ(tables.Out, "Category\n"
                          "  column CA_KEY CHAR 25 required\n"
                          "  column CA_Name CHAR 50\n"
                          "  index IDX_PRIMARY primary unique (CA_KEY)\n"
                          "PW\n"
                          "  column PW_KEY CHAR 25\n"
                          "  column PW_Text MEMO 0\n"
                          "  column PW_Expiration INTEGER 0\n");
    // Lower-case "pw" must find the table PW: table names are matched without regard to case.
    const TRun dump = Run({"dump", FPath, "pw"});
    ASSERT_EQ(dump.ExitCode, 0) << dump.Out;
    // The C++ literal doubles each backslash. In the output the memo's line feed is the two
    // characters \n, its tab \t and its backslash \\, so the row stays on one line. NULL is \N.
    EXPECT_EQ(dump.Out, "PW_KEY\tPW_Text\tPW_Expiration\n"
                        "k1\tline 1\\nline\\t2 \\\\ end\t\\N\n"
                        "\\N\t\\N\t1\n");
    const TRun verify = Run({"verify", FPath});
    EXPECT_EQ(verify.ExitCode, 0) << verify.Out;
    EXPECT_EQ(verify.Out, "ok\n");
    const TRun missing = Run({"dump", FPath, "Nope"});
    EXPECT_EQ(missing.ExitCode, 1);
    EXPECT_NE(missing.Out.find("Table 'Nope' does not exist - Native error: 40003"), std::string::npos)
        << missing.Out;
}

TEST_F(VDBToolTablesTest, EncipheredVaultNeedsThePassword)
{
    TVDBCryptoInfo crypto;
    crypto.Password = "secret";
    crypto.CryptoAlgorithm = static_cast<std::uint8_t>(TVDBCryptoAlgorithm::craRijndael_256);
    MakeVault(crypto);
    // The right password gives plain text for both rows; the wrong one below must end with exit
    // code 1.
    EXPECT_EQ(Run({"dump", "--password", "secret", FPath, "Category"}).Out,
              "CA_KEY\tCA_Name\nkey_Bank\tBank\nkey_Mail\tMail\n");
    EXPECT_EQ(Run({"verify", "--password", "secret", FPath}).Out, "ok\n");
    EXPECT_EQ(Run({"dump", "--password", "wrong", FPath, "Category"}).ExitCode, 1);
}

TEST_F(VDBToolTablesTest, VerifyFindsDamagedRowsAndLostPages)
{
    MakeVault({});
    // Mark a free slot of PW's row page as used: the slot count no longer matches the page map.
    const std::int64_t page = 333 + static_cast<std::int64_t>(FSecond.PageNo) * 4096;
    {
        std::fstream f(FPath, std::ios::binary | std::ios::in | std::ios::out);
        f.seekg(page + 21);
        const int bitmap = f.get();
        // Reading moved the file position on by one, so it has to be set back. A file stream also
        // needs a seek between reading and writing.
        f.seekp(page + 21);
        // A set bit means a free slot here. The two rows use the first two slots; clearing 0x04
        // makes the third look used, so verify counts 3 rows against 2 in the map.
        f.put(static_cast<char>(bitmap & ~0x04));
    }
    const TRun verify = Run({"verify", FPath});
    EXPECT_EQ(verify.ExitCode, 1);
    EXPECT_NE(verify.Out.find("table PW: row page " + std::to_string(FSecond.PageNo) +
                              " holds 3 rows, its map entry 2"),
              std::string::npos)
        << verify.Out;
    {
        std::fstream f(FPath, std::ios::binary | std::ios::in | std::ios::out);
        f.seekg(page + 21);
        const int bitmap = f.get();
        f.seekp(page + 21);
        // Setting the bit again undoes the damage. The "ok" that follows shows that the report
        // came from this one byte, and gives the next step an undamaged file.
        f.put(static_cast<char>(bitmap | 0x04));
    }
    EXPECT_EQ(Run({"verify", FPath}).Out, "ok\n");
    // A used page that no structure owns.
    std::int32_t lost = -1;
    {
        TVDBDiskDatabaseData database(FPath);
        const std::int32_t session = database.ConnectSession({}, {});
        // DirectAddPage takes a page without attaching it to a table or index, which is just what
        // a lost page looks like. The block closes the database before verify runs.
        lost = database.PageManager().DirectAddPage();
        database.DisconnectSession(session);
    }
    const TRun leaked = Run({"verify", FPath});
    EXPECT_NE(leaked.Out.find("page " + std::to_string(lost) + " is in use but belongs to no structure"),
              std::string::npos)
        << leaked.Out;
}

// Damaged index pages: each is reported for its index and page, with the index error, and verify ends.
TEST_F(VDBToolTablesTest, VerifyFindsDamagedIndexEntries)
{
    MakeVault({});
    // With the initial -1 the offsets below would point at the wrong place in the file, so the
    // test stops here.
    ASSERT_GE(FIndexRoot, 0);
    // One byte to overwrite and a text that verify must then print. Expected is searched for as a
    // part of the output, so it may stop before details such as a row number.
    struct TCase
    {
        std::int64_t Offset; // in the page
        std::uint8_t Byte;
        std::string Expected;
    };
    // An entry takes 27 + 6 = 33 bytes, so the two start at bytes 18 and 51. Byte 19 is the first
    // key character: 'k' turned into 'z' puts the first key after the second. Byte 51 + 27 + 4 =
    // 82 lies in the second record ID; that damage is listed twice because it must give two
    // messages, one for the entry and one for the row left without an entry.
    const std::string page = "table Category: index IDX_PRIMARY: ";
    // Entries are 27 key bytes (null flag, 26 characters) and a 6-byte record ID, from byte 18 on.
    // clang-format off
    const TCase cases[] = {
        {18 + 1, 'z', page + "page " + std::to_string(FIndexRoot) + ": Index error: invalid position - Native error: 20069"},
        {14, 0xFF, page + "page " + std::to_string(FIndexRoot) + ": Index error: invalid position - Native error: 20069"},
        {18 + 33 + 27 + 4, 0x07, page + "entry for row "},
        {18 + 33 + 27 + 4, 0x07, page + "row "},
        {1, 0x00, page + "page "}, // the leaf read as a node: its record IDs as child pages
    };
    // clang-format on
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Expected);
        char old = 0;
        {
            std::fstream f(FPath, std::ios::binary | std::ios::in | std::ios::out);
            f.seekg(FIndexOffset + c.Offset);
            // The old byte is kept so that it can be put back after verify has run.
            old = static_cast<char>(f.get());
            f.seekp(FIndexOffset + c.Offset);
            f.put(static_cast<char>(c.Byte));
        }
        const TRun verify = Run({"verify", FPath});
        // EXPECT, not ASSERT, lets a failed case go on to the restore below, so the next case
        // still starts from an intact page.
        EXPECT_EQ(verify.ExitCode, 1);
        EXPECT_NE(verify.Out.find(c.Expected), std::string::npos) << verify.Out;
        {
            std::fstream f(FPath, std::ios::binary | std::ios::in | std::ios::out);
            f.seekp(FIndexOffset + c.Offset);
            f.put(old);
        }
    }
    // All cases together must leave the file as it was.
    EXPECT_EQ(Run({"verify", FPath}).Out, "ok\n");
}

// recover copies what can be read into a new file that verifies, and names what was lost.
TEST_F(VDBToolTablesTest, RecoverCopiesEveryReadableRow)
{
    MakeVault({});
    // Both dumps are taken before any damage, as the reference for the recovered files.
    const std::string category = Run({"dump", FPath, "Category"}).Out;
    const std::string pw = Run({"dump", FPath, "PW"}).Out;
    // Overwrites count bytes with 0xEE and restores nothing, so the damage adds up: the second
    // recover meets the broken index as well as the garbled row page.
    const auto damage = [this](std::int64_t offset, std::size_t count) {
        std::fstream f(FPath, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(offset);
        for (std::size_t i = 0; i < count; ++i) {
            f.put(static_cast<char>(0xEE));
        }
    };
    // A damaged index loses nothing: rows are copied in physical order and the index is built anew.
    damage(FIndexOffset + 8, 64);
    EXPECT_EQ(Run({"verify", FPath}).ExitCode, 1);
    const std::string out = FPath + ".recovered";
    const TRun whole = Run({"recover", FPath, out});
    EXPECT_EQ(whole.ExitCode, 0) << whole.Out;
    EXPECT_NE(whole.Out.find("Category: 2 rows copied, 0 lost"), std::string::npos) << whole.Out;
    EXPECT_EQ(Run({"verify", out}).Out, "ok\n");
    // Equal dumps show that both the values and the order of the rows survived.
    EXPECT_EQ(Run({"dump", out, "Category"}).Out, category);
    EXPECT_EQ(Run({"dump", out, "PW"}).Out, pw);
    // An existing OUT is never overwritten.
    EXPECT_EQ(Run({"recover", FPath, out}).ExitCode, 1);

    // PW's row page garbled: its rows are reported lost, Category still comes across whole.
    damage(333 + static_cast<std::int64_t>(FSecond.PageNo) * 4096, 4096);
    // A new name, because recover refuses an output file that exists.
    const std::string partial = FPath + ".partial";
    const TRun part = Run({"recover", FPath, partial});
    // Exit code 2 stands for a finished recovery with losses, apart from 0 for a complete one and
    // 1 for a failure such as the existing output above.
    EXPECT_EQ(part.ExitCode, 2) << part.Out;
    EXPECT_NE(part.Out.find("PW: "), std::string::npos) << part.Out;
    EXPECT_NE(part.Out.find("recovered with losses"), std::string::npos) << part.Out;
    // Even with rows lost, the new file must be consistent in itself.
    EXPECT_EQ(Run({"verify", partial}).Out, "ok\n");
    EXPECT_EQ(Run({"dump", partial, "Category"}).Out, category);
}
