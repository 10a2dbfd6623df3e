// The vault's entries as CSV.
#include "app/uExchangeCsv.h"

#include <array>
#include <optional>
#include <sodium.h>

#include "app/uCsv.h"
#include "app/uExchangeError.h"
#include "common/SecureText.h"

namespace {

enum class TCsvColumn : std::uint8_t
{
    ccCategory,
    ccDescription,
    ccDescription2,
    ccUserName,
    ccPassword,
    ccURL,
    ccMail,
    ccNotes,
    ccExpires,
    ccExpiryDate,
    ccReminderDays,
    ccMobile,
    ccPIN,
    ccPUK,
    ccPUK2,
};
constexpr std::size_t kColumnCount = 15;

struct TColumnNames
{
    const char* header;                // as the export writes it
    std::array<const char*, 6> others; // further names, written as Normalized gives them
};

// clang-format off
const std::array<TColumnNames, kColumnCount> kColumns = {{
    {"Category",     {"group", "folder", "grouping", "kategorie"}},
    {"Description",  {"title", "name", "beschreibung"}},
    {"Description2", {"zusatz"}},
    {"UserName",     {"user", "login", "loginname", "loginusername", "benutzername"}},
    {"Password",     {"loginpassword", "passwort"}},
    {"URL",          {"website", "link", "uri", "loginuri"}},
    {"Mail",         {"email"}},
    {"Notes",        {"note", "comment", "comments", "extra", "notizen"}},
    {"Expires",      {}},
    {"ExpiryDate",   {"expiry", "expirationdate"}},
    {"ReminderDays", {}},
    {"Mobile",       {}},
    {"PIN",          {}},
    {"PUK",          {}},
    {"PUK2",         {}},
}};
// clang-format on

// A header as compared: lower case, without blanks, "_" and "-".
QString Normalized(const QString& header)
{
    QString out;
    for (const QChar c : header.trimmed()) {
        if (c != u' ' && c != u'_' && c != u'-') {
            out += c.toLower();
        }
    }
    return out;
}

std::optional<TCsvColumn> ColumnOf(const QString& header)
{
    const QString name = Normalized(header);
    for (std::size_t i = 0; i < kColumnCount; ++i) {
        bool match = name == QString::fromLatin1(kColumns[i].header).toLower();
        for (const char* other : kColumns[i].others) {
            match = match || (other != nullptr && name == QLatin1String(other));
        }
        if (match) {
            return static_cast<TCsvColumn>(i);
        }
    }
    return std::nullopt;
}

[[noreturn]] void Fail(int line, const QString& problem)
{
    throw EExchangeError(QStringLiteral("line %1: %2").arg(line).arg(problem).toStdString());
}

std::optional<bool> Flag(const QString& value)
{
    const QString v = value.trimmed().toLower();
    if (v == u"1" || v == u"true" || v == u"yes" || v == u"ja") {
        return true;
    }
    if (v.isEmpty() || v == u"0" || v == u"false" || v == u"no" || v == u"nein") {
        return false;
    }
    return std::nullopt;
}

// Where each known column sits in a record, and the other columns.
struct TLayout
{
    std::array<qsizetype, kColumnCount> index;
    std::vector<std::pair<qsizetype, QString>> extra; // position and header, kept in the notes
};

TLayout LayoutOf(const TCsvRecord& header)
{
    TLayout layout;
    layout.index.fill(-1);
    bool known = false;
    for (qsizetype i = 0; i < header.slFields.size(); ++i) {
        const QString& name = header.slFields.at(i);
        const std::optional<TCsvColumn> column = ColumnOf(name);
        if (!column) {
            layout.extra.emplace_back(i, name.trimmed());
            continue;
        }
        qsizetype& at = layout.index[static_cast<std::size_t>(*column)];
        if (at >= 0) {
            Fail(header.iLine, QStringLiteral("the column %1 appears twice").arg(name.trimmed()));
        }
        at = i;
        known = true;
    }
    if (!known) {
        Fail(header.iLine, QStringLiteral("the first line names no known column (%1, ...)")
                               .arg(ExchangeCsvColumns().join(QStringLiteral(", "))));
    }
    return layout;
}

TExchangeEntry EntryOf(const TCsvRecord& row, const TLayout& layout)
{
    const auto value = [&](TCsvColumn column) {
        const qsizetype at = layout.index[static_cast<std::size_t>(column)];
        return at < 0 ? QString() : row.slFields.at(at);
    };
    const auto flag = [&](TCsvColumn column, const char* name) {
        const std::optional<bool> f = Flag(value(column));
        if (!f) {
            Fail(row.iLine,
                 QStringLiteral("%1 must be 1 or 0, not \"%2\"").arg(QLatin1String(name), value(column)));
        }
        return *f;
    };
    TExchangeEntry entry;
    entry.sSource = QStringLiteral("line %1").arg(row.iLine);
    entry.sCategory = value(TCsvColumn::ccCategory);
    TPWRecord& r = entry.record;
    r.sDesc = value(TCsvColumn::ccDescription);
    r.sDesc2 = value(TCsvColumn::ccDescription2);
    r.sUserName = value(TCsvColumn::ccUserName);
    r.sPW = value(TCsvColumn::ccPassword);
    r.sURL = value(TCsvColumn::ccURL);
    r.sMail = value(TCsvColumn::ccMail);
    r.sText = value(TCsvColumn::ccNotes);
    for (const auto& [at, header] : layout.extra) {
        const QString& extra = row.slFields.at(at);
        if (!extra.isEmpty()) {
            r.sText += (r.sText.isEmpty() ? QString() : QStringLiteral("\n")) + header +
                       QStringLiteral(": ") + extra;
        }
    }
    const QString date = value(TCsvColumn::ccExpiryDate).trimmed();
    if (!date.isEmpty()) {
        r.dtExpire = QDate::fromString(date, Qt::ISODate);
        if (!r.dtExpire.isValid()) {
            Fail(row.iLine, QStringLiteral("ExpiryDate \"%1\" is no date of the form YYYY-MM-DD").arg(date));
        }
    }
    r.bExpires = layout.index[static_cast<std::size_t>(TCsvColumn::ccExpires)] < 0
                     ? r.dtExpire.isValid()
                     : flag(TCsvColumn::ccExpires, "Expires");
    if (r.bExpires && !r.dtExpire.isValid()) {
        Fail(row.iLine, QStringLiteral("the entry expires but ExpiryDate is empty"));
    }
    const QString days = value(TCsvColumn::ccReminderDays).trimmed();
    bool number = true;
    r.iRemindDays = days.isEmpty() ? 0 : days.toInt(&number);
    if (!number) {
        Fail(row.iLine, QStringLiteral("ReminderDays \"%1\" is no number").arg(days));
    }
    r.bCP = flag(TCsvColumn::ccMobile, "Mobile");
    r.sPIN = value(TCsvColumn::ccPIN);
    r.sPUK = value(TCsvColumn::ccPUK);
    r.sPUK2 = value(TCsvColumn::ccPUK2);
    return entry;
}

} // namespace

