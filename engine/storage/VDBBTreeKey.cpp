// Index keys: layout, building from records and values, and the key order.
#include "engine/storage/VDBBTreeKey.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBLocale.h"
#include "engine/storage/VDBBTreePage.h"
#include "engine/storage/VDBBytes.h"

namespace {

using B = TVDBBaseFieldType;

// Turns record fields and variant values into byte keys of one fixed layout and defines the order
// of those keys. AddPart lays the parts end to end, each a null flag byte and a field image;
// BuildKey and SetPartValue fill that layout, and CompareKeys walks it until a part differs. Both
// writers zero the bytes behind a text's terminator, so that the same text gives the same bytes
// and CompareKeys can pass over it quickly. Parts must be added before a key is built, because
// offsets and key size come from them. The assert protects the ten-byte copy in LoadExtended.
static_assert(std::numeric_limits<long double>::digits == 64, "extended keys need the 80-bit format");

// Needs only the less-than operator, so integers, floats and bools share it. Comparing instead of
// subtracting avoids overflow, for instance between the smallest and largest 64-bit integers.
template <typename T> int Order(T a, T b) noexcept
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

long double LoadExtended(std::span<const std::uint8_t> b) noexcept
{
    long double v = 0;
    // The 80-bit value fills 10 bytes and the rest of a long double is padding, so sizeof(v) would
    // read too much. The span must hold at least 10 bytes.
    std::memcpy(&v, b.data(), 10);
    return v;
}

bool IsAnsiText(B type) noexcept
{
    return type == B::bftChar || type == B::bftVarchar;
}

bool IsWideText(B type) noexcept
{
    return type == B::bftWideChar || type == B::bftWideVarchar;
}

// Text up to the first zero byte, or the whole span when there is none. The view points into the
// key's own bytes and lives no longer than they do.
std::string_view AnsiOf(std::span<const std::uint8_t> bytes) noexcept
{
    const void* end = std::memchr(bytes.data(), 0, bytes.size());
    const std::size_t size =
        end == nullptr ? bytes.size()
                       : static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - bytes.data());
    return {reinterpret_cast<const char*>(bytes.data()), size};
}

// UTF-16LE up to the first zero code unit, into out (reused to spare allocations).
std::u16string_view WideOf(std::span<const std::uint8_t> bytes, std::u16string& out)
{
    out.clear();
    // An odd last byte is ignored. The bytes 41 00 42 00 00 00 give the two units 0x0041 and
    // 0x0042.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (c == 0) {
            break;
        }
        out.push_back(c);
    }
    return out;
}

// Whether n bytes are equal, eight at a time (key parts are short: no library call).
bool SameBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) noexcept
{
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        // memcpy because parts start at arbitrary offsets in a key, where a direct 64-bit read
        // could be misaligned. A part of 13 bytes takes one step here and five in the byte loop.
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) {
            return false;
        }
    }
    for (; i < n; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// Zeros behind a text's terminator, so equal texts have equal key bytes.
void ClearTextTail(B type, std::span<std::uint8_t> bytes) noexcept
{
    if (IsAnsiText(type)) {
        // Without a terminator find returns the end, and the fill does nothing.
        const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
        std::fill(end, bytes.end(), 0);
    } else if (IsWideText(type)) {
        std::size_t i = 0;
        // Tests whole code units: 0x0100 is stored as 00 01, and its zero low byte must not pass
        // for the terminator.
        while (i + 1 < bytes.size() && (bytes[i] != 0 || bytes[i + 1] != 0)) {
            i += 2;
        }
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.end(), 0);
    }
}

} // namespace

