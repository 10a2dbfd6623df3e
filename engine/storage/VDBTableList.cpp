// The table catalog's records and stream.
#include "engine/storage/VDBTableList.h"

#include <bit>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBBytes.h"
#include "engine/storage/VDBCrypto.h"

namespace {

// Converts the table catalog between structures in memory and bytes, and compares object names
// without regard to case. Fixed records put each field at a named offset, while names, comments
// and views go through the stream writer and reader. TVDBTableListData joins them: its Encode and
// Decode must handle the parts in the same order, because the parts carry no tags. VDBNameCRC and
// VDBSameName share one upper-case mapping, so names that compare equal also have equal CRCs.
constexpr std::int32_t kErrReadViewName = 13105;
// Smallest stored view: prefix, two empty texts, the flag and two empty name blocks.
constexpr std::size_t kMinViewDefSize = 4 + 4 + 4 + 4 + 1 + 2 * kNameBlockHeaderSize;

// Simple (one to one) upper-case mapping per code point, independent of any locale.
std::u16string UpperName(std::u16string_view name)
{
    std::u16string out;
    out.reserve(name.size());
    std::size_t i = 0;
    while (i < name.size()) {
        UChar32 c = 0;
        // Advances i by one unit, or by two for a surrogate pair. An unpaired surrogate comes out
        // as itself and is copied unchanged.
        U16_NEXT(name.data(), i, name.size(), c);
        // One code point gives one code point, so U+00DF stays as it is and does not become "SS".
        const UChar32 upper = u_toupper(c);
        if (U_IS_BMP(upper)) {
            out.push_back(static_cast<char16_t>(upper));
        } else {
            out.push_back(static_cast<char16_t>(U16_LEAD(upper)));
            out.push_back(static_cast<char16_t>(U16_TRAIL(upper)));
        }
    }
    return out;
}

// Field offsets of the two fixed records.
constexpr std::size_t kStateTableState = 0;
// The stored fields are packed, 4 + 1 + 2 + 1 + 8 = 16 bytes, so the flags lie at the odd offset
// 5. The structure in memory may have padding, which is why records are coded field by field.
constexpr std::size_t kStateMetaDataState = 4;
constexpr std::size_t kStateFailureFlags = 5;
constexpr std::size_t kStateLastOperation = 7;
constexpr std::size_t kStateModificationDate = 8;
static_assert(kStateModificationDate + 8 == TVDBTableState::kSize);

constexpr std::size_t kItemNameCRC = 0;
constexpr std::size_t kItemTableID = 4;
constexpr std::size_t kItemStateAddress = 8;
// The state address before it takes 6 bytes, 8 + 6 = 14. The assertion below checks only the end
// of the last field, so a change in the middle means moving each later offset by hand.
constexpr std::size_t kItemCreationDate = 14;
constexpr std::size_t kItemMetaDataPage = 22;
constexpr std::size_t kItemMostUpdatedPage = 26;
constexpr std::size_t kItemLockFilePage = 30;
static_assert(kItemLockFilePage + 4 == TVDBTableListItem::kSize);

} // namespace

void TVDBRecordID::Encode(std::span<std::uint8_t, kSize> out) const noexcept
{
    // The cast keeps the bits: a page number of -1 is stored as FF FF FF FF, and Decode gives -1
    // back.
    PutU32LE(out, 0, static_cast<std::uint32_t>(PageNo));
    PutU16LE(out, 4, PageItemNo);
}

TVDBRecordID TVDBRecordID::Decode(std::span<const std::uint8_t, kSize> in) noexcept
{
    return {static_cast<std::int32_t>(GetU32LE(in, 0)), GetU16LE(in, 4)};
}

void TVDBTableState::Encode(std::span<std::uint8_t, kSize> out) const noexcept
{
    PutU32LE(out, kStateTableState, TableState);
    out[kStateMetaDataState] = TableMetaDataState;
    PutU16LE(out, kStateFailureFlags, TableFailureFlags);
    out[kStateLastOperation] = LastTableOperation;
    PutF64LE(out, kStateModificationDate, LastModificationDate);
}

TVDBTableState TVDBTableState::Decode(std::span<const std::uint8_t, kSize> in) noexcept
{
    TVDBTableState state;
    state.TableState = GetU32LE(in, kStateTableState);
    state.TableMetaDataState = in[kStateMetaDataState];
    state.TableFailureFlags = GetU16LE(in, kStateFailureFlags);
    state.LastTableOperation = in[kStateLastOperation];
    state.LastModificationDate = GetF64LE(in, kStateModificationDate);
    return state;
}

