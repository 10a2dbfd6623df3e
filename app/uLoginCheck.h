// The master password check of the login: the rows of the user name that accept the password.
#pragma once

#include <QString>

class ILoginStore;
class TSecureText;

// How many Options rows of the name accept the password, and the key of the match when there is
// exactly one.
struct TLoginMatch
{
    int iMatches = 0;
    QString sKey; // set only when iMatches is 1
    [[nodiscard]] bool Accepted() const { return iMatches == 1; }
};

// Counts the rows of the name whose verifier accepts the password (cf_CheckMPW). With exactly one, a
// verifier in the older form or with weaker parameters is replaced by a current one. Statement failures
// throw (std::exception).
[[nodiscard]] TLoginMatch MatchLogin(ILoginStore& store, const QString& name, const TSecureText& password);
