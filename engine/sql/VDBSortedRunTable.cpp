// Sorted runs in a temporary file, merged as the result is read.
#include "engine/sql/VDBSortedRunTable.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <numeric>

#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBLocale.h"
#include "engine/sql/VDBMemoryTable.h"
#include "engine/storage/VDBSecure.h"
#include "engine/storage/VDBSortRunFile.h"

namespace {

constexpr std::uint8_t kTypeMask = 0x1F;
constexpr std::uint8_t kHasMaxStrLen = 0x20;
constexpr std::uint8_t kIsNull = 0x80;
constexpr std::size_t kChunk = TVDBSortRunFile::kChunkSize;

bool IsByteType(TVDBBaseFieldType type) noexcept
{
    return type == TVDBBaseFieldType::bftBlob || type == TVDBBaseFieldType::bftBytes ||
           type == TVDBBaseFieldType::bftVarBytes;
}

} // namespace

int VDBCompareByteCollated(std::string_view a, std::string_view b, bool caseInsensitive) noexcept
{
    if (!caseInsensitive) {
        const int r = a.compare(b);
        return (r > 0) - (r < 0);
    }
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = VDBByteCollationOf(a[i], true);
        const unsigned char y = VDBByteCollationOf(b[i], true);
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Appends to the file's byte stream a chunk at a time (the chunk buffer is wiped when done).
class TVDBSortedRunTable::TWriter
{
public:
    explicit TWriter(TVDBSortRunFile& file) : LFile(&file), FChunk(kChunk) {}
    [[nodiscard]] std::uint64_t Pos() const noexcept
    {
        return static_cast<std::uint64_t>(FChunkNo) * kChunk + FFill;
    }
    void Put(const void* data, std::size_t n)
    {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        while (n > 0) {
            const std::size_t part = std::min(n, kChunk - FFill);
            std::memcpy(FChunk.Bytes().data() + FFill, bytes, part);
            FFill += part;
            bytes += part;
            n -= part;
            if (FFill == kChunk) {
                LFile->WriteChunk(FChunkNo, FChunk.Bytes());
                ++FChunkNo;
                FFill = 0;
            }
        }
    }
    // Writes the last chunk, zero-filled behind the stream's end.
    void Flush()
    {
        if (FFill > 0) {
            std::fill(FChunk.Bytes().begin() + static_cast<std::ptrdiff_t>(FFill), FChunk.Bytes().end(), 0);
            LFile->WriteChunk(FChunkNo, FChunk.Bytes());
            ++FChunkNo;
            FFill = 0;
        }
    }

private:
    TVDBSortRunFile* LFile; // not owned
    TVDBSecureBuffer FChunk;
    std::size_t FFill = 0;
    std::int64_t FChunkNo = 0;
};

// Reads the byte stream from any place, a chunk at a time; a read past the stream's end is a damaged run.
class TVDBSortedRunTable::TReader
{
public:
    TReader(const TVDBSortRunFile& file, std::uint64_t end) : LFile(&file), FEnd(end) {}
    ~TReader() { VDBSecureZero(FScratch.data(), FScratch.size()); }
    TReader(const TReader&) = delete;
    TReader& operator=(const TReader&) = delete;
    void Seek(std::uint64_t pos) noexcept { FPos = pos; }
    void SetEnd(std::uint64_t end) noexcept { FEnd = end; }
    [[nodiscard]] std::uint64_t Pos() const noexcept { return FPos; }
    std::uint8_t Byte()
    {
        const std::uint8_t* p = Take(1);
        return *p;
    }
    std::uint64_t Varint()
    {
        std::uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const std::uint8_t b = Byte();
            v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
            if ((b & 0x80) == 0) {
                return v;
            }
        }
        Damaged();
    }
    // n bytes at the read position, valid until the next call.
    const std::uint8_t* Take(std::uint64_t n)
    {
        if (n > FEnd || FPos > FEnd - n) {
            Damaged();
        }
        const auto chunkNo = static_cast<std::int64_t>(FPos / kChunk);
        const std::size_t at = FPos % kChunk;
        if (at + n <= kChunk) {
            Load(chunkNo);
            FPos += n;
            return FChunk->Bytes().data() + at;
        }
        if (FScratch.size() < n) {
            VDBSecureZero(FScratch.data(), FScratch.size());
            FScratch.assign(static_cast<std::size_t>(n), 0);
        }
        for (std::size_t done = 0; done < n;) {
            Load(static_cast<std::int64_t>(FPos / kChunk));
            const std::size_t from = FPos % kChunk;
            const std::size_t part = std::min<std::size_t>(static_cast<std::size_t>(n) - done, kChunk - from);
            std::memcpy(FScratch.data() + done, FChunk->Bytes().data() + from, part);
            done += part;
            FPos += part;
        }
        return FScratch.data();
    }

private:
    void Load(std::int64_t chunkNo)
    {
        if (chunkNo != FChunkNo) {
            FChunkNo = -1;
            if (FChunk == nullptr) {
                FChunk = std::make_unique<TVDBSecureBuffer>(kChunk);
            }
            LFile->ReadChunk(chunkNo, FChunk->Bytes());
            FChunkNo = chunkNo;
        }
    }
    [[noreturn]] void Damaged() const
    {
        VDBRaise(kErrSortedRunDamaged, "The temporary file of a sort is damaged at position %d",
                 {static_cast<std::int64_t>(FPos)});
    }

    const TVDBSortRunFile* LFile; // not owned
    std::uint64_t FEnd;
    std::uint64_t FPos = 0;
    std::int64_t FChunkNo = -1;
    std::unique_ptr<TVDBSecureBuffer> FChunk; // from the first read
    std::vector<std::uint8_t> FScratch;       // a piece across two chunks
};

