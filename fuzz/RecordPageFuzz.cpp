// Row pages and value-item pages: valid pages with the input laid over them, then read and changed through
// TVDBRowPage and TVDBValueItemPage; every step works or raises EVDBException.
#include <vector>

#include "FuzzInput.h"
#include "engine/storage/VDBRecordPage.h"

namespace {

// Builds a well-formed page body in memory, lays the input over it and then walks, reads and
// changes it through the page classes. The first input byte picks the kind, even for rows and odd
// for value items, and the rest goes to the chosen function. Small steps run in their own
// FuzzAttempt so that later steps still run after a failure; calls outside one end the whole input
// at the attempt in the entry point.
constexpr std::size_t kDataSize = 4096 - 21;

void RowPage(TFuzzInput& input)
{
    // Record sizes run from 1 to 200: a byte of 250 gives 1 + 250 % 200 = 51.
    const std::size_t recordSize = 1 + input.U8() % 200;
    const TVDBRowLayout layout = TVDBRowLayout::Make(recordSize, kDataSize);
    if (layout.FLargeRows) {
        return;
    }
    std::vector<std::uint8_t> data(kDataSize);
    TVDBRowPage page(layout, data);
    page.Init();
    // Slots 0, 3, 6 and so on are marked used, which leaves free slots between them for both kinds
    // of search.
    for (std::size_t slot = 0; slot < layout.FRecordsPerPage; slot += 3) {
        page.SetFree(slot, false);
        page.Slot(slot)[0] = static_cast<std::uint8_t>(slot);
    }
    input.Overlay(data);
    (void)page.UsedCount();
    (void)page.FirstFree();
    for (std::optional<std::size_t> slot = page.NextUsed(0); slot; slot = page.NextUsed(*slot + 1)) {
        FuzzAttempt([&] { (void)page.Slot(*slot); });
    }
    // The backward walk starts one past the last slot and ends on reaching slot 0, whose body does
    // not run.
    for (std::optional<std::size_t> slot = page.PriorUsed(layout.FRecordsPerPage); slot && *slot > 0;
         slot = page.PriorUsed(*slot)) {
        FuzzAttempt([&] { (void)page.IsFree(*slot); });
    }
    FuzzAttempt([&] {
        if (const std::optional<std::size_t> slot = page.FirstFree()) {
            page.SetFree(*slot, false);
        }
    });
}

void ValueItemPage(TFuzzInput& input)
{
    std::vector<std::uint8_t> data(kDataSize);
    {
        TVDBValueItemPage page = TVDBValueItemPage::Create(data, 40);
        TVDBValueItemHeader header;
        header.UncompressedSize = header.StoredSize = 20;
        header.Encode(page.ItemBytes(0).first<TVDBValueItemHeader::kSize>());
        for (std::size_t size : {20U, 100U, 33U}) {
            // The header sizes are the item size less 20, so the items of 20, 100 and 33 bytes
            // record 0, 80 and 13.
            header.StoredSize = header.UncompressedSize = static_cast<std::int64_t>(size - 20);
            const std::uint16_t id = page.AddItem(size);
            // AddItem returns an id, while ItemBytes wants an index, so FindItem translates
            // between them.
            header.Encode(page.ItemBytes(*page.FindItem(id)).first<TVDBValueItemHeader::kSize>());
        }
    }
    input.Overlay(data);
    // A new page object is made after the overlay, so that its constructor meets the damaged bytes
    // too.
    TVDBValueItemPage page(data);
    for (std::size_t i = 0; i < page.ItemCount(); ++i) {
        FuzzAttempt([&] {
            (void)page.FindItem(page.Entry(i).ItemID);
            const std::span<std::uint8_t> bytes = page.ItemBytes(i);
            // Taking a fixed-size first part of a shorter span is undefined behaviour, hence the
            // size check.
            if (bytes.size() >= TVDBValueItemHeader::kSize) {
                (void)TVDBValueItemHeader::Decode(bytes.first<TVDBValueItemHeader::kSize>());
            }
        });
    }
    (void)page.FreeSpace();
    FuzzAttempt([&] {
        if (page.ItemCount() > 0) {
            // Half the count is a valid index whenever there is an item: 3 items give index 1, 1
            // item gives 0.
            page.DeleteItem(page.ItemCount() / 2);
        }
    });
    FuzzAttempt([&] {
        if (page.HasRoom(50)) {
            (void)page.AddItem(50);
        }
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TFuzzInput input(data, size);
    FuzzAttempt([&] {
        if (input.U8() % 2 == 0) {
            RowPage(input);
        } else {
            ValueItemPage(input);
        }
    });
    return 0;
}
