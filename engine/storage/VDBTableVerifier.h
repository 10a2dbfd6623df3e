// Integrity check of the tables of an open database: catalog entries, definitions, page maps, row slots,
// value items and their chains, BLOB blocks, and the pages every table owns.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class TVDBDiskDatabaseData;

struct TVDBTableCheck
{
    std::vector<std::string> Problems;
    // Every page the catalog and the tables claim, with its owner; the database check confirms that each
    // is in use, claimed once, and that no used page is left without an owner.
    std::vector<std::pair<std::int32_t, std::string>> Pages;
};

// Reads every table through the engine's own decoders (every failure becomes a problem text, checking
// goes on with the next row or table) and changes nothing. sessionID is a connected session.
class TVDBTableVerifier
{
public:
    TVDBTableVerifier(TVDBDiskDatabaseData& database, std::int32_t sessionID)
        : LDatabase(database), FSessionID(sessionID)
    {
    }

    [[nodiscard]] TVDBTableCheck Verify();

private:
    TVDBDiskDatabaseData& LDatabase;
    std::int32_t FSessionID;
};
