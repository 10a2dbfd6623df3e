// Hooked system calls of database and journal files.
#include "engine/storage/VDBFileIOHook.h"

#include <atomic>
#include <cerrno>
#include <unistd.h>

namespace {

std::atomic<TVDBFileIOHook*> GFileIOHook{nullptr};

int HookResult(TVDBFileIOKind kind, const std::string& fileName) noexcept
{
    TVDBFileIOHook* hook = GFileIOHook.load(std::memory_order_acquire);
    return hook == nullptr ? 0 : hook->BeforeIO(kind, fileName);
}

// Repeats call(done), a pread or pwrite of the rest, until count bytes have moved; 0 or the errno (EIO for
// a call that moved nothing).
template <typename TCall> int MoveAll(std::size_t count, TCall&& call) noexcept
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = call(done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? errno : EIO;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

} // namespace

void VDBSetFileIOHook(TVDBFileIOHook* hook) noexcept
{
    GFileIOHook.store(hook, std::memory_order_release);
}

int VDBFileWriteAll(int fd,
                    const std::string& fileName,
                    const std::uint8_t* data,
                    std::size_t count,
                    std::int64_t pos) noexcept
{
    if (const int err = HookResult(TVDBFileIOKind::fioWrite, fileName); err != 0) {
        return err < 0 ? 0 : err;
    }
    return MoveAll(count, [&](std::size_t done) {
        return ::pwrite(fd, data + done, count - done,
                        static_cast<off_t>(pos + static_cast<std::int64_t>(done)));
    });
}

int VDBFileReadAll(
    int fd, const std::string& fileName, std::uint8_t* data, std::size_t count, std::int64_t pos) noexcept
{
    if (const int err = HookResult(TVDBFileIOKind::fioRead, fileName); err != 0) {
        return err < 0 ? 0 : err;
    }
    return MoveAll(count, [&](std::size_t done) {
        return ::pread(fd, data + done, count - done,
                       static_cast<off_t>(pos + static_cast<std::int64_t>(done)));
    });
}

int VDBFileFlush(int fd, const std::string& fileName) noexcept
{
    if (const int err = HookResult(TVDBFileIOKind::fioFlush, fileName); err != 0) {
        return err < 0 ? 0 : err;
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

int VDBFileTruncate(int fd, const std::string& fileName, std::int64_t size) noexcept
{
    if (const int err = HookResult(TVDBFileIOKind::fioTruncate, fileName); err != 0) {
        return err < 0 ? 0 : err;
    }
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

std::string VDBFolderOf(const std::string& fileName)
{
    const std::size_t slash = fileName.find_last_of('/');
    return slash == std::string::npos ? std::string(".")
           : slash == 0               ? std::string("/")
                                      : fileName.substr(0, slash);
}
