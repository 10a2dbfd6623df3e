// Users kept in memory in place of the vault: for tests and screenshots.
#pragma once

#include <vector>

#include "app/uLoginStore.h"

// Names match exactly (the engine's equality of texts for these names). Can be told to fail.
class TMemoryLoginStore : public ILoginStore
{
public:
    bool OpenVault(const QString& sPath) override;
    [[nodiscard]] std::vector<TLoginRow> FindUser(const QString& userName) override;
    void InsertUser(const TNewUser& user) override;
    void UpdateMPW(const QString& key, const QString& verifier) override;

    // Every row inserted, in order, with its later verifier updates.
    std::vector<TNewUser> Rows;
    bool bOpenFails = false;      // OpenVault reports the error "dmPaWo.DB_Open" and returns false
    bool bStatementsFail = false; // every statement throws std::runtime_error
    int iOpenCount = 0;
    int iUpdateCount = 0;

private:
    void _Statement() const;
};
