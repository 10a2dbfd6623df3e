// Tables in a database file: catalog, create/open/rename/drop, committed rows across reopening, state
// pages, encrypted files and damaged catalogs.
#include "engine/storage/VDBDiskTableData.h"

#include <gtest/gtest.h>

#include "StorageTestSupport.h"
#include "VDBStorageTestUtil.h"
#include "engine/storage/VDBTableListFile.h"

using namespace vdbtest;
using A = TVDBAdvancedFieldType;

namespace {

TVDBTableMetaData PWDefinitions()
{
    TVDBTableMetaData meta;
    meta.FieldDefs = TVDBFieldDefs(
        {TVDBFieldDef::Make(u"PW_KEY", A::aftChar, 25), TVDBFieldDef::Make(u"PW_Desc", A::aftChar, 100),
         TVDBFieldDef::Make(u"PW_Text", A::aftMemo), TVDBFieldDef::Make(u"PW_ID", A::aftAutoInc)});
    TVDBIndexDef primary;
    primary.FName = u"IDX_PRIMARY";
    primary.FPrimary = true;
    primary.FUnique = true;
    primary.FColumns = {{u"PW_KEY", false, false}};
    meta.IndexDefs = {primary};
    TVDBConstraintDef notNull;
    notNull.FType = TVDBConstraintType::ctNotNull;
    notNull.FColumns = {{1, u"PW_KEY"}};
    meta.ConstraintDefs = {notNull};
    return meta;
}

const std::string& Created(const std::string& path, const TVDBCryptoInfo& crypto, bool create)
{
    if (create) {
        TVDBDiskDatabaseData::CreateDatabase(path, {}, crypto);
    }
    return path;
}

// A database file with its catalog, opened with one session.
struct TDatabase
{
    explicit TDatabase(const std::string& path, const TVDBCryptoInfo& crypto = {}, bool create = true)
        : Database(Created(path, crypto, create)), Session(Database.ConnectSession(crypto, {})),
          Catalog(Database.TablesList())
    {
    }
    ~TDatabase() { Database.DisconnectSession(Session); }

    TVDBDiskPageManager& Pages() { return Database.PageManager(); }
    void Create(std::u16string_view name, TVDBTableMetaData meta = PWDefinitions())
    {
        TVDBDiskTableData::CreateTable(Pages(), Catalog, Session, name, std::move(meta));
    }
    std::int32_t UsedPages() { return Pages().GetTotalPageCount() - Pages().GetFreePageCount(); }

    TVDBDiskDatabaseData Database;
    std::int32_t Session;
    TVDBTableListFile& Catalog;
};

void SetText(TVDBDiskTableData& table,
             std::vector<std::uint8_t>& record,
             std::size_t field,
             std::string_view text)
{
    TVDBVariant value;
    value.SetAsString(text);
    VDBSetFieldValue(table.FieldDefs(), record, field, value);
}

std::string Text(TVDBDiskTableData& table, const std::vector<std::uint8_t>& record, std::size_t field)
{
    return VDBGetFieldValue(table.FieldDefs(), record, field).GetAsString();
}

std::vector<TVDBRecordID> InsertRows(TDatabase& db, TVDBDiskTableData& table, int count, int from = 0)
{
    std::vector<TVDBRecordID> ids;
    for (int i = from; i < from + count; ++i) {
        std::vector<std::uint8_t> record = table.NewRecord();
        SetText(table, record, 0, "key" + std::to_string(i));
        SetText(table, record, 1, "description " + std::to_string(i));
        TVDBCompressedBLOBStream memo(table.Records().Codec().BLOBDescriptor(2));
        const std::string note(static_cast<std::size_t>(i) * 150, static_cast<char>('a' + i % 26));
        memo.Write(0, std::span(reinterpret_cast<const std::uint8_t*>(note.data()), note.size()));
        table.WriteBLOB(record, 2, memo);
        ids.push_back(table.InsertRecord(record, db.Session));
    }
    table.Commit(db.Session, TVDBLastTableOperation::ltoInsert);
    return ids;
}

} // namespace

