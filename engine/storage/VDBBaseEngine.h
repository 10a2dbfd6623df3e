// The page manager base shared by the disk, memory and temporary page managers, and its cache front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/storage/VDBPage.h"

class TVDBDatabaseCache;
struct TVDBPageRequest;
class TVDBFileWindow;

// Lock waits: MaxWaitLockTime is RetryCount x Delay ms (RetryCount when Delay is 0).
struct TVDBLockParams
{
    std::int32_t RetryCount = 1000;
    std::int32_t Delay = 1;
};

// Owns the database cache through which every page passes. Derived classes move pages between the
// cache and their storage; the Direct* operations bypass the cache and are called by it.
class TVDBPageManager
{
public:
    TVDBPageManager();
    virtual ~TVDBPageManager();
    TVDBPageManager(const TVDBPageManager&) = delete;
    TVDBPageManager& operator=(const TVDBPageManager&) = delete;

    [[nodiscard]] std::size_t PageSize() const noexcept { return FPageSize; }
    [[nodiscard]] std::size_t PageHeaderSize() const noexcept { return FPageHeaderSize; }
    [[nodiscard]] std::size_t PageDataSize() const noexcept { return FPageDataSize; }
    [[nodiscard]] bool Exclusive() const noexcept { return FExclusive; }
    [[nodiscard]] bool ReadOnly() const noexcept { return FReadOnly; }

    [[nodiscard]] virtual std::int32_t GetPageCount() = 0;
    // Prepares a page buffer for use: fill byte (encrypted databases), then the initialised header.
    virtual void InitPage(TVDBPage& page) = 0;
    [[nodiscard]] virtual std::int32_t DirectAddPage() = 0;
    virtual void
    DirectAddPages(std::vector<std::int32_t>& pages, std::int32_t count, bool consecutiveOrder) = 0;
    // Releases the last numFromEnd numbers of pages (all when 0), newest first, and removes them from it.
    virtual void DirectRemovePages(std::vector<std::int32_t>& pages, std::int32_t numFromEnd) = 0;
    virtual void DirectRemovePage(std::int32_t pageNo) = 0;
    virtual void DirectReadPage(TVDBPage& page) = 0;
    // Reads the first bytes.size() bytes of a page as DirectReadPage would, for a caller that needs no
    // more of it; false, nothing read, where the page cannot be read in part (an enciphered page).
    [[nodiscard]] virtual bool
    DirectReadPart(std::int32_t /*pageNo*/, TVDBDBStateType /*stateType*/, std::span<std::uint8_t> /*bytes*/)
    {
        return false;
    }
    // DirectReadPage of a run of pages numbered from pages[0]'s number on (a null entry: the page of that
    // number is passed over), with one read where the storage allows. Raises as DirectReadPage; the
    // pages' bytes are then undefined.
    virtual void DirectReadPages(std::span<TVDBPage* const> pages);
    // The bytes of the pages numbered pageNos (rising, less than TVDBCache::kMaxMapRun apart) as the
    // file holds them, read in place through window (valid while it stays mapped; read-only) into bytes
    // (one per page); false, with nothing read, where the storage reads them by a copy only
    // (DirectReadPages): enciphered pages, pending writes, storage other than a file. Raises as
    // DirectReadPages.
    [[nodiscard]] virtual bool DirectMapPages(std::span<const std::int32_t> pageNos,
                                              TVDBDBStateType stateType,
                                              TVDBFileWindow& window,
                                              std::span<std::span<std::uint8_t>> bytes);
    virtual void DirectWritePage(const TVDBPage& page) = 0;
    [[nodiscard]] virtual bool IsSystemPage(std::int32_t pageNo) const = 0;
    virtual void FlushFileBuffers() = 0;
    // The database file a running change spills its pages beside (its spill file goes to that folder);
    // empty when the cache must keep the change in memory.
    [[nodiscard]] virtual std::string SpillFileOf() const { return {}; }
    // A page image on its way to and from the spill file: enciphered with the page cipher, so that no
    // clear page of an encrypted database reaches the disk (nothing for a clear one).
    virtual void EncipherSpill(std::span<std::uint8_t> /*page*/) {}
    virtual void DecipherSpill(std::span<std::uint8_t> /*page*/) {}
    // EncipherSpill of each page image; several of one size are enciphered side by side where the cipher
    // allows.
    virtual void EncipherSpills(std::span<const std::span<std::uint8_t>> pages);
    [[nodiscard]] virtual bool SpillEnciphered() const noexcept { return false; }
    // True when the spill image of the page (its bytes after EncipherSpill) is what DirectWritePage writes
    // to the file: the cipher depends on the bytes and the key alone. A page unchanged since it was
    // spilled is then written from that image (DirectWriteImage), not deciphered and enciphered again.
    [[nodiscard]] virtual bool SpillImageIsFileImage(const TVDBPage& /*page*/) const { return false; }
    // Writes a page image as the file holds it; only for pages SpillImageIsFileImage accepted.
    virtual void DirectWriteImage(std::int32_t /*pageNo*/, std::span<const std::uint8_t> /*image*/) {}
    // A commit that failed halfway: what it wrote so far must never reach the file (the file then refuses
    // further writes and commits until it is opened again, as after a failed commit).
    virtual void AbandonWrites() noexcept {}

    [[nodiscard]] TVDBDatabaseCache& Cache() noexcept { return *FCache; }

protected:
    void SetPageSize(std::size_t pageSize) noexcept;

    std::unique_ptr<TVDBDatabaseCache> FCache;
    std::size_t FPageSize = 0;
    std::size_t FPageHeaderSize = kPageHeaderSize;
    std::size_t FPageDataSize = 0;
    bool FExclusive = true;
    bool FReadOnly = false;
};
