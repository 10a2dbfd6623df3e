// Writing a file that only its owner may read: exported secrets.
#pragma once

#include <QByteArray>
#include <QString>

// Writes the bytes to fileName with mode 0600. They go first to a new temporary file beside it, opened
// with O_CREAT | O_EXCL | O_NOFOLLOW (never through a symbolic link, never an existing file), flushed,
// then moved to the name: replacing what is there when replace is true (a symbolic link of that name is
// replaced itself, its target is left alone), else only when nothing of that name exists. Throws
// EExchangeError naming the file and the system's reason; fileName is then untouched and no temporary
// file is left.
void WritePrivateFile(const QString& fileName, const QByteArray& bytes, bool replace);