TEST(VDBDiskTableData, TablesAreCreatedListedRenamedAndDroppedWithAllTheirPages)
{
    TTempDir dir;
    TDatabase db(dir.File("t.vdb"));
    const std::int32_t before = db.UsedPages();
    db.Create(u"Options");
    db.Create(u"PW");
    EXPECT_EQ(db.Catalog.GetTablesList(), (std::vector<std::u16string>{u"Options", u"PW"}));
    EXPECT_EQ(RaisedCode([&] { TVDBDiskTableData missing(db.Pages(), db.Catalog, u"Nope", db.Session); }),
              kErrTableNotFound);
    {
        TVDBDiskTableData table(db.Pages(), db.Catalog, u"pw", db.Session); // any letter case
        EXPECT_EQ(table.Name(), u"PW");
        EXPECT_EQ(table.FieldDefs().Count(), 4U);
        EXPECT_EQ(table.MetaData().IndexDefs.at(0).FName, u"IDX_PRIMARY");
        EXPECT_EQ(table.Sequences().at(0).FName, u"$S_Autoinc$PW$PW_ID");
        (void)InsertRows(db, table, 150);
    }
    TVDBDiskTableData::RenameTable(db.Pages(), db.Catalog, db.Session, u"PW", u"Entries");
    EXPECT_FALSE(db.Catalog.TableExists(u"PW"));
    EXPECT_TRUE(db.Catalog.TableExists(u"ENTRIES"));
    EXPECT_EQ(RaisedCode([&] {
                  TVDBDiskTableData::RenameTable(db.Pages(), db.Catalog, db.Session, u"Entries", u"options");
              }),
              13131);
    TVDBDiskTableData::DeleteTable(db.Pages(), db.Catalog, db.Session, u"Entries");
    TVDBDiskTableData::DeleteTable(db.Pages(), db.Catalog, db.Session, u"Options");
    EXPECT_TRUE(db.Catalog.GetTablesList().empty());
    EXPECT_EQ(db.UsedPages(), before);
    EXPECT_EQ(db.Pages().ReadTLHeader().TableCount, 0U);
    EXPECT_EQ(db.Pages().ReadTLHeader().StatePageCount, 0U);
}

TEST(VDBDiskTableData, RowsSurviveReopeningPlainAndEnciphered)
{
    for (const bool enciphered : {false, true}) {
        SCOPED_TRACE(enciphered);
        TTempDir dir;
        const std::string path = dir.File("t.vdb");
        const TVDBCryptoInfo crypto = enciphered ? Aes256("vault password") : TVDBCryptoInfo{};
        std::vector<TVDBRecordID> ids;
        {
            TDatabase db(path, crypto);
            db.Create(u"PW");
            TVDBDiskTableData table(db.Pages(), db.Catalog, u"PW", db.Session);
            ids = InsertRows(db, table, 60);
            table.DeleteRecord(ids[10], db.Session);
            std::vector<std::uint8_t> record = table.NewRecord();
            table.ReadRecord(ids[11], record, db.Session);
            SetText(table, record, 1, "changed");
            table.UpdateRecord(record, ids[11], db.Session);
            table.Commit(db.Session, TVDBLastTableOperation::ltoUpdate);
            // A cancelled change leaves nothing behind.
            table.DeleteRecord(ids[12], db.Session);
            table.Cancel(db.Session);
        }
        TDatabase db(path, crypto, false);
        TVDBDiskTableData table(db.Pages(), db.Catalog, u"PW", db.Session);
        EXPECT_EQ(table.Records().GetRecordCount(), 59U);
        EXPECT_EQ(table.LoadTableState().TableFailureFlags, 0);
        std::vector<std::uint8_t> record = table.NewRecord();
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (i == 10) {
                EXPECT_FALSE(table.Records().IsRecordExists(ids[i], db.Session));
                continue;
            }
            table.ReadRecord(ids[i], record, db.Session);
            EXPECT_EQ(Text(table, record, 0), "key" + std::to_string(i));
            EXPECT_EQ(Text(table, record, 1), i == 11 ? "changed" : "description " + std::to_string(i));
            EXPECT_EQ(VDBGetFieldValue(table.FieldDefs(), record, 3).GetAsInteger(),
                      static_cast<std::int32_t>(i + 1));
            EXPECT_EQ(table.OpenBLOB(record, 2, db.Session).Size(), static_cast<std::int64_t>(i * 150));
        }
        // The sequence continues after reopening.
        EXPECT_EQ(table.Sequences().at(0).FLastValue, 60);
    }
}

