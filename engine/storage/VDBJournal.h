// The rollback journal beside a database file: the previous bytes of every block a commit overwrites,
// and the previous file length. Written and flushed before the database is touched, removed after the
// database is flushed; one left behind by a crash is rolled back before the file is read.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

struct TVDBJournalRecord
{
    std::int64_t Offset = 0;
    std::vector<std::uint8_t> Data;
};

// Where the saved bytes of a record lie in the database file.
struct TVDBJournalExtent
{
    std::int64_t Offset = 0;
    std::int64_t Length = 0;
};

struct TVDBJournalContent
{
    std::int64_t DatabaseSize = 0;
    std::vector<TVDBJournalRecord> Records;
};

enum class TVDBJournalRead : std::uint8_t
{
    jrComplete = 0,   // checksums hold and the records fit the database: to be applied
    jrIncomplete = 1, // shorter than it claims or a checksum fails: never flushed whole, the database was
                      // not touched under it
    jrInvalid = 2,    // not a journal this engine could have written: not a regular file, too large, or
                      // whole but with records no commit makes; neither applied nor deleted
};

class TVDBJournal
{
public:
    static constexpr const char* kSuffix = "-journal";
    [[nodiscard]] static std::string NameFor(const std::string& databaseFileName);

    // Writes the journal and, with flush, flushes it and its folder. Returns 0 or the errno.
    [[nodiscard]] static int
    Write(const std::string& journalName, const TVDBJournalContent& content, bool flush = true);
    // Reads saved bytes at offset into bytes: 0, or the errno that stops the journal.
    using TReader = std::function<int(std::int64_t offset, std::span<std::uint8_t> bytes)>;
    // Writes the journal of records at extents (ascending, disjoint, at most 4096 bytes each) whose bytes
    // are read through read as they are written, those that adjoin together, so that they are never all
    // in memory; otherwise as Write, with the same bytes.
    [[nodiscard]] static int WriteSaved(const std::string& journalName,
                                        std::int64_t databaseSize,
                                        std::span<const TVDBJournalExtent> extents,
                                        const TReader& read,
                                        bool flush = true);
    // Reads the journal of a database file that is databaseSize bytes long now; reason tells why a
    // journal is jrInvalid. Never follows a symbolic link, never blocks on a special file.
    [[nodiscard]] static TVDBJournalRead Read(const std::string& journalName,
                                              std::int64_t databaseSize,
                                              TVDBJournalContent& content,
                                              std::string& reason);
    // Removes the journal and flushes its folder. Returns 0 or the errno.
    [[nodiscard]] static int Remove(const std::string& journalName, bool flush = true);
    [[nodiscard]] static bool Exists(const std::string& journalName);
    // Flushes the folder entry of a file. Returns 0 or the errno.
    [[nodiscard]] static int FlushFolder(const std::string& fileName);

    [[nodiscard]] static std::vector<std::uint8_t> Encode(const TVDBJournalContent& content);
    [[nodiscard]] static bool Decode(const std::vector<std::uint8_t>& bytes, TVDBJournalContent& content);
    // Why a decoded journal cannot come from a commit of a file that is databaseSize bytes long now
    // (records out of order, overlapping or beyond the saved length, a saved length whose bytes it does
    // not hold); empty when it can.
    [[nodiscard]] static std::string Check(const TVDBJournalContent& content, std::int64_t databaseSize);
};
