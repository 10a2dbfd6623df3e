// Skins from Qt styles, palettes and style sheets.
#include "common/uSkins.h"

#include <memory>
#include <string>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace {

// Lists the available skins and installs one of them on the application. SkinApply sorts a name
// into the default, an internal or an external skin, and hands a style, a palette and a sheet to
// Apply. External skins are sheets laid over the default's style and palette. The names from
// SkinNames are the ones SkinApply accepts, given the same folder; the name is remembered once the
// skin is in place.
constexpr const char* kDefaultSkinStyle = "Fusion";

QString gCurrent;

QString Internal(const QString& style)
{
    return style + QString::fromLatin1(kSkinInternalSuffix);
}

// The built-in default: light surfaces and a blue accent.
QPalette GPlusPalette()
{
    QPalette palette;
    const QColor window(0xF3, 0xF6, 0xFA);
    const QColor accent(0x1E, 0x6F, 0xC8);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, QColor(0x1B, 0x26, 0x33));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(0xE8, 0xEF, 0xF7));
    palette.setColor(QPalette::Text, QColor(0x1B, 0x26, 0x33));
    palette.setColor(QPalette::Button, QColor(0xE4, 0xEB, 0xF3));
    palette.setColor(QPalette::ButtonText, QColor(0x1B, 0x26, 0x33));
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, accent);
    palette.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFD, 0xE7));
    palette.setColor(QPalette::ToolTipText, Qt::black);
    // setColor without a group sets the colour for all groups, so the disabled shades must come
    // after the general ones or they would be overwritten.
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x8A, 0x94, 0xA0));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x8A, 0x94, 0xA0));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x8A, 0x94, 0xA0));
    return palette;
}

bool Apply(const QString& style, const QPalette& palette, const QString& sheet)
{
    // The style is made before anything is changed, so a failure leaves the present look as it
    // was.
    QStyle* made = QStyleFactory::create(style);
    if (made == nullptr) {
        return false;
    }
    QApplication::setStyle(made); // the application owns the style from here
    QApplication::setPalette(palette);
    // An empty sheet is set as well; it removes the sheet of the skin shown before.
    qApp->setStyleSheet(sheet);
    return true;
}

} // namespace

QString SkinFolder(const QString& skinDir, const QString& sPath)
{
    const QString dir = skinDir.trimmed();
    // The folder name is appended directly, so sPath must end with a separator.
    return !dir.isEmpty() && QFileInfo(dir).isDir() ? dir : sPath + QStringLiteral("Skins");
}

QStringList SkinNames(const QString& folder)
{
    QStringList names{QString::fromLatin1(kSkinDefault)};
    for (const QString& style : QStyleFactory::keys()) {
        names << Internal(style);
    }
    const QStringList files = QDir(folder).entryList({QStringLiteral("*") + QString::fromLatin1(kSkinFileSuffix)},
                                                     QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
    for (const QString& file : files) {
        // Just the last suffix is cut: "dark.blue.qss" is listed as "dark.blue", and SkinApply
        // finds the file again by adding ".qss".
        names << QFileInfo(file).completeBaseName();
    }
    return names;
}

bool SkinIsInternal(const QString& name)
{
    return name.endsWith(QString::fromLatin1(kSkinInternalSuffix));
}

bool SkinApply(const QString& name, const QString& folder, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error != nullptr) {
            *error = why;
        }
        return false;
    };
    bool applied = false;
    // The default's name also ends with the internal suffix, so it must be tested first; otherwise
    // "GPlus" would be looked up as a Qt style.
    if (name == QString::fromLatin1(kSkinDefault)) {
        applied = Apply(QString::fromLatin1(kDefaultSkinStyle), GPlusPalette(), QString());
    } else if (SkinIsInternal(name)) {
        // The suffix has 11 characters, so "Fusion (internal)" with its 17 leaves "Fusion".
        const QString style = name.chopped(static_cast<qsizetype>(std::char_traits<char>::length(kSkinInternalSuffix)));
        if (!QStyleFactory::keys().contains(style, Qt::CaseInsensitive)) {
            return fail(QStringLiteral("Unknown skin: ") + name);
        }
        // A style made only for its palette; never installed.
        const std::unique_ptr<QStyle> probe(QStyleFactory::create(style));
        const QPalette palette = probe != nullptr ? probe->standardPalette() : QPalette();
        applied = Apply(style, palette, QString());
    } else {
        const QString file = QDir(folder).filePath(name + QString::fromLatin1(kSkinFileSuffix));
        // A name with a separator could lead out of the skin folder, and an empty one would ask
        // for a file called just ".qss"; both are refused like a missing file.
        if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || !QFileInfo(file).isFile()) {
            return fail(QStringLiteral("The skin file was not found: ") + file);
        }
        QFile sheet(file);
        if (!sheet.open(QIODevice::ReadOnly)) {
            return fail(file + QStringLiteral(": ") + sheet.errorString());
        }
        applied = Apply(QString::fromLatin1(kDefaultSkinStyle), GPlusPalette(), QString::fromUtf8(sheet.readAll()));
    }
    if (!applied) {
        return fail(QStringLiteral("The skin cannot be shown here: ") + name);
    }
    // Reached on success alone, so after a failed call SkinCurrent still names the skin that is
    // showing.
    gCurrent = name;
    return true;
}

QString SkinCurrent()
{
    return gCurrent;
}
