// Byte streams kept in chains of pages: streamed files read and written whole, direct-access files by range.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/storage/VDBPage.h"

class TVDBCache;
class TVDBDiskPageManager;

constexpr std::size_t kInternalFileHeaderSize = 10;
constexpr std::size_t kIFOffSignature = 0;
constexpr std::size_t kIFOffSize = 4;
constexpr std::size_t kIFOffCompressionAlgorithm = 8;
constexpr std::size_t kIFOffCompressionMode = 9;

// A streamed file (cache given) goes through the cache as part of the caller's running change: the caller
// commits or cancels it. A direct-access file (no cache) allocates from the page manager and writes only
// page headers and its 10-byte header, in clear; its stream bytes are moved by range.
// Not thread-safe: its owner serialises access.
class TVDBInternalDBFile
{
public:
    TVDBInternalDBFile(TVDBDiskPageManager& pageManager,
                       TVDBCache* cache,
                       bool compressed,
                       bool directAccess,
                       std::int32_t objectID,
                       std::uint16_t pageType);
    ~TVDBInternalDBFile(); // wipes the stream once enciphering took place
    TVDBInternalDBFile(const TVDBInternalDBFile&) = delete;
    TVDBInternalDBFile& operator=(const TVDBInternalDBFile&) = delete;

    void
    CreateFile(std::uint32_t size, std::int32_t sessionID, std::uint32_t state, TVDBDBStateType stateType);
    void OpenFile(std::int32_t startPageNo);
    void ReadFile(std::int32_t sessionID, TVDBDBStateType stateType, std::uint32_t state);
    void WriteFile(std::int32_t sessionID, TVDBDBStateType stateType, std::uint32_t state);
    void EmptyFile(std::int32_t sessionID, TVDBDBStateType stateType, std::uint32_t state);
    void DeleteFile(std::int32_t sessionID, TVDBDBStateType stateType, std::uint32_t state);

    void DirectReadBuffer(std::span<std::uint8_t> buffer, bool doNotEncrypt, std::uint32_t position);
    // writeThrough: lock data other processes read at once, not part of a commit.
    void DirectWriteBuffer(std::span<const std::uint8_t> buffer,
                           bool doNotEncrypt,
                           std::uint32_t position,
                           bool writeThrough = false);
    [[nodiscard]] bool LockByte(std::uint32_t position);
    void UnlockByte(std::uint32_t position) noexcept;
    [[nodiscard]] bool IsByteLocked(std::uint32_t position);
    // True when any byte of the range is locked; one lock test per chain page the range touches.
    [[nodiscard]] bool IsRegionLocked(std::uint32_t count, std::uint32_t position);
    // The whole-file lock (first byte of the first chain page), retried every 1 ms until it is had.
    void LockFile();
    void UnlockFile() noexcept;

    [[nodiscard]] std::vector<std::uint8_t>& DataStream() noexcept { return FDataStream; }
    [[nodiscard]] std::int32_t StartPageNo() const noexcept { return FStartPageNo; }
    [[nodiscard]] std::uint32_t StoredSize() const noexcept { return FSize; }
    [[nodiscard]] const std::vector<std::int32_t>& Pages() const noexcept { return FPages; }

private:
    void CheckStreamed(const char* operation) const;
    void CheckLoaded(std::int32_t errorCode) const;
    [[nodiscard]] std::size_t PagesFor(std::uint64_t storedSize) const noexcept;
    void CheckChainPage(std::int32_t pageNo, std::size_t index) const;
    // File offset of a stream position (within the chain).
    [[nodiscard]] std::int64_t PositionOffset(std::uint32_t position) const;
    void WriteDirectHeaders();
    // Calls part(done, take, pageNo, offsetInPage) for each piece of a stream range on its chain pages.
    template <typename TPart> void ForEachPart(std::uint32_t position, std::size_t count, TPart&& part) const;
    void WipeStream() noexcept;

    TVDBDiskPageManager& LPageManager;
    TVDBCache* LCache; // not owned; nullptr for direct access
    bool FCompressed;
    bool FDirectAccess;
    std::int32_t FObjectID;
    std::uint16_t FPageTypeID;
    std::int32_t FStartPageNo = kNoPage;
    std::uint32_t FSize = 0;
    std::uint8_t FCompressionAlgorithm = 0;
    std::uint8_t FCompressionMode = 0;
    bool FLoaded = false;
    std::vector<std::int32_t> FPages;
    std::vector<std::uint8_t> FDataStream;
};
