// The system directory: where each internal file of the database starts.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class TVDBCache;
class TVDBDiskPageManager;
class TVDBInternalDBFile;

enum class TVDBDBFileType : std::uint8_t
{
    dbftUnknown = 0,
    dbftTablesList = 1,
    dbftActiveSessionsList = 2,
    dbftStoredFunctionManager = 3,
};

constexpr std::int32_t kSystemDirectoryPageNo = 3;
constexpr std::size_t kSystemDirectoryItemSize = 5;

// TVDBSystemDirectoryListItem: FirstPageNo int32, FileID uint8.
struct TVDBSystemDirectoryListItem
{
    std::int32_t FirstPageNo = -1;
    TVDBDBFileType FileID = TVDBDBFileType::dbftUnknown;
};

// A compressed streamed internal file (page type 5) starting at page 3. Its writes join the session's
// running change through the cache; the caller commits. Not thread-safe: the database object serialises.
class TVDBSystemDirectory
{
public:
    TVDBSystemDirectory(TVDBDiskPageManager& pageManager, TVDBCache& cache, std::int32_t sessionID);
    ~TVDBSystemDirectory();
    TVDBSystemDirectory(const TVDBSystemDirectory&) = delete;
    TVDBSystemDirectory& operator=(const TVDBSystemDirectory&) = delete;

    // New database: an empty directory whose first page must be page 3 (30392).
    void CreateDirectory();
    // At least two entries, else 10633.
    void LoadDirectory();
    void SaveDirectory();
    void CreateFile(TVDBDBFileType fileType, std::int32_t firstPageNo);
    [[nodiscard]] std::int32_t GetFileFirstPageNo(TVDBDBFileType fileType) const noexcept;
    [[nodiscard]] const std::vector<TVDBSystemDirectoryListItem>& Items() const noexcept { return FItems; }
    [[nodiscard]] const TVDBInternalDBFile& File() const noexcept { return *FFile; }

private:
    std::unique_ptr<TVDBInternalDBFile> FFile;
    std::vector<TVDBSystemDirectoryListItem> FItems;
    std::int32_t FSessionID;
};
