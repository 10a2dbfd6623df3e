// Entries of the unencrypted XML export of KeePass-style password managers.
#include "app/uKeePassXml.h"

#include <initializer_list>
#include <utility>

#include <QDateTime>
#include <QXmlStreamReader>

#include "app/uExchangeError.h"
#include "common/SecureText.h"

namespace {

// The field that an element or a string key of that name fills; nullptr for any other name.
QString* Pick(QStringView name, std::initializer_list<std::pair<QStringView, QString*>> fields)
{
    // The comparison is case-sensitive: a string key "title" is not "Title" and ends up in the
    // notes as a custom string.
    for (const auto& [known, field] : fields) {
        if (name == known) {
            return field;
        }
    }
    return nullptr;
}

// Walks the XML once, front to back, with a single stream reader that all methods share. Run picks
// the form by the root element; each _Read method starts on its element's start tag and must leave
// the reader on the matching end tag, or the caller's loop loses its place. Reader errors do not
// throw by themselves: the loops just end, and _CheckWellFormed reports the error afterwards.
// Faults of content, such as a protected value or an unreadable time, throw at once. An object can
// be run only once, since the reader does not rewind.
class TKeePassReader
{
public:
    explicit TKeePassReader(const QByteArray& bytes) : FXml(bytes) {}

    std::vector<TExchangeEntry> Run()
    {
        std::vector<TExchangeEntry> entries;
        // False means either a reader error or no element at all, so the error is looked at first
        // to give the more exact message.
        if (!FXml.readNextStartElement()) {
            _CheckWellFormed();
            throw EExchangeError("the file holds no XML element");
        }
        if (FXml.name() == u"pwlist") {
            return _ReadPwList();
        }
        if (FXml.name() != u"KeePassFile") {
            _Fail(QStringLiteral(
                "the file is no KeePass XML export (its first element must be <KeePassFile> or "
                "<pwlist>)"));
        }
        bool root = false;
        // readNextStartElement() returns false at the parent's end tag and also on an error. Every
        // branch has to consume its element completely, by reading or skipping it.
        while (FXml.readNextStartElement()) {
            if (FXml.name() == u"Meta") {
                // The recycle bin's UUID is compared when a group ends, so it takes effect only if
                // <Meta> comes before <Root>.
                _ReadMeta();
            } else if (FXml.name() == u"Root") {
                root = true;
                while (FXml.readNextStartElement()) {
                    if (FXml.name() == u"Group") {
                        std::vector<TExchangeEntry> group = _ReadGroup(1);
                        std::move(group.begin(), group.end(), std::back_inserter(entries));
                    } else {
                        FXml.skipCurrentElement();
                    }
                }
            } else {
                FXml.skipCurrentElement();
            }
        }
        // Tells a normal end from a broken file. Without it a file cut off in the middle would
        // return the entries read so far, or be reported as having no <Root>.
        _CheckWellFormed();
        if (!root) {
            throw EExchangeError("element <KeePassFile>: it holds no <Root> element");
        }
        // Runs after the recycle bin has been dropped, so an overlong text in a deleted entry does
        // not stop the import.
        for (const TExchangeEntry& entry : entries) {
            ValidateExchangeEntry(entry);
        }
        return entries;
    }

private:
    // Names the element the reader stands on at the time of the call, so call it before reading
    // on. A negative line stands for the reader's current line.
    [[noreturn]] void _Fail(const QString& problem, qint64 line = -1) const
    {
        throw EExchangeError(QStringLiteral("element <%1> at line %2: %3")
                                 .arg(FXml.name().toString())
                                 .arg(line < 0 ? FXml.lineNumber() : line)
                                 .arg(problem)
                                 .toStdString());
    }

    void _CheckWellFormed() const
    {
        if (FXml.hasError()) {
            throw EExchangeError(QStringLiteral("line %1, column %2: the XML is not well-formed: %3")
                                     .arg(FXml.lineNumber())
                                     .arg(FXml.columnNumber())
                                     .arg(FXml.errorString())
                                     .toStdString());
        }
    }

    // The text of an element that holds text only; an error of the reader is reported by the caller.
    QString _Text() { return FXml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement); }

    void _ReadMeta()
    {
        while (FXml.readNextStartElement()) {
            if (FXml.name() == u"RecycleBinUUID") {
                FRecycleBin = _Text().trimmed();
            } else {
                FXml.skipCurrentElement();
            }
        }
    }

