// Rollback journal: encoding with checksums, flushed writing, reading and removal.
#include "engine/storage/VDBJournal.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "engine/storage/VDBBytes.h"
#include "engine/storage/VDBDatabaseFile.h"
#include "engine/storage/VDBFileIOHook.h"

namespace {

// Saves the old content of database ranges in a side file, so that a commit cut short can be
// rolled back, and reads such a file back with checks. Writing puts a 24-byte header and one
// record per range, each with its own CRC, into a file that must not exist yet, then flushes the
// file and its folder on request. Reading runs in layers: Read tests the file itself, Decode the
// layout and checksums, and Check whether the ranges fit the present database size. The result
// tells a complete journal from an incomplete one and from one that is refused.
constexpr std::uint8_t kSignature[4] = {'V', 'D', 'B', 'J'};
constexpr std::uint32_t kFormatVersion = 1;
constexpr std::size_t kOffSignature = 0;
constexpr std::size_t kOffVersion = 4;
constexpr std::size_t kOffDatabaseSize = 8;
constexpr std::size_t kOffRecordCount = 16;
// The CRC is the last header field and covers the 20 bytes before it. A record head follows the
// same plan: its CRC at 12 covers the 12 bytes before it and then the record's data.
constexpr std::size_t kOffHeaderCRC = 20;
constexpr std::size_t kHeaderSize = 24;
constexpr std::size_t kRecOffOffset = 0;
constexpr std::size_t kRecOffLength = 8;
constexpr std::size_t kRecOffCRC = 12;
constexpr std::size_t kRecordHeadSize = 16;
// Decode refuses a longer record, so each range handed to Write or WriteSaved has to stay within 1
// MiB.
constexpr std::uint32_t kMaxRecordLength = 1U << 20;
constexpr std::int64_t kMaxJournalSlack = std::int64_t{64} << 20;

std::uint32_t Checksum(std::span<const std::uint8_t> head, std::span<const std::uint8_t> data)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, head.data(), static_cast<uInt>(head.size()));
    // Given a null buffer, crc32 returns its start value and drops the running one. An empty span
    // may hold a null pointer, so the call is skipped to keep the CRC of the head.
    if (!data.empty()) {
        crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    }
    return static_cast<std::uint32_t>(crc);
}

} // namespace

std::string TVDBJournal::NameFor(const std::string& databaseFileName)
{
    return databaseFileName + kSuffix;
}

namespace {

void PutHeader(std::span<std::uint8_t> all, std::int64_t databaseSize, std::size_t recordCount)
{
    std::copy(std::begin(kSignature), std::end(kSignature), all.begin());
    PutU32LE(all, kOffVersion, kFormatVersion);
    PutU64LE(all, kOffDatabaseSize, static_cast<std::uint64_t>(databaseSize));
    PutU32LE(all, kOffRecordCount, static_cast<std::uint32_t>(recordCount));
    PutU32LE(all, kOffHeaderCRC, Checksum(all.first(kOffHeaderCRC), {}));
}

// Appends a record: its head, then its data.
void AppendRecord(std::vector<std::uint8_t>& bytes, std::int64_t offset, std::span<const std::uint8_t> data)
{
    const std::size_t at = bytes.size();
    bytes.resize(at + kRecordHeadSize + data.size());
    // Taken after the resize, which may move the vector's memory and leave an earlier span
    // dangling. For the same reason data must not point into bytes.
    const std::span<std::uint8_t> head = std::span<std::uint8_t>(bytes).subspan(at, kRecordHeadSize);
    PutU64LE(head, kRecOffOffset, static_cast<std::uint64_t>(offset));
    PutU32LE(head, kRecOffLength, static_cast<std::uint32_t>(data.size()));
    PutU32LE(head, kRecOffCRC, Checksum(head.first(kRecOffCRC), data));
    std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at + kRecordHeadSize));
}

