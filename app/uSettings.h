// The settings file ZentaPW.ini of the program folder: its names, defaults, reading and conversion.
#pragma once

#include <utility>
#include <vector>

#include <QString>

#include "common/uSkins.h"

class TIniFile;

inline constexpr const char* kSettingsFileName = "ZentaPW.ini";
inline constexpr const char* kDefaultLanguage = "DE";
inline constexpr const char* kDefaultSkin = kSkinDefault;
inline constexpr const char* kDefaultSkinDir = "C:\\";

[[nodiscard]] QString SettingsFile(const QString& sPath);
// sPath + "ZentaPW_" + code + ".lng"
[[nodiscard]] QString LangFileOf(const QString& sPath, const QString& lang);
// "ZENTA Geheimfach" for "DE", "ZENTA Secret Locker" for every other code.
[[nodiscard]] QString ProgramTitle(const QString& lang);

// Program-wide settings as the login window reads them; the defaults apply to a missing file or key.
struct TLoginSettings
{
    QString sLang = QString::fromLatin1(kDefaultLanguage);
    QString sLangFile;
    QString skin = QString::fromLatin1(kDefaultSkin);
    QString skinDir = QString::fromLatin1(kDefaultSkinDir);
    bool vk = true; // on-screen keyboard shown
};

// Reads GENERAL/Language, Skin, SkinDir and VK. Throws EIniFileError when the file exists but cannot be
// read; the caller reports it and goes on with the defaults.
[[nodiscard]] TLoginSettings ReadLoginSettings(const QString& sPath);

// Converts an unconverted settings file (GENERAL/UTF missing or 0): stores it as UTF-16 big-endian with
// byte-order mark, with UTF=1 and LANG/EL added when missing or empty, in one atomic write. Returns false
// when the file was converted already. Throws EIniFileError; the file is then unchanged.
bool ConvertSettingsFile(const QString& iniFile);

// The LANG section as (code, display name) pairs in file order.
[[nodiscard]] std::vector<std::pair<QString, QString>> ReadLanguageList(const TIniFile& ini);

// Writes GENERAL/Skin and SkinDir, keeping everything else. Throws EIniFileError.
void WriteSkinSettings(const QString& sPath, const QString& skin, const QString& skinDir);