// Both spans start behind the null flag and must be as wide as the type. Null is not known here;
// CompareKeys settles it before calling.
int VDBCompareFieldBytes(TVDBBaseFieldType dataType,
                         std::span<const std::uint8_t> left,
                         std::span<const std::uint8_t> right,
                         bool caseInsensitive)
{
    switch (dataType) {
    case B::bftChar:
    case B::bftVarchar:
        return VDBCompareAnsiText(AnsiOf(left), AnsiOf(right), caseInsensitive);
    case B::bftWideChar:
    case B::bftWideVarchar: {
        // Two buffers, since both views are in use during the comparison; one per thread, so that
        // concurrent comparisons do not overwrite each other.
        thread_local std::u16string a;
        thread_local std::u16string b;
        return VDBCompareWideText(WideOf(left, a), WideOf(right, b), caseInsensitive);
    }
    case B::bftSignedInt8:
        return Order(static_cast<std::int8_t>(left[0]), static_cast<std::int8_t>(right[0]));
    case B::bftSignedInt16:
        return Order(static_cast<std::int16_t>(GetU16LE(left, 0)),
                     static_cast<std::int16_t>(GetU16LE(right, 0)));
    case B::bftSignedInt32:
    case B::bftDate:
    case B::bftTime:
        return Order(GetI32LE(left, 0), GetI32LE(right, 0));
    case B::bftSignedInt64:
        return Order(static_cast<std::int64_t>(GetU64LE(left, 0)),
                     static_cast<std::int64_t>(GetU64LE(right, 0)));
    case B::bftUnsignedInt8:
        return Order(left[0], right[0]);
    case B::bftUnsignedInt16:
        return Order(GetU16LE(left, 0), GetU16LE(right, 0));
    case B::bftUnsignedInt32:
        return Order(GetU32LE(left, 0), GetU32LE(right, 0));
    case B::bftSingle:
        return Order(std::bit_cast<float>(GetU32LE(left, 0)), std::bit_cast<float>(GetU32LE(right, 0)));
    case B::bftDouble:
    case B::bftCurrency:
        return Order(GetF64LE(left, 0), GetF64LE(right, 0));
    case B::bftExtended:
        return Order(LoadExtended(left), LoadExtended(right));
    case B::bftDateTime: {
        // The first four bytes decide; the next four count only when those are equal.
        const int byDate = Order(GetI32LE(left, 0), GetI32LE(right, 0));
        return byDate != 0 ? byDate : Order(GetI32LE(left, 4), GetI32LE(right, 4));
    }
    case B::bftLogical:
        // Reduced to zero or not zero first, so 1 and 0xFFFF are the same value; false sorts
        // before true.
        return Order(GetU16LE(left, 0) != 0, GetU16LE(right, 0) != 0);
    default:
        VDBRaise(kErrBTreeUnknownType, "Unknown DataType: '%s'", {VDBBaseFieldTypeName(dataType)});
    }
}

// The checks come before any change, so a refused part leaves the layout as it was. A 4-byte
// integer added first gets offset 0 and size 5; a bftVarchar of width 21 after it gets offset 5,
// size 22 and FieldSize 20, and FKeySize becomes 27.
void TVDBBTreeKeyRef::AddPart(std::uint32_t fieldNo,
                              TVDBBaseFieldType dataType,
                              std::uint32_t memoryOffset,
                              std::uint32_t memoryDataSize,
                              bool descending,
                              bool caseInsensitive)
{
    std::uint32_t fieldSize = 0;
    if (IsAnsiText(dataType)) {
        if (memoryDataSize < 2) {
            VDBRaise(kErrBTreeInvalidParams, kMsgBTreeInvalidParams);
        }
        fieldSize = memoryDataSize - 1;
    } else if (IsWideText(dataType)) {
        // Room for one character and the terminator, in whole 2-byte units. A width of 42 gives a
        // FieldSize of 20.
        if (memoryDataSize < 4 || memoryDataSize % 2 != 0) {
            VDBRaise(kErrBTreeInvalidParams, kMsgBTreeInvalidParams);
        }
        fieldSize = memoryDataSize / 2 - 1;
    } else if (VDBFixedDataSize(dataType) == 0) {
        VDBRaise(kErrBTreeUnknownType, "Unknown DataType: '%s'", {VDBBaseFieldTypeName(dataType)});
    } else if (memoryDataSize != VDBFixedDataSize(dataType)) {
        VDBRaise(kErrBTreeInvalidParams, kMsgBTreeInvalidParams);
    }
    // The page header keeps the key size in 16 bits (KeyPrefixSize), so a longer key could not be
    // recorded there.
    if (FKeySize + 1 + memoryDataSize > 0xFFFF) {
        VDBRaise(kErrBTreeInvalidParams, kMsgBTreeInvalidParams);
    }
    TVDBKeyPart part;
    part.FieldNo = fieldNo;
    part.DataType = dataType;
    part.Size = memoryDataSize + 1;
    part.OffsetInKeyBuffer = static_cast<std::uint32_t>(FKeySize);
    part.MemoryOffset = memoryOffset;
    part.FieldSize = fieldSize;
    part.Descending = descending;
    part.CaseInsensitive = caseInsensitive;
    FParts.push_back(part);
    FKeySize += part.Size;
}

