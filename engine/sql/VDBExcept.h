// The engine's one exception type and the helper every raising place goes through.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

// A message argument: %d/%u/%x take integers, %s takes texts, %f/%g/%e take numbers.
using TVDBErrorArg = std::variant<std::int64_t, double, std::string>;

class EVDBArg
{
public:
    EVDBArg(int v) : FValue(std::int64_t{v}) {}
    EVDBArg(unsigned v) : FValue(std::int64_t{v}) {}
    EVDBArg(long v) : FValue(std::int64_t{v}) {}
    EVDBArg(unsigned long v) : FValue(static_cast<std::int64_t>(v)) {}
    EVDBArg(long long v) : FValue(std::int64_t{v}) {}
    EVDBArg(unsigned long long v) : FValue(static_cast<std::int64_t>(v)) {}
    EVDBArg(double v) : FValue(v) {}
    EVDBArg(const char* v) : FValue(std::string(v)) {}
    EVDBArg(std::string_view v) : FValue(std::string(v)) {}
    EVDBArg(const std::string& v) : FValue(v) {}
    const TVDBErrorArg& Value() const noexcept { return FValue; }

private:
    TVDBErrorArg FValue;
};

class EVDBException : public std::runtime_error
{
public:
    // message is the complete text, already ending in " - Native error: NNNNN".
    EVDBException(std::int32_t nativeError, const std::string& message);
    [[nodiscard]] std::int32_t NativeError() const noexcept { return FNativeError; }

private:
    std::int32_t FNativeError;
};

// The database error of the dataset layer: a failed connection, post or delete. It carries the whole
// text, the cause's message included, and no code of its own; the cause's native code stays readable
// (0 when the cause was no engine error).
class EVDBDatabaseError : public std::runtime_error
{
public:
    explicit EVDBDatabaseError(const std::string& message, std::int32_t causeNativeError = 0)
        : std::runtime_error(message), FCauseNativeError(causeNativeError)
    {
    }
    [[nodiscard]] std::int32_t CauseNativeError() const noexcept { return FCauseNativeError; }

private:
    std::int32_t FCauseNativeError;
};

// The errors of a failed post or delete of one record, wrapping their cause. Flags are written as -1
// for true and 0 for false.
[[nodiscard]] EVDBDatabaseError
VDBAddRecordError(const std::string& tableName, bool inMemory, bool temporary, const EVDBException& cause);
[[nodiscard]] EVDBDatabaseError VDBUpdateRecordError(const EVDBException& cause);
[[nodiscard]] EVDBDatabaseError VDBDeleteRecordError(const EVDBException& cause);

// Formats text with args; when the placeholders do not fit the arguments, the raw text followed by
// " Arguments are invalid!". Then appends " - Native error: " and the code in at least five digits.
[[nodiscard]] std::string
VDBFormatErrorMessage(std::int32_t code, std::string_view text, std::initializer_list<EVDBArg> args = {});

[[noreturn]] void
VDBRaise(std::int32_t code, std::string_view text, std::initializer_list<EVDBArg> args = {});
