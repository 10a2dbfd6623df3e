// The comparison workload: the vault's entry and category tables, filled and queried step by step.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

class TCompareDriver;

struct TCompareOptions
{
    std::int64_t Rows = 100000; // rows of the bulk insert; every other count follows from it
    std::string File;           // a database file that does not exist yet
    std::string Password;       // empty: no encryption
};

// Smallest and largest --rows: the per-user steps need 100 rows, and keys stay 25 characters up to the top.
inline constexpr std::int64_t kCompareMinRows = 100;
inline constexpr std::int64_t kCompareMaxRows = 100000000;

// Runs every step on a new file and writes one tab-separated line per step to out:
//   step <name> <seconds> <rows> <CPU seconds of the process>
// followed by "file_kib <size>". Checks each result against the generated data and throws
// std::runtime_error ("<step>: <what>") at the first wrong one, so a fast but wrong engine cannot pass.
void RunCompareWorkload(TCompareDriver& driver, const TCompareOptions& options, std::ostream& out);
