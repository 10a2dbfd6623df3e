// Internal files: chains of pages holding a byte stream behind a 10-byte header.
#include "engine/storage/VDBInternalDBFile.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBBytes.h"
#include "engine/storage/VDBCache.h"
#include "engine/storage/VDBCompression.h"
#include "engine/storage/VDBDiskEngine.h"
#include "engine/storage/VDBFreeSpaceManager.h"
#include "engine/storage/VDBSecure.h"

namespace {

// Stores one byte stream over a chain of linked database pages, with a 10-byte header at the start
// of the first page's data. A streamed file keeps its whole content in FDataStream: it is read
// through the cache, changed in memory and written back, compressed with zlib if asked for. A
// direct-access file keeps no stream in memory: creating or opening it builds the page list
// FPages, and later range reads, writes and byte locks map stream positions to pages through that
// list. FLoaded guards both modes, so the file has to be created, or opened and, if streamed,
// read, before other work.
constexpr std::int32_t kErrReadRange = 10647;
constexpr std::int32_t kErrWriteRange = 10651;
constexpr std::int32_t kErrFileSignature = 11847;
constexpr std::int32_t kErrNotReadRead = 11850;
constexpr std::int32_t kErrNotReadWrite = 11851;
constexpr std::int32_t kErrNotReadEmpty = 11852;
constexpr std::int32_t kErrNotReadDirect = 11853;
constexpr std::int32_t kErrNotSupported = 11855;
constexpr std::int32_t kErrStreamSize = 11872;
constexpr std::int32_t kErrChainPageNo = 12420;
constexpr std::int32_t kErrStoredSize = 12421;
constexpr std::int32_t kErrChainPage = 12422;

constexpr std::uint8_t kFileSignature[4] = {'V', 'D', 'S', 'F'};
constexpr std::size_t kLengthPrefix = 4; // int32 uncompressed length before the zlib data
// Deflate cannot expand data by more than about 1032 to 1. ReadFile uses this to refuse a damaged
// length prefix before it allocates memory for it.
constexpr std::uint64_t kMaxZlibRatio = 1032;

} // namespace

TVDBInternalDBFile::TVDBInternalDBFile(TVDBDiskPageManager& pageManager,
                                       TVDBCache* cache,
                                       bool compressed,
                                       bool directAccess,
                                       std::int32_t objectID,
                                       std::uint16_t pageType)
    : LPageManager(pageManager), LCache(cache), FCompressed(compressed), FDirectAccess(directAccess),
      FObjectID(objectID), FPageTypeID(pageType)
{
}

TVDBInternalDBFile::~TVDBInternalDBFile()
{
    WipeStream();
}

// Zeroes the bytes but leaves the size as it is, so callers clear, refill or replace the vector
// afterwards. It has to run before such a step, because a vector that reallocates or is assigned
// by move gives up its old memory with the content still in it.
void TVDBInternalDBFile::WipeStream() noexcept
{
    if (VDBEncipheringHappened() && !FDataStream.empty()) {
        VDBSecureZero(FDataStream.data(), FDataStream.size());
    }
}

// Rounds the header plus the stored bytes up to whole pages. With 4000 data bytes per page, 3990
// stored bytes give (3990 + 10 + 3999) / 4000 = 1 page and 3991 give 2. A size of 0 still gives 1,
// because the header needs a page.
std::size_t TVDBInternalDBFile::PagesFor(std::uint64_t storedSize) const noexcept
{
    const std::uint64_t d = LPageManager.PageDataSize();
    return static_cast<std::size_t>(
        std::max<std::uint64_t>((storedSize + kInternalFileHeaderSize + d - 1) / d, 1));
}

void TVDBInternalDBFile::CheckStreamed(const char* operation) const
{
    if (FDirectAccess || LCache == nullptr) {
        VDBRaise(kErrNotSupported, "Error - operation is not supported (%s)", {operation});
    }
}

void TVDBInternalDBFile::CheckLoaded(std::int32_t errorCode) const
{
    if (!FLoaded) {
        VDBRaise(errorCode, "Error - internal file is not read, type = %d", {int{FPageTypeID}});
    }
}

