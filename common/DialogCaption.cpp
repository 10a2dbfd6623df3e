// The texts of a file or folder dialog that a window opens.
#include "common/DialogCaption.h"

TDialogCaption::TDialogCaption(const QString& name, const QString& caption, QObject* parent)
    : QObject(parent), FCaption(caption)
{
    setObjectName(name);
}
