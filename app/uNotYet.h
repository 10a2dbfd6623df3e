// The notice shown where a window of a later release stands: never a silent stand-in.
#pragma once

#include <QString>

// Information box naming the missing function, in German for "DE" and in English for other codes.
void ShowNotYetAvailable(const QString& lang, const QString& whatDE, const QString& whatEN);
