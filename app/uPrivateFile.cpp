// Writing a file that only its owner may read.
#include "app/uPrivateFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include "app/uExchangeError.h"

namespace {

constexpr mode_t kPrivateMode = S_IRUSR | S_IWUSR; // 0600
constexpr int kNameTries = 100;

// The error number is a parameter, so the caller reads errno before the string building here can
// change it. The three-argument arg fills all places in one pass, so a "%2" inside a file name
// stays as it is. A message reads like "/home/x/a.txt: cannot write: File exists".
[[noreturn]] void Fail(const QString& fileName, const char* what, int error)
{
    throw EExchangeError(QStringLiteral("%1: %2: %3")
                             .arg(fileName, QLatin1String(what), QString::fromLocal8Bit(std::strerror(error)))
                             .toStdString());
}

// Closes the descriptor and removes the temporary file unless it was handed on.
class TTempFile
{
public:
    TTempFile() = default;
    // Also runs when Fail throws. Descriptor and name are tracked apart: after Close only the file
    // is left to remove, after Release too there is nothing to do.
    ~TTempFile()
    {
        if (FFd >= 0) {
            ::close(FFd);
        }
        if (!FName.isEmpty()) {
            ::unlink(FName.constData());
        }
    }
    // A copy would close the same descriptor and unlink the same name a second time.
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;

    // A new file of a random name in the folder; false when the name was taken.
    bool Create(const QByteArray& name, int& error)
    {
        FFd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateMode);
        if (FFd < 0) {
            // Saved at once, since a later call may overwrite errno; the caller tells EEXIST from
            // other errors by it.
            error = errno;
            return false;
        }
        FName = name;
        return true;
    }
    [[nodiscard]] int Fd() const { return FFd; }
    [[nodiscard]] const QByteArray& Name() const { return FName; }
    int Close()
    {
        const int result = ::close(FFd);
        // Forgotten even when close fails: the number may already belong to another file, and the
        // destructor must not close that one.
        FFd = -1;
        return result;
    }
    // Only forgets the name; the descriptor, if still open, is closed by the destructor all the
    // same.
    void Release() { FName.clear(); }

private:
    int FFd = -1;
    QByteArray FName;
};

} // namespace

void WritePrivateFile(const QString& fileName, const QByteArray& bytes, bool replace)
{
    const QByteArray target = QFile::encodeName(fileName);
    const QFileInfo info(fileName);
    // The temporary file goes into the target's own folder because rename and link do not work
    // across file systems.
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    struct stat existing
    {
    };
    // lstat looks at the name itself, so a symbolic link counts as existing even when its target
    // is missing. This check fails early, before any secret is written.
    if (::lstat(target.constData(), &existing) == 0) {
        if (!replace) {
            Fail(fileName, "cannot write", EEXIST);
        }
        if (S_ISDIR(existing.st_mode)) {
            Fail(fileName, "cannot write", EISDIR);
        }
    }
    TTempFile temp;
    int error = 0;
    // Tries again only when the random name was taken (EEXIST); another error, such as a missing
    // folder, ends the loop at once. For "export.csv" the name is ".export.csv.", a random number
    // in base 36, then ".tmp".
    for (int i = 0; i < kNameTries && temp.Fd() < 0; ++i) {
        const QByteArray name = folder + "/." + QFile::encodeName(info.fileName()) + "." +
                                QByteArray::number(QRandomGenerator::system()->generate64(), 36) + ".tmp";
        if (!temp.Create(name, error) && error != EEXIST) {
            break;
        }
    }
    if (temp.Fd() < 0) {
        Fail(fileName, "cannot create a temporary file beside it", error);
    }
    // The umask can take bits away from the mode given to open: with umask 0277 the file would
    // start as 0400. This sets exactly 0600.
    if (::fchmod(temp.Fd(), kPrivateMode) != 0) {
        Fail(fileName, "cannot set the file mode", errno);
    }
    // write may take fewer bytes than asked: of 10000 bytes a first call may store 4096, and the
    // next starts there with 5904 left. Empty input skips the loop and gives an empty file.
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n =
            ::write(temp.Fd(), bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A result of 0 sets no errno, so EIO stands in for it; going on would loop without
            // progress.
            Fail(fileName, "cannot write", n < 0 ? errno : EIO);
        }
        done += n;
    }
    // Flushed before the move, so that after a crash the final name does not point to data that
    // never reached the disk.
    if (::fsync(temp.Fd()) != 0) {
        Fail(fileName, "cannot flush", errno);
    }
    // Some file systems report a failed write only on close, so the result counts before the
    // target is touched.
    if (temp.Close() != 0) {
        Fail(fileName, "cannot write", errno);
    }
    if (replace) {
        if (::rename(temp.Name().constData(), target.constData()) != 0) {
            Fail(fileName, "cannot write", errno);
        }
    } else {
        // link fails when the name has come into being meanwhile: nothing is ever replaced.
        if (::link(temp.Name().constData(), target.constData()) == 0) {
            ::unlink(temp.Name().constData());
        } else {
            // Kept because the lstat and rename below can change errno.
            const int linkError = errno;
            // A file system without hard links: the check above and the move, a moment apart.
            if (linkError != EPERM && linkError != EOPNOTSUPP && linkError != ENOSYS) {
                Fail(fileName, "cannot write", linkError);
            }
            struct stat now
            {
            };
            if (::lstat(target.constData(), &now) == 0) {
                Fail(fileName, "cannot write", EEXIST);
            }
            if (::rename(temp.Name().constData(), target.constData()) != 0) {
                Fail(fileName, "cannot write", errno);
            }
        }
    }
    // The temporary name is gone by now, moved or unlinked; without this the destructor would
    // unlink it again.
    temp.Release();
    // Flushing the folder makes the new name itself durable. Failures are ignored: the file is in
    // place, and an exception would tell the caller that fileName is untouched.
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}