// Page numbers come from links stored on disk, so each is held against the page count before it is
// used for a read. Valid numbers run from 0 to TotalPageCount - 1.
void TVDBInternalDBFile::CheckChainPage(std::int32_t pageNo, std::size_t index) const
{
    const std::int32_t total = LPageManager.FreeSpaceManager().Header().TotalPageCount;
    if (pageNo < 0 || pageNo >= total) {
        VDBRaise(kErrChainPageNo,
                 "Invalid page in internal file chain. PageNo = %d, Index = %d, Type = %d, "
                 "TotalPageCount = %d",
                 {pageNo, index, int{FPageTypeID}, total});
    }
}

void TVDBInternalDBFile::CreateFile(std::uint32_t size,
                                    std::int32_t sessionID,
                                    std::uint32_t state,
                                    TVDBDBStateType stateType)
{
    FPages.clear();
    FStartPageNo = kNoPage;
    // Set before the write because WriteFile refuses a file that is not loaded. With FPages empty,
    // WriteFile then allocates the whole chain.
    FLoaded = true;
    if (!FDirectAccess) {
        WipeStream();
        FDataStream.assign(size, 0);
        WriteFile(sessionID, stateType, state);
        return;
    }
    const std::size_t count = PagesFor(size);
    try {
        for (std::size_t i = 0; i < count; ++i) {
            FPages.push_back(LPageManager.DirectAddPage());
        }
    } catch (const EVDBException&) {
        // If a page cannot be added, the ones already taken are handed back and the file is left
        // not loaded, so the range methods refuse a half-built chain.
        LPageManager.DirectRemovePages(FPages, 0);
        FLoaded = false;
        throw;
    }
    FSize = size;
    FStartPageNo = FPages.front();
    WriteDirectHeaders();
}

void TVDBInternalDBFile::WriteDirectHeaders()
{
    std::array<std::uint8_t, kPageHeaderSize + kInternalFileHeaderSize> head{};
    for (std::size_t i = 0; i < FPages.size(); ++i) {
        // The buffer is shared by all rounds and zeroed each time, so fields not set below, such
        // as the two compression bytes of the file header, are stored as 0.
        head.fill(0);
        head[0] = 'V';
        head[1] = 'D';
        head[2] = 'S';
        head[3] = 'P';
        PutI32LE(head, kPageOffNextPageNo, i + 1 < FPages.size() ? FPages[i + 1] : kNoPage);
        PutI32LE(head, kPageOffObjectID, FObjectID);
        PutU16LE(head, kPageOffPageType, FPageTypeID);
        std::size_t length = kPageHeaderSize;
        if (i == 0) {
            std::copy(std::begin(kFileSignature), std::end(kFileSignature), head.begin() + kPageHeaderSize);
            PutU32LE(head, kPageHeaderSize + kIFOffSize, FSize);
            length += kInternalFileHeaderSize;
        }
        LPageManager.WritePagePart(std::span(head).first(length), FPages[i], true, 0);
    }
}

// For a streamed file this only remembers the start page; ReadFile walks the chain later. For a
// direct-access file the chain is walked here and FLoaded is set last, so an error midway leaves
// the range methods refusing to work on a partial list.
void TVDBInternalDBFile::OpenFile(std::int32_t startPageNo)
{
    FPages.clear();
    FLoaded = false;
    FStartPageNo = startPageNo;
    if (!FDirectAccess) {
        return;
    }
    std::array<std::uint8_t, kPageHeaderSize + kInternalFileHeaderSize> head{};
    CheckChainPage(startPageNo, 0);
    LPageManager.ReadPagePart(head, startPageNo, true, 0);
    if (!std::equal(std::begin(kFileSignature), std::end(kFileSignature), head.begin() + kPageHeaderSize)) {
        VDBRaise(kErrFileSignature, "Invalid signature = %s. Should be %s",
                 {std::string(head.begin() + kPageHeaderSize, head.begin() + kPageHeaderSize + 4), "VDSF"});
    }
    const std::uint32_t size = GetU32LE(head, kPageHeaderSize + kIFOffSize);
    const std::size_t count = PagesFor(size);
    const auto total = static_cast<std::size_t>(LPageManager.FreeSpaceManager().Header().TotalPageCount);
    // A file cannot have more pages than the database, so a damaged size stops here instead of
    // driving a long walk. Taking the count from the size also ends the walk if the links form a
    // loop.
    if (count > total) {
        VDBRaise(kErrStoredSize, "Invalid internal file size = %d, type = %d", {size, int{FPageTypeID}});
    }
    std::int32_t pageNo = startPageNo;
    for (std::size_t i = 0; i < count; ++i) {
        CheckChainPage(pageNo, i);
        LPageManager.ReadPagePart(std::span(head).first(kPageHeaderSize), pageNo, true, 0);
        if (!VDBHasPageSignature(head) || GetU16LE(head, kPageOffPageType) != FPageTypeID) {
            VDBRaise(kErrChainPage,
                     "Invalid page in internal file chain. PageNo = %d, Type = %d, Expected = %d",
                     {pageNo, int{GetU16LE(head, kPageOffPageType)}, int{FPageTypeID}});
        }
        FPages.push_back(pageNo);
        pageNo = GetI32LE(head, kPageOffNextPageNo);
    }
    FSize = size;
    FLoaded = true;
}