void TVDBBTreeKeyRef::CheckFitsPage(std::size_t pageSize) const
{
    // Leaves and nodes store different data behind the key, so their capacities are checked
    // separately.
    if (FParts.empty() || VDBBTreeCapacity(pageSize, FKeySize, true) < 2 ||
        VDBBTreeCapacity(pageSize, FKeySize, false) < 2) {
        VDBRaise(kErrBTreeInvalidParams, kMsgBTreeInvalidParams);
    }
}

std::vector<std::uint8_t> TVDBBTreeKeyRef::BuildKey(std::span<const std::uint8_t> record) const
{
    std::vector<std::uint8_t> key;
    BuildKey(record, key);
    return key;
}

void TVDBBTreeKeyRef::BuildKey(std::span<const std::uint8_t> record, std::vector<std::uint8_t>& key) const
{
    // Clears what a reused buffer held before; null parts rely on this, since only their flag is
    // written below.
    key.assign(FKeySize, 0);
    for (const TVDBKeyPart& p : FParts) {
        const std::size_t width = p.Size - 1;
        if (p.FieldNo / 8 >= record.size() || p.MemoryOffset + width > record.size()) {
            VDBRaise(kErrBTreeInvalidParams, kMsgBTreeInvalidParams);
        }
        // FieldNo 10 is bit 2 of byte 1.
        const bool isNull = (record[p.FieldNo / 8] & (1u << (p.FieldNo % 8))) != 0;
        key[p.OffsetInKeyBuffer] = isNull ? 1 : 0;
        if (!isNull) {
            const auto field = record.subspan(p.MemoryOffset, width);
            const std::span<std::uint8_t> out(key.data() + p.OffsetInKeyBuffer + 1, width);
            std::copy(field.begin(), field.end(), out.begin());
            // The copied field may carry leftovers behind its terminator, which would make equal
            // texts differ in their bytes.
            ClearTextTail(p.DataType, out);
        }
    }
}

// Compares the raw record bytes, including those behind a terminator and those of null fields, so
// leftovers there give false although the keys would match. A record too short for the layout also
// gives false instead of raising.
bool TVDBBTreeKeyRef::SameFields(std::span<const std::uint8_t> a,
                                 std::span<const std::uint8_t> b) const noexcept
{
    for (const TVDBKeyPart& p : FParts) {
        const std::size_t width = p.Size - 1;
        const std::size_t flag = p.FieldNo / 8;
        if (flag >= a.size() || flag >= b.size() || p.MemoryOffset + width > a.size() ||
            p.MemoryOffset + width > b.size()) {
            return false;
        }
        const auto bit = static_cast<std::uint8_t>(1u << (p.FieldNo % 8));
        if ((a[flag] & bit) != (b[flag] & bit) ||
            !std::equal(a.begin() + p.MemoryOffset, a.begin() + p.MemoryOffset + width,
                        b.begin() + p.MemoryOffset)) {
            return false;
        }
    }
    return true;
}

std::vector<std::uint8_t> TVDBBTreeKeyRef::EmptyKey() const
{
    std::vector<std::uint8_t> key(FKeySize, 0);
    for (const TVDBKeyPart& p : FParts) {
        // Flag 1 over zero bytes is exactly what BuildKey writes for a null field.
        key[p.OffsetInKeyBuffer] = 1;
    }
    return key;
}

void TVDBBTreeKeyRef::SetPartValue(std::span<std::uint8_t> key, std::size_t i, const TVDBVariant& value) const
{
    if (i >= FParts.size() || key.size() != FKeySize) {
        VDBRaise(kErrBTreeInvalidParams, kMsgBTreeInvalidParams);
    }
    const TVDBKeyPart& p = FParts[i];
    const std::span<std::uint8_t> out = key.subspan(p.OffsetInKeyBuffer + 1, p.Size - 1);
    std::fill(out.begin(), out.end(), 0);
    // The part is null until its bytes are complete: the flag is cleared last, so an early return
    // or a raise in the conversion leaves a valid null part, not a half-written one.
    key[p.OffsetInKeyBuffer] = 1;
    if (value.IsNull()) {
        return;
    }
    if (value.DataType() != p.DataType && VDBCommonType(value.DataType(), p.DataType) == B::bftUnknown) {
        VDBRaise(kErrBTreeIncompatibleTypes, "Cannot compare Incompatible DataTypes: '%s' and '%s'",
                 {VDBBaseFieldTypeName(p.DataType), VDBBaseFieldTypeName(value.DataType())});
    }
    TVDBVariant v = value;
    v.Cast(p.DataType);
    if (IsAnsiText(p.DataType) || IsWideText(p.DataType)) {
        // FieldSize excludes the terminator, so the cut text still leaves room for it in the part.
        v.SetMaxStrLen(p.FieldSize);
    }
    // Checked again because the value may be null after the conversion.
    if (v.IsNull()) {
        return;
    }
    const std::vector<std::uint8_t> bytes = v.GetDataBytes();
    // Shorter data keeps the zeros filled in above; longer data is cut to the part's width.
    const std::size_t n = std::min(bytes.size(), out.size());
    std::copy_n(bytes.begin(), n, out.begin());
    ClearTextTail(p.DataType, out);
    key[p.OffsetInKeyBuffer] = 0;
}

