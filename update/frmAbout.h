// The about box: program name, version, the components used, the translators and the release history.
#pragma once

#include <memory>

#include <QDialog>
#include <QString>

class QTreeWidgetItem;

namespace Ui {
class TfAbout;
}

// The base window of the about boxes; a program's box derives from it and fills it in its constructor.
// Modal, one use, on its opener's stack. UI thread only.
class TfAbout : public QDialog
{
    Q_OBJECT

public:
    explicit TfAbout(QWidget* parent = nullptr);
    ~TfAbout() override;

    QString sDBPath;  // program folder with trailing separator
    QString sHistory; // the release-history document

    // OK: hides the translations panel when it is shown, else closes the window.
    void actOKExecute();
    // Opens sHistory with the desktop; an error box when that fails.
    void sbtnHistoryClick();
    // Shows or hides the translations panel.
    void ToggleTranslations();
    // Opens the address of a component row (column 0 holds it as user data); rows without one do nothing.
    void OpenComponent(QTreeWidgetItem* item);

protected:
    [[nodiscard]] Ui::TfAbout& Form() const { return *FUi; }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::TfAbout> FUi;
};
