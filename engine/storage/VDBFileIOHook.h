// The system calls that change a database file or its journal, with an optional hook in front of them.
// The hook lets tests fail the n-th write, flush or truncate, or stop the process there; unset, it costs
// one pointer load per call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

enum class TVDBFileIOKind : std::uint8_t
{
    fioWrite = 0,
    fioFlush = 1,
    fioTruncate = 2,
    fioRead = 3,    // only the reads of a spill file (VDBFileReadAll)
    fioReadRun = 4, // a run of database pages read with one call (VDBFileReadRun) or mapped (VDBFileMapRun)
};

class TVDBFileIOHook
{
public:
    virtual ~TVDBFileIOHook() = default;
    // Called before the system call; returns the errno to fail it with, 0 to let it run, or a negative
    // value to skip it and report success (tests leave out flushes this way).
    virtual int BeforeIO(TVDBFileIOKind kind, const std::string& fileName) = 0;
};

// The hook in force for every file of the process (nullptr: none). Not owned.
void VDBSetFileIOHook(TVDBFileIOHook* hook) noexcept;

// Each returns 0 on success, else the errno (EIO for a write that made no progress).
[[nodiscard]] int VDBFileWriteAll(int fd,
                                  const std::string& fileName,
                                  const std::uint8_t* data,
                                  std::size_t count,
                                  std::int64_t pos) noexcept;
// Reads count bytes at pos; EIO when the file ends first.
[[nodiscard]] int VDBFileReadAll(
    int fd, const std::string& fileName, std::uint8_t* data, std::size_t count, std::int64_t pos) noexcept;
// Reads the buffers' bytes one after the other from pos with one call where it can (preadv); EIO when
// the file ends first.
[[nodiscard]] int VDBFileReadRun(int fd,
                                 const std::string& fileName,
                                 std::span<const std::span<std::uint8_t>> buffers,
                                 std::int64_t pos) noexcept;
// Maps count bytes of the file from pos for reading, shared with the OS's cache of the file: the mapping
// (base, from pos rounded down to the system's page size, length bytes) and where pos lies in it (skip);
// else the errno (ERANGE when the file ends first, EAGAIN for a hook's negative answer) and nothing is
// mapped. VDBFileUnmapRun undoes it.
[[nodiscard]] int VDBFileMapRun(int fd,
                                const std::string& fileName,
                                std::int64_t pos,
                                std::size_t count,
                                void*& base,
                                std::size_t& length,
                                std::size_t& skip) noexcept;
void VDBFileUnmapRun(void* base, std::size_t length) noexcept;
[[nodiscard]] int VDBFileFlush(int fd, const std::string& fileName) noexcept;
[[nodiscard]] int VDBFileTruncate(int fd, const std::string& fileName, std::int64_t size) noexcept;

// The folder a file name is in: "." for a bare name, "/" for one at the root.
[[nodiscard]] std::string VDBFolderOf(const std::string& fileName);
