// The active-sessions file: one byte per session slot, held by a byte-range lock while connected.
#pragma once

#include <cstdint>
#include <memory>

class TVDBDiskPageManager;
class TVDBInternalDBFile;

// A direct-access internal file (page type 6, in clear) of MaxSessionCount bytes that are never
// written; the position of the byte a session locks is its session ID. Thread-safe through the file.
class TVDBActiveSessionFile
{
public:
    explicit TVDBActiveSessionFile(TVDBDiskPageManager& pageManager);
    ~TVDBActiveSessionFile();
    TVDBActiveSessionFile(const TVDBActiveSessionFile&) = delete;
    TVDBActiveSessionFile& operator=(const TVDBActiveSessionFile&) = delete;

    [[nodiscard]] std::int32_t CreateFile(std::uint32_t maxSessionCount);
    void OpenFile(std::int32_t startPageNo);
    void CloseFile();
    // Locks the first free byte; 10842 when every byte is held.
    [[nodiscard]] std::int32_t Connect();
    void Disconnect(std::int32_t sessionID) noexcept;
    [[nodiscard]] bool IsAnySessionConnected();
    [[nodiscard]] const TVDBInternalDBFile& File() const noexcept { return *FFile; }

private:
    TVDBDiskPageManager& LPageManager;
    std::unique_ptr<TVDBInternalDBFile> FFile;
};
