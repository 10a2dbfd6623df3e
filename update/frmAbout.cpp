// The about box.
#include "update/frmAbout.h"

#include <QEvent>
#include <QTreeWidgetItem>

#include "common/commonLang.h"
#include "common/uMessages.h"
#include "common/uPlatform.h"
#include "ui_frmAbout.h"
#include "update/uSupportCommands.h"

// Runs the base about window: the constructor blanks the labels that a derived box may fill, hides
// the translations panel and wires the commands. The visibility of that panel is the state the
// handlers share: the link toggles it, the close label hides it through the event filter, and OK
// hides it first and accepts the dialog only when it is not showing. The history button and the
// component rows hand a path or an address on to be opened.
TfAbout::TfAbout(QWidget* parent) : QDialog(parent), sDBPath(PlatProgramFolder()), FUi(std::make_unique<Ui::TfAbout>())
{
    FUi->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    FUi->slblVersion->clear();
    FUi->slblProgName->clear();
    FUi->slblTestVersion->clear();
    FUi->spnlTrans->setVisible(false);
    addAction(FUi->actOK);
    LangBindAction(*FUi->sbtnOK, *FUi->actOK);
    connect(FUi->actOK, &QAction::triggered, this, &TfAbout::actOKExecute);
    connect(FUi->sbtnHistory, &QPushButton::clicked, this, &TfAbout::sbtnHistoryClick);
    connect(FUi->slvCompo, &QTreeWidget::itemDoubleClicked, this, &TfAbout::OpenComponent);
    FUi->slblTransLink->setCursor(Qt::PointingHandCursor);
    connect(FUi->slblTransLink, &QLabel::linkActivated, this, &TfAbout::ToggleTranslations);
    FUi->slblTransClose->setCursor(Qt::PointingHandCursor);
    FUi->slblTransClose->installEventFilter(this);
}

TfAbout::~TfAbout() = default;

void TfAbout::actOKExecute()
{
    if (FUi->spnlTrans->isVisible()) {
        FUi->spnlTrans->setVisible(false);
        return;
    }
    accept();
}

void TfAbout::sbtnHistoryClick()
{
    if (!OpenLocalDocument(sHistory)) {
        MsgErrorBox(QStringLiteral("Es ist ein Fehler aufgetreten"));
    }
}

void TfAbout::ToggleTranslations()
{
    FUi->spnlTrans->setVisible(!FUi->spnlTrans->isVisible());
}

void TfAbout::OpenComponent(QTreeWidgetItem* item)
{
    // The signal also carries the clicked column, which this slot leaves out, so a double click on
    // the remark opens the same address as one on the name.
    const QString address = item != nullptr ? item->data(0, Qt::UserRole).toString() : QString();
    if (!address.isEmpty()) {
        (void)PlatShellOpen(address);
    }
}

bool TfAbout::eventFilter(QObject* watched, QEvent* event)
{
    // The release of any mouse button counts as the click. Returning true ends the event here, so
    // the label itself does not get it.
    if (watched == FUi->slblTransClose && event->type() == QEvent::MouseButtonRelease) {
        FUi->spnlTrans->setVisible(false);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
