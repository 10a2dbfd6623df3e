// The data module: the one vault connection of the program and the query objects every window uses.
#pragma once

#include <vector>

#include <QString>

#include "app/uLoginStore.h"
#include "app/uVault.h"
#include "app/uVaultModule.h"
#include "engine/sql/VDBMain.h"

// Owns the connection (alias "VDBDBPW") and the query objects from start to end. The vault password is
// read at each DB_Open from the settings file of the folder (VaultPassword in [DATABASE], cf_Encode64
// text; the built-in default when absent), held only by the connection while it is open and wiped at
// DB_Close. The login store runs its statements on qryTmp. One instance, created by the entry sequence;
// dmPW() reaches the one made last. User-interface thread only.
class TdmPaWo : public IVaultModule, public ILoginStore
{
public:
    TdmPaWo();
    ~TdmPaWo() override; // closes; never throws
    TdmPaWo(const TdmPaWo&) = delete;
    TdmPaWo& operator=(const TdmPaWo&) = delete;

    // Opens <folder>/ZentaQVB.vdb (closing an open connection first). Failures: error report
    // "dmPaWo.DB_Open" with MsgError, CR LF and the engine's message; false.
    bool DB_Open(const QString& folder) override;
    // Closes the queries, wipes the password, closes the connection. Failures: error report
    // "dmPaWo.DB_Close"; false.
    bool DB_Close() override;
    [[nodiscard]] bool IsOpen() const override;

    // ILoginStore over qryTmp.
    bool OpenVault(const QString& sPath) override;
    [[nodiscard]] std::vector<TLoginRow> FindUser(const QString& userName) override;
    void InsertUser(const TNewUser& user) override;
    void UpdateMPW(const QString& key, const QString& verifier) override;

    // Closes the query, replaces its text and opens it (SELECT) or executes it (others); the text is
    // built by the caller with cf_QuotedStr for every text value.
    static void OpenSQL(TVDBQuery& query, const QString& sql);
    static void ExecSQL(TVDBQuery& query, const QString& sql);

    TVDBDatabase dbPW; // the connection; database alias "VDBDBPW"
    TVDBQuery qryOptions;
    TVDBQuery qryCat;
    TVDBQuery qryCat2;
    TVDBQuery qryPW;
    TVDBQuery qryTmp;
    TVDBQuery qryTmp2;
    TVDBQuery qryReminder;

    // The language file whose MsgError text the error reports use (the login window's, then the main
    // window's); a missing file gives an empty text.
    QString sLangFile;

private:
    // "dmPaWo.<routine>" error report: MsgError, CR LF and the failure's message.
    void _Report(const char* routine, const std::exception& failure) const;
};

// The one data module of the program. Throws std::logic_error when none exists.
[[nodiscard]] TdmPaWo& dmPW();
// True while a data module exists.
[[nodiscard]] bool dmPWExists() noexcept;
