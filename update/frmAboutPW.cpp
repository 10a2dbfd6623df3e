// The about box of this program.
#include "update/frmAboutPW.h"

#include <QFileInfo>
#include <QPixmap>
#include <QTreeWidgetItem>

#include "app/uSettings.h"
#include "common/commonFunc.h"
#include "common/commonLang.h"
#include "common/uWindowRegistry.h"
#include "ui_frmAbout.h"

namespace {

// Name, web address and remark of each tool and component the program is built with.
struct TComponent
{
    const char* name;
    // Read as Latin-1, while the name and the remarks are read as UTF-8, so an address has to stay
    // within plain ASCII.
    const char* address;
    const char* remarkDE;
    const char* remarkEN;
};
// clang-format off
constexpr TComponent kComponents[] = {
    {"Qt 6", "https://www.qt.io", "Fenster, Netzwerk, Druck und PDF", "Windows, network, printing and PDF"},
    {"libsodium", "https://libsodium.org", "Argon2id für das Master-Passwort", "Argon2id for the master password"},
    {"Crypto++", "https://cryptopp.com", "AES-256 der Tresor-Seiten", "AES-256 of the vault pages"},
    {"ICU", "https://icu.unicode.org", "Sortierung und Zeichensätze", "Collation and character sets"},
    {"QPDF", "https://qpdf.sourceforge.io", "Verschlüsselung der PDF-Exporte", "Encryption of the PDF exports"},
    {"zlib", "https://zlib.net", "Kompression", "Compression"},
    {"bzip2", "https://sourceware.org/bzip2/", "Kompression", "Compression"},
    {"GoogleTest", "https://github.com/google/googletest", "Tests", "Tests"},
    {"CMake", "https://cmake.org", "Build", "Build"},
};
// clang-format on

constexpr const char* kTranslations = "Deutsch – ZENTA\n"
                                      "English – ZENTA\n"
                                      "Ελληνικά – ZENTA";
constexpr const char* kMakerSite = "www.zenta-secret-locker.example";

} // namespace