// The merge's first key of a run's row: NULL, a text of byte-collated characters (VDBIsByteCollatedAscii)
// with its first 16 (folded) bytes as two big-endian numbers, zero after a shorter text, or another value.
enum class TMergeKey : std::uint8_t
{
    mkValue,
    mkNull,
    mkBytes
};

struct TVDBSortedRunTable::TRun
{
    TRun(const TVDBSortRunFile& file, std::uint64_t end) : Reader(file, end) {}
    TReader Reader;
    std::uint64_t Start = 0;
    std::uint64_t Left = 0;  // rows after Row
    std::uint64_t Offset = 0; // of Row
    int Level = 0;            // merged this many times
    std::vector<TVDBVariant> Row;
    TMergeKey Key = TMergeKey::mkValue;
    std::uint64_t Prefix = 0;
    std::uint64_t Prefix2 = 0;
};

TVDBSortedRunTable::TVDBSortedRunTable(std::string name,
                                       const TVDBSortSpill& spill,
                                       std::size_t width,
                                       std::vector<TKey> keys)
    : FName(std::move(name)), FWidth(width), FKeys(std::move(keys)),
      FFile(std::make_unique<TVDBSortRunFile>(spill.FileName, spill.Encipher)),
      FWriter(std::make_unique<TWriter>(*FFile))
{
}

TVDBSortedRunTable::~TVDBSortedRunTable() = default;

void TVDBSortedRunTable::EncodeValue(const TVDBVariant& v, std::vector<std::uint8_t>& out)
{
    const auto varint = [&out](std::uint64_t n) {
        while (n >= 0x80) {
            out.push_back(static_cast<std::uint8_t>(n | 0x80));
            n >>= 7;
        }
        out.push_back(static_cast<std::uint8_t>(n));
    };
    const TVDBBaseFieldType type = v.DataType();
    auto head = static_cast<std::uint8_t>(type);
    head |= v.IsNull() ? kIsNull : 0;
    head |= v.MaxStrLen() != 0 ? kHasMaxStrLen : 0;
    out.push_back(head);
    if (v.MaxStrLen() != 0) {
        varint(v.MaxStrLen());
    }
    if (v.IsNull()) {
        return;
    }
    if (VDBIsAnsiStringDataType(type) || IsByteType(type)) {
        const std::string_view text = v.AnsiView();
        varint(text.size());
        out.insert(out.end(), text.begin(), text.end());
    } else if (VDBIsWideStringDataType(type)) {
        const std::u16string_view text = v.WideView();
        varint(text.size());
        for (const char16_t c : text) {
            out.push_back(static_cast<std::uint8_t>(c));
            out.push_back(static_cast<std::uint8_t>(c >> 8));
        }
    } else {
        const std::vector<std::uint8_t> data = v.GetDataBytes();
        varint(data.size());
        out.insert(out.end(), data.begin(), data.end());
    }
}

void TVDBSortedRunTable::BeginRun()
{
    auto run = std::make_unique<TRun>(*FFile, 0);
    run->Start = FWriter->Pos();
    FRuns.push_back(std::move(run));
}

void TVDBSortedRunTable::AddRow(std::span<const std::uint8_t> encoded)
{
    FWriter->Put(encoded.data(), encoded.size());
    ++FRuns.back()->Left;
    ++FCount;
}

