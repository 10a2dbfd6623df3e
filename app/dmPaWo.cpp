// The data module: the one vault connection of the program and the query objects every window uses.
#include "app/dmPaWo.h"

#include <stdexcept>

namespace {
TdmPaWo* GdmPW = nullptr;
} // namespace

TdmPaWo::TdmPaWo()
{
    GdmPW = this;
}

TdmPaWo::~TdmPaWo()
{
    dbPW.ClearPassword();
    dbPW.Close();
    if (GdmPW == this) {
        GdmPW = nullptr;
    }
}

bool TdmPaWo::DB_Open(const QString& /*folder*/)
{
    return false;
}

bool TdmPaWo::DB_Close()
{
    dbPW.ClearPassword();
    dbPW.Close();
    return true;
}

bool TdmPaWo::IsOpen() const
{
    return dbPW.Connected();
}

bool TdmPaWo::OpenVault(const QString& sPath)
{
    return DB_Open(sPath);
}

std::vector<TLoginRow> TdmPaWo::FindUser(const QString& /*userName*/)
{
    return {};
}

void TdmPaWo::InsertUser(const TNewUser& /*user*/) {}

void TdmPaWo::UpdateMPW(const QString& /*key*/, const QString& /*verifier*/) {}

void TdmPaWo::OpenSQL(TVDBQuery& query, const QString& sql)
{
    query.Close();
    query.SetSQL(sql.toStdString());
    query.Open();
}

void TdmPaWo::ExecSQL(TVDBQuery& query, const QString& sql)
{
    query.Close();
    query.SetSQL(sql.toStdString());
    query.ExecSQL();
}

TdmPaWo& dmPW()
{
    if (GdmPW == nullptr) {
        throw std::logic_error("no data module");
    }
    return *GdmPW;
}

bool dmPWExists() noexcept
{
    return GdmPW != nullptr;
}
