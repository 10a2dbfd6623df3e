// System directory entries kept in a compressed internal file.
#include "engine/storage/VDBSystemDirectory.h"

#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBBytes.h"
#include "engine/storage/VDBInternalDBFile.h"

namespace {

// Keeps a list that maps file types to the page where each file starts, and moves it between
// memory and one internal file at a fixed page. CreateDirectory makes that file for a new
// database, LoadDirectory opens it for an existing one. CreateFile changes only the list in
// memory; the entry is stored when SaveDirectory writes the whole list again.
constexpr std::int32_t kErrCreateDirectory = 30392;
constexpr std::int32_t kErrLoadDirectory = 10633;
constexpr std::int32_t kErrDirectorySize = 12430;
constexpr std::uint32_t kDirectoryState = 0;

} // namespace

TVDBSystemDirectory::TVDBSystemDirectory(TVDBDiskPageManager& pageManager,
                                         TVDBCache& cache,
                                         std::int32_t sessionID)
    : FFile(std::make_unique<TVDBInternalDBFile>(
          pageManager, &cache, true, false, -1, kPageTypeSystemDirectory)),
      FSessionID(sessionID)
{
}

TVDBSystemDirectory::~TVDBSystemDirectory() = default;

void TVDBSystemDirectory::CreateDirectory()
{
    FItems.clear();
    FFile->CreateFile(0, FSessionID, kDirectoryState, TVDBDBStateType::dbstAll);
    // LoadDirectory looks at this page and nowhere else, so a directory that starts on another
    // page could not be found again.
    if (FFile->StartPageNo() != kSystemDirectoryPageNo) {
        VDBRaise(kErrCreateDirectory,
                 "Error Creating SystemDirectory. SystemDirectoryPageNo=%d. Real PageNo=%d.",
                 {kSystemDirectoryPageNo, FFile->StartPageNo()});
    }
}

void TVDBSystemDirectory::LoadDirectory()
{
    FFile->OpenFile(kSystemDirectoryPageNo);
    FFile->ReadFile(FSessionID, TVDBDBStateType::dbstAll, kDirectoryState);
    const std::vector<std::uint8_t>& stream = FFile->DataStream();
    // Entries are five bytes each, so 12 bytes, with a remainder of 2, are refused.
    if (stream.size() % kSystemDirectoryItemSize != 0) {
        VDBRaise(kErrDirectorySize, "Error loading system directory, stream size - %d, PageNo = %d",
                 {stream.size(), kSystemDirectoryPageNo});
    }
    const std::size_t count = stream.size() / kSystemDirectoryItemSize;
    if (count < 2) {
        VDBRaise(kErrLoadDirectory, "Error loading system directory, files count - %d, PageNo = %d",
                 {count, kSystemDirectoryPageNo});
    }
    // The entries are built aside, so FItems keeps its former content when one of the checks above
    // raises.
    std::vector<TVDBSystemDirectoryListItem> items(count);
    for (std::size_t i = 0; i < count; ++i) {
        items[i].FirstPageNo = GetI32LE(stream, i * kSystemDirectoryItemSize);
        items[i].FileID = static_cast<TVDBDBFileType>(stream[i * kSystemDirectoryItemSize + 4]);
    }
    FItems = std::move(items);
}

void TVDBSystemDirectory::SaveDirectory()
{
    std::vector<std::uint8_t>& stream = FFile->DataStream();
    // This is the file's own buffer, which WriteFile then stores. The number of entries is not
    // checked here, though LoadDirectory refuses fewer than two.
    stream.assign(FItems.size() * kSystemDirectoryItemSize, 0);
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        PutI32LE(stream, i * kSystemDirectoryItemSize, FItems[i].FirstPageNo);
        stream[i * kSystemDirectoryItemSize + 4] = static_cast<std::uint8_t>(FItems[i].FileID);
    }
    FFile->WriteFile(FSessionID, TVDBDBStateType::dbstAll, kDirectoryState);
}

void TVDBSystemDirectory::CreateFile(TVDBDBFileType fileType, std::int32_t firstPageNo)
{
    // Duplicates are not refused; the lookup returns the first match, so the earlier entry wins.
    FItems.push_back({firstPageNo, fileType});
}

std::int32_t TVDBSystemDirectory::GetFileFirstPageNo(TVDBDBFileType fileType) const noexcept
{
    for (const TVDBSystemDirectoryListItem& item : FItems) {
        if (item.FileID == fileType) {
            return item.FirstPageNo;
        }
    }
    return kNoPage;
}