void TVDBSortedRunTable::EndRun()
{
    if (FRuns.back()->Left == 0) {
        FRuns.pop_back();
        return;
    }
    // Once the last kMergeRuns runs are of one level, they merge into one run of the next: fewer than
    // kMergeRuns runs of each level are left to be read at once.
    while (FRuns.size() >= kMergeRuns) {
        const std::size_t first = FRuns.size() - kMergeRuns;
        const int level = FRuns.back()->Level;
        if (!std::all_of(FRuns.begin() + static_cast<std::ptrdiff_t>(first), FRuns.end(),
                         [level](const auto& run) { return run->Level == level; })) {
            return;
        }
        MergeLast(kMergeRuns);
    }
}

void TVDBSortedRunTable::StartReading(TRun& run, std::uint64_t end) const
{
    run.Reader.SetEnd(end);
    run.Reader.Seek(run.Start);
    run.Offset = run.Start;
    run.Row.resize(FWidth);
    ReadRow(run.Reader, run.Row);
    NoteKey(run);
    --run.Left;
}

void TVDBSortedRunTable::MergeLast(std::size_t count)
{
    // The stream so far reaches the file (the writer goes on at the next chunk), and the runs are read
    // from there; the merged rows are written as one run behind them, which takes their place.
    FWriter->Flush();
    const std::uint64_t end = FWriter->Pos();
    const std::size_t first = FRuns.size() - count;
    FHeap.clear();
    for (std::size_t r = first; r < FRuns.size(); ++r) {
        StartReading(*FRuns[r], end);
        FHeap.push_back(r);
    }
    for (std::size_t i = FHeap.size() / 2; i-- > 0;) {
        SiftDown(i);
    }
    auto merged = std::make_unique<TRun>(*FFile, 0);
    merged->Start = end;
    merged->Level = FRuns.back()->Level + 1;
    while (!FHeap.empty()) {
        TRun& run = *FRuns[FHeap[0]];
        FEncoded.clear();
        for (const TVDBVariant& value : run.Row) {
            EncodeValue(value, FEncoded);
        }
        FWriter->Put(FEncoded.data(), FEncoded.size());
        ++merged->Left;
        StepHeadRun();
    }
    FRuns.resize(first);
    FRuns.push_back(std::move(merged));
}

void TVDBSortedRunTable::AddRun(std::span<const TVDBVariant* const> rows)
{
    BeginRun();
    for (const TVDBVariant* row : rows) {
        FEncoded.clear();
        for (std::size_t i = 0; i < FWidth; ++i) {
            EncodeValue(row[i], FEncoded);
        }
        AddRow(FEncoded);
    }
    EndRun();
}

void TVDBSortedRunTable::Finish(TVDBTableDef def)
{
    FDef = std::move(def);
    const std::uint64_t end = FWriter->Pos();
    FWriter->Flush();
    FWriter.reset();
    FRandom = std::make_unique<TReader>(*FFile, end);
    FRandomRow.resize(FWidth);
    FBytesKey = !FKeys.empty() && VDBAsciiCollatesAsBytes(FKeys.front().CaseInsensitive);
    FHeap.clear();
    for (std::size_t r = 0; r < FRuns.size(); ++r) {
        StartReading(*FRuns[r], end);
        FHeap.push_back(r);
    }
    for (std::size_t i = FHeap.size() / 2; i-- > 0;) {
        SiftDown(i);
    }
    FOffsetWords = end > std::numeric_limits<std::uint32_t>::max() ? 2 : 1;
    FOffsets.reserve(static_cast<std::size_t>(FCount) * FOffsetWords);
}

