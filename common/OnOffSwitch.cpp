// An on/off slider: a check box whose text shows its caption and the name of its current state.
#include "common/OnOffSwitch.h"

TOnOffSwitch::TOnOffSwitch(QWidget* parent) : QCheckBox(parent)
{
    connect(this, &QCheckBox::toggled, this, &TOnOffSwitch::Redraw);
    Redraw();
}

void TOnOffSwitch::SetCaptions(const QString& caption, const QString& captionOff, const QString& captionOn)
{
    FCaption = caption;
    FCaptionOff = captionOff;
    FCaptionOn = captionOn;
    Redraw();
}

void TOnOffSwitch::Redraw()
{
    const QString& state = isChecked() ? FCaptionOn : FCaptionOff;
    setText(FCaption.isEmpty() ? state : FCaption + QStringLiteral(": ") + state);
}
