// The update file "updates.ini": the settings of the update check, the evaluation of one program's
// section against the installed version, and the safe local name of a download.
#pragma once

#include <cstdint>
#include <stdexcept>

#include <QDate>
#include <QString>
#include <QStringList>

class TIniFile;

// Section UPDATE of ZentaPW.ini: where the update file lives and who answers support mail.
inline constexpr const char* kUpdateSection = "UPDATE";
inline constexpr const char* kDefaultUpdateServer = "https://www.zenta-secret-locker.example/upd/updates.ini";
inline constexpr const char* kDefaultSupportMail = "support@zenta-secret-locker.example";
// The section of this program in the update file.
inline constexpr const char* kUpdateProgramName = "ZENTAQVB";

struct TUpdateSettings
{
    QString server = QString::fromLatin1(kDefaultUpdateServer);     // address of the update file
    QString supportMail = QString::fromLatin1(kDefaultSupportMail); // support mail address
};

// Reads UPDATE/Server and UPDATE/SupportMail; a missing file, key or blank value gives the default. A
// settings file that exists but cannot be read also gives the defaults: the check must still work.
[[nodiscard]] TUpdateSettings ReadUpdateSettings(const QString& sPath);

// Raised for a "Release" text or installed version whose parts are not whole numbers.
class EUpdateVersionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum class TUpdateResult : std::uint8_t
{
    urMissingSection,  // the program's section is not in the file
    urUnreadable,      // "Release" holds no "."
    urUpdate,          // a newer release is offered
    urCurrent,         // the installed release is the newest
};

struct TUpdateOffer
{
    TUpdateResult result = TUpdateResult::urMissingSection;
    QString release;          // "Release" as written, default "0.0"
    QString installedRelease; // major "." minor of the installed version
    QDate date;               // from "Date2" (day number), else from "Date"
    QString sDL;              // "UpdateDL": the 7z archive
    QString sDLZip;           // "UpdateDLZip": the zip archive
    QStringList notes;        // heading, blank line and the note lines; empty without lines
};

// Evaluates the section program of the file for the installed version (major.minor...). English notes
// are read when english is true, else the German ones. Throws EUpdateVersionError when a version part is
// not a whole number.
[[nodiscard]] TUpdateOffer EvaluateUpdateFile(const TIniFile& file,
                                              const QString& program,
                                              const QString& installedVersion,
                                              bool english);

// True when available (major.minor) is newer than installed: parts compare as numbers, 2.3 < 2.10.
// Throws EUpdateVersionError for a part that is not a whole number.
[[nodiscard]] bool UpdateIsNewer(const QString& installed, const QString& available);

// Day number since 30 December 1899 as a date: 44927 is 1 January 2023.
[[nodiscard]] QDate UpdateDayToDate(int day);

// Raised for a download address whose last element is no safe file name.
class EUpdateNameError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The file name a download is stored under: the last element of the address path (split at "/" and
// "\"), percent-decoded. Throws EUpdateNameError when it is empty, ".", "..", holds "..", a path
// separator or a control character after decoding, or when the address is blank.
[[nodiscard]] QString UpdateDownloadFileName(const QString& address);
