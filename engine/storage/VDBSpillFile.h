// The temporary file of a running change (changed pages moved out of memory until the change ends) or of
// a commit's deferred writes (blocks moved out of memory until the commit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Fixed-size slots in a file without a name (O_TMPFILE, or unlinked right after it is made), mode 0600,
// in the database's folder, else in TMPDIR (/tmp): nothing is left behind when the process stops, and no
// other process can open it. The file is made at the first write and closed by Close. The caller puts
// only enciphered page bytes here for an encrypted database. Writes go through the file I/O hook under the
// name "<label>-spill" (or the suffix given).
class TVDBSpillFile
{
public:
    // databaseFile: the file is made in its folder first; its name is used in messages and for the hook.
    // use: what the file serves, for its messages ("a running change", "a sort").
    TVDBSpillFile(std::string databaseFile,
                  std::size_t slotSize,
                  std::string use = "a running change",
                  std::string_view hookSuffix = "-spill");
    ~TVDBSpillFile(); // closes; never throws
    TVDBSpillFile(const TVDBSpillFile&) = delete;
    TVDBSpillFile& operator=(const TVDBSpillFile&) = delete;

    // Writes slotSize bytes into slot (0, 1, ...), or a multiple of them into the slots from slot on: 30386
    // when no file can be made, 30387 when the write fails (the former bytes of the slots written may be
    // lost, the others stay).
    void Write(std::int64_t slot, std::span<const std::uint8_t> bytes);
    // Reads slot back: 30388 when the read fails or comes up short.
    void Read(std::int64_t slot, std::span<std::uint8_t> bytes) const;
    // Closes the file, which frees its space.
    void Close() noexcept;
    [[nodiscard]] bool IsOpen() const noexcept { return FHandle >= 0; }

private:
    void Open();

    std::string FFolder;
    std::string FLabel;
    std::string FUse;
    std::string FHookName;
    std::size_t FSlotSize;
    int FHandle = -1;
};

inline constexpr std::int32_t kErrSpillCreate = 30386;
inline constexpr std::int32_t kErrSpillWrite = 30387;
inline constexpr std::int32_t kErrSpillRead = 30388;
