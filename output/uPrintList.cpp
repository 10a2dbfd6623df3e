// The printed lists.
#include "output/uPrintList.h"

#include <exception>

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include "app/uSession.h"
#include "common/BusyCursor.h"
#include "common/SecureText.h"
#include "common/commonFunc.h"
#include "common/commonLang.h"
#include "common/uMessages.h"
#include "output/frmBrowser.h"
#include "output/uPrintRecords.h"

namespace {

// Builds a printable HTML page from a template and a set of records and hands it to a preview.
// PrintGrid collects the keys and the record index into a request; PrintRun reads the template,
// lets TPrintList::Document fill in the markers, passes the page on and wipes it afterwards. The
// list kind steers the message keys, the header rows and the cells of a record. Opening tags, rows
// and closing tags are chosen in separate switches in _HeaderPart, _Rows and Table, so a change to
// one table layout has to be made in all three.
const QString kCRLF = QStringLiteral("\r\n");

// "<open>" + cells joined by "<close><open>" + "<close>".
QString Cells(const QString& indent, const char* tag, const QStringList& cells)
{
    const QString open = u'<' + QString::fromLatin1(tag) + u'>';
    const QString close = QStringLiteral("</") + QString::fromLatin1(tag) + u'>';
    // The join closes one cell and opens the next; the outer pair completes the first and last
    // cell. An empty list still gives one empty cell. Cells go in unescaped, so record values must
    // pass Escaped first.
    return indent + open + cells.join(close + open) + close + kCRLF;
}

// The message keys of a list and the routine that reports its keys not found.
struct TListTexts
{
    const char* title;
    const char* header;
    const char* date;
    const char* keyRoutine;
};

// The enum value is the index, unchecked: pkPasswords is 2 and picks the third row. A new kind
// needs its row at the matching position.
const TListTexts& Texts(TPrintKind kind)
{
    // The password row goes from PW2 to PW4 because PW3 is the red warning that Header adds
    // itself.
    static constexpr std::array<TListTexts, 4> kTexts = {{
        {"MsgPrintPrint1", "MsgPrintPrint2", "MsgPrintPrint3", "TfMainPW.actPrintExecute"},
        {"MsgPrintPrintDT1", "MsgPrintPrintDT2", "MsgPrintPrintDT3", "TfMainPW.actPrintDetailedExecute"},
        {"MsgPrintPrintPW1", "MsgPrintPrintPW2", "MsgPrintPrintPW4", "TfMainPW._PrintPW"},
        {"MsgPrintPrintCat1", "MsgPrintPrintCat2", "MsgPrintPrintCat3", "TfMainPW.actPrintCatExecute"},
    }};
    return kTexts[static_cast<std::size_t>(kind)];
}

// For rows nested in a thead or tbody, hence the four blanks. The category table has neither and
// builds its rows itself with two.
QString EntryRow(const QStringList& cells)
{
    return QStringLiteral("    <tr>") + kCRLF + Cells(QStringLiteral("      "), "td", cells) +
           QStringLiteral("    </tr>") + kCRLF;
}

QStringList Escaped(QStringList values)
{
    for (QString& value : values) {
        value = PrintEscape(value);
    }
    return values;
}

// The template's lines as a text list reads them: CR LF, LF or CR end a line; a last line without an end
// counts. UTF-8 (with or without byte-order mark), else Windows-1252.
QStringList Lines(const QByteArray& bytes)
{
    // Stateless makes a character cut off at the end of the data an error instead of holding it
    // back for a next call, so such a file also takes the fallback.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Assigning to a QString is what runs the decoder; hasError tells nothing before that.
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        QStringDecoder ansi("windows-1252");
        // Whether Qt offers Windows-1252 depends on its build and platform. Latin-1 takes every
        // byte and differs only for 80 to 9F hex.
        text = ansi.isValid() ? QString(ansi.decode(bytes)) : QString::fromLatin1(bytes);
    }
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    // CR LF has to go first. With the lone CR replaced first, each CR LF would become two line
    // ends and add an empty line.
    text.replace(kCRLF, QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    if (text.isEmpty()) {
        return {};
    }
    // Drops a single line end: "a", LF, LF gives the lines "a" and "". A file of just one line end
    // gives one empty line, which PrintRun does not take for an empty template.
    if (text.endsWith(u'\n')) {
        text.chop(1);
    }
    return text.split(u'\n');
}

} // namespace

