// The general update window.
#include "app/frmUpdate.h"

#include <QTimer>

#include "common/uPlatform.h"
#include "ui_frmUpdate.h"

namespace {
constexpr int kStartDelayMs = 500;
} // namespace

TfUpdate::TfUpdate(QWidget* parent)
    : QDialog(parent), Timer1(new QTimer(this)), FUi(std::make_unique<Ui::TfUpdate>())
{
    FUi->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kStartDelayMs);
    connect(Timer1, &QTimer::timeout, this, &TfUpdate::Timer1Timer);
    bStart = true;
}

TfUpdate::~TfUpdate() = default;

void TfUpdate::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    PlatCenterOnScreen(*this);
    if (bStart) {
        bStart = false;
        iStep = 1;
        Timer1->start();
    }
}

void TfUpdate::Timer1Timer()
{
    Timer1->stop();
    if (iStep == 1) {
        DoUpdate();
    } else {
        DoCloseUpd();
    }
}

void TfUpdate::DoCloseUpd()
{
    Timer1->stop();
    accept();
}

void TfUpdate::reject() {}