// A new journal file: never over another journal or through a link (the caller removed what was there).
int CreateJournal(const std::string& journalName, TVDBFileHandle& handle)
{
    // O_EXCL makes an existing name fail with EEXIST, and mode 0600 keeps the saved database
    // content from other users.
    handle =
        TVDBFileHandle(::open(journalName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    return handle.Valid() ? 0 : errno;
}

int FinishJournal(const std::string& journalName, const TVDBFileHandle& handle, bool flush)
{
    if (!flush) {
        return 0;
    }
    // The file goes first, then the folder: flushing the folder makes the new name durable, and by
    // then the content behind it has been flushed.
    if (const int err = VDBFileFlush(handle.Get(), journalName); err != 0) {
        return err;
    }
    return TVDBJournal::FlushFolder(journalName);
}

constexpr std::size_t kWriteChunk = std::size_t{1} << 20;      // journal bytes per write call
constexpr std::int64_t kReadStretch = std::int64_t{256} << 10; // saved bytes per read

} // namespace

std::vector<std::uint8_t> TVDBJournal::Encode(const TVDBJournalContent& content)
{
    std::vector<std::uint8_t> bytes(kHeaderSize);
    PutHeader(bytes, content.DatabaseSize, content.Records.size());
    for (const TVDBJournalRecord& record : content.Records) {
        AppendRecord(bytes, record.Offset, record.Data);
    }
    return bytes;
}

bool TVDBJournal::Decode(const std::vector<std::uint8_t>& bytes, TVDBJournalContent& content)
{
    const std::span<const std::uint8_t> all(bytes);
    // The size test comes first so that the header reads stay in bounds, and the CRC is settled
    // before the database size and record count are used.
    if (all.size() < kHeaderSize || !std::equal(std::begin(kSignature), std::end(kSignature), all.begin()) ||
        GetU32LE(all, kOffVersion) != kFormatVersion ||
        GetU32LE(all, kOffHeaderCRC) != Checksum(all.first(kOffHeaderCRC), {})) {
        return false;
    }
    const auto databaseSize = static_cast<std::int64_t>(GetU64LE(all, kOffDatabaseSize));
    const std::uint32_t count = GetU32LE(all, kOffRecordCount);
    if (databaseSize < 0) {
        return false;
    }
    TVDBJournalContent read;
    read.DatabaseSize = databaseSize;
    std::size_t at = kHeaderSize;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (all.size() - at < kRecordHeadSize) {
            return false;
        }
        const std::span<const std::uint8_t> head = all.subspan(at, kRecordHeadSize);
        const auto offset = static_cast<std::int64_t>(GetU64LE(head, kRecOffOffset));
        const std::uint32_t length = GetU32LE(head, kRecOffLength);
        // Comparing with what is left, rather than adding to the position, cannot wrap: the test
        // above made sure that the record head fits.
        if (offset < 0 || length > kMaxRecordLength || all.size() - at - kRecordHeadSize < length) {
            return false;
        }
        const std::span<const std::uint8_t> data = all.subspan(at + kRecordHeadSize, length);
        if (GetU32LE(head, kRecOffCRC) != Checksum(head.first(kRecOffCRC), data)) {
            return false;
        }
        read.Records.push_back({offset, {data.begin(), data.end()}});
        at += kRecordHeadSize + length;
    }
    // The caller's content is replaced only here, so a failed decode leaves it as it was.
    content = std::move(read);
    return true;
}

int TVDBJournal::FlushFolder(const std::string& fileName)
{
    const std::string folder = VDBFolderOf(fileName);
    const TVDBFileHandle handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!handle.Valid()) {
        return errno;
    }
    return VDBFileFlush(handle.Get(), folder);
}

int TVDBJournal::Write(const std::string& journalName, const TVDBJournalContent& content, bool flush)
{
    const std::vector<std::uint8_t> bytes = Encode(content);
    TVDBFileHandle handle;
    if (const int err = CreateJournal(journalName, handle); err != 0) {
        return err;
    }
    if (const int err = VDBFileWriteAll(handle.Get(), journalName, bytes.data(), bytes.size(), 0); err != 0) {
        return err;
    }
    return FinishJournal(journalName, handle, flush);
}

// Gives the same layout as Write but fetches the old bytes through read, a stretch at a time, so
// the whole journal need not be in memory. The header carries the final record count from the
// start, so a journal cut short lacks records and Decode refuses it.
int TVDBJournal::WriteSaved(const std::string& journalName,
                            std::int64_t databaseSize,
                            std::span<const TVDBJournalExtent> extents,
                            const TReader& read,
                            bool flush)
{
    TVDBFileHandle handle;
    if (const int err = CreateJournal(journalName, handle); err != 0) {
        return err;
    }
    std::size_t total = kHeaderSize;
    for (const TVDBJournalExtent& extent : extents) {
        total += kRecordHeadSize + static_cast<std::size_t>(extent.Length);
    }
    std::vector<std::uint8_t> out(kHeaderSize);
    out.reserve(std::min(total, kWriteChunk + kRecordHeadSize + static_cast<std::size_t>(kReadStretch)));
    PutHeader(out, databaseSize, extents.size());
    std::int64_t written = 0;
    const auto writeOut = [&] {
        const int err = VDBFileWriteAll(handle.Get(), journalName, out.data(), out.size(), written);
        written += static_cast<std::int64_t>(out.size());
        out.clear();
        return err;
    };
    std::vector<std::uint8_t> stretch;
    for (std::size_t first = 0; first < extents.size();) {
        std::size_t last = first + 1;
        // Extents that touch are fetched with one read of up to 256 KiB, though each keeps its own
        // record. For (0, 4096), (4096, 4096) and (12288, 4096) the first two form one read of
        // 8192 bytes; the third starts a new stretch, as 12288 is not 8192. A single extent above
        // the limit is still read whole.
        while (last < extents.size() &&
               extents[last].Offset == extents[last - 1].Offset + extents[last - 1].Length &&
               extents[last].Offset + extents[last].Length - extents[first].Offset <= kReadStretch) {
            ++last;
        }
        const std::int64_t from = extents[first].Offset;
        stretch.resize(static_cast<std::size_t>(extents[last - 1].Offset + extents[last - 1].Length - from));
        if (const int err = read(from, stretch); err != 0) {
            return err;
        }
        for (std::size_t i = first; i < last; ++i) {
            AppendRecord(out, extents[i].Offset,
                         std::span<const std::uint8_t>(stretch).subspan(
                             static_cast<std::size_t>(extents[i].Offset - from),
                             static_cast<std::size_t>(extents[i].Length)));
        }
        if (out.size() >= kWriteChunk) {
            if (const int err = writeOut(); err != 0) {
                return err;
            }
        }
        first = last;
    }
    // Writes what the loop left over. With no extents that is the 24-byte header alone.
    if (!out.empty()) {
        if (const int err = writeOut(); err != 0) {
            return err;
        }
    }
    return FinishJournal(journalName, handle, flush);
}

