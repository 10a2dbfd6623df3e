// A program folder with the English language file, the delivered template and a new vault holding one
// user ("anna", master password "secret-mpw"), for the printed lists and the PDF export.
#pragma once

#include <gtest/gtest.h>
#include <memory>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSortFilterProxyModel>
#include <QString>

#include "app/dmPaWo.h"
#include "app/uDataSetModel.h"
#include "common/commonLang.h"
#include "app/uSampleVault.h"
#include "output/uOutputSample.h"
#include "output/uPrintList.h"
#include "output/uPrintRecords.h"
#include "support/MsgRecorder.h"
#include "support/TempFolder.h"

inline const QString kOutputUser = QStringLiteral("u1_anna");
inline const QString kOutputUserName = QStringLiteral("anna");
inline const QString kOutputMPW = QStringLiteral("secret-mpw");

class TOutputVaultTest : public testing::Test
{
protected:
    TTempFolder FFolder;
    TMsgRecorder FBoxes;
    TdmPaWo FDM;
    std::unique_ptr<TDataSetModel> FModel;
    std::unique_ptr<TPrintRecords> FRecords;

    void SetUp() override
    {
        FFolder.CopyLangFile(QStringLiteral("EN"));
        QDir(FFolder.Path()).mkpath(QStringLiteral("Templates"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZENTA_SOURCE_DIR "/app/delivered/Templates/Template_Print.html"),
                                FFolder.File(QString::fromLatin1(kPrintTemplateFile))));
        FDM.sLangFile = LangFile();
        ASSERT_TRUE(SampleOpenNewVault(FDM, FFolder.Path()));
        SampleAddUser(FDM, kOutputUser, kOutputUserName, kOutputMPW);
    }
    void TearDown() override
    {
        FRecords.reset();
        FModel.reset();
        FDM.DB_Close();
    }

    [[nodiscard]] QString LangFile() const { return FFolder.File(QStringLiteral("ZentaPW_EN.lng")); }
    [[nodiscard]] QString Msg(const char* key) const
    {
        return LangGetMessage(QString::fromLatin1(key), LangFile());
    }

    // Runs the main window's statement of the entries (or categories) and indexes its records by key.
    const TPrintRecords& Load(bool categories = false)
    {
        FRecords.reset();
        FModel.reset();
        TVDBQuery& query = categories ? FDM.qryCat : FDM.qryPW;
        TdmPaWo::OpenSQL(query, categories ? OutputSQLCategories(kOutputUser) : OutputSQLEntries(kOutputUser));
        FModel = std::make_unique<TDataSetModel>(query);
        FModel->Refresh();
        FRecords = std::make_unique<TPrintRecords>(*FModel, categories ? QStringLiteral("CA_KEY")
                                                                       : QStringLiteral("PW_KEY"));
        return *FRecords;
    }

    // The contents of every file below the program folder, for checks that a secret never reaches disk.
    [[nodiscard]] QByteArray AllFileBytes() const
    {
        QByteArray all;
        QDirIterator it(FFolder.Path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly)) {
                all += file.readAll();
            }
        }
        return all;
    }
    [[nodiscard]] std::vector<QString> BoxTexts() const
    {
        std::vector<QString> texts;
        for (const TMsgBoxCall& call : FBoxes.Calls) {
            texts.push_back(call.text);
        }
        return texts;
    }
};
