/*
 * Points QDesktopServices at the recorder's Open slot for each scheme in kSchemes while it lives,
 * and unsets those handlers on destruction.
 */
#include "UrlRecorder.h"

#include <QDesktopServices>

namespace {
const QStringList kSchemes = {"http", "https", "ftp", "mailto", "file", "javascript", "data"};
}

TUrlRecorder::TUrlRecorder()
{
    for (const QString& scheme : kSchemes) {
        QDesktopServices::setUrlHandler(scheme, this, "Open");
    }
}

TUrlRecorder::~TUrlRecorder()
{
    for (const QString& scheme : kSchemes) {
        QDesktopServices::unsetUrlHandler(scheme);
    }
}
