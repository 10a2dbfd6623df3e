// Message formatting and raising of EVDBException.
#include "engine/sql/VDBExcept.h"

#include <cstdio>
#include <optional>

namespace {

// printf-style formatting restricted to what engine messages use; nullopt when the arguments do not fit.
std::optional<std::string> FormatArgs(std::string_view text, std::initializer_list<EVDBArg> args)
{
    // Built up piece by piece, but returned only if the whole text formats; a mismatch at any
    // placeholder drops it and the caller falls back to the raw text.
    std::string out;
    auto arg = args.begin();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '%') {
            out += c;
            continue;
        }
        std::size_t j = i + 1;
        if (j < text.size() && text[j] == '%') {
            out += '%';
            i = j;
            continue;
        }
        std::string spec = "%";
        // Collects flags, width and precision. A '*' is not in the set, so it ends the loop and is
        // refused as an unknown conversion.
        while (j < text.size() &&
               std::string_view("-+ #0123456789.").find(text[j]) != std::string_view::npos) {
            spec += text[j++];
        }
        // Refuses a text that ends inside a placeholder, and a spec of more than 11 characters
        // after the '%'.
        if (j >= text.size() || spec.size() > 12) {
            return std::nullopt;
        }
        const char conv = text[j];
        if (arg == args.end()) {
            return std::nullopt;
        }
        const TVDBErrorArg& value = arg->Value();
        char buffer[512];
        int written = -1;
        switch (conv) {
        case 'd':
        case 'u':
        case 'x':
        case 'X': {
            const auto* v = std::get_if<std::int64_t>(&value);
            if (v == nullptr) {
                return std::nullopt;
            }
            // Integers are held as 64 bits whatever type was passed, so the length "ll" is added:
            // "%.5d" becomes "%.5lld". A negative int under %x therefore prints as 16 hex digits:
            // -1 gives ffffffffffffffff.
            const char len[] = {'l', 'l', conv == 'u' ? 'u' : conv, '\0'};
            spec += len;
            written = std::snprintf(buffer, sizeof buffer, spec.c_str(), static_cast<long long>(*v));
            break;
        }
        case 'f':
        case 'g':
        case 'e': {
            double d = 0;
            if (const auto* v = std::get_if<double>(&value)) {
                d = *v;
            } else if (const auto* n = std::get_if<std::int64_t>(&value)) {
                // Whole numbers are accepted here, but %d does not take a double in return.
                d = static_cast<double>(*n);
            } else {
                return std::nullopt;
            }
            spec += conv;
            written = std::snprintf(buffer, sizeof buffer, spec.c_str(), d);
            break;
        }
        case 's': {
            const auto* v = std::get_if<std::string>(&value);
            if (v == nullptr) {
                return std::nullopt;
            }
            // With a width or precision the text goes through the buffer and is cut at 511
            // characters. A plain %s is appended directly at any length, and the emptied buffer
            // makes the shared append below add nothing.
            if (spec != "%") {
                spec += 's';
                written = std::snprintf(buffer, sizeof buffer, spec.c_str(), v->c_str());
            } else {
                out += *v;
                written = 0;
                buffer[0] = '\0';
            }
            break;
        }
        default:
            return std::nullopt;
        }
        if (written < 0) {
            return std::nullopt;
        }
        out += buffer;
        ++arg;
        // Moves to the conversion letter; the loop's own increment then steps past it.
        i = j;
    }
    return out;
}

} // namespace

EVDBException::EVDBException(std::int32_t nativeError, const std::string& message)
    : std::runtime_error(message), FNativeError(nativeError)
{
}

std::string
VDBFormatErrorMessage(std::int32_t code, std::string_view text, std::initializer_list<EVDBArg> args)
{
    std::string message;
    // A bad argument list must not hide the error being reported, so formatting failure still
    // yields a message with the code.
    if (auto formatted = FormatArgs(text, args)) {
        message = std::move(*formatted);
    } else {
        message = std::string(text) + " Arguments are invalid!";
    }
    char suffix[40];
    // Pads with zeros: 42 becomes 00042, while 30760 stays as it is. The longest result, for a
    // negative ten-digit code, takes 29 bytes with its terminator.
    std::snprintf(suffix, sizeof suffix, " - Native error: %.5d", static_cast<int>(code));
    return message + suffix;
}

void VDBRaise(std::int32_t code, std::string_view text, std::initializer_list<EVDBArg> args)
{
    throw EVDBException(code, VDBFormatErrorMessage(code, text, args));
}

namespace {

const char* Flag(bool value)
{
    return value ? "-1" : "0";
}

} // namespace

EVDBDatabaseError
VDBAddRecordError(const std::string& tableName, bool inMemory, bool temporary, const EVDBException& cause)
{
    // The cause's text already ends in its native error suffix, so none is added here; the code is
    // also passed on as a number.
    return EVDBDatabaseError("Error adding record, table name = " + tableName + ", InMemory = " +
                                 Flag(inMemory) + ", Temporary = " + Flag(temporary) + "\r\n" + cause.what(),
                             cause.NativeError());
}

EVDBDatabaseError VDBUpdateRecordError(const EVDBException& cause)
{
    return EVDBDatabaseError(std::string("Error updating record: ") + cause.what(), cause.NativeError());
}

EVDBDatabaseError VDBDeleteRecordError(const EVDBException& cause)
{
    return EVDBDatabaseError(std::string("Error deleting record: ") + cause.what(), cause.NativeError());
}
