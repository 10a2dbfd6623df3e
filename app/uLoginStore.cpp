// The statements of the login windows.
#include "app/uLoginStore.h"

#include <QStringList>

#include "common/commonFunc.h"

namespace {

// Builds the login's SQL statements as plain text and leaves running them to the store. Texts pass
// through cf_QuotedStr, while numbers and the words TRUE and FALSE stand unquoted. The lookup
// returns each row's key, which the verifier update then uses to address that row.
QString Bool(bool value)
{
    return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

} // namespace

QString LoginSQLFindUser(const QString& userName)
{
    // The name alone need not be unique, so the result may hold several rows; MatchLogin tries
    // them all.
    return QStringLiteral("SELECT OP_KEY, OP_MPW FROM Options WHERE OP_User = ") + cf_QuotedStr(userName);
}

QString LoginSQLInsertUser(const TNewUser& user)
{
    // The order must match the column list below, position by position. Swapping two numbers would
    // still be valid SQL and would store them in the wrong columns, so change both lists together.
    const QStringList values = {cf_QuotedStr(user.sKey),
                                cf_QuotedStr(user.sUser),
                                cf_QuotedStr(user.sMPW),
                                Bool(user.bWindowMax),
                                QString::number(user.iWindowTop),
                                QString::number(user.iWindowLeft),
                                QString::number(user.iWindowWidth),
                                QString::number(user.iWindowHeight),
                                cf_QuotedStr(user.sSkin),
                                QString::number(user.iSplitter1Left),
                                QString::number(user.iCatSortIdx),
                                QString::number(user.iTimer),
                                Bool(user.bMPWCopyShow),
                                QString::number(user.iQrySortCatI),
                                Bool(user.bQryAscCat),
                                QString::number(user.iQrySortI),
                                Bool(user.bQryAsc)};
    return QStringLiteral("INSERT INTO Options (OP_KEY, OP_User, OP_MPW, OP_WindowMax, OP_WindowTop, "
                          "OP_WindowLeft, OP_WindowWidth, OP_WindowHeight, OP_Skin, OP_Splitter1Left, "
                          "OP_CatSortIdx, OP_Timer, OP_MPWCopyShow, OP_QrySortCatI, OP_QryAscCat, "
                          "OP_QrySortI, OP_QryAsc) VALUES (") +
           values.join(QStringLiteral(", ")) + QStringLiteral(")");
}

QString LoginSQLUpdateMPW(const QString& key, const QString& verifier)
{
    // Selects by key, not by name, so other rows of the same user name keep their verifiers.
    return QStringLiteral("UPDATE Options SET OP_MPW = ") + cf_QuotedStr(verifier) +
           QStringLiteral(" WHERE OP_KEY = ") + cf_QuotedStr(key);
}
