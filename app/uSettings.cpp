// The settings file ZentaPW.ini of the program folder: its names, defaults, reading and conversion.
#include "app/uSettings.h"

#include "common/IniFile.h"

namespace {

const QString kGeneral = QStringLiteral("GENERAL");
const QString kLang = QStringLiteral("LANG");

} // namespace

// Adds no separator, so sPath must end with one; the same holds for LangFileOf.
QString SettingsFile(const QString& sPath)
{
    return sPath + QString::fromLatin1(kSettingsFileName);
}

QString LangFileOf(const QString& sPath, const QString& lang)
{
    return sPath + QStringLiteral("ZentaPW_") + lang + QStringLiteral(".lng");
}

QString ProgramTitle(const QString& lang)
{
    return lang == u"DE" ? QStringLiteral("ZENTA Geheimfach") : QStringLiteral("ZENTA Secret Locker");
}

TLoginSettings ReadLoginSettings(const QString& sPath)
{
    TLoginSettings settings;
    settings.sLangFile = LangFileOf(sPath, settings.sLang);
    const TIniFile ini(SettingsFile(sPath));
    // Each read passes the field's present value as its default, so a missing key leaves the
    // default from TLoginSettings in place.
    settings.sLang = ini.ReadString(kGeneral, QStringLiteral("Language"), settings.sLang);
    // Must come after the language is read, because the name depends on it: "EN" gives
    // ZentaPW_EN.lng.
    settings.sLangFile = LangFileOf(sPath, settings.sLang);
    settings.skin = ini.ReadString(kGeneral, QStringLiteral("Skin"), settings.skin);
    settings.skinDir = ini.ReadString(kGeneral, QStringLiteral("SkinDir"), settings.skinDir);
    settings.vk = ini.ReadBool(kGeneral, QStringLiteral("VK"), settings.vk);
    return settings;
}

bool ConvertSettingsFile(const QString& iniFile)
{
    TIniFile ini(iniFile);
    // UTF is the mark of a converted file; a missing key reads as 0 and counts as unconverted.
    if (ini.ReadInteger(kGeneral, QStringLiteral("UTF"), 0) != 0) {
        return false;
    }
    ini.SetEncoding(TTextEncoding::teUtf16BE);
    // Goes out in the same UpdateFile as the new encoding, so the mark and the actual encoding
    // cannot disagree.
    ini.WriteInteger(kGeneral, QStringLiteral("UTF"), 1);
    // A file without any language (one the program wrote itself after the delivered one was lost) gets
    // the delivered list back, so that the chooser does not offer Greek alone.
    if (ReadLanguageList(ini).empty()) {
        ini.WriteString(kLang, QStringLiteral("DE"), QStringLiteral("Deutsch"));
        ini.WriteString(kLang, QStringLiteral("EN"), QStringLiteral("English"));
    }
    // Comes after the delivered list is restored: added earlier, EL would make the section
    // non-empty and DE and EN would stay missing. An existing name for EL is kept.
    if (ini.ReadString(kLang, QStringLiteral("EL"), QString()).isEmpty()) {
        ini.WriteString(kLang, QStringLiteral("EL"), QStringLiteral("Ελληνική"));
    }
    ini.UpdateFile();
    return true;
}

std::vector<std::pair<QString, QString>> ReadLanguageList(const TIniFile& ini)
{
    return ini.ReadSectionValues(kLang);
}

void WriteSkinSettings(const QString& sPath, const QString& skin, const QString& skinDir)
{
    // Loads the present file first, so that the write changes two keys and carries the rest over.
    TIniFile ini(SettingsFile(sPath));
    ini.WriteString(kGeneral, QStringLiteral("Skin"), skin);
    ini.WriteString(kGeneral, QStringLiteral("SkinDir"), skinDir);
    ini.UpdateFile();
}