std::string TVDBJournal::Check(const TVDBJournalContent& content, std::int64_t databaseSize)
{
    // A commit saves ascending, disjoint ranges of the old length, and every byte of it that the file
    // may have lost since: the cut bytes.
    std::int64_t end = 0;
    // The file still holds the old bytes up to here; records must supply the rest without a gap.
    // With an old length of 10000 and a file of 6000, a record at 4000 of 4000 bytes moves this to
    // 8000, and one at 8000 of 2000 bytes completes it. Without the second, the bytes from 8000 on
    // are reported.
    std::int64_t covered = std::min(databaseSize, content.DatabaseSize);
    for (const TVDBJournalRecord& record : content.Records) {
        const auto length = static_cast<std::int64_t>(record.Data.size());
        // Subtracting the length avoids the overflow that adding it to a huge offset could cause.
        // Starting end at 0 also refuses negative offsets.
        if (length == 0 || record.Offset < end || record.Offset > content.DatabaseSize - length) {
            return "record at offset " + std::to_string(record.Offset) + " of " + std::to_string(length) +
                   " bytes is out of order or beyond the saved length " + std::to_string(content.DatabaseSize);
        }
        end = record.Offset + length;
        if (record.Offset <= covered) {
            covered = std::max(covered, end);
        }
    }
    if (covered < content.DatabaseSize) {
        return "saved length " + std::to_string(content.DatabaseSize) + " but the bytes from " +
               std::to_string(covered) + " on are neither in the file nor in the journal";
    }
    return {};
}

TVDBJournalRead TVDBJournal::Read(const std::string& journalName,
                                  std::int64_t databaseSize,
                                  TVDBJournalContent& content,
                                  std::string& reason)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO, which the regular-file test below then
    // refuses.
    const TVDBFileHandle handle(::open(journalName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st
    {
    };
    if (!handle.Valid() || ::fstat(handle.Get(), &st) != 0) {
        reason = std::error_code(errno, std::generic_category()).message();
        return TVDBJournalRead::jrInvalid;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = "not a regular file";
        return TVDBJournalRead::jrInvalid;
    }
    // A journal holds each byte of the old length once at most, with a head per record; the old length
    // may exceed the file's by what a commit cut.
    const std::int64_t limit =
        static_cast<std::int64_t>(kHeaderSize) + 3 * std::max<std::int64_t>(databaseSize, 0) + kMaxJournalSlack;
    // Tested before the buffer is allocated, so a huge file cannot claim that much memory. For a 1
    // MiB database the limit is 24 bytes + 3 MiB + 64 MiB.
    if (st.st_size > limit) {
        reason = "larger than any commit of this file writes (" + std::to_string(st.st_size) + " bytes)";
        return TVDBJournalRead::jrInvalid;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pread(handle.Get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A read error, or an end of file before the size that fstat gave, counts as
            // incomplete. Neither this result nor a failed Decode sets reason.
            return TVDBJournalRead::jrIncomplete;
        }
        done += static_cast<std::size_t>(n);
    }
    if (!Decode(bytes, content)) {
        return TVDBJournalRead::jrIncomplete;
    }
    // At this point content is already filled, even if the check fails, so callers have to go by
    // the result and not by content.
    reason = Check(content, databaseSize);
    return reason.empty() ? TVDBJournalRead::jrComplete : TVDBJournalRead::jrInvalid;
}

int TVDBJournal::Remove(const std::string& journalName, bool flush)
{
    if (::unlink(journalName.c_str()) != 0 && errno != ENOENT) {
        return errno;
    }
    // A journal that was already gone counts as removed, and the folder is flushed even then.
    // Without the flush, a removed name could come back after a power loss.
    return flush ? FlushFolder(journalName) : 0;
}

bool TVDBJournal::Exists(const std::string& journalName)
{
    struct stat st
    {
    };
    // lstat looks at the name itself, so a link counts as present even if its target is gone, just
    // as it would make CreateJournal fail.
    return ::lstat(journalName.c_str(), &st) == 0;
}