// Collects the chain in local vectors first. A bad page raises before the members change, so the
// former page list and stream stay as they were.
void TVDBInternalDBFile::ReadFile(std::int32_t sessionID, TVDBDBStateType stateType, std::uint32_t state)
{
    CheckStreamed("ReadFile");
    if (FStartPageNo == kNoPage) {
        VDBRaise(kErrNotReadRead, "Error - internal file is not read, type = %d", {int{FPageTypeID}});
    }
    TVDBPageRequest request;
    request.State = state;
    request.StateType = stateType;
    const std::size_t d = LPageManager.PageDataSize();
    const auto total = static_cast<std::size_t>(LPageManager.FreeSpaceManager().Header().TotalPageCount);

    std::vector<std::int32_t> pages;
    std::vector<std::uint8_t> stored;
    std::int32_t pageNo = FStartPageNo;
    std::uint32_t size = 0;
    std::uint8_t algorithm = 0;
    std::uint8_t mode = 0;
    // Starts at 1 because the real count is known only from the header on the first page, which
    // sets it during the first round.
    std::size_t count = 1;
    for (std::size_t i = 0; i < count; ++i) {
        CheckChainPage(pageNo, i);
        const TVDBPagePin pin(*LCache, sessionID, pageNo, request);
        const auto data = pin->Data();
        if (!pin->HasSignature() || pin->PageType() != FPageTypeID) {
            VDBRaise(kErrChainPage,
                     "Invalid page in internal file chain. PageNo = %d, Type = %d, Expected = %d",
                     {pageNo, int{pin->PageType()}, int{FPageTypeID}});
        }
        std::size_t from = 0;
        if (i == 0) {
            if (!std::equal(std::begin(kFileSignature), std::end(kFileSignature), data.begin())) {
                VDBRaise(kErrFileSignature, "Invalid signature = %s. Should be %s",
                         {std::string(data.begin(), data.begin() + 4), "VDSF"});
            }
            size = GetU32LE(data, kIFOffSize);
            algorithm = data[kIFOffCompressionAlgorithm];
            mode = data[kIFOffCompressionMode];
            count = PagesFor(size);
            if (count > total) {
                VDBRaise(kErrStoredSize, "Invalid internal file size = %d, type = %d",
                         {size, int{FPageTypeID}});
            }
            stored.reserve(size);
            from = kInternalFileHeaderSize;
        }
        // The last page is cut at the stored size. With 4000 data bytes per page and a size of
        // 5000, count is 2: the first page gives min(3990, 5000) = 3990 bytes and the second
        // min(4000, 1010) = 1010.
        const std::size_t take = std::min(d - from, std::size_t{size} - stored.size());
        stored.insert(stored.end(), data.begin() + static_cast<std::ptrdiff_t>(from),
                      data.begin() + static_cast<std::ptrdiff_t>(from + take));
        pages.push_back(pageNo);
        pageNo = pin->NextPageNo();
    }

    WipeStream();
    if (algorithm != 0 && size > 0) {
        const auto algo = static_cast<TVDBCompressionAlgorithm>(algorithm);
        // A stored size under 4 has no room for the prefix, so the length becomes 0 and is refused
        // below. With 104 stored bytes the limit is 105 * 1032 = 108360, so a prefix claiming
        // 200000 raises before the buffer is allocated.
        const std::int32_t length = size >= kLengthPrefix ? GetI32LE(stored, 0) : 0;
        const std::uint64_t limit = (std::uint64_t{size} + 1) * kMaxZlibRatio;
        if (length <= 0 || static_cast<std::uint64_t>(length) > limit) {
            VDBRaise(kErrStreamSize, "Invalid stream size = %d. Should be = %d", {length, size});
        }
        FDataStream.assign(static_cast<std::size_t>(length), 0);
        VDBDecompress(algo, std::span(stored).subspan(kLengthPrefix), FDataStream);
        // The compressed bytes still carry the content, so this copy is wiped once expanded. In
        // the other branch the buffer itself becomes the stream.
        VDBSecureZero(stored.data(), stored.size());
    } else {
        FDataStream = std::move(stored);
    }
    FPages = std::move(pages);
    FSize = size;
    FCompressionAlgorithm = algorithm;
    FCompressionMode = mode;
    FLoaded = true;
}

