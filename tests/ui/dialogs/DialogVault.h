// A program folder with the English language file and a copy of the delivered vault, opened through
// one data module, for the record dialogs.
#pragma once

#include <gtest/gtest.h>
#include <vector>

#include <QFile>
#include <QString>

#include "app/dmPaWo.h"
#include "support/MsgRecorder.h"
#include "support/TempFolder.h"

// Gives a test its own program folder with a writable vault in it, opened through FDM before the
// test body and closed after it. A derived fixture calls this SetUp before its own inserts,
// because they need the open vault. Exec and Rows go straight to the tables through FDM.qryTmp2,
// so a test can compare what a window stored with what the window showed. Message boxes are
// collected in FBoxes, where LastBox looks up the newest.
class TDialogVaultTest : public testing::Test
{
protected:
    TTempFolder FFolder;
    TMsgRecorder FBoxes;
    TdmPaWo FDM;

    void SetUp() override
    {
        FFolder.CopyLangFile(QStringLiteral("EN"));
        const QString vault = FFolder.File(QStringLiteral("ZentaQVB.vdb"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZENTA_DELIVERED_DIR "/ZentaQVB.vdb"), vault));
        // QFile::copy carries the permissions of the source over, so a write-protected delivered
        // vault would give a copy that refuses the inserts.
        QFile(vault).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        FDM.sLangFile = LangFile();
        ASSERT_TRUE(FDM.DB_Open(FFolder.Path()));
    }
    void TearDown() override { FDM.DB_Close(); }

    [[nodiscard]] QString LangFile() const { return FFolder.File(QStringLiteral("ZentaPW_EN.lng")); }
    void Exec(const QString& sql) { TdmPaWo::ExecSQL(FDM.qryTmp2, sql); }
    // Every row, each as its column texts.
    std::vector<std::vector<QString>> Rows(const QString& sql)
    {
        TdmPaWo::OpenSQL(FDM.qryTmp2, sql);
        std::vector<std::vector<QString>> rows;
        for (FDM.qryTmp2.First(); !FDM.qryTmp2.Eof(); FDM.qryTmp2.Next()) {
            std::vector<QString> row;
            for (int i = 0; i < FDM.qryTmp2.FieldCount(); ++i) {
                const TVDBField& field = FDM.qryTmp2.Fields(i);
                // NULL turns into a null QString, which compares equal to "", so a test cannot
                // tell NULL from empty text here.
                row.push_back(field.IsNull() ? QString() : QString::fromStdString(field.AsString()));
            }
            rows.push_back(row);
        }
        FDM.qryTmp2.Close();
        return rows;
    }
    [[nodiscard]] QString LastBox() const
    {
        // An older box stays the last one until Calls is cleared, so clear it before checking that
        // a step stays silent.
        return FBoxes.Calls.empty() ? QString() : FBoxes.Calls.back().text;
    }
};
