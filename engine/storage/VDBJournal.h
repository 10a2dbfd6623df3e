// The rollback journal beside a database file: the previous bytes of every block a commit overwrites,
// and the previous file length. Written and flushed before the database is touched, removed after the
// database is flushed; one left behind by a crash is rolled back before the file is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TVDBJournalRecord
{
    std::int64_t Offset = 0;
    std::vector<std::uint8_t> Data;
};

struct TVDBJournalContent
{
    std::int64_t DatabaseSize = 0;
    std::vector<TVDBJournalRecord> Records;
};

class TVDBJournal
{
public:
    static constexpr const char* kSuffix = "-journal";
    [[nodiscard]] static std::string NameFor(const std::string& databaseFileName);

    // Writes the journal and, with flush, flushes it and its folder. Returns 0 or the errno.
    [[nodiscard]] static int
    Write(const std::string& journalName, const TVDBJournalContent& content, bool flush = true);
    // Reads a journal. False when it is incomplete or a checksum fails: it was never flushed whole, so
    // the database was not touched under it.
    [[nodiscard]] static bool Read(const std::string& journalName, TVDBJournalContent& content);
    // Removes the journal and flushes its folder. Returns 0 or the errno.
    [[nodiscard]] static int Remove(const std::string& journalName, bool flush = true);
    [[nodiscard]] static bool Exists(const std::string& journalName);
    // Flushes the folder entry of a file. Returns 0 or the errno.
    [[nodiscard]] static int FlushFolder(const std::string& fileName);

    [[nodiscard]] static std::vector<std::uint8_t> Encode(const TVDBJournalContent& content);
    [[nodiscard]] static bool Decode(const std::vector<std::uint8_t>& bytes, TVDBJournalContent& content);
};