QStringList ExchangeCsvColumns()
{
    QStringList names;
    for (const TColumnNames& column : kColumns) {
        names.append(QString::fromLatin1(column.header));
    }
    return names;
}

QByteArray EntriesToCsv(const std::vector<TExchangeEntry>& entries)
{
    QString text = CsvLine(ExchangeCsvColumns());
    for (const TExchangeEntry& entry : entries) {
        const TPWRecord& r = entry.record;
        QString line = CsvLine({entry.sCategory, r.sDesc, r.sDesc2, r.sUserName, r.sPW, r.sURL, r.sMail,
                                r.sText, r.bExpires ? QStringLiteral("1") : QStringLiteral("0"),
                                r.bExpires ? r.dtExpire.toString(Qt::ISODate) : QString(),
                                QString::number(r.iRemindDays),
                                r.bCP ? QStringLiteral("1") : QStringLiteral("0"), r.sPIN, r.sPUK, r.sPUK2});
        text += line;
        WipeString(line);
    }
    QByteArray utf8 = text.toUtf8();
    WipeString(text);
    QByteArray bytes;
    bytes.reserve(utf8.size() + 3);
    bytes.append("\xEF\xBB\xBF");
    bytes.append(utf8);
    sodium_memzero(utf8.data(), static_cast<std::size_t>(utf8.size()));
    return bytes;
}

std::vector<TExchangeEntry> EntriesFromCsv(const QByteArray& bytes)
{
    const std::vector<TCsvRecord> records = CsvRead(bytes);
    if (records.empty()) {
        throw EExchangeError("the file is empty: its first line must name the columns");
    }
    const TLayout layout = LayoutOf(records.front());
    const qsizetype width = records.front().slFields.size();
    std::vector<TExchangeEntry> entries;
    entries.reserve(records.size() - 1);
    for (std::size_t i = 1; i < records.size(); ++i) {
        const TCsvRecord& row = records[i];
        if (row.slFields.size() != width) {
            Fail(row.iLine, QStringLiteral("%1 fields, but the first line names %2 columns")
                                .arg(row.slFields.size())
                                .arg(width));
        }
        entries.push_back(EntryOf(row, layout));
        ValidateExchangeEntry(entries.back());
    }
    return entries;
}