void TVDBInternalDBFile::WriteFile(std::int32_t sessionID, TVDBDBStateType stateType, std::uint32_t state)
{
    CheckStreamed("WriteFile");
    CheckLoaded(kErrNotReadWrite);
    std::vector<std::uint8_t> compressed;
    std::span<const std::uint8_t> stored = FDataStream;
    std::uint8_t algorithm = 0;
    std::uint8_t mode = 0;
    // An empty stream is stored plain with algorithm 0, so it has no length prefix and reading it
    // back skips decompression.
    if (FCompressed && !FDataStream.empty()) {
        compressed.resize(kLengthPrefix);
        PutI32LE(compressed, 0, static_cast<std::int32_t>(FDataStream.size()));
        std::vector<std::uint8_t> body = VDBCompress(TVDBCompressionAlgorithm::acaZlib, 1, FDataStream);
        compressed.insert(compressed.end(), body.begin(), body.end());
        VDBSecureZero(body.data(), body.size());
        stored = compressed;
        algorithm = static_cast<std::uint8_t>(TVDBCompressionAlgorithm::acaZlib);
        mode = 1;
    }
    const std::size_t count = PagesFor(stored.size());
    while (FPages.size() < count) {
        const TVDBPagePin added(*LCache, LCache->AddPage(sessionID, state, stateType));
        FPages.push_back(added->FPageNo);
    }
    // Surplus pages go from the tail. As count is at least 1, the first page stays, and so
    // StartPageNo does not change when an existing file is rewritten.
    while (FPages.size() > count) {
        LCache->RemovePage(sessionID, FPages.back(), stateType);
        FPages.pop_back();
    }
    TVDBPageRequest request;
    request.UpdatePage = true;
    request.ReadPage = false;
    request.State = state;
    request.StateType = stateType;
    const std::size_t d = LPageManager.PageDataSize();
    std::size_t done = 0;
    for (std::size_t i = 0; i < FPages.size(); ++i) {
        const TVDBPagePin pin(*LCache, sessionID, FPages[i], request);
        TVDBPage& page = pin.Page();
        LPageManager.InitPage(page);
        page.SetPageType(FPageTypeID);
        page.SetObjectID(FObjectID);
        page.SetNextPageNo(i + 1 < FPages.size() ? FPages[i + 1] : kNoPage);
        const auto data = page.Data();
        std::size_t from = 0;
        if (i == 0) {
            std::copy(std::begin(kFileSignature), std::end(kFileSignature), data.begin());
            PutU32LE(data, kIFOffSize, static_cast<std::uint32_t>(stored.size()));
            data[kIFOffCompressionAlgorithm] = algorithm;
            data[kIFOffCompressionMode] = mode;
            from = kInternalFileHeaderSize;
        }
        // The split must match the one in ReadFile: the first page holds 10 stream bytes fewer
        // than a full later page, because the file header takes their place.
        const std::size_t take = std::min(d - from, stored.size() - done);
        std::copy_n(stored.begin() + static_cast<std::ptrdiff_t>(done), take,
                    data.begin() + static_cast<std::ptrdiff_t>(from));
        done += take;
    }
    // This is the size on disk. For a compressed file it is the 4-byte prefix plus the zlib data,
    // not the length of FDataStream.
    FSize = static_cast<std::uint32_t>(stored.size());
    FCompressionAlgorithm = algorithm;
    FCompressionMode = mode;
    FStartPageNo = FPages.front();
    // The span stored may point into this vector, so the wipe has to wait until the pages are
    // filled and the size is taken.
    VDBSecureZero(compressed.data(), compressed.size());
}

