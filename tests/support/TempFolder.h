// A temporary program folder for tests, with helpers to write and read its files as bytes.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

class TTempFolder
{
public:
    // With a trailing separator, as the program folder has it.
    [[nodiscard]] QString Path() const { return FDir.path() + u'/'; }
    [[nodiscard]] QString File(const QString& name) const { return Path() + name; }

    void Write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(File(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(bytes);
        }
    }
    [[nodiscard]] QByteArray Read(const QString& name) const
    {
        QFile file(File(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Copies a delivered language file from the source tree.
    void CopyLangFile(const QString& code) const
    {
        const QString name = QStringLiteral("ZentaPW_") + code + QStringLiteral(".lng");
        QFile::copy(QStringLiteral(ZENTA_SOURCE_DIR "/common/lang/") + name, File(name));
    }

private:
    QTemporaryDir FDir;
};
