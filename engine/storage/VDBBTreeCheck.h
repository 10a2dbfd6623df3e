// Check of one index of a database file from its stored pages, against the rows of its table.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/VDBBTree.h"

class TVDBDiskPageManager;

// A row as the index should hold it: the key built from the row and its record ID.
using TVDBIndexRowKey = std::pair<std::vector<std::uint8_t>, TVDBIndexReference>;

struct TVDBIndexCheck
{
    std::vector<std::string> Problems; // "index NAME: ..."
    std::vector<std::int32_t> Pages;   // the pages of the tree that were walked
    TVDBBTreeStatistics Statistics;
};

// Reads the tree from the file (deciphered, bypassing the cache) and checks its structure: page headers,
// sibling links, key order within and across pages, node bounds, uniqueness where declared. Then, unless
// the structure is damaged, that the index holds exactly rows: one entry per row with an equal key and the
// row's record ID, and no other entry. Changes nothing. An index without a root must have no rows.
[[nodiscard]] TVDBIndexCheck VDBCheckIndex(TVDBDiskPageManager& pages,
                                           const std::string& name,
                                           const TVDBBTreeKeyRef& keyRef,
                                           std::int32_t rootPageNo,
                                           bool unique,
                                           std::vector<TVDBIndexRowKey> rows);
