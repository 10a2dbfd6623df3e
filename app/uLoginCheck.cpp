// The master password check of the login.
#include "app/uLoginCheck.h"

#include "app/uLoginStore.h"
#include "common/SecureText.h"
#include "common/commonFunc.h"

// Tries the password on every row of the name without stopping at the first hit, since two
// accepting rows must log nobody in.
TLoginMatch MatchLogin(ILoginStore& store, const QString& name, const TSecureText& password)
{
    TLoginMatch result;
    TLoginRow match;
    for (const TLoginRow& row : store.FindUser(name)) {
        if (cf_CheckMPW(row.sMPW, password)) {
            ++result.iMatches;
            match = row;
        }
    }
    if (result.Accepted()) {
        // If the update throws, the caller gets no key, although the password matched.
        if (cf_MPWNeedsUpgrade(match.sMPW)) {
            store.UpdateMPW(match.sKey, cf_MakeMPWVerifier(password));
        }
        result.sKey = match.sKey;
    }
    return result;
}
