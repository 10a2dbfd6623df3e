// Little-endian byte streams of the catalog and metadata files.
#include "engine/storage/VDBStream.h"

#include <algorithm>
#include <bit>

#include "engine/sql/VDBExcept.h"

// Turns integers, doubles, UTF-16 texts and name lists into little-endian bytes and back. The
// writer appends to one growing vector and builds its wider writes on the narrower ones. The
// reader keeps a position and a limit, and each read checks the bytes left before it hands
// anything out. Its stream errors leave through RaiseShort with the caller's code, and reads made
// of several steps first put the position back.
void TVDBStreamWriter::WriteU16(std::uint16_t value)
{
    FBytes.push_back(static_cast<std::uint8_t>(value));
    FBytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void TVDBStreamWriter::WriteU32(std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        FBytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void TVDBStreamWriter::WriteU64(std::uint64_t value)
{
    WriteU32(static_cast<std::uint32_t>(value));
    WriteU32(static_cast<std::uint32_t>(value >> 32));
}

void TVDBStreamWriter::WriteF64(double value)
{
    WriteU64(std::bit_cast<std::uint64_t>(value));
}

void TVDBStreamWriter::WriteBytes(std::span<const std::uint8_t> bytes)
{
    FBytes.insert(FBytes.end(), bytes.begin(), bytes.end());
}

void TVDBStreamWriter::WriteWideString(std::u16string_view text)
{
    // The length is in bytes: "AB" is stored as 4, then 41 00 42 00. An empty text is the zero
    // length alone.
    WriteI32(static_cast<std::int32_t>(text.size() * 2));
    for (char16_t c : text) {
        WriteU16(static_cast<std::uint16_t>(c));
    }
}

void TVDBStreamWriter::WriteNameBlock(const TVDBObjectNameArray& names)
{
    const std::size_t start = FBytes.size();
    WriteI32(0);
    WriteI32(static_cast<std::int32_t>(names.size()));
    for (const std::u16string& name : names) {
        WriteWideString(name);
    }
    // The size counts its own four bytes too: a block with the one name "AB" has 4 + 4 + 4 + 4 =
    // 16, an empty list 8.
    PatchI32(start, static_cast<std::int32_t>(FBytes.size() - start));
}

void TVDBStreamWriter::PatchI32(std::size_t at, std::int32_t value)
{
    for (int i = 0; i < 4; ++i) {
        FBytes.at(at + i) = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
    }
}

void TVDBStreamReader::RaiseShort(std::int64_t blockSize, std::int32_t errorCode) const
{
    const std::int64_t left = static_cast<std::int64_t>(Remaining());
    // A negative size from a damaged stream counts as 0 bytes read; 10 asked for with 3 left
    // reports 3.
    const std::int64_t bytesRead = std::min(left, std::max<std::int64_t>(blockSize, 0));
    VDBRaise(errorCode,
             "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
             {FPos, FBytes.size(), blockSize, bytesRead});
}

void TVDBStreamReader::Need(std::size_t count, std::int32_t errorCode) const
{
    if (count > Remaining()) {
        RaiseShort(static_cast<std::int64_t>(count), errorCode);
    }
}

std::uint8_t TVDBStreamReader::ReadU8(std::int32_t errorCode)
{
    Need(1, errorCode);
    return FBytes[FPos++];
}

std::uint16_t TVDBStreamReader::ReadU16(std::int32_t errorCode)
{
    Need(2, errorCode);
    const auto value = static_cast<std::uint16_t>(FBytes[FPos] | (FBytes[FPos + 1] << 8));
    FPos += 2;
    return value;
}

std::uint32_t TVDBStreamReader::ReadU32(std::int32_t errorCode)
{
    Need(4, errorCode);
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | FBytes[FPos + static_cast<std::size_t>(i)];
    }
    FPos += 4;
    return value;
}

std::uint64_t TVDBStreamReader::ReadU64(std::int32_t errorCode)
{
    // Checked for all eight bytes at once; otherwise a stream with 4 to 7 bytes left would lose
    // its low half before the high half raised.
    Need(8, errorCode);
    const std::uint64_t low = ReadU32(errorCode);
    const std::uint64_t high = ReadU32(errorCode);
    return low | (high << 32);
}

double TVDBStreamReader::ReadF64(std::int32_t errorCode)
{
    return std::bit_cast<double>(ReadU64(errorCode));
}

std::span<const std::uint8_t> TVDBStreamReader::ReadBytes(std::size_t count, std::int32_t errorCode)
{
    Need(count, errorCode);
    // The view points into the caller's buffer and must not outlive it.
    const auto view = FBytes.subspan(FPos, count);
    FPos += count;
    return view;
}

std::u16string TVDBStreamReader::ReadWideString(std::int32_t errorCode)
{
    const std::size_t start = FPos;
    const std::int32_t length = ReadI32(errorCode);
    if (length < 0 || length % 2 != 0 || static_cast<std::size_t>(length) > Remaining()) {
        FPos = start;
        RaiseShort(length, errorCode);
    }
    std::u16string text(static_cast<std::size_t>(length) / 2, u'\0');
    for (char16_t& c : text) {
        c = static_cast<char16_t>(FBytes[FPos] | (FBytes[FPos + 1] << 8));
        FPos += 2;
    }
    return text;
}

TVDBObjectNameArray TVDBStreamReader::ReadNameBlock(std::int32_t errorCode)
{
    const std::size_t start = FPos;
    const std::int32_t size = ReadI32(errorCode);
    // The size field itself is already read, hence size - 4. The lower bound is tested first, so
    // the subtraction cannot wrap.
    if (size < static_cast<std::int32_t>(kNameBlockHeaderSize) ||
        static_cast<std::size_t>(size) - 4 > Remaining()) {
        FPos = start;
        RaiseShort(size, errorCode);
    }
    const std::size_t limit = FLimit;
    // While the names are read the limit is the block's end, so a wrong name length cannot reach
    // into the data that follows.
    FLimit = start + static_cast<std::size_t>(size);
    TVDBObjectNameArray names;
    try {
        // Each name takes at least its 4-byte length, which bounds the reserve below: a block of
        // 16 bytes has 8 left here, so at most 2 names.
        const std::size_t count = ReadCount(4, errorCode);
        names.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            names.push_back(ReadWideString(errorCode));
        }
    } catch (const EVDBException&) {
        // Without this a caller that catches the error would stay confined to the block.
        FLimit = limit;
        FPos = start;
        throw;
    }
    FLimit = limit;
    // Taken from the stored size, so spare bytes after the last name are skipped.
    FPos = start + static_cast<std::size_t>(size);
    return names;
}

std::size_t TVDBStreamReader::ReadCount(std::size_t minItemSize, std::int32_t errorCode)
{
    const std::size_t start = FPos;
    const std::int32_t count = ReadI32(errorCode);
    // Dividing the bytes left avoids an overflowing product: 30 bytes hold at most 7 items of 4.
    if (count < 0 || (minItemSize > 0 && static_cast<std::size_t>(count) > Remaining() / minItemSize)) {
        FPos = start;
        RaiseShort(count < 0 ? count
                             : static_cast<std::int64_t>(count) * static_cast<std::int64_t>(minItemSize),
                   errorCode);
    }
    return static_cast<std::size_t>(count);
}
