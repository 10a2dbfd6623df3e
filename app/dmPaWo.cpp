// The data module: the one vault connection of the program and the query objects every window uses.
#include "app/dmPaWo.h"

#include <stdexcept>

#include <QFile>

#include "common/commonLang.h"
#include "common/uMessages.h"

namespace {

TdmPaWo* GdmPW = nullptr;

// A fixed-length field holds its size in bytes of UTF-8 text; a UTF-16 column of n units needs up to 3
// bytes for each of them.
constexpr std::int32_t Utf8Size(std::int32_t units)
{
    return 3 * units;
}

QString Field(const TVDBDataSet& query, std::string_view name)
{
    const TVDBField& field = query.FieldByName(name);
    return field.IsNull() ? QString() : QString::fromStdString(field.AsString());
}

} // namespace

TdmPaWo::TdmPaWo()
{
    dbPW.SetDatabaseName(kVaultAlias);
    ConfigureVaultConnection(dbPW);
    for (TVDBQuery* query : {&qryOptions, &qryCat, &qryCat2, &qryPW, &qryTmp, &qryTmp2, &qryReminder}) {
        query->SetDatabaseName(kVaultAlias);
        query->SetSessionName("Default");
    }
    // Read-only results: copies of the rows.
    for (TVDBQuery* query : {&qryCat, &qryCat2, &qryPW, &qryReminder}) {
        query->SetReadOnly(true);
    }
    for (TVDBQuery* query : {&qryCat, &qryCat2}) {
        query->AddField("CA_KEY", TVDBFieldType::ftFixedChar, Utf8Size(25));
        query->AddField("CA_Name", TVDBFieldType::ftFixedChar, Utf8Size(50));
        query->AddField("CA_Created", TVDBFieldType::ftDateTime);
    }
    qryCat.AddField("CA_CP", TVDBFieldType::ftBoolean);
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

void TdmPaWo::_Report(const char* routine, const std::exception& failure) const
{
    MsgErrorReport(QStringLiteral("dmPaWo.") + QString::fromLatin1(routine),
                   LangGetMessage(QStringLiteral("MsgError"), sLangFile) + QStringLiteral("\r\n") +
                       QString::fromStdString(failure.what()));
}

bool TdmPaWo::DB_Open(const QString& folder)
{
    try {
        if (dbPW.Connected()) {
            dbPW.Close();
        }
        QString path = folder;
        if (!path.endsWith(QLatin1Char('/'))) {
            path += QLatin1Char('/');
        }
        dbPW.SetDatabaseFileName(QFile::encodeName(path + QString::fromLatin1(kVaultFileName)).toStdString());
        SetVaultPassword(dbPW, ReadVaultPasswordSetting(path));
        dbPW.Open();
        return true;
    } catch (const std::exception& e) {
        dbPW.ClearPassword();
        _Report("DB_Open", e);
        return false;
    }
}

bool TdmPaWo::DB_Close()
{
    try {
        for (TVDBQuery* query : {&qryOptions, &qryCat, &qryCat2, &qryPW, &qryTmp}) {
            if (query->Active()) {
                query->Close();
            }
        }
        dbPW.ClearPassword();
        if (dbPW.Connected()) {
            dbPW.Close();
        }
        return true;
    } catch (const std::exception& e) {
        dbPW.ClearPassword();
        _Report("DB_Close", e);
        return false;
    }
}

bool TdmPaWo::IsOpen() const
{
    return dbPW.Connected();
}

bool TdmPaWo::OpenVault(const QString& sPath)
{
    return DB_Open(sPath);
}

std::vector<TLoginRow> TdmPaWo::FindUser(const QString& userName)
{
    std::vector<TLoginRow> rows;
    OpenSQL(qryTmp, LoginSQLFindUser(userName));
    for (qryTmp.First(); !qryTmp.Eof(); qryTmp.Next()) {
        rows.push_back({Field(qryTmp, "OP_KEY"), Field(qryTmp, "OP_MPW")});
    }
    qryTmp.Close();
    return rows;
}

void TdmPaWo::InsertUser(const TNewUser& user)
{
    ExecSQL(qryTmp, LoginSQLInsertUser(user));
}

void TdmPaWo::UpdateMPW(const QString& key, const QString& verifier)
{
    ExecSQL(qryTmp, LoginSQLUpdateMPW(key, verifier));
}

namespace {

// One text, as it is: SetSQL would split it into lines and join them with CR LF, changing the line
// breaks inside string literals.
void ReplaceText(TVDBQuery& query, const QString& sql)
{
    query.Close();
    query.SQLClear();
    query.SQLAdd(sql.toStdString());
}

} // namespace

void TdmPaWo::OpenSQL(TVDBQuery& query, const QString& sql)
{
    ReplaceText(query, sql);
    query.Open();
}

void TdmPaWo::ExecSQL(TVDBQuery& query, const QString& sql)
{
    ReplaceText(query, sql);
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