TEST(VDBDiskTableData, WrongPasswordLeavesTablesUnreadable)
{
    TTempDir dir;
    const std::string path = dir.File("t.vdb");
    {
        TDatabase db(path, Aes256("right"));
        db.Create(u"PW");
    }
    TVDBDiskDatabaseData database(path);
    EXPECT_EQ(RaisedCode([&] { (void)database.ConnectSession(Aes256("wrong"), {}); }), 10712);
}

TEST(VDBDiskTableData, CreatingAnExistingTableRedefinesItInPlace)
{
    TTempDir dir;
    TDatabase db(dir.File("t.vdb"));
    db.Create(u"PW");
    std::uint32_t oldState = 0;
    {
        TVDBDiskTableData table(db.Pages(), db.Catalog, u"PW", db.Session);
        (void)InsertRows(db, table, 20);
        oldState = table.LoadTableState().TableState;
    }
    TVDBTableMetaData other;
    other.FieldDefs = TVDBFieldDefs({TVDBFieldDef::Make(u"A", A::aftInteger)});
    {
        // Not while the table is open.
        const TVDBDiskTableData open(db.Pages(), db.Catalog, u"PW", db.Session);
        EXPECT_EQ(RaisedCode([&] { db.Create(u"pw", other); }), kErrTableInUse);
        EXPECT_EQ(
            RaisedCode([&] { TVDBDiskTableData::DeleteTable(db.Pages(), db.Catalog, db.Session, u"PW"); }),
            kErrTableInUse);
        EXPECT_EQ(RaisedCode([&] {
                      TVDBDiskTableData::RenameTable(db.Pages(), db.Catalog, db.Session, u"PW", u"X");
                  }),
                  kErrTableInUse);
    }
    db.Create(u"pw", other);
    TVDBDiskTableData table(db.Pages(), db.Catalog, u"PW", db.Session);
    EXPECT_EQ(table.FieldDefs().Count(), 1U);
    EXPECT_EQ(table.Records().GetRecordCount(), 0U);
    EXPECT_NE(table.LoadTableState().TableState, oldState + 1);
    EXPECT_EQ(db.Catalog.GetTablesList().size(), 1U);
    EXPECT_EQ(RaisedCode([&] { db.Create(u"Empty", TVDBTableMetaData{}); }), kErrNoFields);
}

TEST(VDBDiskTableData, StatePagesGrowAfterAFullPageAndAreFreedWhenEmpty)
{
    TTempDir dir;
    TDatabase db(dir.File("t.vdb"));
    TVDBTableMetaData small;
    small.FieldDefs = TVDBFieldDefs({TVDBFieldDef::Make(u"A", A::aftInteger)});
    for (int i = 0; i < 257; ++i) {
        db.Create(u"T" + U(std::to_string(i)), small);
    }
    EXPECT_EQ(db.Pages().ReadTLHeader().StatePageCount, 2U);
    EXPECT_EQ(db.Catalog.StatePages().size(), 2U);
    const auto last = db.Catalog.GetTableItemIfExists(u"T256");
    EXPECT_EQ(last->TableStateAddress.PageItemNo, 0);
    TVDBDiskTableData::DeleteTable(db.Pages(), db.Catalog, db.Session, u"T256");
    EXPECT_EQ(db.Catalog.StatePages().size(), 1U);
    // The freed slot of a full page is reused.
    TVDBDiskTableData::DeleteTable(db.Pages(), db.Catalog, db.Session, u"T7");
    db.Create(u"New", small);
    EXPECT_EQ(db.Catalog.GetTableItemIfExists(u"New")->TableStateAddress.PageItemNo, 7 * 16);
    EXPECT_EQ(db.Catalog.StatePages().size(), 1U);
}

