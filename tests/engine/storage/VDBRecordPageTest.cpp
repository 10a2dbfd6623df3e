// Row-page slots, value items and value-item pages: layouts, reuse of space, damaged directories.
#include "engine/storage/VDBRecordPage.h"

#include <gtest/gtest.h>
#include <numeric>

#include "VDBStorageTestUtil.h"

using namespace vdbtest;

namespace {

// Checks the page layouts on plain byte buffers, without a database. Row pages hold a bitmap of
// free slots followed by fixed-size rows; value-item pages hold items packed from the front and a
// directory growing from the back. The page objects work directly on the caller's bytes, so the
// tests compare raw bytes with what the methods report and reopen the same buffer to see that
// nothing is kept elsewhere. Damaged input must raise a specific error code.
constexpr std::size_t kD = 4075; // data area of a 4096-byte page

// Gives each item its own byte value, so that a later check can tell whose bytes ended up at a
// position.
void Fill(std::span<std::uint8_t> bytes, std::uint8_t value)
{
    std::fill(bytes.begin(), bytes.end(), value);
}

} // namespace

TEST(VDBRecordPage, SmallAndLargeRowsSplitAtHalfThePage)
{
    // clang-format off
    const struct { std::size_t r; bool large; std::size_t perPage; } cases[] = {
        {78, false, 52}, {2037, false, 2}, {2038, true, 0}, {1, false, 3622}, {10000, true, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.r);
        const TVDBRowLayout layout = TVDBRowLayout::Make(c.r, kD);
        EXPECT_EQ(layout.FLargeRows, c.large);
        EXPECT_EQ(layout.FRecordsPerPage, c.perPage);
        if (!c.large) {
            // The offset one past the last slot is the end of the last row, which must not pass
            // the data area.
            EXPECT_LE(layout.SlotOffset(layout.FRecordsPerPage), kD);
        }
    }
    // 10000 bytes need three pages of 4075, as two hold only 8150.
    EXPECT_EQ(TVDBRowLayout::Make(10000, kD).LargeRowPageCount(), 3U);
    EXPECT_EQ(RaisedCode([] { (void)TVDBRowLayout::Make(0, kD); }), kErrRecordsPerPage);
}

TEST(VDBRecordPage, SlotBitmapTracksFreeSlotsInOrder)
{
    const TVDBRowLayout layout = TVDBRowLayout::Make(78, kD);
    // Starts from non-zero bytes to show that Init writes the whole bitmap and does not rely on a
    // cleared page.
    std::vector<std::uint8_t> data(kD, 0x55);
    TVDBRowPage page(layout, data);
    page.Init();
    EXPECT_EQ(page.UsedCount(), 0U);
    // A set bit means a free slot, so an empty page starts with ones.
    EXPECT_EQ(data[0], 0xFF);
    EXPECT_EQ(data[6], 0x0F); // 52 slots: the last byte has 4 bits
    EXPECT_EQ(page.FirstFree(), std::optional<std::size_t>(0));
    for (std::size_t slot : {0, 1, 9, 51}) {
        page.SetFree(slot, false);
    }
    EXPECT_EQ(page.UsedCount(), 4U);
    EXPECT_EQ(page.FirstFree(), std::optional<std::size_t>(2));
    EXPECT_EQ(page.NextUsed(2), std::optional<std::size_t>(9));
    EXPECT_EQ(page.NextUsed(52), std::nullopt);
    // The search backwards leaves out its starting slot: 9 is itself in use, yet the answer is 1.
    EXPECT_EQ(page.PriorUsed(9), std::optional<std::size_t>(1));
    EXPECT_EQ(page.PriorUsed(0), std::nullopt);
    // Rows start right after the 7 bitmap bytes, so slot 1 lies one row of 78 bytes further on.
    EXPECT_EQ(page.Slot(1).data(), data.data() + 7 + 78);
    EXPECT_EQ(RaisedCode([&] { (void)page.IsFree(52); }), kErrBadSlot);
    std::vector<std::uint8_t> small(10);
    EXPECT_EQ(RaisedCode([&] { TVDBRowPage bad(layout, small); }), kErrBadSlot);
}

TEST(VDBRecordPage, ValueItemHeaderLayout)
{
    // The two lengths have different low and high bytes, so the expected bytes show the
    // little-endian order: 4 bytes, then twice 8.
    const TVDBValueItemHeader header{-1, 0x0102, 0x0304};
    std::array<std::uint8_t, TVDBValueItemHeader::kSize> bytes{};
    header.Encode(bytes);
    EXPECT_EQ(TBytes(bytes.begin(), bytes.end()), Hex("ffffffff 0201000000000000 0403000000000000"));
    EXPECT_EQ(TVDBValueItemHeader::Decode(bytes), header);
    // Sets the top bit of the last 8-byte number, which makes it negative when read as signed;
    // decoding must refuse it.
    bytes[19] = 0x80;
    EXPECT_EQ(RaisedCode([&] { (void)TVDBValueItemHeader::Decode(bytes); }), kErrBadValueItemHeader);
}

