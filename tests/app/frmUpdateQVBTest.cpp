// The database version update: the check, release 200, its record in DBUpdate and the backup before it.
#include "app/frmUpdateQVB.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include "app/dmPaWo.h"
#include "support/MsgRecorder.h"
#include "support/OlderVault.h"
#include "support/TempFolder.h"

namespace {

class TUpdateFixture : public ::testing::Test
{
protected:
    TUpdateFixture()
    {
        FFolder.CopyLangFile(QStringLiteral("EN"));
        OpenOlderVault(FDM, FFolder.Path());
        Exec("INSERT INTO Options (OP_KEY, OP_User) VALUES ('46381_Anna', 'Anna')");
        Exec("INSERT INTO Options (OP_KEY, OP_User) VALUES ('46381_O''Neill', 'O''Neill')");
    }

    void Exec(const char* sql) { TdmPaWo::ExecSQL(FDM.qryTmp, QString::fromUtf8(sql)); }
    void Settings(const char* general)
    {
        FFolder.Write(QStringLiteral("ZentaPW.ini"), QByteArray("[GENERAL]\n") + general + "\n");
    }
    // Runs the check and, when it finds releases, the update window's work.
    QStringList CheckAndUpdate()
    {
        const QStringList releases = DBReleasesToRun(FDM);
        if (!releases.isEmpty()) {
            TfUpdateQVB update(FDM, FFolder.Path(), QString(), QString());
            update.slRel = releases;
            update.DoUpdate();
            EXPECT_EQ(update.iStep, 2);
        }
        return releases;
    }
    // DU_Release, DU_Success, DU_Memo of every DBUpdate row, newest first.
    std::vector<std::tuple<int, bool, QString>> Records()
    {
        std::vector<std::tuple<int, bool, QString>> rows;
        TdmPaWo::OpenSQL(FDM.qryTmp, QStringLiteral("SELECT * FROM DBUpdate ORDER BY DU_Release DESC"));
        for (FDM.qryTmp.First(); !FDM.qryTmp.Eof(); FDM.qryTmp.Next()) {
            EXPECT_FALSE(FDM.qryTmp.FieldByName("DU_StartDate").IsNull());
            EXPECT_FALSE(FDM.qryTmp.FieldByName("DU_EndDate").IsNull());
            rows.emplace_back(FDM.qryTmp.FieldByName("DU_Release").AsInteger(),
                              FDM.qryTmp.FieldByName("DU_Success").AsBoolean(),
                              QString::fromStdString(FDM.qryTmp.FieldByName("DU_Memo").AsString()));
        }
        FDM.qryTmp.Close();
        return rows;
    }
    // OP_OutlookMail of every user.
    std::vector<bool> OutlookMail()
    {
        std::vector<bool> values;
        TdmPaWo::OpenSQL(FDM.qryTmp, QStringLiteral("SELECT OP_OutlookMail, OP_PDFPath, OP_PDFFormat, "
                                                    "OP_PDFLandscape, OP_PDFOpen, OP_PDFCreated, "
                                                    "OP_PWLastChanged FROM Options"));
        for (FDM.qryTmp.First(); !FDM.qryTmp.Eof(); FDM.qryTmp.Next()) {
            values.push_back(FDM.qryTmp.FieldByName("OP_OutlookMail").AsBoolean());
        }
        FDM.qryTmp.Close();
        return values;
    }

