// A few pages of a database file mapped for reading while a scan reads them in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Bytes of a file mapped read-only: the pages a scan reads in place are neither copied out of the OS's
// cache nor kept beyond the scan's step (the window is unmapped when it moves on, is released or
// destroyed), so they count in the process's memory only while mapped. Not thread-safe.
class TVDBFileWindow
{
public:
    TVDBFileWindow() = default;
    ~TVDBFileWindow();
    TVDBFileWindow(const TVDBFileWindow&) = delete;
    TVDBFileWindow& operator=(const TVDBFileWindow&) = delete;

    // Maps count bytes of the file from pos (any offset) in place of the former window: 0, or the errno
    // (through the I/O hook as a run read) with nothing mapped. The caller makes sure the bytes lie
    // within the file.
    [[nodiscard]] int Map(int fd, const std::string& fileName, std::int64_t pos, std::size_t count) noexcept;
    void Unmap() noexcept;
    // The mapped bytes from pos on (empty when nothing is mapped). Read-only: a write faults.
    [[nodiscard]] std::span<std::uint8_t> Bytes() const noexcept { return FBytes; }
    [[nodiscard]] bool Holds(const std::uint8_t* bytes) const noexcept
    {
        return !FBytes.empty() && bytes >= FBytes.data() && bytes < FBytes.data() + FBytes.size();
    }

private:
    void* FBase = nullptr; // the mapping, from pos rounded down to the system's page size
    std::size_t FLength = 0;
    std::span<std::uint8_t> FBytes;
};
