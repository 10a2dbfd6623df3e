// The temporary file of a running change.
#include "engine/storage/VDBSpillFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBFileIOHook.h"

namespace {

std::string ErrorText(int err)
{
    return std::error_code(err, std::generic_category()).message();
}

// A file without a name in folder, readable by the owner alone; -1 with errno set when none can be made.
int OpenNameless(const std::string& folder)
{
#ifdef O_TMPFILE
    // Creates the file without ever giving it a name. Where the flag is not defined or the
    // folder's file system refuses it, the code below makes a named file instead.
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0) {
        return fd;
    }
#endif
    std::string name = folder + "/.vdb-spill-XXXXXX";
    // mkostemp replaces the X characters in place, so it needs a writable, null-terminated copy of
    // the name.
    std::vector<char> path(name.begin(), name.end());
    path.push_back('\0');
    const int made = ::mkostemp(path.data(), O_CLOEXEC); // mode 0600
    if (made < 0) {
        return -1;
    }
    ::unlink(path.data());
    return made;
}

std::string TempFolder()
{
    // An empty TMPDIR counts as unset.
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? std::string(tmp) : std::string("/tmp");
}

} // namespace

// No file is made here; the first Write does that. The folder is taken from databaseFile before
// the string is moved into FLabel, and the hook name is built from FLabel, so the class must
// declare these members in that order.
TVDBSpillFile::TVDBSpillFile(std::string databaseFile,
                             std::size_t slotSize,
                             std::string use,
                             std::string_view hookSuffix)
    : FFolder(VDBFolderOf(databaseFile)), FLabel(std::move(databaseFile)), FUse(std::move(use)),
      FHookName(FLabel + std::string(hookSuffix)), FSlotSize(slotSize)
{
}

TVDBSpillFile::~TVDBSpillFile()
{
    Close();
}

void TVDBSpillFile::Open()
{
    int fd = OpenNameless(FFolder);
    // Saved at once, before later calls can overwrite errno. If both folders fail, the error
    // raised carries the code of this first attempt, in the database's folder, while its text
    // names both folders.
    int err = fd < 0 ? errno : 0;
    if (fd < 0) {
        fd = OpenNameless(TempFolder());
    }
    if (fd < 0) {
        VDBRaise(kErrSpillCreate,
                 "Cannot create the temporary file of %s of '%s' (in '%s' or '%s'). "
                 "ErrorCode:%d. ErrorMessage: %s",
                 {FUse, FLabel, FFolder, TempFolder(), err, ErrorText(err)});
    }
    FHandle = fd;
}

void TVDBSpillFile::Write(std::int64_t slot, std::span<const std::uint8_t> bytes)
{
    if (FHandle < 0) {
        Open();
    }
    // Slots lie back to back: with a slot size of 16384, slot 3 starts at byte 49152. The length
    // of bytes is not compared with the slot size, so a longer span would run into the next slot.
    const std::int64_t pos = slot * static_cast<std::int64_t>(FSlotSize);
    if (const int err = VDBFileWriteAll(FHandle, FHookName, bytes.data(), bytes.size(), pos); err != 0) {
        VDBRaise(kErrSpillWrite,
                 "Cannot write the temporary file of %s of '%s'. Position = %d, Count = %d, "
                 "ErrorCode:%d. ErrorMessage: %s",
                 {FUse, FLabel, pos, static_cast<std::int64_t>(bytes.size()), err, ErrorText(err)});
    }
}

void TVDBSpillFile::Read(std::int64_t slot, std::span<std::uint8_t> bytes) const
{
    const std::int64_t pos = slot * static_cast<std::int64_t>(FSlotSize);
    // Reading before anything was written reports EBADF through the same error path as a failed
    // read, without touching the file functions.
    const int err = FHandle < 0 ? EBADF : VDBFileReadAll(FHandle, FHookName, bytes.data(), bytes.size(), pos);
    if (err != 0) {
        VDBRaise(kErrSpillRead,
                 "Cannot read the temporary file of %s of '%s'. Position = %d, Count = %d, "
                 "ErrorCode:%d. ErrorMessage: %s",
                 {FUse, FLabel, pos, static_cast<std::int64_t>(bytes.size()), err, ErrorText(err)});
    }
}

void TVDBSpillFile::Close() noexcept
{
    if (FHandle >= 0) {
        ::close(FHandle);
        // Makes a second Close harmless, such as the destructor's after an explicit one. The
        // closed file's content is gone, and a later Write would start a new, empty file.
        FHandle = -1;
    }
}
