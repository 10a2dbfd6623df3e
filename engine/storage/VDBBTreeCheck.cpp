// Check of one index of a database file.
#include "engine/storage/VDBBTreeCheck.h"

#include <algorithm>

#include "engine/sql/VDBExcept.h"
#include "engine/storage/VDBBytes.h"
#include "engine/storage/VDBRawBTreePageStore.h"

namespace {

// Walks the stored tree once through Verify, copying each leaf entry, then sorts the entries and
// the caller's rows alike and merges the two lists to find what either side lacks. An
// EVDBException from the walk becomes a problem text and ends the check before the merge, because
// the entries collected by then may be incomplete.
std::string RowText(const TVDBIndexReference& ref)
{
    // The reference bytes 5, 0, 0, 0, 2, 0 give "5/2".
    return std::to_string(GetI32LE(ref, 0)) + "/" + std::to_string(GetU16LE(ref, 4));
}

} // namespace

TVDBIndexCheck VDBCheckIndex(TVDBDiskPageManager& pages,
                             const std::string& name,
                             const TVDBBTreeKeyRef& keyRef,
                             std::int32_t rootPageNo,
                             bool unique,
                             std::vector<TVDBIndexRowKey> rows)
{
    TVDBIndexCheck check;
    const std::string prefix = "index " + name + ": ";
    std::vector<TVDBIndexRowKey> entries;
    try {
        TVDBRawBTreePageStore store(pages);
        TVDBBTreeIndex index(store, keyRef, rootPageNo, unique);
        std::int32_t problemPage = kBTreeNoPage;
        try {
            // Statistics is assigned only when Verify returns, so it keeps its zeros after a
            // raise.
            check.Statistics = index.Verify(
                [&](std::span<const std::uint8_t> key, const TVDBIndexReference& ref) {
                    entries.emplace_back(std::vector<std::uint8_t>(key.begin(), key.end()), ref);
                },
                &problemPage, &check.Pages);
        } catch (const EVDBException& e) {
            check.Problems.push_back(prefix + "page " + std::to_string(problemPage) + ": " + e.what());
            return check;
        }
    } catch (const EVDBException& e) {
        check.Problems.push_back(prefix + e.what());
        return check;
    }

    // Both sides in key order, equal keys by record ID; then one merge pass.
    const auto before = [&](const TVDBIndexRowKey& a, const TVDBIndexRowKey& b) {
        const int order = keyRef.CompareKeys(a.first, b.first);
        return order != 0 ? order < 0 : a.second < b.second;
    };
    // The tree keeps equal keys in insertion order, so its entries need this sort too before they
    // can be paired with the rows.
    std::sort(entries.begin(), entries.end(), before);
    std::sort(rows.begin(), rows.end(), before);
    std::size_t i = 0;
    std::size_t j = 0;
    constexpr std::size_t kMaxReported = 20;
    std::size_t reported = 0;
    const auto report = [&](std::string text) {
        // Counting goes on past the limit: 23 differences give 20 texts and a last line with "3
        // more differences".
        if (reported++ < kMaxReported) {
            check.Problems.push_back(prefix + std::move(text));
        }
    };
    while (i < entries.size() || j < rows.size()) {
        // A row stored under a wrong key shows up twice, as a surplus entry and as a row without
        // one. An entry stored twice pairs with its row once, and the second copy is reported
        // here.
        if (j == rows.size() || (i < entries.size() && before(entries[i], rows[j]))) {
            report("entry for row " + RowText(entries[i].second) +
                   " that the table does not hold with this key");
            ++i;
        } else if (i == entries.size() || before(rows[j], entries[i])) {
            report("row " + RowText(rows[j].second) + " has no entry");
            ++j;
        } else {
            ++i;
            ++j;
        }
    }
    if (reported > kMaxReported) {
        check.Problems.push_back(prefix + std::to_string(reported - kMaxReported) + " more differences");
    }
    return check;
}