TVDBVariant TVDBBTreeKeyRef::GetPartValue(std::span<const std::uint8_t> key, std::size_t i) const
{
    if (i >= FParts.size() || key.size() != FKeySize) {
        VDBRaise(kErrBTreeInvalidParams, kMsgBTreeInvalidParams);
    }
    const TVDBKeyPart& p = FParts[i];
    TVDBVariant v(p.DataType);
    // For a null part the stored bytes are not looked at, and the variant stays as built from the
    // type alone.
    if (key[p.OffsetInKeyBuffer] == 0) {
        v.SetDataBytes(p.DataType, key.subspan(p.OffsetInKeyBuffer + 1, p.Size - 1));
    }
    return v;
}

int TVDBBTreeKeyRef::CompareKeys(std::span<const std::uint8_t> left,
                                 std::span<const std::uint8_t> right,
                                 std::size_t partCount) const
{
    // A mask of 0 marks no text as ranked, so each text part takes the general comparison.
    return CompareKeys(left, right, partCount, 0);
}

// Null parts and parts from the 65th on get no bit. If texts 0 and 2 qualify the result is 5. The
// mask describes these key bytes only and must be computed again when the key changes.
std::uint64_t TVDBBTreeKeyRef::RankedTextParts(std::span<const std::uint8_t> key) const
{
    std::uint64_t ranked = 0;
    for (std::size_t i = 0; i < FParts.size() && i < 64; ++i) {
        const TVDBKeyPart& p = FParts[i];
        if (IsAnsiText(p.DataType) && key[p.OffsetInKeyBuffer] == 0 &&
            VDBAnsiTextRanked(AnsiOf(key.subspan(p.OffsetInKeyBuffer + 1, p.Size - 1)), p.CaseInsensitive)) {
            ranked |= std::uint64_t{1} << i;
        }
    }
    return ranked;
}

// rightRanked must come from RankedTextParts of this same right key. The first unequal part
// decides, and later parts are not read.
int TVDBBTreeKeyRef::CompareKeys(std::span<const std::uint8_t> left,
                                 std::span<const std::uint8_t> right,
                                 std::size_t partCount,
                                 std::uint64_t rightRanked) const
{
    // With three parts, a partCount of 2 compares the first two, while 0 or 9 compares all three.
    const std::size_t n = partCount == 0 ? FParts.size() : std::min(partCount, FParts.size());
    for (std::size_t i = 0; i < n; ++i) {
        const TVDBKeyPart& p = FParts[i];
        // Equal bytes (the null flag with them) are an equal part in every type's order; equal keys are
        // common among the entries of an index that is not unique.
        if (SameBytes(left.data() + p.OffsetInKeyBuffer, right.data() + p.OffsetInKeyBuffer, p.Size)) {
            continue;
        }
        const bool leftNull = left[p.OffsetInKeyBuffer] != 0;
        const bool rightNull = right[p.OffsetInKeyBuffer] != 0;
        int r = 0;
        if (leftNull || rightNull) {
            r = leftNull && rightNull ? 0 : (leftNull ? -1 : 1);
        } else if (i < 64 && (rightRanked >> i & 1) != 0) {
            r = VDBCompareAnsiTextToRanked(AnsiOf(left.subspan(p.OffsetInKeyBuffer + 1, p.Size - 1)),
                                           AnsiOf(right.subspan(p.OffsetInKeyBuffer + 1, p.Size - 1)),
                                           p.CaseInsensitive);
        } else {
            r = VDBCompareFieldBytes(p.DataType, left.subspan(p.OffsetInKeyBuffer + 1, p.Size - 1),
                                     right.subspan(p.OffsetInKeyBuffer + 1, p.Size - 1), p.CaseInsensitive);
        }
        if (r != 0) {
            // Nulls are reversed too: null against a value gives -1, which becomes 1 here, so a
            // descending part has its nulls last.
            return p.Descending ? -r : r;
        }
    }
    return 0;
}