TEST(VDBDiskTableData, DamagedCatalogEntriesRaise)
{
    TTempDir dir;
    const std::string path = dir.File("t.vdb");
    {
        TDatabase db(path);
        db.Create(u"PW");
    }
    // Point the entry's metadata file past the end of the file: every open fails cleanly.
    {
        TDatabase db(path, {}, false);
        db.Catalog.Load(db.Session);
        TVDBTableListItem item = *db.Catalog.GetTableItemIfExists(u"PW");
        item.MetaDataFilePageNo = 0x7FFFFF00;
        db.Catalog.UpdateTableItem(item);
        EXPECT_NE(RaisedCode([&] { TVDBDiskTableData table(db.Pages(), db.Catalog, u"PW", db.Session); }),
                  -1);
        item.MetaDataFilePageNo = 3; // the system directory
        db.Catalog.UpdateTableItem(item);
        EXPECT_NE(RaisedCode([&] { TVDBDiskTableData table(db.Pages(), db.Catalog, u"PW", db.Session); }),
                  -1);
    }
}

TEST(VDBDiskTableData, AnotherHoldersCommitIsSeenAfterRefresh)
{
    TTempDir dir;
    TDatabase db(dir.File("t.vdb"));
    db.Create(u"PW");
    TVDBDiskTableData writer(db.Pages(), db.Catalog, u"PW", db.Session);
    TVDBDiskTableData reader(db.Pages(), db.Catalog, u"PW", db.Session);
    const std::vector<TVDBRecordID> ids = InsertRows(db, writer, 30);
    EXPECT_EQ(reader.Records().GetRecordCount(), 0U);
    std::vector<std::uint8_t> record = reader.NewRecord();
    reader.ReadRecord(ids[29], record, db.Session);
    EXPECT_EQ(reader.Records().GetRecordCount(), 30U);
    EXPECT_EQ(Text(reader, record, 0), "key29");
    // The sequence moves on from the writer's last value.
    const std::vector<TVDBRecordID> more = InsertRows(db, reader, 1, 30);
    reader.ReadRecord(more[0], record, db.Session);
    EXPECT_EQ(VDBGetFieldValue(reader.FieldDefs(), record, 3).GetAsInteger(), 31);
}

TEST(VDBDiskTableData, FieldsAreRenamedAndIndexesAddedAndDeleted)
{
    TTempDir dir;
    const std::string path = dir.File("t.vdb");
    std::uint8_t metaState = 0;
    {
        TDatabase db(path);
        db.Create(u"PW");
        TVDBDiskTableData table(db.Pages(), db.Catalog, u"PW", db.Session);
        (void)InsertRows(db, table, 3);
        metaState = table.LoadTableState().TableMetaDataState;
        table.RenameField(u"pw_key", u"PW_Key2", db.Session);
        TVDBIndexDef byDesc;
        byDesc.FName = u"IDX_Desc";
        byDesc.FColumns = {{u"PW_Desc", true, true}};
        table.AddIndex(byDesc, db.Session);
        EXPECT_EQ(RaisedCode([&] { table.AddIndex(byDesc, db.Session); }), kErrObjectNameInUse);
        EXPECT_EQ(RaisedCode([&] { table.RenameField(u"Nope", u"X", db.Session); }), kErrFieldNotFound);
        EXPECT_EQ(RaisedCode([&] { table.RenameField(u"PW_Desc", u"pw_text", db.Session); }),
                  kErrObjectNameInUse);
        table.DeleteIndex(u"IDX_PRIMARY", db.Session);
        EXPECT_EQ(RaisedCode([&] { table.DeleteIndex(u"IDX_PRIMARY", db.Session); }), kErrIndexNotFound);
    }
    TDatabase db(path, {}, false);
    TVDBDiskTableData table(db.Pages(), db.Catalog, u"PW", db.Session);
    EXPECT_EQ(table.FieldDefs().GetDef(0).FName, u"PW_Key2");
    ASSERT_EQ(table.MetaData().IndexDefs.size(), 1U);
    EXPECT_EQ(table.MetaData().IndexDefs[0].FName, u"IDX_Desc");
    EXPECT_EQ(table.MetaData().ConstraintDefs.at(0).FColumns.at(0).FName, u"PW_Key2");
    EXPECT_EQ(static_cast<std::uint8_t>(table.LoadTableState().TableMetaDataState - metaState), 3);
    EXPECT_EQ(table.Records().GetRecordCount(), 3U);
}