    TTempFolder FFolder;
    TMsgRecorder FBoxes;
    TdmPaWo FDM;
};

TEST(TfUpdateQVB, FirstStartAddsTheColumnsAndCopiesOLM)
{
    for (const char* olm : {"OLM=1", "", "OLM=0"}) {
        SCOPED_TRACE(olm);
        TTempFolder folder;
        TMsgRecorder boxes;
        TdmPaWo dm;
        folder.Write(QStringLiteral("ZentaPW.ini"), QByteArray("[GENERAL]\n") + olm + "\n");
        OpenOlderVault(dm, folder.Path());
        TdmPaWo::ExecSQL(dm.qryTmp,
                         QStringLiteral("INSERT INTO Options (OP_KEY, OP_User) VALUES ('k1', 'A')"));
        TdmPaWo::ExecSQL(dm.qryTmp,
                         QStringLiteral("INSERT INTO Options (OP_KEY, OP_User) VALUES ('k2', 'B')"));
        EXPECT_FALSE(dm.dbPW.TableExists("DBUpdate"));
        const QStringList releases = DBReleasesToRun(dm);
        EXPECT_EQ(releases, QStringList{QStringLiteral("200")});
        EXPECT_TRUE(dm.dbPW.TableExists("DBUpdate"));
        TfUpdateQVB update(dm, folder.Path(), QString(), QString());
        update.slRel = releases;
        update.DoUpdate();
        EXPECT_TRUE(boxes.Calls.empty()) << boxes.Calls.at(0).text.toStdString();
        const bool expected = QByteArray(olm) == "OLM=1";
        TdmPaWo::OpenSQL(dm.qryTmp, QStringLiteral("SELECT OP_OutlookMail, OP_PDFPath, OP_PDFFormat, "
                                                   "OP_PDFLandscape, OP_PDFOpen, OP_PDFCreated, "
                                                   "OP_PWLastChanged FROM Options"));
        EXPECT_EQ(dm.qryTmp.RecordCount(), 2);
        for (dm.qryTmp.First(); !dm.qryTmp.Eof(); dm.qryTmp.Next()) {
            EXPECT_FALSE(dm.qryTmp.FieldByName("OP_OutlookMail").IsNull());
            EXPECT_EQ(dm.qryTmp.FieldByName("OP_OutlookMail").AsBoolean(), expected);
        }
        dm.qryTmp.Close();
        // The next start finds release 200 and runs nothing.
        EXPECT_TRUE(DBReleasesToRun(dm).isEmpty());
        EXPECT_TRUE(boxes.Calls.empty());
    }
}

TEST_F(TUpdateFixture, TheRecordHoldsOneSuccessfulRunAndTheBackupTheVaultBeforeIt)
{
    Settings("OLM=1");
    EXPECT_EQ(CheckAndUpdate(), QStringList{QStringLiteral("200")});
    ASSERT_EQ(Records().size(), 1U);
    EXPECT_EQ(Records()[0], std::make_tuple(200, true, QString()));
    EXPECT_EQ(OutlookMail(), (std::vector<bool>{true, true}));
    EXPECT_TRUE(CheckAndUpdate().isEmpty());
    EXPECT_EQ(Records().size(), 1U);
    EXPECT_TRUE(FBoxes.Calls.empty());

    // The backup is the vault as it was: the users without the new columns, and without DBUpdate's row.
    const QString backup = DBBackupFile(FFolder.File(QStringLiteral("ZentaQVB.vdb")), 200);
    EXPECT_EQ(backup, FFolder.File(QStringLiteral("ZentaQVB.vdb.200.bak")));
    FDM.DB_Close();
    QFile::rename(FFolder.File(QStringLiteral("ZentaQVB.vdb")), FFolder.File(QStringLiteral("updated.vdb")));
    ASSERT_TRUE(QFile::copy(backup, FFolder.File(QStringLiteral("ZentaQVB.vdb"))));
    OpenOlderVault(FDM, FFolder.Path());
    EXPECT_ANY_THROW(OutlookMail());
    TdmPaWo::OpenSQL(FDM.qryTmp, QStringLiteral("SELECT OP_User FROM Options"));
    EXPECT_EQ(FDM.qryTmp.RecordCount(), 2);
    FDM.qryTmp.Close();
    EXPECT_TRUE(Records().empty());
}

TEST_F(TUpdateFixture, AnEarlierBackupIsKept)
{
    FFolder.Write(QStringLiteral("ZentaQVB.vdb.200.bak"), "earlier backup");
    CheckAndUpdate();
    EXPECT_EQ(FFolder.Read(QStringLiteral("ZentaQVB.vdb.200.bak")), QByteArray("earlier backup"));
    EXPECT_GT(FFolder.Read(QStringLiteral("ZentaQVB.vdb.200 (2).bak")).size(), 0);
    EXPECT_EQ(Records().size(), 1U);
}

TEST_F(TUpdateFixture, AFailedStepIsRecordedWithItsMemoAndNotRepeated)
{
    Exec("ALTER TABLE Options ADD COLUMN (OP_OutlookMail Boolean)");
    EXPECT_EQ(CheckAndUpdate(), QStringList{QStringLiteral("200")});
    ASSERT_EQ(FBoxes.Calls.size(), 1U);
    EXPECT_EQ(FBoxes.Calls[0].kind, TMsgKind::mkErrorReport);
    EXPECT_TRUE(FBoxes.Calls[0].text.startsWith(QStringLiteral("Funktion: TfUpdateQVB._Do200_1\r\n")));
    const auto records = Records();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(std::get<0>(records[0]), 200);
    EXPECT_FALSE(std::get<1>(records[0]));
    EXPECT_TRUE(std::get<2>(records[0]).startsWith(QStringLiteral("\r\n0: ")))
        << std::get<2>(records[0]).toStdString();
    EXPECT_GT(std::get<2>(records[0]).size(), 5);
    FBoxes.Calls.clear();
    EXPECT_TRUE(CheckAndUpdate().isEmpty());
    EXPECT_TRUE(FBoxes.Calls.empty());
}

TEST_F(TUpdateFixture, ARecordedReleaseOutsideTheListStopsAllUpdating)
{
    DBReleasesToRun(FDM); // creates the table
    Exec("INSERT INTO DBUpdate (DU_Release, DU_Success) VALUES (150, TRUE)");
    EXPECT_TRUE(CheckAndUpdate().isEmpty());
    ASSERT_EQ(FBoxes.Calls.size(), 1U);
    EXPECT_EQ(FBoxes.Calls[0].text,
              QStringLiteral("Funktion: TfMainQVB._CheckDBVersion\r\n"
                             "Error on checking DB-Update:\r\nFound: 150\r\nactual: 200"));
    EXPECT_ANY_THROW(OutlookMail());
    EXPECT_FALSE(QFile::exists(FFolder.File(QStringLiteral("ZentaQVB.vdb.200.bak"))));
    // A later release than this program knows: nothing to do, nothing said.
    FBoxes.Calls.clear();
    Exec("INSERT INTO DBUpdate (DU_Release, DU_Success) VALUES (210, TRUE)");
    EXPECT_TRUE(CheckAndUpdate().isEmpty());
    EXPECT_TRUE(FBoxes.Calls.empty());
}

TEST_F(TUpdateFixture, TheWindowRunsOnItsTimerAndClosesItself)
{
    TfUpdateQVB update(FDM, FFolder.Path(), QStringLiteral("EN"),
                       FFolder.File(QStringLiteral("ZentaPW_EN.lng")));
    EXPECT_EQ(update.windowTitle(), QStringLiteral("ZENTA Secret Locker"));
    update.slRel = DBReleasesToRun(FDM);
    update.show();
    EXPECT_TRUE(QTest::qWaitFor([&update]() { return !update.isVisible(); }, 10000));
    EXPECT_EQ(Records().size(), 1U);
    EXPECT_TRUE(FBoxes.Calls.empty());
    TfUpdateQVB empty(FDM, FFolder.Path(), QString(), QString());
    EXPECT_EQ(empty.windowTitle(), QStringLiteral("ZENTA Secret Locker"));
    empty.DoUpdate();
    ASSERT_EQ(FBoxes.Calls.size(), 1U);
    EXPECT_EQ(FBoxes.Calls[0].text, QStringLiteral("Funktion: TfUpdateQVB.DoUpdate\r\n"));
}

} // namespace
