// The texts of a file or folder dialog that a window opens: kept as a named child of the window, so that
// the language file can set them, and read when the dialog is shown.
#pragma once

#include <QObject>
#include <QString>

class TDialogCaption : public QObject
{
    Q_OBJECT
public:
    TDialogCaption(const QString& name, const QString& caption, QObject* parent);

    [[nodiscard]] const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& caption) { FCaption = caption; }

private:
    QString FCaption;
};
