// Best-effort copy of a damaged database file: every row that can still be read goes into a new file.
#pragma once

#include <cstdio>
#include <string>

struct TVDBCryptoInfo;
struct TVDBConnectParams;

// Opens `file` with crypto/params (read-only is what callers pass), creates `out` with the same cipher
// and password, and copies each table's definition and readable rows; one report line per table and per
// loss. Returns 0 when nothing was lost, 2 when something was. Raises the engine error when the file
// cannot be opened or `out` cannot be made; an existing `out` is refused (30361).
int VDBRecoverDatabase(const std::string& file,
                       const std::string& out,
                       const TVDBCryptoInfo& crypto,
                       const TVDBConnectParams& params,
                       std::FILE* report);
