// A table page provider over pages in memory: a file of numbered pages with a free list.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBTablePageMap.h"

namespace vdbtest {

class TMemoryPages : public TVDBTablePageProvider
{
public:
    explicit TMemoryPages(std::size_t pageSize = 4096) : FPageSize(pageSize) {}

    [[nodiscard]] std::size_t PageSize() const noexcept override { return FPageSize; }

    TVDBTablePageHandle GetPage(std::int32_t pageNo, bool forUpdate, TVDBTablePageUse) override
    {
        if (pageNo < 0 || static_cast<std::size_t>(pageNo) >= FPages.size()) {
            VDBRaise(10471, "Invalid PageNo = %d", {pageNo});
        }
        ++(forUpdate ? FUpdates : FReads);
        return {pageNo, *FPages[static_cast<std::size_t>(pageNo)], nullptr};
    }

    TVDBTablePageHandle AddPage(TVDBTablePageUse) override
    {
        std::int32_t pageNo = 0;
        if (!FFree.empty()) {
            pageNo = *FFree.begin();
            FFree.erase(FFree.begin());
        } else {
            pageNo = static_cast<std::int32_t>(FPages.size());
            FPages.push_back(std::make_unique<std::vector<std::uint8_t>>(FPageSize));
        }
        auto& page = *FPages[static_cast<std::size_t>(pageNo)];
        std::fill(page.begin(), page.end(), std::uint8_t{0xA5}); // like the fill byte of an enciphered file
        TVDBTablePageHandle handle(pageNo, page, nullptr);
        handle.Format(1, -1);
        return handle;
    }

    void RemovePage(std::int32_t pageNo, TVDBTablePageUse) override
    {
        if (pageNo < 0 || static_cast<std::size_t>(pageNo) >= FPages.size() || FFree.count(pageNo) != 0) {
            VDBRaise(11817, "Error - page is already deleted. PageNo = %d", {pageNo});
        }
        FFree.insert(pageNo);
    }

    [[nodiscard]] std::size_t UsedPages() const noexcept { return FPages.size() - FFree.size(); }
    [[nodiscard]] std::size_t TotalPages() const noexcept { return FPages.size(); }
    [[nodiscard]] std::vector<std::uint8_t>& Raw(std::int32_t pageNo)
    {
        return *FPages[static_cast<std::size_t>(pageNo)];
    }
    [[nodiscard]] bool IsFree(std::int32_t pageNo) const { return FFree.count(pageNo) != 0; }

    std::size_t FReads = 0;
    std::size_t FUpdates = 0;

private:
    std::size_t FPageSize;
    std::vector<std::unique_ptr<std::vector<std::uint8_t>>> FPages;
    std::set<std::int32_t> FFree;
};

} // namespace vdbtest