// Goes through the text once, so the ampersand of a reference just written is not escaped again.
// The text a<b grows from 3 to 6 characters.
QString PrintEscape(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'&':
            out += QStringLiteral("&amp;");
            break;
        case u'<':
            out += QStringLiteral("&lt;");
            break;
        case u'>':
            out += QStringLiteral("&gt;");
            break;
        case u'"':
            out += QStringLiteral("&quot;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

int PrintReplaceMarkers(QStringList& lines, const std::array<QString, 4>& replacements)
{
    std::size_t due = 0;
    for (QString& line : lines) {
        if (due == kPrintMarkers.size()) {
            break;
        }
        const QString marker = QString::fromLatin1(kPrintMarkers[due]);
        if (line.contains(marker, Qt::CaseSensitive)) {
            const qsizetype at = line.indexOf(marker, 0, Qt::CaseInsensitive);
            // The position cannot be -1, as an exact match is also one without regard to case. The
            // new text stays within this list element even when it holds line ends, so a record
            // value that looks like a marker is not searched.
            line.replace(at, marker.size(), replacements[due]);
            ++due;
        }
    }
    return static_cast<int>(due);
}

TPrintList::TPrintList(TPrintKind kind, const QString& sLangFile) : FKind(kind), sLangFile(sLangFile) {}

QString TPrintList::_Msg(const char* key) const
{
    return LangGetMessage(QString::fromLatin1(key), sLangFile);
}

QString TPrintList::Title() const
{
    return _Msg(Texts(FKind).title);
}

QString TPrintList::Header() const
{
    if (FKind == TPrintKind::pkPasswords) {
        // The warning below the header, in red.
        return _Msg(Texts(FKind).header) + QStringLiteral("<br><br>") + kCRLF +
               QStringLiteral("<font color=\"#FF0000\">") + _Msg("MsgPrintPrintPW3") + QStringLiteral("</font>") +
               kCRLF;
    }
    return _Msg(Texts(FKind).header);
}

QString TPrintList::Date(const QDateTime& now) const
{
    return _Msg(Texts(FKind).date) + u' ' + PrintDateTimeText(now);
}

// The detailed and password lists report under the short list's name; KeyRoutine tells all four
// apart.
QString TPrintList::Routine() const
{
    return FKind == TPrintKind::pkCategories ? QStringLiteral("actPrintCatExecute")
                                             : QStringLiteral("actPrintExecute");
}

QString TPrintList::KeyRoutine() const
{
    return QString::fromLatin1(Texts(FKind).keyRoutine);
}

// Leaves the table open for Table to close. Categories return early without thead and tbody; the
// other kinds share both and end with the tbody open.
QString TPrintList::_HeaderPart() const
{
    const QString heads = QStringLiteral("      ");
    switch (FKind) {
    case TPrintKind::pkCategories:
        return QStringLiteral("<table border=0>") + kCRLF + QStringLiteral("  <tr>") + kCRLF +
               Cells(QStringLiteral("  "), "th", {_Msg("MsgPrintPrintCat4"), _Msg("MsgPrintPrintCat5")}) +
               QStringLiteral("  </tr>") + kCRLF;
    case TPrintKind::pkShort:
    case TPrintKind::pkDetailed:
    case TPrintKind::pkPasswords:
        break;
    }
    QString text = FKind == TPrintKind::pkShort ? QStringLiteral("<table border=\"0\">")
                                                : QStringLiteral("<table border=0>");
    text += kCRLF + QStringLiteral("  <thead>") + kCRLF;
    const auto headRow = [&text, &heads](const QStringList& cells) {
        text += QStringLiteral("    <tr>") + kCRLF + Cells(heads, "th", cells) + QStringLiteral("    </tr>") + kCRLF;
    };
    switch (FKind) {
    case TPrintKind::pkShort:
        headRow({_Msg("MsgPrintPrint4"), _Msg("MsgPrintPrint5"), _Msg("MsgPrintPrint6")});
        break;
    case TPrintKind::pkDetailed:
        headRow({_Msg("MsgPrintPrintDT4"), _Msg("MsgPrintPrintDT5"), _Msg("MsgPrintPrintDT6")});
        // Heads the second row that _Rows writes for each detailed record, which has two cells as
        // well.
        headRow({_Msg("MsgPrintPrintDT7"), _Msg("MsgPrintPrintDT8")});
        break;
    case TPrintKind::pkPasswords:
        headRow({_Msg("MsgPrintPrintPW5"), _Msg("MsgPrintPrintPW6"), _Msg("MsgPrintPrintPW7"),
                 _Msg("MsgPrintPrintPW8")});
        break;
    case TPrintKind::pkCategories:
        break;
    }
    return text + QStringLiteral("  </thead>") + kCRLF + QStringLiteral("  <tbody>") + kCRLF;
}

QString TPrintList::_Rows(int row, const TPrintRecords& records) const
{
    const auto text = [&records, row](const char* field) { return records.Text(row, QString::fromLatin1(field)); };
    switch (FKind) {
    case TPrintKind::pkShort:
        return EntryRow(Escaped({text("PW_Desc"), text("PW_Desc2"), text("CA_Name")}));
    case TPrintKind::pkDetailed:
        return EntryRow(Escaped({text("PW_Desc"), text("PW_Desc2"), text("CA_Name")})) +
               EntryRow(Escaped({text("PW_URL1"), text("PW_Text")})) + QStringLiteral("    <tr>") + kCRLF +
               QStringLiteral("      <td><hr></td><td><hr></td><td><hr></td>") + kCRLF +
               QStringLiteral("    </tr>") + kCRLF;
    case TPrintKind::pkPasswords: {
        // A mobile-phone entry keeps its codes elsewhere: its password cell stays empty.
        QString password = records.Boolean(row, QStringLiteral("PW_CP")) ? QString() : cf_Decode64(text("PW_PW"));
        QString cells = EntryRow(Escaped({text("PW_Desc"), text("PW_Desc2"), text("CA_Name"), password}));
        // The cells hold an escaped copy by now, so the plain text is no longer needed.
        WipeString(password);
        return cells;
    }
    case TPrintKind::pkCategories:
        return QStringLiteral("  <tr>") + kCRLF +
               Cells(QStringLiteral("    "), "td", Escaped({text("CA_Name"), text("CA_Created")})) +
               QStringLiteral("  </tr>") + kCRLF;
    }
    return {};
}

QString TPrintList::Table(const QStringList& keys, const TPrintRecords& records) const
{
    QString text;
    bool headerDone = false;
    for (const QString& key : keys) {
        const int row = records.Find(key);
        if (row < 0) {
            MsgErrorReport(KeyRoutine(), QStringLiteral("Error: Key not found: ") + key);
            continue;
        }
        // Written once, ahead of the first record found, so leading keys without a record do not
        // matter.
        if (!headerDone) {
            text += _HeaderPart();
            headerDone = true;
        }
        text += _Rows(row, records);
    }
    switch (FKind) {
    case TPrintKind::pkShort:
        return text + QStringLiteral("  </tbody></table>");
    case TPrintKind::pkDetailed:
    case TPrintKind::pkPasswords:
        return text + QStringLiteral("  </tbody>") + kCRLF + QStringLiteral("</table>");
    case TPrintKind::pkCategories:
        break;
    }
    return text + QStringLiteral("</table>");
}

QString TPrintList::Document(const QStringList& templateLines,
                             const QStringList& keys,
                             const TPrintRecords& records,
                             const QDateTime& now) const
{
    QStringList lines = templateLines;
    // The order must be that of kPrintMarkers. All four texts are ready before a line is changed,
    // so a throw from Table leaves no half-filled page.
    std::array<QString, 4> replacements = {Title(), Header(), Date(now), Table(keys, records)};
    PrintReplaceMarkers(lines, replacements);
    // In a password list the plain passwords now stand in the table text, the filled line and,
    // after the join, the document. The first two are wiped here; the document is the caller's to
    // wipe.
    WipeString(replacements[3]);
    QString document = lines.join(kCRLF) + kCRLF;
    for (QString& line : lines) {
        WipeString(line);
    }
    return document;
}

std::optional<QStringList> PrintReadTemplate(const QString& path)
{
    QFile file(path);
    // isFile refuses a folder of that name. An unreadable file gives nullopt and an empty one an
    // empty list, which PrintRun reports with different messages.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return Lines(file.readAll());
}

// The leftover work file is removed before the template is read, so it goes even when the print
// then fails.
bool PrintRun(const TPrintRequest& request)
{
    const TPrintList list(request.kind, request.sLangFile);
    const QString templatePath = request.sPath + QString::fromLatin1(kPrintTemplateFile);
    // A work file left by an earlier release may hold passwords.
    QFile::remove(request.sPath + QString::fromLatin1(kPrintWorkFile));
    const std::optional<QStringList> read = PrintReadTemplate(templatePath);
    if (!read) {
        MsgErrorReport(list.Routine(), LangGetMessage(QStringLiteral("MsgErrorPrint"), request.sLangFile));
        return false;
    }
    const QStringList& lines = *read;
    if (lines.isEmpty()) {
        MsgErrorReport(list.Routine(), LangGetMessage(QStringLiteral("MsgErrorPrintTemplate"), request.sLangFile));
        return false;
    }
    QString html;
    try {
        // Lives only in the try block, so the busy cursor is over before a preview or an error
        // report opens.
        const TBusyCursor busy;
        if (request.records == nullptr) {
            // Thrown so that missing records end in the same report as a damaged password.
            throw std::invalid_argument("No records to print");
        }
        html = list.Document(lines, request.keys, *request.records,
                             request.now.isValid() ? request.now : QDateTime::currentDateTime());
    } catch (const std::exception& e) {
        MsgErrorReport(list.Routine(), LangGetMessage(QStringLiteral("MsgErrorPrintData"), request.sLangFile) +
                                           (request.kind == TPrintKind::pkShort ? QStringLiteral(" ") : QString()) +
                                           kCRLF + QString::fromUtf8(e.what()));
        return false;
    }
    if (request.preview) {
        request.preview(html, templatePath);
    } else {
        TfBrowser browser(request.sLang, request.sLangFile, html, templatePath);
        browser.exec();
    }
    // Must follow the preview, which reads html by reference while its window is open.
    WipeString(html);
    return true;
}

bool PrintGrid(TPrintKind kind,
               const QAbstractItemModel& shown,
               const TDataSetModel& records,
               const TSessionValues& session,
               const std::function<void(QDialog& dialog)>& exec)
{
    // The request points to this index, and the preview lambda refers to session and exec. All
    // outlive PrintRun, but the request must not be kept beyond this call.
    const TPrintRecords index(records, kind == TPrintKind::pkCategories ? QStringLiteral("CA_KEY")
                                                                        : QStringLiteral("PW_KEY"));
    TPrintRequest request;
    request.kind = kind;
    request.sPath = session.sPath;
    request.sLang = session.sLang;
    request.sLangFile = session.sLangFile;
    // Order and filter come from the shown model, the values from the source records; the key text
    // links the two.
    request.keys = PrintGridKeys(shown);
    request.records = &index;
    request.preview = [&session, &exec](const QString& html, const QString& address) {
        TfBrowser browser(session.sLang, session.sLangFile, html, address);
        if (exec) {
            exec(browser);
        } else {
            browser.exec();
        }
    };
    return PrintRun(request);
}
