// The general update window: a progress display driven by its own step timer.
#pragma once

#include <memory>

#include <QDialog>

class QTimer;

namespace Ui {
class TfUpdate;
}

// Modal, one use, on its opener's stack. The first activation sets iStep to 1 and starts Timer1
// (500 ms); when it fires the timer stops and DoUpdate runs (iStep 1) or the window closes
// (DoCloseUpd, any other step). DoUpdate is empty here; a derived window does its work there and sets
// iStep to 2 with the timer restarted. User-interface thread only.
class TfUpdate : public QDialog
{
    Q_OBJECT

public:
    explicit TfUpdate(QWidget* parent = nullptr);
    ~TfUpdate() override;

    bool bStart = true;
    int iStep = 0;
    QTimer* Timer1; // owned by the window

protected:
    virtual void DoUpdate() {}
    void DoCloseUpd();
    void Timer1Timer();
    void showEvent(QShowEvent* event) override;
    // Esc does not stop an update: the window closes only by itself, after the last step.
    void reject() override;

    std::unique_ptr<Ui::TfUpdate> FUi;
};