    // The older form: <pwlist> of <pwentry> with <group>, <title>, <username>, <url>, <password>, <notes>
    // and <expiretime expires="true">.
    std::vector<TExchangeEntry> _ReadPwList()
    {
        std::vector<TExchangeEntry> entries;
        while (FXml.readNextStartElement()) {
            if (FXml.name() != u"pwentry") {
                FXml.skipCurrentElement();
                continue;
            }
            TExchangeEntry entry;
            // Taken before the children are read, because lineNumber() moves on with the reader.
            const qint64 line = FXml.lineNumber();
            entry.sSource = QStringLiteral("element <pwentry> at line %1").arg(line);
            TPWRecord& r = entry.record;
            while (FXml.readNextStartElement()) {
                const QStringView name = FXml.name();
                QString* field = Pick(name, {{u"group", &entry.sCategory},
                                             {u"title", &r.sDesc},
                                             {u"username", &r.sUserName},
                                             {u"url", &r.sURL},
                                             {u"password", &r.sPW},
                                             {u"notes", &r.sText}});
                if (field != nullptr) {
                    *field = _Text();
                } else if (name == u"expiretime") {
                    // Attributes belong to the start tag and must be fetched before _Text() moves
                    // the reader to the end tag. Only lower-case "true" counts here, whereas
                    // <Expires> in the newer form ignores case.
                    const bool expires = FXml.attributes().value(QStringLiteral("expires")) == u"true";
                    const qint64 at = FXml.lineNumber();
                    // Read even when the entry does not expire, so that the element is consumed.
                    const QString text = _Text().trimmed();
                    // After a reader error the text may be incomplete. Parsing it would throw "is
                    // no time" and hide the real cause, which _CheckWellFormed reports later.
                    if (expires && !FXml.hasError()) {
                        r.dtExpire = _Date(text, at, "expiretime");
                        r.bExpires = true;
                    }
                } else {
                    FXml.skipCurrentElement();
                }
            }
            entries.push_back(std::move(entry));
        }
        _CheckWellFormed();
        for (const TExchangeEntry& entry : entries) {
            ValidateExchangeEntry(entry);
        }
        return entries;
    }

    // The entries of a group and of the groups below it, in the order of the file.
    std::vector<TExchangeEntry> _ReadGroup(int depth)
    {
        std::vector<TExchangeEntry> entries;
        // Kept as indices because entries grows and may reallocate. With one entry, a subgroup of
        // two and another entry, own is {0, 3}; entries 1 and 2 already carry the subgroup's name.
        std::vector<std::size_t> own; // the group's own entries
        QString name;
        QString uuid;
        while (FXml.readNextStartElement()) {
            if (FXml.name() == u"Name") {
                name = _Text();
            } else if (FXml.name() == u"UUID") {
                uuid = _Text().trimmed();
            } else if (FXml.name() == u"Entry") {
                own.push_back(entries.size());
                entries.push_back(_ReadEntry());
            } else if (FXml.name() == u"Group") {
                std::vector<TExchangeEntry> group = _ReadGroup(depth + 1);
                std::move(group.begin(), group.end(), std::back_inserter(entries));
            } else {
                FXml.skipCurrentElement();
            }
        }
        // Decided only here because <UUID> may stand anywhere in the group and the reader has to
        // pass the whole group anyway. The empty check keeps a group without a UUID from matching
        // when the file names no recycle bin. Returning nothing drops the subgroups' entries too.
        if (!FRecycleBin.isEmpty() && uuid == FRecycleBin) {
            return {};
        }
        for (const std::size_t i : own) {
            // Depth 1 is a group directly below <Root>, whose own entries get no category. The
            // name is applied after the loop, so <Name> may also follow the entries.
            entries[i].sCategory = depth > 1 ? name : QString();
        }
        return entries;
    }