void TVDBTableState::IncTableState(TVDBLastTableOperation operation, double now) noexcept
{
    ++TableState;
    LastTableOperation = static_cast<std::uint8_t>(operation);
    LastModificationDate = now;
}

void TVDBTableState::IncMetaDataState(TVDBLastTableOperation operation, double now) noexcept
{
    // A single byte, so 255 is followed by 0: two values can be compared for being different, not
    // for which is newer. The data counter TableState is left alone, just as IncTableState leaves
    // this one.
    ++TableMetaDataState;
    LastTableOperation = static_cast<std::uint8_t>(operation);
    LastModificationDate = now;
}

void TVDBTableListItem::Encode(std::span<std::uint8_t, kSize> out) const noexcept
{
    PutU32LE(out, kItemNameCRC, TableNameCRC);
    PutU32LE(out, kItemTableID, static_cast<std::uint32_t>(TableID));
    // The fixed-length subspan covers bytes 8 to 13 and matches the parameter type of the nested
    // Encode, so a wrong length would not compile.
    TableStateAddress.Encode(out.subspan<kItemStateAddress, TVDBRecordID::kSize>());
    PutF64LE(out, kItemCreationDate, CreationDate);
    PutU32LE(out, kItemMetaDataPage, static_cast<std::uint32_t>(MetaDataFilePageNo));
    PutU32LE(out, kItemMostUpdatedPage, static_cast<std::uint32_t>(MostUpdatedDataFilePageNo));
    PutU32LE(out, kItemLockFilePage, static_cast<std::uint32_t>(LockFilePageNo));
}

TVDBTableListItem TVDBTableListItem::Decode(std::span<const std::uint8_t, kSize> in) noexcept
{
    TVDBTableListItem item;
    item.TableNameCRC = GetU32LE(in, kItemNameCRC);
    item.TableID = static_cast<std::int32_t>(GetU32LE(in, kItemTableID));
    item.TableStateAddress = TVDBRecordID::Decode(in.subspan<kItemStateAddress, TVDBRecordID::kSize>());
    item.CreationDate = GetF64LE(in, kItemCreationDate);
    item.MetaDataFilePageNo = static_cast<std::int32_t>(GetU32LE(in, kItemMetaDataPage));
    item.MostUpdatedDataFilePageNo = static_cast<std::int32_t>(GetU32LE(in, kItemMostUpdatedPage));
    item.LockFilePageNo = static_cast<std::int32_t>(GetU32LE(in, kItemLockFilePage));
    return item;
}

void TVDBMetaObjectDef::SaveToStream(TVDBStreamWriter& out) const
{
    out.WriteWideString(FName);
    out.WriteI32(FObjectID);
}

void TVDBMetaObjectDef::LoadFromStream(TVDBStreamReader& in, std::int32_t errorCode)
{
    FName = in.ReadWideString(errorCode);
    FObjectID = in.ReadI32(errorCode);
}

void TVDBViewDef::SaveToStream(TVDBStreamWriter& out) const
{
    // The base part goes first, as LoadFromStream expects. Without the qualifier the call would
    // find this same method and recurse without end.
    TVDBMetaObjectDef::SaveToStream(out);
    out.WriteWideString(FSQLText);
    out.WriteWideString(FComment);
    out.WriteBool(FCheckOption);
    out.WriteNameBlock(FDependentTables);
    out.WriteNameBlock(FColumnNames);
}

void TVDBViewDef::LoadFromStream(TVDBStreamReader& in)
{
    // The name and object ID fail with a code of their own, the fields after them with the general
    // view code.
    TVDBMetaObjectDef::LoadFromStream(in, kErrReadViewName);
    FSQLText = in.ReadWideString(kErrReadViewDefs);
    FComment = in.ReadWideString(kErrReadViewDefs);
    FCheckOption = in.ReadBool(kErrReadViewDefs);
    FDependentTables = in.ReadNameBlock(kErrReadViewDefs);
    FColumnNames = in.ReadNameBlock(kErrReadViewDefs);
}

