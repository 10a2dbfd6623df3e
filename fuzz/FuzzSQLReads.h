// SQL reads over a connected database file, kept apart from the storage headers the targets use.
#pragma once

#include <cstdint>

class TVDBDiskDatabaseData;

// Runs queries over every table of the session's file (all rows, a count, an ordered read of the first
// column); each query works or raises EVDBException, which is passed on.
void FuzzSQLReads(TVDBDiskDatabaseData& database, std::int32_t session);
