// The interface through which the comparison workload drives one database engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

// A date, with a time of day when WithTime is set; each driver writes it in its engine's own form.
struct TCompareDate
{
    std::int16_t Year = 2000;
    std::uint8_t Month = 1;
    std::uint8_t Day = 1;
    std::uint8_t Hour = 0;
    std::uint8_t Minute = 0;
    std::uint8_t Second = 0;
    bool WithTime = false;
};

// A parameter value. std::monostate is NULL.
using TCompareValue = std::variant<std::monostate, std::int64_t, bool, std::string_view, TCompareDate>;

// One prepared statement. Parameters are numbered from 1 and keep their values between runs.
// Failures throw std::runtime_error with the engine's message.
class TCompareStatement
{
public:
    virtual ~TCompareStatement() = default;
    virtual void Bind(int index, const TCompareValue& value) = 0;
    // Runs a SELECT (on the first call) and moves to its next row; false after the last row.
    // Every column of the row is read, as a caller showing the row would.
    [[nodiscard]] virtual bool Next() = 0;
    // The current row's column (from 0) as text; NULL reads as the empty text. Valid until the next call.
    [[nodiscard]] virtual std::string_view ColumnText(int column) = 0;
    // Runs a statement without a result to its end; returns the number of rows it changed.
    virtual std::int64_t Execute() = 0;
    // Makes the statement ready to run again.
    virtual void Reset() = 0;
};

// One engine with one open database file. Used from one thread.
class TCompareDriver
{
public:
    virtual ~TCompareDriver() = default;
    // Opens the file, creating it when missing; an empty password means no encryption.
    // Settings for every run: pages of 4096 bytes, a rollback journal, an fsync at every commit.
    virtual void Open(const std::string& path, std::string_view password) = 0;
    virtual void Close() = 0;
    // Runs SQL text without parameters and without a result.
    virtual void Exec(std::string_view sql) = 0;
    [[nodiscard]] virtual std::unique_ptr<TCompareStatement> Prepare(std::string_view sql) = 0;
    // A transaction around several statements; outside one, each statement commits by itself.
    virtual void Begin() = 0;
    virtual void Commit() = 0;
    // Version, settings and, when encrypted, cipher and key derivation; valid while open.
    [[nodiscard]] virtual std::string Describe() = 0;
};

// What an engine program offers; made by that program's driver unit.
struct TCompareEngine
{
    std::string Name;                       // "sqlite", "sqlcipher", "vdb"
    bool Clear = false;                     // runs without encryption
    bool Encrypted = false;                 // runs with a password; with Clear too, its runs are told apart
    std::string Unavailable;                // when not empty: why this engine cannot run yet
    std::unique_ptr<TCompareDriver> Driver; // null when unavailable
};

[[nodiscard]] TCompareEngine MakeCompareEngine();
