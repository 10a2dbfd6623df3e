// Hooked system calls of database and journal files.
#include "engine/storage/VDBFileIOHook.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// Puts one process-wide hook in front of the reads, writes, flushes, truncations and mappings of
// files. An answer above zero is returned as the errno, a negative one ends the call before any
// system call, and zero lets it run. Transfers then repeat until the whole range has moved,
// because a single call may stop short. Failures come back as return values, so callers must test
// them.
std::atomic<TVDBFileIOHook*> GFileIOHook{nullptr};
// Must stay within the system's limit on entries per call (1024 on Linux). A run of 100 buffers
// takes at least two calls, the first with 64 entries.
constexpr std::size_t kMaxRunBuffers = 64; // buffers per preadv call

int HookResult(TVDBFileIOKind kind, const std::string& fileName) noexcept
{
    // Acquire pairs with the release store in VDBSetFileIOHook, so a thread that sees the pointer
    // also sees the hook's finished state. The pointer is loaded once, so the null test and the
    // call use the same hook. The hook must outlive calls that have loaded it.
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
        // An interrupted call moved nothing, so done stays and the same range is tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // pread gives 0 at the end of the file; without this exit the loop would spin there.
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
        // A negative answer reports success with data left as it was.
        return err < 0 ? 0 : err;
    }
    return MoveAll(count, [&](std::size_t done) {
        return ::pread(fd, data + done, count - done,
                       static_cast<off_t>(pos + static_cast<std::int64_t>(done)));
    });
}

int VDBFileReadRun(int fd,
                   const std::string& fileName,
                   std::span<const std::span<std::uint8_t>> buffers,
                   std::int64_t pos) noexcept
{
    if (const int err = HookResult(TVDBFileIOKind::fioReadRun, fileName); err != 0) {
        return err < 0 ? 0 : err;
    }
    std::array<iovec, kMaxRunBuffers> iov{};
    std::size_t next = 0; // the first buffer not read whole
    std::size_t into = 0; // bytes of it read already
    while (next < buffers.size()) {
        int count = 0;
        // The list is rebuilt from the first unfinished buffer on each pass, so a short read
        // resumes in the middle of a buffer.
        for (std::size_t k = next; k < buffers.size() && count < static_cast<int>(iov.size()); ++k, ++count) {
            const std::size_t skip = k == next ? into : 0;
            iov[static_cast<std::size_t>(count)] = {buffers[k].data() + skip, buffers[k].size() - skip};
        }
        const ssize_t n = ::preadv(fd, iov.data(), count, static_cast<off_t>(pos));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? errno : EIO;
        }
        pos += n;
        for (auto left = static_cast<std::size_t>(n); left > 0;) {
            // With buffers of 8192 bytes, a read of 12288 finishes the first and leaves next = 1
            // and into = 4096; the next call starts with the other 4096 bytes of buffer 1.
            const std::size_t take = std::min(left, buffers[next].size() - into);
            left -= take;
            into += take;
            if (into == buffers[next].size()) {
                ++next;
                into = 0;
            }
        }
    }
    return 0;
}

int VDBFileMapRun(int fd,
                  const std::string& fileName,
                  std::int64_t pos,
                  std::size_t count,
                  void*& base,
                  std::size_t& length,
                  std::size_t& skip) noexcept
{
    if (const int err = HookResult(TVDBFileIOKind::fioReadRun, fileName); err != 0) {
        // Success would promise a mapping, but base, length and skip have not been set here.
        return err < 0 ? EAGAIN : err;
    }
    // A mapped byte beyond the file's end would fault when read, so the file's size is asked first.
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        return errno;
    }
    if (pos < 0 || count == 0 || pos + static_cast<std::int64_t>(count) > st.st_size) {
        return ERANGE;
    }
    static const auto kPageSize = static_cast<std::int64_t>(::sysconf(_SC_PAGESIZE));
    // mmap takes only offsets that are multiples of the page size. With 4096-byte pages, pos 10000
    // and count 8192 give from 8192, skip 1808 and length 10000.
    const std::int64_t from = pos - pos % kPageSize;
    skip = static_cast<std::size_t>(pos - from);
    length = skip + count;
    void* mapped =
        ::mmap(nullptr, length, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, static_cast<off_t>(from));
    if (mapped == MAP_FAILED) {
        return errno;
    }
    // Set only on success, while length and skip may already have changed on a failure; callers
    // must go by the result or by base.
    base = mapped;
    return 0;
}

// Takes base and length as VDBFileMapRun gave them, not the address of pos, which may lie inside a
// page. The hook is not asked.
void VDBFileUnmapRun(void* base, std::size_t length) noexcept
{
    (void)::munmap(base, length);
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
    // The root needs its own case because substr(0, 0) would give an empty name.
    const std::size_t slash = fileName.find_last_of('/');
    return slash == std::string::npos ? std::string(".")
           : slash == 0               ? std::string("/")
                                      : fileName.substr(0, slash);
}
