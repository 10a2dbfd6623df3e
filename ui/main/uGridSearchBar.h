// The search bar at the bottom of a grid: the search text, find next and previous, highlight and case.
#pragma once

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QToolButton;
struct TLangGridTexts;

// Reports what the user does; the grid does the finding. Enter in the text finds the next match, Esc
// closes the bar. UI thread only.
class TGridSearchBar : public QWidget
{
    Q_OBJECT

public:
    explicit TGridSearchBar(QWidget* parent = nullptr);

    [[nodiscard]] QString Text() const;
    void SetText(const QString& text);
    [[nodiscard]] bool Highlight() const;
    [[nodiscard]] bool MatchCase() const;
    // Shows the text as found or not found (a red background).
    void SetFound(bool found);
    [[nodiscard]] bool Found() const;
    void ApplyLangTexts(const TLangGridTexts& texts);
    [[nodiscard]] QLineEdit& Edit() const { return *FEdit; }

signals:
    void TextEdited(const QString& text);
    void FindNext();
    void FindPrevious();
    void OptionsChanged();
    void Closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* FClose;
    QLineEdit* FEdit;
    QPushButton* FNext;
    QPushButton* FPrevious;
    QCheckBox* FHighlight;
    QCheckBox* FMatchCase;
    bool FFound = true;
};
