// The session values of one run, held by the main window and read by every window it opens.
#pragma once

#include <QString>

struct TSessionValues
{
    QString sUser;     // record key of the logged-in user's Options row
    QString sUserName; // the user's login name
    QString sLang;     // language code, for example "DE"
    QString sLangFile; // sPath + "ZentaPW_" + sLang + ".lng"
    QString sPath;     // program folder with trailing separator
};

// The values of the one main window; nullptr before it exists and after it is gone. UI thread only.
[[nodiscard]] const TSessionValues* Session();
// Called by the main window when it is created and destroyed.
void SessionSet(const TSessionValues* values);
