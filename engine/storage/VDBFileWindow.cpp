// A few pages of a database file mapped for reading.
#include "engine/storage/VDBFileWindow.h"

#include "engine/storage/VDBFileIOHook.h"

// Holds at most one mapping, which is given back before a new one is made and on destruction.
TVDBFileWindow::~TVDBFileWindow()
{
    Unmap();
}

int TVDBFileWindow::Map(int fd, const std::string& fileName, std::int64_t pos, std::size_t count) noexcept
{
    Unmap();
    std::size_t skip = 0;
    if (const int err = VDBFileMapRun(fd, fileName, pos, count, FBase, FLength, skip); err != 0) {
        return err;
    }
    // Leaves out the skip bytes that rounding put before pos.
    FBytes = {static_cast<std::uint8_t*>(FBase) + skip, count};
    return 0;
}

void TVDBFileWindow::Unmap() noexcept
{
    // FBase decides, since a failed Map can leave FLength set.
    if (FBase != nullptr) {
        VDBFileUnmapRun(FBase, FLength);
    }
    FBase = nullptr;
    FLength = 0;
    FBytes = {};
}
