// The update file: settings, evaluation and download names.
#include "update/uUpdateFile.h"

#include <algorithm>
#include <utility>

#include <QLocale>
#include <QRegularExpression>
#include <QUrl>

#include "app/uSettings.h"
#include "common/IniFile.h"

namespace {

// Reads the update settings, judges an update file against the installed version and derives the
// local name of a download. EvaluateUpdateFile collects one program's section into an offer and
// lets UpdateIsNewer decide; both split versions with MajorMinor. Malformed version numbers and
// unusable addresses raise exceptions, while unreadable settings and dates fall back to defaults.
constexpr int kNoDayNumber = -1;
const QDate kDayZero(1899, 12, 30);
// Returned by ReadDate when no format fits; it is day 1 in the count that starts at kDayZero.
const QDate kDefaultDate(1899, 12, 31);

int VersionPart(const QString& text, const QString& version)
{
    bool ok = false;
    // Spaces around the number are accepted, but an empty part or one like "3b" is not.
    const int value = text.trimmed().toInt(&ok);
    if (!ok) {
        throw EUpdateVersionError("'" + text.toStdString() + "' is not a valid integer value in version '" +
                                  version.toStdString() + "'");
    }
    return value;
}

// Major and minor of a version text: the parts before and after the first "." (the minor ends at the
// next "." when there is one, as an installed version has four parts).
std::pair<int, int> MajorMinor(const QString& version)
{
    const qsizetype dot = version.indexOf(u'.');
    if (dot < 0) {
        throw EUpdateVersionError("'" + version.toStdString() + "' is not a version of the form major.minor");
    }
    return {VersionPart(version.left(dot), version), VersionPart(version.mid(dot + 1).section(u'.', 0, 0), version)};
}

QDate ReadDate(const QString& text)
{
    const QString trimmed = text.trimmed();
    // The first valid reading wins, so the user's locale decides where a text fits several
    // formats; the two fixed formats serve the texts it rejects.
    for (const QDate date : {QLocale().toDate(trimmed, QLocale::ShortFormat),
                             QDate::fromString(trimmed, QStringLiteral("d.M.yyyy")),
                             QDate::fromString(trimmed, Qt::ISODate)}) {
        if (date.isValid()) {
            return date;
        }
    }
    return kDefaultDate;
}

} // namespace

TUpdateSettings ReadUpdateSettings(const QString& sPath)
{
    TUpdateSettings settings;
    try {
        const TIniFile ini(SettingsFile(sPath));
        const QString section = QString::fromLatin1(kUpdateSection);
        const QString server = ini.ReadString(section, QStringLiteral("Server"), QString()).trimmed();
        const QString mail = ini.ReadString(section, QStringLiteral("SupportMail"), QString()).trimmed();
        if (!server.isEmpty()) {
            settings.server = server;
        }
        if (!mail.isEmpty()) {
            settings.supportMail = mail;
        }
    } catch (const EIniFileError&) {
        // defaults
    }
    return settings;
}

bool UpdateIsNewer(const QString& installed, const QString& available)
{
    const auto [haveMajor, haveMinor] = MajorMinor(installed);
    const auto [newMajor, newMinor] = MajorMinor(available);
    // The minor counts only when the majors are equal: 3.9 is older than 4.1 although 9 exceeds 1.
    // Equal versions give false.
    return haveMajor < newMajor || (haveMajor == newMajor && haveMinor < newMinor);
}

QDate UpdateDayToDate(int day)
{
    return kDayZero.addDays(day);
}

TUpdateOffer EvaluateUpdateFile(const TIniFile& file,
                                const QString& program,
                                const QString& installedVersion,
                                bool english)
{
    TUpdateOffer offer;
    if (!file.SectionExists(program)) {
        return offer;
    }
    offer.release = file.ReadString(program, QStringLiteral("Release"), QStringLiteral("0.0"));
    // -1 marks a missing key, so a "Date2" written as -1 also falls through to the text in "Date".
    const int day = file.ReadInteger(program, QStringLiteral("Date2"), kNoDayNumber);
    offer.date = day != kNoDayNumber ? UpdateDayToDate(day)
                                     : ReadDate(file.ReadString(program, QStringLiteral("Date"), QString()));
    offer.sDL = file.ReadString(program, QStringLiteral("UpdateDL"), QString());
    offer.sDLZip = file.ReadString(program, QStringLiteral("UpdateDLZip"), QString());
    const QString lang = english ? QStringLiteral("EN") : QStringLiteral("DE");
    // A count beyond the section's lines names lines that cannot be there; it is not read line by line.
    const int count = std::min<qsizetype>(file.ReadInteger(program, QStringLiteral("Count") + lang, 0),
                                          file.ReadSection(program).size());
    // A missing, zero or negative count leaves the notes empty, without even the heading.
    if (count > 0) {
        offer.notes << (english ? QStringLiteral("Version Notes:") : QStringLiteral("Versionshinweise:"))
                    << QStringLiteral(" ");
        for (int i = 1; i <= count; ++i) {
            // Keys run from 1, as in "DE1" and "DE2"; a gap gives an empty line and the later
            // notes are still read.
            offer.notes << file.ReadString(program, lang + QString::number(i), QString());
        }
    }
    // Tested before any version is split, since MajorMinor would throw on such a text. The offer
    // still carries the date, addresses and notes read so far, but installedRelease stays empty.
    if (!offer.release.contains(u'.')) {
        offer.result = TUpdateResult::urUnreadable;
        return offer;
    }
    const auto [major, minor] = MajorMinor(installedVersion);
    offer.installedRelease = QString::number(major) + u'.' + QString::number(minor);
    offer.result = UpdateIsNewer(installedVersion, offer.release) ? TUpdateResult::urUpdate
                                                                  : TUpdateResult::urCurrent;
    return offer;
}

QString UpdateDownloadFileName(const QString& address)
{
    QString path = address.trimmed();
    if (path.isEmpty()) {
        throw EUpdateNameError("The download address is empty");
    }
    // The name ends where the address's query or fragment begins; "\" separates like "/".
    const qsizetype tail = path.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (tail >= 0) {
        // Cut before the split, because a "/" in a query such as "?p=a/b" would otherwise count as
        // the last separator.
        path.truncate(tail);
    }
    path.replace(u'/', u'\\');
    const QString encoded = path.section(u'\\', -1);
    // Decoded only after the split: "a%2Fb.zip" is still one element here and becomes "a/b.zip",
    // which the loop below refuses. Decoding first would hide that and yield "b.zip".
    const QString name = QUrl::fromPercentEncoding(encoded.toUtf8());
    // Throws on every call, so the code after a check can rely on that check having passed.
    const auto refuse = [&address](const char* why) {
        throw EUpdateNameError("The download address '" + address.toStdString() + "' " + why);
    };
    if (name.isEmpty()) {
        refuse("does not end in a file name");
    }
    // Any ".." is refused, not only the whole name, so "setup..zip" fails as well.
    if (name == u"." || name.contains(QStringLiteral(".."))) {
        refuse("names no file of the update folder (\"..\")");
    }
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\') {
            refuse("holds a path separator in its file name");
        }
        // Format characters are invisible and can reverse the displayed text, so a name could look
        // different from what it is.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) {
            refuse("holds a control character in its file name");
        }
    }
    // An address ending in "/Setup%201.zip?v=2" gives "Setup 1.zip".
    return name;
}
