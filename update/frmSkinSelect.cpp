// The skin selection.
#include "update/frmSkinSelect.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidgetItem>

#include "common/commonLang.h"
#include "common/uMessages.h"
#include "common/uPlatform.h"
#include "common/uSkins.h"
#include "common/uWindowRegistry.h"
#include "ui_frmSkinSelect.h"

namespace {

constexpr const char* kSkinsSite = "https://www.zenta-secret-locker.example";

} // namespace

QString SkinsPage(const QString& sLang)
{
    return QString::fromLatin1(kSkinsSite) +
           (sLang == u"DE" ? QStringLiteral("/skins.html") : QStringLiteral("/en/skins.html"));
}

// The session is needed only during construction: its language code and file are copied into
// members, and its path goes into finding the skin folder.
TfSkinSelect::TfSkinSelect(const TWindowContext& session, const QString& skin, const QString& skinDir, QWidget* parent)
    : QDialog(parent), FUi(std::make_unique<Ui::TfSkinSelect>()), sLang(session.sLang), sLangFile(session.sLangFile)
{
    FUi->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    addActions({FUi->actSkinDir, FUi->actSkinOK, FUi->actSkinCancel});
    LangBindAction(*FUi->sbtnSkinDir, *FUi->actSkinDir);
    LangBindAction(*FUi->sbtnOK, *FUi->actSkinOK);
    LangBindAction(*FUi->sbtnCancel, *FUi->actSkinCancel);
    connect(FUi->actSkinDir, &QAction::triggered, this, &TfSkinSelect::actSkinDirExecute);
    connect(FUi->actSkinOK, &QAction::triggered, this, &TfSkinSelect::actSkinOKExecute);
    connect(FUi->actSkinCancel, &QAction::triggered, this, &QDialog::reject);
    // A double click acts as OK. The slot ignores the item passed and reads the current one, which
    // the click has already selected.
    connect(FUi->slbSkins, &QListWidget::itemDoubleClicked, this, &TfSkinSelect::actSkinOKExecute);
    FUi->slblSkinsDL->setCursor(Qt::PointingHandCursor);
    connect(FUi->slblSkinsDL, &QLabel::linkActivated, this, &TfSkinSelect::slblSkinsDLClick);
    if (!sLangFile.isEmpty() && QFileInfo(sLangFile).isFile()) {
        LangApplyToForm(this, sLangFile, false);
    }
    // The list must be filled before SelectSkin() can find the wanted skin in it. With nothing
    // selected yet, SetFolder() itself falls back to the first row, and the next call moves on
    // from there.
    SetFolder(SkinFolder(skinDir, session.sPath));
    SelectSkin(skin);
}

TfSkinSelect::~TfSkinSelect() = default;

QString TfSkinSelect::_Msg(const char* key) const
{
    return LangGetMessage(QString::fromLatin1(key), sLangFile);
}

void TfSkinSelect::SetFolder(const QString& folder)
{
    // The name is copied out before clear(), which deletes the items and would leave this pointer
    // dangling.
    const QListWidgetItem* current = FUi->slbSkins->currentItem();
    const QString selected = current != nullptr ? current->text() : QString();
    // The edit field is also where the current folder is kept. It shows native separators, so
    // whoever reads the folder back has to convert it with fromNativeSeparators().
    FUi->sedtSkinDir->setText(QDir::toNativeSeparators(folder));
    FUi->slbSkins->clear();
    FUi->slbSkins->addItems(SkinNames(folder));
    SelectSkin(selected);
}

void TfSkinSelect::SelectSkin(const QString& skin)
{
    const QList<QListWidgetItem*> found = FUi->slbSkins->findItems(skin, Qt::MatchExactly);
    // A name that is not in the list selects the first row. In an empty list item(0) is null,
    // which leaves no current item, and OK then does nothing.
    FUi->slbSkins->setCurrentItem(found.isEmpty() ? FUi->slbSkins->item(0) : found.constFirst());
}

void TfSkinSelect::actSkinDirExecute()
{
    const QString folder = QFileDialog::getExistingDirectory(this, FUi->slblSkinDir->text(),
                                                             QDir::fromNativeSeparators(FUi->sedtSkinDir->text()));
    // Cancelling the folder dialog returns an empty string; the list and the folder then stay as
    // they are.
    if (!folder.isEmpty()) {
        SetFolder(folder);
    }
}

void TfSkinSelect::actSkinOKExecute()
{
    const QListWidgetItem* item = FUi->slbSkins->currentItem();
    if (item == nullptr) {
        return;
    }
    const QString folder = QDir::fromNativeSeparators(FUi->sedtSkinDir->text());
    QString error;
    // Applied before Choice is set, so a skin that fails leaves Choice as it was and the dialog
    // open for another pick.
    if (!SkinApply(item->text(), folder, &error)) {
        MsgErrorBox(_Msg("MsgErrorGeneral") + QStringLiteral("\r\n") + error);
        return;
    }
    // The folder is stored with forward slashes, not in the native form the field shows.
    Choice = TSkinChoice{item->text(), folder};
    accept();
}

void TfSkinSelect::slblSkinsDLClick()
{
    // Any answer other than Yes ends here without opening the page. The question names the running
    // Qt version between its two messages.
    if (MsgQuestionBox(_Msg("MsgSkinDL1") + u' ' + QStringLiteral("Qt ") + QString::fromLatin1(qVersion()) +
                       QStringLiteral("\r\n") + _Msg("MsgSkinDL2")) != TMsgButton::mbYes) {
        return;
    }
    if (!PlatShellOpen(SkinsPage(sLang))) {
        MsgErrorBox(_Msg("MsgErrorGeneral"));
    }
}

std::optional<TSkinChoice> ChooseSkin(QWidget* parent,
                                      const TWindowContext& session,
                                      const QString& skin,
                                      const QString& skinDir)
{
    TfSkinSelect dialog(session, skin, skinDir, parent);
    // The result of exec() is not needed: Choice is filled only just before accept(), so
    // cancelling or closing the window returns an empty optional.
    dialog.exec();
    return dialog.Choice;
}

ZENTA_REGISTER_WINDOW("fSkinSelect", [](const TWindowContext& c) -> std::unique_ptr<QWidget> {
    // Starts at the default skin and names no folder, so SkinFolder() gets an empty one together
    // with the session's path.
    return std::make_unique<TfSkinSelect>(c, QString::fromLatin1(kSkinDefault), QString());
})
