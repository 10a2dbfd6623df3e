// Named factories of the program's windows, so that any window can be shown on its own (screenshots).
#include "common/uWindowRegistry.h"

#include <map>

#include <QWidget>

namespace {

std::map<QString, TWindowFactory>& Registry()
{
    static std::map<QString, TWindowFactory> registry;
    return registry;
}

} // namespace

bool RegisterWindow(const QString& name, TWindowFactory factory)
{
    Registry()[name] = std::move(factory);
    return true;
}

QStringList RegisteredWindows()
{
    QStringList names;
    for (const auto& [name, factory] : Registry()) {
        names.append(name);
    }
    return names;
}

std::unique_ptr<QWidget> CreateRegisteredWindow(const QString& name, const TWindowContext& context)
{
    const auto it = Registry().find(name);
    if (it == Registry().end()) {
        return nullptr;
    }
    return it->second(context);
}
