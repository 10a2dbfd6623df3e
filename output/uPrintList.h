// The printed lists: an HTML template whose four markers are replaced by the list's title, header, date
// and table, built in memory and shown in the preview window.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include <QDateTime>
#include <QString>
#include <QStringList>

class QAbstractItemModel;
class QDialog;
class TDataSetModel;
class TPrintRecords;
struct TSessionValues;

enum class TPrintKind : std::uint8_t
{
    pkShort,      // short list without passwords (entry grid)
    pkDetailed,   // detailed list without passwords (entry grid)
    pkPasswords,  // short list with passwords (entry grid)
    pkCategories, // category list (category grid)
};

// The markers of the template, in the order they are due.
inline constexpr std::array<const char*, 4> kPrintMarkers = {"###@@@title", "###@@@header", "###@@@date",
                                                              "###@@@table"};
inline constexpr const char* kPrintTemplateFile = "Templates/Template_Print.html";
// The work file of earlier releases; nothing is written there any more, a leftover one is deleted.
inline constexpr const char* kPrintWorkFile = "Print/Print.html";

// The value of a record as the page shows it: "&", "<", ">" and the double quote as character references.
[[nodiscard]] QString PrintEscape(const QString& value);

// The template's lines (CR LF, LF or CR end a line; UTF-8, else Windows-1252); nullopt when the file
// cannot be read.
[[nodiscard]] std::optional<QStringList> PrintReadTemplate(const QString& path);

// Replaces the markers in the lines, in order: a line holding the due marker exactly as written gets the
// first occurrence found without regard to case replaced, and the search for the next marker goes on
// with the following line. Markers not reached stay. Returns how many were replaced.
int PrintReplaceMarkers(QStringList& lines, const std::array<QString, 4>& replacements);

// The texts of one list in the language of a language file. Passwords are decoded only for pkPasswords.
// UI thread only (keys not found are reported in error reports).
class TPrintList
{
public:
    TPrintList(TPrintKind kind, const QString& sLangFile);

    [[nodiscard]] TPrintKind Kind() const { return FKind; }
    [[nodiscard]] QString Title() const;
    [[nodiscard]] QString Header() const;
    [[nodiscard]] QString Date(const QDateTime& now) const;
    // The table of the records with the keys, in that order; a key without a record gets an error report
    // and is left out. Throws std::invalid_argument for a damaged password (pkPasswords).
    [[nodiscard]] QString Table(const QStringList& keys, const TPrintRecords& records) const;
    // The template's text with its markers replaced, lines joined by CR LF. Throws as Table.
    [[nodiscard]] QString Document(const QStringList& templateLines,
                                   const QStringList& keys,
                                   const TPrintRecords& records,
                                   const QDateTime& now) const;

    // Routine names of its error reports.
    [[nodiscard]] QString Routine() const;
    [[nodiscard]] QString KeyRoutine() const;

private:
    [[nodiscard]] QString _Msg(const char* key) const;
    [[nodiscard]] QString _HeaderPart() const;
    [[nodiscard]] QString _Rows(int row, const TPrintRecords& records) const;

    TPrintKind FKind;
    QString sLangFile;
};

// What a print needs from the main window.
struct TPrintRequest
{
    TPrintKind kind = TPrintKind::pkShort;
    QString sPath; // program folder with trailing separator
    QString sLang;
    QString sLangFile;
    QStringList keys;                       // the grid's keys in display order and filter
    const TPrintRecords* records = nullptr; // not owned
    QDateTime now;                          // invalid: the current time
    // Shows the document (in memory; address: the template's path) until the user closes it. Empty: the
    // preview window, modal.
    std::function<void(const QString& html, const QString& address)> preview;
};

// Builds the list from the template and shows it; failures are shown as error reports. True when the
// preview was shown. The document is dropped from memory when the preview has closed.
bool PrintRun(const TPrintRequest& request);

// A print of a grid of the main window: shown is the model its view shows (the key in column 0, rows in
// display order and filter), records the grid's source records. The preview window goes to exec (empty:
// QDialog::exec). True when the preview was shown.
bool PrintGrid(TPrintKind kind,
               const QAbstractItemModel& shown,
               const TDataSetModel& records,
               const TSessionValues& session,
               const std::function<void(QDialog& dialog)>& exec = {});