// The order matters: the language pass over the form sits in the middle and may replace texts set
// before it. The caption is therefore set a second time, and the component, translation and
// licence texts are written after the pass.
TfAboutPW::TfAboutPW(const QString& sLang, const QString& sLangFile, QWidget* parent) : TfAbout(parent)
{
    setObjectName(QStringLiteral("fAboutPW"));
    Ui::TfAbout& ui = Form();
    const QString caption = ProgramTitle(sLang) + QStringLiteral(" - Info");
    setWindowTitle(caption);
    ui.slblVersion->setText(QStringLiteral("Version ") + cf_GetFileVersion() + QStringLiteral("\nQt ") +
                            QString::fromLatin1(qVersion()) + u'\n' + QString::fromLatin1(kMakerSite));
    QStringList name;
    // An empty message still adds its entry, so the lines keep their places: with texts for 1 and
    // 3 only, the label shows the first, a blank line and the third.
    for (const char* key : {"MsgAboutCaption1", "MsgAboutCaption2", "MsgAboutCaption3", "MsgAboutCaption4"}) {
        name << LangGetMessage(QString::fromLatin1(key), sLangFile);
    }
    // Joined without a separator, so only the texts themselves count: four empty or blank messages
    // are taken as no name, and the program title stands in.
    if (name.join(QString()).trimmed().isEmpty()) {
        name = QStringList{ProgramTitle(sLang)};
    }
    ui.slblProgName->setText(name.join(u'\n'));
    // The ratio is kept inside 64 by 64, so a picture of 32 by 16 becomes 64 by 32.
    ui.simgIcon->setPixmap(QPixmap(sDBPath + QStringLiteral("ZentaQVB.ico")).scaled(64, 64, Qt::KeepAspectRatio,
                                                                                     Qt::SmoothTransformation));
    const QString picture = sDBPath + QStringLiteral("Zenta_3_1.png");
    if (QFileInfo(picture).isFile()) {
        ui.simgPicture->setPixmap(QPixmap(picture));
    } else {
        ui.simgPicture->setVisible(false);
    }
    if (!sLang.isEmpty() && QFileInfo(sLangFile).isFile()) {
        LangApplyToForm(this, sLangFile, false);
    }
    // Set again because the language pass may have given the window another title.
    setWindowTitle(caption);
    // The comparison is exact: "DE" takes the German document, and every other code, an empty one
    // included, the English one. The remarks of the components follow the same test.
    sHistory = sDBPath + (sLang == u"DE" ? QStringLiteral("history_zenta_qvb_de.pdf")
                                         : QStringLiteral("history_zenta_qvb_en.pdf"));
    // The fallback works per message, so a language file that lacks one key still supplies the
    // others. The built-in texts hold umlauts and are decoded as UTF-8.
    const auto message = [&sLangFile](const char* key, const char* builtIn) {
        const QString text = LangGetMessage(QString::fromLatin1(key), sLangFile);
        return text.isEmpty() ? QString::fromUtf8(builtIn) : text;
    };
    ui.sgbThanks->setTitle(message("MsgAboutThanks", "Verwendete Werkzeuge und Komponenten"));
    ui.slvCompo->setHeaderLabels({message("MsgAboutCompo1", "Komponente"), message("MsgAboutCompo2", "Bemerkung")});
    for (const TComponent& c : kComponents) {
        // Passing the tree to the constructor appends the row and makes the tree its owner, so
        // nothing here deletes it.
        auto* item = new QTreeWidgetItem(
            ui.slvCompo, {QString::fromUtf8(c.name), QString::fromUtf8(sLang == u"DE" ? c.remarkDE : c.remarkEN)});
        // OpenComponent() of the base class reads this value on a double click; the tooltip shows
        // the same address beforehand.
        item->setData(0, Qt::UserRole, QString::fromLatin1(c.address));
        item->setToolTip(0, QString::fromLatin1(c.address));
    }
    // Comes after the loop because the width is measured from the rows present.
    ui.slvCompo->resizeColumnToContents(0);
    ui.smemTrans->setPlainText(QString::fromUtf8(kTranslations));
    // The anchor is needed for the label to emit linkActivated, which calls ToggleTranslations().
    // The message is escaped so that a "<" or "&" in it shows as text and is not read as markup.
    ui.slblTransLink->setText(QStringLiteral("<a href=\"#\">") +
                              message("MsgAboutTransLink", "Übersetzungen anzeigen").toHtmlEscaped() +
                              QStringLiteral("</a>"));
    ui.slblTrans->setText(message("MsgAboutTrans1", "Übersetzungen"));
    const QString licence = LangGetMessage(QStringLiteral("MsgLiz"), sLangFile);
    ui.slblLiz->setText(licence.isEmpty() ? QString()
                                          : LangGetMessage(QStringLiteral("MsgAboutLiz"), sLangFile) +
                                                QStringLiteral(": ") + licence);
    ui.slblLiz->setVisible(!licence.isEmpty());
    // The base constructor cleared this label, so it stays hidden unless a text was set since
    // then.
    ui.slblTestVersion->setVisible(!ui.slblTestVersion->text().isEmpty());
}

ZENTA_REGISTER_WINDOW("fAboutPW", [](const TWindowContext& c) -> std::unique_ptr<QWidget> {
    return std::make_unique<TfAboutPW>(c.sLang, c.sLangFile);
})

ZENTA_REGISTER_WINDOW("fAboutPW-Translations", [](const TWindowContext& c) -> std::unique_ptr<QWidget> {
    auto window = std::make_unique<TfAboutPW>(c.sLang, c.sLangFile);
    // The window is not on screen yet, so isVisible() is false and the toggle marks the panel as
    // shown; it then appears together with the window. A second call at this point would not hide
    // it again, because isVisible() would still be false.
    window->ToggleTranslations();
    return window;
})