void TVDBSortedRunTable::ReadRow(TReader& reader, std::vector<TVDBVariant>& row) const
{
    for (std::size_t i = 0; i < FWidth; ++i) {
        TVDBVariant& v = row[i];
        const std::uint8_t head = reader.Byte();
        const std::uint8_t typeNo = head & kTypeMask;
        if (typeNo >= kVDBBaseFieldTypeCount || (head & 0x40) != 0) {
            VDBRaise(kErrSortedRunDamaged, "The temporary file of a sort is damaged at position %d",
                     {static_cast<std::int64_t>(reader.Pos())});
        }
        const auto type = static_cast<TVDBBaseFieldType>(typeNo);
        const std::uint64_t maxLen = (head & kHasMaxStrLen) != 0 ? reader.Varint() : 0;
        v.Clear(type);
        v.SetMaxStrLen(static_cast<std::uint32_t>(maxLen));
        if ((head & kIsNull) != 0) {
            if (i < FDef.Fields.size()) {
                VDBMakeFieldForm(FDef.Fields[i], v); // a column typed by a later run
            }
            continue;
        }
        const std::uint64_t n = reader.Varint();
        if (VDBIsAnsiStringDataType(type) || IsByteType(type)) {
            const auto* p = reinterpret_cast<const char*>(reader.Take(n));
            const std::string_view text(p, static_cast<std::size_t>(n));
            if (IsByteType(type)) {
                v.SetAsBytes(text);
            } else {
                v.SetAsString(text);
            }
        } else if (VDBIsWideStringDataType(type)) {
            if (n > (std::uint64_t{1} << 40)) {
                VDBRaise(kErrSortedRunDamaged, "The temporary file of a sort is damaged at position %d",
                         {static_cast<std::int64_t>(reader.Pos())});
            }
            const std::uint8_t* p = reader.Take(n * 2);
            std::u16string text(static_cast<std::size_t>(n), u'\0');
            for (std::size_t k = 0; k < text.size(); ++k) {
                text[k] = static_cast<char16_t>(p[2 * k] | (p[2 * k + 1] << 8));
            }
            v.SetAsWideString(text);
        } else {
            v.SetDataBytes(type, {reader.Take(n), static_cast<std::size_t>(n)});
        }
    }
}

void TVDBSortedRunTable::NoteKey(TRun& run) const
{
    run.Key = TMergeKey::mkValue;
    if (FKeys.empty()) {
        return;
    }
    const TKey& key = FKeys.front();
    const TVDBVariant& value = run.Row[key.No];
    if (value.IsNull()) {
        run.Key = TMergeKey::mkNull;
        return;
    }
    if (!FBytesKey || !VDBIsAnsiStringDataType(value.DataType())) {
        return;
    }
    const std::string_view text = value.AnsiView();
    if (!VDBIsByteCollatedAscii(text, key.CaseInsensitive)) {
        return;
    }
    std::array<unsigned char, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size() && i < text.size(); ++i) {
        bytes[i] = VDBByteCollationOf(text[i], key.CaseInsensitive);
    }
    run.Prefix = run.Prefix2 = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        run.Prefix = (run.Prefix << 8) | bytes[i];
        run.Prefix2 = (run.Prefix2 << 8) | bytes[8 + i];
    }
    run.Key = TMergeKey::mkBytes;
}

bool TVDBSortedRunTable::RunLess(std::size_t a, std::size_t b) const
{
    const TRun& x = *FRuns[a];
    const TRun& y = *FRuns[b];
    for (std::size_t k = 0; k < FKeys.size(); ++k) {
        const TKey& key = FKeys[k];
        int c = 0;
        if (k > 0 || (x.Key == TMergeKey::mkValue || y.Key == TMergeKey::mkValue)) {
            c = VDBCompareValues(x.Row[key.No], y.Row[key.No], key.CaseInsensitive);
        } else if (x.Key == TMergeKey::mkNull || y.Key == TMergeKey::mkNull) {
            c = x.Key == y.Key ? 0 : (x.Key == TMergeKey::mkNull ? -1 : 1);
        } else if (x.Prefix != y.Prefix || x.Prefix2 != y.Prefix2) {
            c = (x.Prefix != y.Prefix ? x.Prefix < y.Prefix : x.Prefix2 < y.Prefix2) ? -1 : 1;
        } else {
            c = VDBCompareByteCollated(x.Row[key.No].AnsiView(), y.Row[key.No].AnsiView(), key.CaseInsensitive);
        }
        if (c != 0) {
            return key.Descending ? c > 0 : c < 0;
        }
    }
    return a < b; // equal keys: the earlier run holds the earlier rows
}

void TVDBSortedRunTable::SiftDown(std::size_t at) const
{
    const std::size_t n = FHeap.size();
    while (true) {
        std::size_t least = at;
        const std::size_t left = 2 * at + 1;
        if (left < n && RunLess(FHeap[left], FHeap[least])) {
            least = left;
        }
        if (left + 1 < n && RunLess(FHeap[left + 1], FHeap[least])) {
            least = left + 1;
        }
        if (least == at) {
            return;
        }
        std::swap(FHeap[at], FHeap[least]);
        at = least;
    }
}

void TVDBSortedRunTable::StepHeadRun() const
{
    TRun& run = *FRuns[FHeap[0]];
    if (run.Left > 0) {
        run.Offset = run.Reader.Pos();
        ReadRow(run.Reader, run.Row);
        NoteKey(run);
        --run.Left;
    } else {
        FHeap[0] = FHeap.back();
        FHeap.pop_back();
    }
    if (!FHeap.empty()) {
        SiftDown(0);
    }
}

