// Named factories of the program's windows, so that any window can be shown on its own (screenshots).
#pragma once

#include <functional>
#include <memory>

#include <QString>
#include <QStringList>

class QWidget;

// Where the window finds its program folder and language; the folder holds the settings and language files.
struct TWindowContext
{
    QString sPath;
    QString sLang;
    QString sLangFile;
};

using TWindowFactory = std::function<std::unique_ptr<QWidget>(const TWindowContext& context)>;

// Adds a factory under a name; a second factory of the same name replaces the first. Returns true, so
// that a unit can register itself while its statics are made.
bool RegisterWindow(const QString& name, TWindowFactory factory);
[[nodiscard]] QStringList RegisteredWindows(); // sorted
// nullptr when no window has that name.
[[nodiscard]] std::unique_ptr<QWidget> CreateRegisteredWindow(const QString& name,
                                                              const TWindowContext& context);

// Registers a factory from a unit's statics: ZENTA_REGISTER_WINDOW("fMainPW", [](const TWindowContext& c)
// {...});
#define ZENTA_REGISTER_WINDOW_JOIN2(a, b) a##b
#define ZENTA_REGISTER_WINDOW_JOIN(a, b) ZENTA_REGISTER_WINDOW_JOIN2(a, b)
#define ZENTA_REGISTER_WINDOW(name, factory)                                                                 \
    namespace {                                                                                              \
    const bool ZENTA_REGISTER_WINDOW_JOIN(kRegisteredWindow,                                                 \
                                          __LINE__) = RegisterWindow(QStringLiteral(name), factory);         \
    }