// Needs a loaded file because WriteFile frees the surplus pages listed in FPages. An empty stream
// still takes one page, so the file lives on at its start page with a stored size of 0.
void TVDBInternalDBFile::EmptyFile(std::int32_t sessionID, TVDBDBStateType stateType, std::uint32_t state)
{
    CheckStreamed("EmptyFile");
    CheckLoaded(kErrNotReadEmpty);
    WipeStream();
    FDataStream.clear();
    WriteFile(sessionID, stateType, state);
}

void TVDBInternalDBFile::DeleteFile(std::int32_t sessionID,
                                    TVDBDBStateType stateType,
                                    std::uint32_t /*state*/)
{
    if (FDirectAccess) {
        LPageManager.DirectRemovePages(FPages, 0);
    } else {
        CheckStreamed("DeleteFile");
        while (!FPages.empty()) {
            // The number leaves the list only after the page was removed, so if the removal
            // raises, FPages still names the pages that remain.
            LCache->RemovePage(sessionID, FPages.back(), stateType);
            FPages.pop_back();
        }
    }
    WipeStream();
    FDataStream.clear();
    FStartPageNo = kNoPage;
    FSize = 0;
    FLoaded = false;
}

std::int64_t TVDBInternalDBFile::PositionOffset(std::uint32_t position) const
{
    const std::size_t d = LPageManager.PageDataSize();
    const std::uint64_t at = std::uint64_t{position} + kInternalFileHeaderSize;
    const auto index = static_cast<std::size_t>(at / d);
    return LPageManager.GetPageOffset(FPages.at(index)) + static_cast<std::int64_t>(kPageHeaderSize + at % d);
}

// Does no range check, so callers first make sure that the range lies within the chain. With 4000
// data bytes per page, position 3980 and count 30, the first round has at = 3990 and takes 10
// bytes at the end of page 0. The second has at = 4000 and takes 20 bytes right behind the header
// of page 1. A count of 0 calls nothing.
template <typename TPart>
void TVDBInternalDBFile::ForEachPart(std::uint32_t position, std::size_t count, TPart&& part) const
{
    const std::size_t d = LPageManager.PageDataSize();
    std::size_t done = 0;
    while (done < count) {
        const std::uint64_t at = position + done + kInternalFileHeaderSize;
        const std::size_t take = std::min<std::size_t>(count - done, d - at % d);
        part(done, take, FPages[at / d], static_cast<std::size_t>(kPageHeaderSize + at % d));
        done += take;
    }
}

void TVDBInternalDBFile::DirectReadBuffer(std::span<std::uint8_t> buffer,
                                          bool doNotEncrypt,
                                          std::uint32_t position)
{
    CheckLoaded(kErrNotReadDirect);
    // The sum is made in 64 bits, so a position near the 32-bit limit cannot wrap and pass the
    // test.
    const std::uint64_t end = std::uint64_t{position} + buffer.size();
    if (end > FSize || PagesFor(end) > FPages.size()) {
        VDBRaise(kErrReadRange,
                 "Cannot read from file. Position = %d, Count = %d, PageCount = %d, FSize = %d",
                 {position, buffer.size(), FPages.size(), FSize});
    }
    ForEachPart(position, buffer.size(),
                [&](std::size_t done, std::size_t take, std::int32_t pageNo, std::size_t at) {
                    LPageManager.ReadPagePart(buffer.subspan(done, take), pageNo, true, at);
                });
    // The pieces are gathered first and deciphered as one range, matching DirectWriteBuffer, which
    // enciphers the whole range before splitting it.
    if (!doNotEncrypt && LPageManager.Encrypted()) {
        LPageManager.DecipherPage(buffer);
    }
}