std::vector<std::uint8_t> TVDBTableListData::Encode() const
{
    // The item list alone decides this. Decode accepts the empty stream only together with a table
    // count of 0.
    if (Items.empty()) {
        return {};
    }
    TVDBStreamWriter out;
    out.WriteNameBlock(TableNames);
    out.WriteNameBlock(TableComments);
    // One buffer serves all entries: Encode sets each of its 34 bytes, and WriteBytes copies them
    // before the next round.
    std::array<std::uint8_t, TVDBTableListItem::kSize> record{};
    for (const TVDBTableListItem& item : Items) {
        item.Encode(record);
        out.WriteBytes(record);
    }
    // Written even when it is 0, so a stream with tables ends with at least these four bytes.
    out.WriteI32(static_cast<std::int32_t>(Views.size()));
    for (const TVDBViewDef& view : Views) {
        view.SaveToStream(out);
    }
    return out.Release();
}

TVDBTableListData TVDBTableListData::Decode(std::span<const std::uint8_t> stream, std::uint32_t tableCount)
{
    TVDBTableListData data;
    if (stream.empty()) {
        if (tableCount != 0) {
            VDBRaise(kErrInvalidTableCount, "Error - invalid table count = %d", {tableCount});
        }
        return data;
    }
    TVDBStreamReader in(stream);
    data.TableNames = in.ReadNameBlock(kErrReadTableNames);
    data.TableComments = in.ReadNameBlock(kErrReadTableComments);
    // Must come before the reserve: tableCount is not from this stream, and agreement with the
    // names that were really read bounds it by the stream's size.
    if (data.TableNames.size() != tableCount || data.TableComments.size() != tableCount) {
        VDBRaise(kErrInvalidTableCount, "Error - invalid table count = %d", {tableCount});
    }
    data.Items.reserve(tableCount);
    for (std::uint32_t i = 0; i < tableCount; ++i) {
        // ReadBytes either returns exactly 34 bytes or raises, which is what first requires below.
        const auto record = in.ReadBytes(TVDBTableListItem::kSize, kErrReadTableItems);
        data.Items.push_back(TVDBTableListItem::Decode(record.first<TVDBTableListItem::kSize>()));
    }
    // Too short for a view count: the stream is taken to end after the table entries, without
    // views.
    if (in.Remaining() < 4) {
        return data;
    }
    try {
        // The smallest view takes 4 + 4 + 4 + 4 + 1 + 16 = 33 bytes, so 70 bytes left allow a
        // count of 2 at most.
        const std::size_t count = in.ReadCount(kMinViewDefSize, kErrReadViewDefs);
        // The views are gathered aside and moved in only when all have been read: if the third
        // fails, the first two are dropped as well. The tables decoded above are kept, and only
        // stream errors are absorbed; running out of memory still reaches the caller.
        std::vector<TVDBViewDef> views;
        for (std::size_t i = 0; i < count; ++i) {
            views.emplace_back().LoadFromStream(in);
        }
        data.Views = std::move(views);
    } catch (const EVDBException&) {
        data.Views.clear(); // a view block that cannot be read counts as empty
    }
    return data;
}

std::uint32_t VDBNameCRC(std::u16string_view name)
{
    if (name.empty()) {
        return 0;
    }
    const std::u16string upper = UpperName(name);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(upper.size() * 2);
    for (char16_t c : upper) {
        // Low byte first by hand, so the CRC does not depend on the byte order of the machine.
        bytes.push_back(static_cast<std::uint8_t>(c));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return ControlBlockCRC32(0, bytes);
}

bool VDBSameName(std::u16string_view left, std::u16string_view right)
{
    // The length test spares both conversions for most unequal names. Different names can share a
    // CRC, so a match by VDBNameCRC still needs this comparison.
    return left.size() == right.size() && UpperName(left) == UpperName(right);
}

std::string VDBNameText(std::u16string_view name)
{
    std::string out;
    out.reserve(name.size());
    std::size_t i = 0;
    while (i < name.size()) {
        UChar32 c = 0;
        U16_NEXT(name.data(), i, name.size(), c);
        // U16_NEXT joins valid pairs, so a surrogate seen here has no partner; encoded as it is,
        // it would make the UTF-8 invalid.
        if (U_IS_SURROGATE(c)) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // Two bytes, 5 + 6 bits: U+00E9 becomes C3 A9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // Three bytes, 4 + 6 + 6 bits: the replacement U+FFFD becomes EF BF BD.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            // Four bytes, 3 + 6 + 6 + 6 bits: the pair D83D DE00 is U+1F600 and becomes F0 9F 98
            // 80.
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}
