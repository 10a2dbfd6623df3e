// A program folder with the language files, a settings file and a new vault opened on a data module, for
// the tests of the main window's lists.
#pragma once

#include <gtest/gtest.h>

#include "app/dmPaWo.h"
#include "common/uPlatform.h"
#include "support/TempFolder.h"
#include "app/uSampleVault.h"

class TListsVault
{
public:
    explicit TListsVault(const char* lang = "EN")
    {
        for (const char* code : {"DE", "EN", "EL"}) {
            Folder.CopyLangFile(QString::fromLatin1(code));
        }
        Folder.Write(QStringLiteral("ZentaPW.ini"),
                     QByteArray("[GENERAL]\nLanguage=") + lang + "\n[LANG]\nDE=Deutsch\nEN=English\n");
        PlatSetProgramFolder(Folder.Path());
        DM.sLangFile = Folder.File(QStringLiteral("ZentaPW_%1.lng").arg(QString::fromLatin1(lang)));
        EXPECT_TRUE(SampleOpenNewVault(DM, Folder.Path()));
    }
    ~TListsVault()
    {
        DM.DB_Close();
        PlatSetProgramFolder(QString());
    }
    TListsVault(const TListsVault&) = delete;
    TListsVault& operator=(const TListsVault&) = delete;

    // Copies the delivered layout file into the folder.
    void CopyDefaultLayout() const
    {
        QFile::copy(QStringLiteral(ZENTA_SOURCE_DIR "/app/delivered/grids_default.ini"),
                    Folder.File(QStringLiteral("grids_default.ini")));
    }

    TTempFolder Folder;
    TdmPaWo DM;
};