TEST(VDBRecordPage, ItemsArePackedAndDeletingMovesLaterItemsDown)
{
    std::vector<std::uint8_t> data(kD, 0);
    TVDBValueItemPage page = TVDBValueItemPage::Create(data, 100);
    Fill(page.ItemBytes(0), 0xA0);
    // The first item costs its 100 bytes, a 4-byte directory entry and the 2-byte item count.
    EXPECT_EQ(page.FreeSpace(), kD - 100 - 6);
    const std::uint16_t second = page.AddItem(50);
    Fill(page.ItemBytes(1), 0xB0);
    const std::uint16_t third = page.AddItem(30);
    Fill(page.ItemBytes(2), 0xC0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(third, 2);
    EXPECT_EQ(page.FreeSpace(), kD - 2 - 3 * 4 - 180);
    // Directory at the end: entries 0, 1, 2 from D - 14, count last.
    EXPECT_EQ(TBytes(data.end() - 14, data.end()), Hex("0000 6400 0100 3200 0200 1e00 0300"));

    // Takes a position in the directory, not an ID. Here both are 1, but after this call ID 2 sits
    // at position 1.
    page.DeleteItem(1);
    EXPECT_EQ(page.ItemCount(), 2U);
    EXPECT_EQ(page.FindItem(2), std::optional<std::size_t>(1));
    EXPECT_EQ(page.FindItem(1), std::nullopt);
    EXPECT_EQ(page.ItemBytes(1).data(), data.data() + 100);
    EXPECT_EQ(page.ItemBytes(1)[29], 0xC0);
    // The moved item now ends at 130, and the space behind it is cleared so that no old bytes
    // remain.
    EXPECT_EQ(data[130], 0);
    EXPECT_EQ(page.FreeSpace(), kD - 2 - 2 * 4 - 130);
    // The smallest free ID is reused.
    EXPECT_EQ(page.AddItem(20), 1);
    const TVDBValueItemPage reopened(data);
    EXPECT_EQ(reopened.ItemCount(), 3U);
    // The reused ID goes to the end of the directory, so the entries are now in the order 0, 2, 1:
    // position and ID must not be mixed up.
    EXPECT_EQ(reopened.Entry(2).ItemID, 1);
    // The new item needs 4 more bytes for its entry, so this size is one byte too large.
    EXPECT_EQ(RaisedCode([&] { (void)page.AddItem(page.FreeSpace() - 3); }), kErrItemPageFull);
}

TEST(VDBRecordPage, PageFillsUpExactly)
{
    std::vector<std::uint8_t> data(kD, 0);
    TVDBValueItemPage page = TVDBValueItemPage::Create(data, 20);
    while (page.HasRoom(20)) {
        (void)page.AddItem(20);
    }
    EXPECT_LT(page.FreeSpace(), 24U);
    // Each item takes 20 + 4 bytes: 4073 / 24 gives 169 items, with 17 bytes left over.
    EXPECT_EQ(page.ItemCount(), (kD - 2) / 24);
    while (page.ItemCount() > 1) {
        // With two or more items the position is at least 1, so the first item is never removed
        // and remains at the end.
        page.DeleteItem(page.ItemCount() / 2);
    }
    EXPECT_EQ(page.FreeSpace(), kD - 2 - 4 - 20);
}

TEST(VDBRecordPage, DamagedDirectoriesRaise)
{
    // clang-format off
    const struct { const char* name; const char* tail; std::int32_t code; } cases[] = {
        {"no items",               "0000",                     kErrInvalidItemCount},
        {"directory past the page", "ffff",                    kErrBadItemDirectory},
        {"item below a header",    "0000 1300 0100",           kErrBadItemDirectory},
        {"items past the directory", "0000 ff0f 0000 ff0f 0200", kErrBadItemDirectory},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> data(kD, 0);
        const TBytes tail = Hex(c.tail);
        // The count is the last field of the page, so the tails are laid against the end. Size
        // 0x13 is 19, one less than the 20-byte item header; two items of 0x0fff, or 4095, bytes
        // each run far past the directory.
        std::copy(tail.begin(), tail.end(), data.end() - static_cast<std::ptrdiff_t>(tail.size()));
        EXPECT_EQ(RaisedCode([&] { TVDBValueItemPage page(data); }), c.code);
    }
    // The limit is strict: 4068 is still small, 4069 no longer is.
    EXPECT_TRUE(VDBIsSmallValueItem(kD - 7, kD));
    EXPECT_FALSE(VDBIsSmallValueItem(kD - 6, kD));
    EXPECT_EQ(VDBChainPageCount(20 + 5000, kD), 2U);
}

TEST(VDBRecordPage, FormatExampleDecodes)
{
    TBytes page = FormatExample("engine/storage/VDBRecord.format.md");
    ASSERT_EQ(page.size(), 128U);
    const std::span<std::uint8_t> data = std::span<std::uint8_t>(page).subspan(21);
    const TVDBValueItemPage items(data);
    ASSERT_EQ(items.ItemCount(), 2U);
    // The data area has 128 - 21 = 107 bytes. Items of 23 and 24 bytes and a directory of 10 leave
    // 50.
    EXPECT_EQ(items.FreeSpace(), 50U);
    const auto first = TVDBValueItemHeader::Decode(data.first<20>());
    EXPECT_EQ(first, (TVDBValueItemHeader{-1, 3, 3}));
    TVDBValueItemPage changeable(data);
    const auto blob = changeable.ItemBytes(*changeable.FindItem(1));
    EXPECT_EQ(TVDBValueItemHeader::Decode(blob.first<20>()), (TVDBValueItemHeader{0, 4, 4}));
    EXPECT_EQ(std::string(blob.begin() + 20, blob.end()), "abcd");
}
