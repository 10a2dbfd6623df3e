// The about box of this program.
#pragma once

#include "update/frmAbout.h"

// Fills the base box for this program: titles, messages, pictures, components and translators. The
// opener passes the session's language code and file.
class TfAboutPW : public TfAbout
{
    Q_OBJECT

public:
    TfAboutPW(const QString& sLang, const QString& sLangFile, QWidget* parent = nullptr);
};
