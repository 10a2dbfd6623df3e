// An on/off slider: a check box whose text shows its caption and the name of its current state.
#pragma once

#include <QCheckBox>

class TOnOffSwitch : public QCheckBox
{
    Q_OBJECT
public:
    explicit TOnOffSwitch(QWidget* parent = nullptr);

    void SetCaptions(const QString& caption, const QString& captionOff, const QString& captionOn);
    [[nodiscard]] const QString& Caption() const { return FCaption; }
    [[nodiscard]] const QString& CaptionOff() const { return FCaptionOff; }
    [[nodiscard]] const QString& CaptionOn() const { return FCaptionOn; }

private:
    void Redraw();

    QString FCaption;
    QString FCaptionOff = QStringLiteral("Off");
    QString FCaptionOn = QStringLiteral("On");
};
