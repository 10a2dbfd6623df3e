// Reading one page as the engine would after fetching it: the header, then the body by its page type.
#pragma once

#include <algorithm>
#include <span>

#include "FuzzInput.h"
#include "engine/storage/VDBBTreePage.h"
#include "engine/storage/VDBPage.h"
#include "engine/storage/VDBRecordPage.h"

// Reads the header fields of a page, then chooses a decoder by the page type, where a type that is
// neither value items nor rows is read as a B-tree page. The header reads stand outside
// FuzzAttempt, so an exception there leaves the function, while the body read ends quietly on
// EVDBException.
inline void FuzzReadPage(TVDBPage& page, std::size_t recordSize)
{
    (void)page.HasSignature();
    (void)page.NextPageNo();
    (void)page.ObjectID();
    const std::uint16_t type = page.PageType();
    (void)VDBPageTypeName(type);
    FuzzAttempt([&] {
        switch (type) {
        case kPageTypeValueItems: {
            TVDBValueItemPage items(page.Data());
            for (std::size_t i = 0; i < items.ItemCount(); ++i) {
                // Each item has its own attempt, so one damaged entry does not keep the later ones
                // from being read.
                FuzzAttempt([&] { (void)items.ItemBytes(i); });
            }
            break;
        }
        case kPageTypeRows: {
            const TVDBRowLayout layout = TVDBRowLayout::Make(recordSize, page.Data().size());
            if (!layout.FLargeRows) {
                const TVDBRowPage rows(layout, page.Data());
                // The empty body is intended: the walk over the used slots is itself the read.
                for (auto slot = rows.NextUsed(0); slot; slot = rows.NextUsed(*slot + 1)) {
                }
            }
            break;
        }
        default: {
            // The key size is kept within 1 to 64: a record size of 200 gives 1 + 200 % 64 = 9.
            const TVDBBTreePageView view(page.Buffer(), 1 + recordSize % 64);
            for (std::size_t i = 0; i < view.Count(); ++i) {
                (void)view.Key(i);
            }
            break;
        }
        }
    });
}
