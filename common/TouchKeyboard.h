// An on-screen keyboard that types into the focused field of its window.
#pragma once

#include <QColor>
#include <QWidget>

class QAbstractButton;
class QGridLayout;

// Standard layout: digit row, three letter rows and a space row, 30 half keys each with Shift and Caps Lock,
// space bar, Backspace, Tab and Enter. Its keys never take the focus, so the field that had it keeps it; a
// key press goes to the focus widget of the keyboard's window as the key events a real keyboard would send.
// Shift acts on the next key only. Enter triggers the window's enabled command with the Enter shortcut, if it
// has one. Accepts touch input. User-interface thread only.
class TTouchKeyboard : public QWidget
{
    Q_OBJECT
public:
    explicit TTouchKeyboard(QWidget* parent = nullptr);

    // Colours the keys (the skin's global colour); an invalid colour keeps the style's.
    void SetColor(const QColor& color);
    [[nodiscard]] bool Shifted() const { return FShift != FCaps; }

private:
    struct TKey;
    void _Press(const TKey& key);
    void _UpdateCaptions();
    void _Send(int qtKey, const QString& text);

    QGridLayout* FLayout;
    bool FShift = false;
    bool FCaps = false;
};
