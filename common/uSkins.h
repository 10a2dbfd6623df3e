// Skins: the look of every window, made of a Qt style, a palette and a style sheet. Internal skins are
// built in ("GPlus (internal)", the default, and one per style of the platform); external skins are the
// ".qss" style sheets of the skin folder, named after their file.
#pragma once

#include <QString>
#include <QStringList>

inline constexpr const char* kSkinDefault = "GPlus (internal)";
inline constexpr const char* kSkinInternalSuffix = " (internal)";
inline constexpr const char* kSkinFileSuffix = ".qss";

// The folder external skins are read from: skinDir when it is an existing folder, else the "Skins"
// folder of the program folder.
[[nodiscard]] QString SkinFolder(const QString& skinDir, const QString& sPath);

// Internal skins first (the default leading), then the external skins of the folder by name.
[[nodiscard]] QStringList SkinNames(const QString& folder);
[[nodiscard]] bool SkinIsInternal(const QString& name);

// Makes the named skin the look of the application. False, with the look unchanged, when the skin is
// unknown or its file cannot be read; error then says why.
bool SkinApply(const QString& name, const QString& folder, QString* error = nullptr);
// The skin applied last; empty before the first SkinApply.
[[nodiscard]] QString SkinCurrent();