    TExchangeEntry _ReadEntry()
    {
        TExchangeEntry entry;
        const qint64 line = FXml.lineNumber();
        entry.sSource = QStringLiteral("element <Entry> at line %1").arg(line);
        TPWRecord& r = entry.record;
        // Held back until all strings are read: a later "Notes" string assigns sText and would
        // overwrite anything appended before it.
        std::vector<std::pair<QString, QString>> custom;
        bool expires = false;
        QString expiry;
        // Starts as the entry's line, so an entry that expires but has no <ExpiryTime> is reported
        // there.
        qint64 expiryLine = line;
        while (FXml.readNextStartElement()) {
            if (FXml.name() == u"String") {
                auto [key, value] = _ReadString();
                QString* field = Pick(key, {{u"Title", &r.sDesc},
                                            {u"UserName", &r.sUserName},
                                            {u"Password", &r.sPW},
                                            {u"URL", &r.sURL},
                                            {u"Notes", &r.sText}});
                if (field != nullptr) {
                    *field = std::move(value);
                } else if (!value.isEmpty()) {
                    custom.emplace_back(std::move(key), std::move(value));
                }
            } else if (FXml.name() == u"Times") {
                // <Expires> and <ExpiryTime> may come in either order, so both are only stored
                // here and evaluated after the loop.
                while (FXml.readNextStartElement()) {
                    if (FXml.name() == u"Expires") {
                        expires = _Text().trimmed().compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0;
                    } else if (FXml.name() == u"ExpiryTime") {
                        expiryLine = FXml.lineNumber();
                        expiry = _Text().trimmed();
                    } else {
                        FXml.skipCurrentElement();
                    }
                }
            } else {
                FXml.skipCurrentElement(); // History, AutoType, Binary, ...
            }
        }
        for (auto& [key, value] : custom) {
            // Notes "abc" and a custom string "Code" with value "12" give "abc", a line break and
            // "Code: 12". With empty notes the leading line break is left out.
            r.sText +=
                (r.sText.isEmpty() ? QString() : QStringLiteral("\n")) + key + QStringLiteral(": ") + value;
            // Must stay after the append, which still reads the value.
            WipeString(value);
        }
        if (expires && !FXml.hasError()) {
            r.dtExpire = _Date(expiry, expiryLine, "ExpiryTime");
            r.bExpires = true;
        }
        return entry;
    }

    std::pair<QString, QString> _ReadString()
    {
        QString key;
        QString value;
        while (FXml.readNextStartElement()) {
            if (FXml.name() == u"Key") {
                key = _Text();
            } else if (FXml.name() == u"Value") {
                // Checked before the text is read, so an encrypted value cannot be imported as if
                // it were the password. A missing attribute compares as empty and passes.
                if (FXml.attributes()
                        .value(QStringLiteral("Protected"))
                        .compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0) {
                    _Fail(QStringLiteral(
                        "the value is protected (encrypted); export the database as unencrypted XML"));
                }
                value = _Text();
            } else {
                FXml.skipCurrentElement();
            }
        }
        // Without a <Key> the key is empty; Pick then finds no field, and a non-empty value goes
        // to the notes.
        return {std::move(key), std::move(value)};
    }

    // An ISO time ("2026-05-01T10:00:00Z") or the base64 of seconds since 0001-01-01 UTC, 8 bytes little
    // endian; the date in local time.
    QDate _Date(const QString& text, qint64 line, const char* element) const
    {
        // A time without a zone suffix is taken as local time.
        QDateTime time = QDateTime::fromString(text, Qt::ISODate);
        if (!time.isValid()) {
            const QByteArray::FromBase64Result raw =
                QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            // Stray characters fail the decoding, and any length other than 8 bytes is refused, so
            // such text ends in the error below.
            if (raw && raw.decoded.size() == 8) {
                qint64 seconds = 0;
                // Starts at the highest byte, as the lowest comes first. Bytes 80 51 01 and five
                // zeros (hex) give 1, then 337, then 86400 seconds: 0001-01-02 UTC. The cast to
                // quint8 keeps a byte such as 80 from being sign-extended over the upper bits.
                for (int i = 7; i >= 0; --i) {
                    seconds = (seconds << 8) | static_cast<quint8>(raw.decoded.at(i));
                }
                time = QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC).addSecs(seconds);
            }
        }
        if (!time.isValid()) {
            throw EExchangeError(QStringLiteral("element <%1> at line %2: \"%3\" is no time")
                                     .arg(QLatin1String(element))
                                     .arg(line)
                                     .arg(text)
                                     .toStdString());
        }
        // The day can shift: 2026-05-01T23:30:00Z is 2 May in a zone two hours ahead of UTC.
        return time.toLocalTime().date();
    }

    QXmlStreamReader FXml;
    // Trimmed like the group UUIDs it is compared with; empty when <Meta> names no recycle bin.
    QString FRecycleBin;
};

} // namespace

std::vector<TExchangeEntry> KeePassXmlToEntries(const QByteArray& bytes)
{
    TKeePassReader reader(bytes);
    return reader.Run();
}
