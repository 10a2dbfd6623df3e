// Keeping a chosen skin: in the user's Options row and in the settings file.
#pragma once

#include <QString>

class TdmPaWo;
struct TSkinChoice;

// Writes OP_Skin and OP_SkinDir of the user's row (OP_KEY = sUser) on qryOptions, then GENERAL/Skin and
// SkinDir of ZentaPW.ini. Each failure is reported (routines "fMainPW.actSkinExecute DB" and
// "TfMainPW.actSkinExecute Ini", MsgErrorGeneral) and the other write still runs. Without a data module
// only the settings file is written.
void StoreSkinChoice(TdmPaWo* dm,
                     const QString& sUser,
                     const QString& sPath,
                     const QString& sLangFile,
                     const TSkinChoice& choice);
