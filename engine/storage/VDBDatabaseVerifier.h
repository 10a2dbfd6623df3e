// Integrity check and page listing of an open database, read from the file independently of the cache.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class TVDBDiskPageManager;

// One page of the file as stored.
struct TVDBPageInfo
{
    std::int32_t PageNo = 0;
    std::string Kind; // "pfs", "gam", "sgam", "free", or the page kind name
    bool Used = false;
    bool Enciphered = false; // stored enciphered (false for free pages)
};

// Checks every structure the storage layer keeps: file length, PFS/GAM/SGAM maps against each other and
// the free-space header, the system directory and every internal file it lists (chains, page kinds,
// headers, sizes, compression), pages claimed twice, and, while the catalog has no tables, used pages
// that no structure claims. Reads raw pages through the page manager; changes nothing.
class TVDBDatabaseVerifier
{
public:
    explicit TVDBDatabaseVerifier(TVDBDiskPageManager& pages) : LPages(pages) {}

    // One text per problem; empty when the database is sound.
    [[nodiscard]] std::vector<std::string> Verify();
    // Verify with the pages the tables own (from the table checks): each must be in use and claimed by
    // no other structure, and every used page must then belong to one.
    [[nodiscard]] std::vector<std::string>
    Verify(const std::vector<std::pair<std::int32_t, std::string>>& tablePages);
    // The free-space header and the maps only.
    [[nodiscard]] std::vector<std::string> VerifyMaps();
    // Every page below the page count; 12450 when the maps cannot be read.
    [[nodiscard]] std::vector<TVDBPageInfo> ListPages();

private:
    TVDBDiskPageManager& LPages; // not owned; open while in use
};