void TVDBSortedRunTable::Advance() const
{
    if (FMerged > 0) {
        StepHeadRun();
    }
    const std::uint64_t offset = FRuns[FHeap[0]]->Offset;
    FOffsets.push_back(static_cast<std::uint32_t>(offset));
    if (FOffsetWords == 2) {
        FOffsets.push_back(static_cast<std::uint32_t>(offset >> 32));
    }
    ++FMerged;
}

const std::vector<TVDBVariant>& TVDBSortedRunTable::Row(TVDBRowID id) const
{
    if (FFailed) {
        VDBRaise(kErrSortedResultFailed,
                 "The sorted result '%s' cannot be read after its temporary file failed", {FName});
    }
    if (id == FCurrentID && LCurrent != nullptr) {
        return *LCurrent;
    }
    if (id == 0 || id > FCount) {
        VDBRaise(kErrRecordDoesNotExist,
                 "Record does not exist, ID = %d, %d. Probably it was deleted by "
                 "other sessions or by the transaction Rollback.",
                 {static_cast<std::int64_t>(id >> 16), static_cast<std::int64_t>(id & 0xFFFF)});
    }
    LCurrent = nullptr;
    FCurrentID = 0;
    if (id > FMerged) {
        try {
            while (FMerged < id) {
                Advance();
            }
        } catch (const EVDBException&) {
            FFailed = true; // the heap may be out of order now
            throw;
        }
        LCurrent = &FRuns[FHeap[0]]->Row;
    } else if (id == FMerged) {
        LCurrent = &FRuns[FHeap[0]]->Row;
    } else {
        const std::size_t at = static_cast<std::size_t>(id - 1) * FOffsetWords;
        std::uint64_t offset = FOffsets[at];
        if (FOffsetWords == 2) {
            offset |= std::uint64_t{FOffsets[at + 1]} << 32;
        }
        FRandom->Seek(offset);
        ReadRow(*FRandom, FRandomRow);
        LCurrent = &FRandomRow;
    }
    FCurrentID = id;
    return *LCurrent;
}

const TVDBVariant& TVDBSortedRunTable::Value(TVDBRowID id, std::size_t fieldNo)
{
    const std::vector<TVDBVariant>& row = Row(id);
    if (fieldNo >= row.size()) {
        VDBRaise(kErrBadFieldNumber, "Invalid field number - FieldNo = %d, FieldCount = %d",
                 {static_cast<std::int64_t>(fieldNo), static_cast<std::int64_t>(row.size())});
    }
    return row[fieldNo];
}

void TVDBSortedRunTable::ReadRecord(TVDBRowID id, std::vector<TVDBVariant>& values) const
{
    const std::vector<TVDBVariant>& row = Row(id);
    values.assign(row.begin(), row.end());
}

std::unique_ptr<TVDBRecordScan> TVDBSortedRunTable::OpenScan() const
{
    std::vector<TVDBRowID> ids(static_cast<std::size_t>(FCount));
    std::iota(ids.begin(), ids.end(), TVDBRowID{1});
    return std::make_unique<TVDBRecordListScan>(std::move(ids));
}

std::unique_ptr<TVDBRecordScan> TVDBSortedRunTable::OpenIndexScan(int indexNo, const TVDBKeyRange& range) const
{
    static_cast<void>(range);
    VDBRaise(kErrBadIndexNumber, "Invalid index number %d in table '%s'", {indexNo, FName});
}

void TVDBSortedRunTable::RaiseReadOnly() const
{
    VDBRaise(kErrSortedResultReadOnly, "The sorted result '%s' cannot be changed", {FName});
}

TVDBRowID TVDBSortedRunTable::InsertRecord(const std::vector<TVDBVariant>& values)
{
    static_cast<void>(values);
    RaiseReadOnly();
}

void TVDBSortedRunTable::UpdateRecord(TVDBRowID id, const std::vector<TVDBVariant>& values)
{
    static_cast<void>(id);
    static_cast<void>(values);
    RaiseReadOnly();
}

void TVDBSortedRunTable::DeleteRecord(TVDBRowID id)
{
    static_cast<void>(id);
    RaiseReadOnly();
}

int TVDBSortedRunTable::AddIndex(const TVDBTableIndexDef& index)
{
    static_cast<void>(index);
    RaiseReadOnly();
}

void TVDBSortedRunTable::BeginChanges()
{
    RaiseReadOnly();
}

void TVDBSortedRunTable::CommitChanges()
{
    RaiseReadOnly();
}
