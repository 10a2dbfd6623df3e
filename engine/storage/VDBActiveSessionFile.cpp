// Session slots as locked bytes of a direct-access internal file.
#include "engine/storage/VDBActiveSessionFile.h"

#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBInternalDBFile.h"

namespace {

constexpr std::int32_t kErrNoFreeSlot = 10842;

} // namespace

TVDBActiveSessionFile::TVDBActiveSessionFile(TVDBDiskPageManager& pageManager)
    : LPageManager(pageManager), FFile(std::make_unique<TVDBInternalDBFile>(
                                     pageManager, nullptr, false, true, -1, kPageTypeActiveSessions))
{
}

TVDBActiveSessionFile::~TVDBActiveSessionFile() = default;

std::int32_t TVDBActiveSessionFile::CreateFile(std::uint32_t maxSessionCount)
{
    // The file is sized to one byte for each slot, so Connect later takes the number of slots from
    // StoredSize and needs no separate count.
    FFile->CreateFile(maxSessionCount, 0, 0, TVDBDBStateType::dbstAll);
    return FFile->StartPageNo();
}

void TVDBActiveSessionFile::OpenFile(std::int32_t startPageNo)
{
    FFile->OpenFile(startPageNo);
}

void TVDBActiveSessionFile::CloseFile()
{
    // A fresh object built as in the constructor replaces the old one, so FFile is never null and
    // File can be called after closing.
    FFile =
        std::make_unique<TVDBInternalDBFile>(LPageManager, nullptr, false, true, -1, kPageTypeActiveSessions);
}

std::int32_t TVDBActiveSessionFile::Connect()
{
    const std::uint32_t count = FFile->StoredSize();
    for (std::uint32_t i = 0; i < count; ++i) {
        // The lock is test and claim in one, so no slot is seen free and then lost. With bytes 0
        // and 1 held, the new session gets ID 2.
        if (FFile->LockByte(i)) {
            return static_cast<std::int32_t>(i);
        }
    }
    VDBRaise(kErrNoFreeSlot,
             "Cannot connect session, maximum number of connections exceeded. MaxSessionCount = %d", {count});
}

void TVDBActiveSessionFile::Disconnect(std::int32_t sessionID) noexcept
{
    // A negative ID holds no slot; without this test the cast would turn -1 into byte 4294967295.
    if (sessionID >= 0) {
        FFile->UnlockByte(static_cast<std::uint32_t>(sessionID));
    }
}

bool TVDBActiveSessionFile::IsAnySessionConnected()
{
    return FFile->IsRegionLocked(FFile->StoredSize(), 0);
}