void TVDBInternalDBFile::DirectWriteBuffer(std::span<const std::uint8_t> buffer,
                                           bool doNotEncrypt,
                                           std::uint32_t position,
                                           bool writeThrough)
{
    CheckLoaded(kErrNotReadDirect);
    const std::uint64_t end = std::uint64_t{position} + buffer.size();
    if (end > FSize || PagesFor(end) > FPages.size()) {
        VDBRaise(kErrWriteRange,
                 "Cannot write to file. Position = %d, Count = %d, PageCount = %d, FSize = %d",
                 {position, buffer.size(), FPages.size(), FSize});
    }
    // The caller's bytes are read-only, so enciphering works on a copy. The vector is declared
    // outside the branch because buffer points into it until the last piece is written.
    std::vector<std::uint8_t> enciphered;
    if (!doNotEncrypt && LPageManager.Encrypted()) {
        enciphered.assign(buffer.begin(), buffer.end());
        LPageManager.EncipherRange(enciphered);
        buffer = enciphered;
    }
    ForEachPart(position, buffer.size(),
                [&](std::size_t done, std::size_t take, std::int32_t pageNo, std::size_t at) {
                    LPageManager.WritePagePart(buffer.subspan(done, take), pageNo, true, at, writeThrough);
                });
}

bool TVDBInternalDBFile::LockByte(std::uint32_t position)
{
    CheckLoaded(kErrNotReadDirect);
    if (position >= FSize) {
        return false;
    }
    return LPageManager.DatabaseFile().LockByte(1, true, PositionOffset(position));
}

void TVDBInternalDBFile::UnlockByte(std::uint32_t position) noexcept
{
    if (!FLoaded || position >= FSize) {
        return;
    }
    const std::size_t d = LPageManager.PageDataSize();
    const std::uint64_t at = std::uint64_t{position} + kInternalFileHeaderSize;
    if (at / d >= FPages.size()) {
        return;
    }
    // Worked out here rather than through PositionOffset, whose FPages.at can throw in a method
    // that must not. Both have to give the same offset, or the unlock would miss the byte that
    // LockByte locked.
    const std::int64_t offset =
        LPageManager.Offsets().FirstPage +
        std::int64_t{FPages[at / d]} * static_cast<std::int64_t>(LPageManager.PageSize()) +
        static_cast<std::int64_t>(kPageHeaderSize + at % d);
    LPageManager.DatabaseFile().UnlockByte(1, offset);
}

bool TVDBInternalDBFile::IsByteLocked(std::uint32_t position)
{
    CheckLoaded(kErrNotReadDirect);
    return position < FSize && LPageManager.DatabaseFile().IsByteLocked(PositionOffset(position));
}

bool TVDBInternalDBFile::IsRegionLocked(std::uint32_t count, std::uint32_t position)
{
    CheckLoaded(kErrNotReadDirect);
    if (position >= FSize) {
        return false;
    }
    // The range is cut at the end of the stream: with FSize 100, position 90 and count 20, run is
    // 10. The test above keeps the subtraction from wrapping.
    const std::size_t run = std::min<std::uint64_t>(count, FSize - position);
    bool locked = false;
    // Chain pages need not be neighbours in the database file, so each piece is tested at its own
    // offset. Once one is found locked, the remaining pieces are passed over without a test.
    ForEachPart(position, run, [&](std::size_t, std::size_t take, std::int32_t pageNo, std::size_t at) {
        locked = locked || LPageManager.DatabaseFile().IsRegionLocked(static_cast<std::int64_t>(take),
                                                                      LPageManager.GetPageOffset(pageNo) +
                                                                          static_cast<std::int64_t>(at));
    });
    return locked;
}

void TVDBInternalDBFile::LockFile()
{
    CheckLoaded(kErrNotReadDirect);
    while (!LPageManager.LockPageByte(FPages.front(), 0, true)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void TVDBInternalDBFile::UnlockFile() noexcept
{
    // Does nothing when the file is not loaded, so a lock has to be released before DeleteFile
    // resets that state.
    if (FLoaded && !FPages.empty()) {
        LPageManager.UnlockPageByte(FPages.front(), 0);
    }
}
