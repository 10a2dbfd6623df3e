// Value type: type tables, setters and getters, conversion, comparison, arithmetic and encoding.
#include "engine/sql/VDBVariant.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "engine/sql/VDBExcept.h"

using B = TVDBBaseFieldType;
using A = TVDBAdvancedFieldType;

// Holds one typed SQL value and converts, compares, calculates and encodes it. A value is a type,
// a NULL flag and the member that fits the type: FInt for integers and logicals, FFloat for floats
// and currency, FDateTime for dates and times, FAnsi for 8-bit texts and bytes, FWide for UTF-16
// texts. Getters and comparison fall back on Converted when the types differ; it builds a new
// value and raises when the source does not fit. One table gives the common type of two operands.
// An empty text is NULL, empty bytes are not. Parameters are values found by name, ignoring case.
static_assert(std::numeric_limits<long double>::digits == 64, "extended values need the 80-bit format");

namespace {

// The calls pass one argument for each placeholder, in the same order, so a changed message needs
// its calls changed too.
constexpr const char* kMsgIncompatible = "Cannot compare Incompatible DataTypes: '%s' and '%s'";
constexpr const char* kMsgUnknownType = "Unknown DataType: '%s'";
constexpr const char* kMsgValueIsNull = "Value is Null";
constexpr const char* kMsgCannotCast = "Cannot cast from '%s' to '%s'";
constexpr const char* kMsgNotNumeric = "Not numeric argument in numeric operator '%s'";
constexpr const char* kMsgCannotInvert = "Cannot invert value with not numeric type '%s'";
constexpr const char* kMsgDivision = "Division error: %s";
constexpr const char* kMsgIntOverflow = "Integer overflow in numeric operator '%s'";
constexpr const char* kMsgFloatOverflow = "Floating point overflow in numeric operator '%s'";
constexpr const char* kMsgConvertText = "Text is not a valid value of type '%s'";
constexpr const char* kMsgRange = "Value out of range for type '%s'";
constexpr const char* kMsgDateRange = "Date out of range: day number %d";
constexpr const char* kMsgTimeRange = "Time out of range: %d ms";
constexpr const char* kMsgBadData = "Invalid data of %d bytes for type '%s'";
constexpr const char* kMsgBadStream = "Invalid value in stream at position %d";

int Index(B t) noexcept
{
    return static_cast<int>(t);
}

std::string TypeName(B t)
{
    return std::string(VDBBaseFieldTypeName(t));
}

// ---- Common type table ----

// Row and column order of the table: C WC V WV I8 I16 I32 I64 U8 U16 U32 S D E Dt Tm DT Cl WCl L Cu.
constexpr B kOrder[21] = {B::bftChar,         B::bftWideChar,      B::bftVarchar,       B::bftWideVarchar,
                          B::bftSignedInt8,   B::bftSignedInt16,   B::bftSignedInt32,   B::bftSignedInt64,
                          B::bftUnsignedInt8, B::bftUnsignedInt16, B::bftUnsignedInt32, B::bftSingle,
                          B::bftDouble,       B::bftExtended,      B::bftDate,          B::bftTime,
                          B::bftDateTime,     B::bftClob,          B::bftWideClob,      B::bftLogical,
                          B::bftCurrency};

// clang-format off
enum : std::uint8_t { C, WC, V, WV, I8, I16, I32, I64, U8, U16, U32, S, D, E, Dt, Tm, DT, Cl, WCl, L, Cu, X };
// The row is the left operand's type, the column the right one's, and X marks a pair without a
// common type. The table is not symmetric, so operands must not be swapped before the lookup:
// SIGNEDINT16 with UNSIGNEDINT16 gives UNSIGNEDINT16, the other way round INTEGER. A date with a
// date-time gives a date in both orders, so such a pair is compared by its day alone.
constexpr std::uint8_t kCommon[21][21] = {
    /* C   */ {C,  WC, V,  WV, C,   C,   C,   C,   C,   C,   C,   C,  C,  C,  Dt, Tm, DT, C,  WC,  C,   C},
    /* WC  */ {WC, WC, WC, WV, WC,  WC,  WC,  WC,  WC,  WC,  WC,  WC, WC, WC, Dt, Tm, DT, C,  WC,  WC,  WC},
    /* V   */ {V,  WC, V,  WV, V,   V,   V,   V,   V,   V,   V,   V,  V,  V,  Dt, Tm, DT, C,  WC,  V,   V},
    /* WV  */ {WV, WV, WV, WV, WV,  WV,  WV,  WV,  WV,  WV,  WV,  WV, WV, WV, Dt, Tm, DT, C,  WC,  WV,  WV},
    /* I8  */ {C,  WC, V,  WV, I8,  I16, I32, I64, I16, U16, U32, S,  D,  E,  Dt, Tm, DT, X,  X,   I8,  Cu},
    /* I16 */ {C,  WC, V,  WV, I16, I16, I32, I64, I16, U16, U32, S,  D,  E,  Dt, Tm, DT, X,  X,   I16, Cu},
    /* I32 */ {C,  WC, V,  WV, I32, I32, I32, I64, I32, I32, I64, S,  D,  E,  Dt, Tm, DT, X,  X,   I32, Cu},
    /* I64 */ {C,  WC, V,  WV, I64, I64, I64, I64, I64, I64, I64, S,  D,  E,  Dt, Tm, DT, X,  X,   I64, Cu},
    /* U8  */ {C,  WC, V,  WV, I16, I16, I32, I64, U8,  U16, U32, S,  D,  E,  Dt, Tm, DT, X,  X,   U8,  Cu},
    /* U16 */ {C,  WC, V,  WV, I32, I32, I32, I64, U16, U16, U32, S,  D,  E,  Dt, Tm, DT, X,  X,   U16, Cu},
    /* U32 */ {C,  WC, V,  WV, I64, I64, I64, I64, U32, U32, U32, S,  D,  E,  Dt, Tm, DT, X,  X,   U32, Cu},
    /* S   */ {C,  WC, V,  WV, S,   S,   S,   S,   S,   S,   S,   S,  D,  E,  Dt, Tm, DT, X,  X,   S,   Cu},
    /* D   */ {C,  WC, V,  WV, D,   D,   D,   D,   D,   D,   D,   D,  D,  E,  Dt, Tm, DT, X,  X,   D,   Cu},
    /* E   */ {C,  WC, V,  WV, E,   E,   E,   E,   E,   E,   E,   E,  E,  E,  Dt, Tm, DT, X,  X,   E,   Cu},
    /* Dt  */ {Dt, Dt, Dt, Dt, Dt,  Dt,  Dt,  Dt,  Dt,  Dt,  Dt,  Dt, Dt, Dt, Dt, DT, Dt, X,  X,   X,   X},
    /* Tm  */ {Tm, Tm, Tm, Tm, Tm,  Tm,  Tm,  Tm,  Tm,  Tm,  Tm,  Tm, Tm, Tm, DT, Tm, Tm, X,  X,   X,   X},
    /* DT  */ {DT, DT, DT, DT, DT,  DT,  DT,  DT,  DT,  DT,  DT,  DT, DT, DT, Dt, Tm, DT, X,  X,   X,   X},
    /* Cl  */ {C,  WC, V,  WV, X,   X,   X,   X,   X,   X,   X,   X,  X,  X,  X,  X,  X,  Cl, WCl, X,   X},
    /* WCl */ {WC, WC, WV, WV, X,   X,   X,   X,   X,   X,   X,   X,  X,  X,  X,  X,  X,  WCl, WCl, X,  X},
    /* L   */ {C,  WC, V,  WV, I8,  I16, I32, I64, U8,  U16, U32, S,  D,  E,  X,  X,  X,  X,  X,   L,   X},
    /* Cu  */ {C,  WC, V,  WV, I8,  I16, I32, I64, U8,  U16, U32, S,  D,  E,  X,  X,  X,  X,  X,   X,   Cu},
};
// clang-format on

constexpr std::array<std::int8_t, kVDBBaseFieldTypeCount> MakeTablePositions()
{
    // Inverts kOrder into a lookup from type to row. Types without a row, such as BLOB and BYTES,
    // keep -1, which VDBCommonType reads as having no common type with anything.
    std::array<std::int8_t, kVDBBaseFieldTypeCount> pos{};
    for (auto& p : pos) {
        p = -1;
    }
    for (int i = 0; i < 21; ++i) {
        pos[static_cast<int>(kOrder[i])] = static_cast<std::int8_t>(i);
    }
    return pos;
}
constexpr auto kTablePos = MakeTablePositions();

// ---- Names ----

constexpr std::string_view kBaseNames[kVDBBaseFieldTypeCount] = {
    "UNKNOWN",  "CHAR",        "WIDECHAR",     "STRING",        "WIDESTRING",    "SIGNEDINT8", "SIGNEDINT16",
    "INTEGER",  "SIGNEDINT64", "UNSIGNEDINT8", "UNSIGNEDINT16", "UNSIGNEDINT32", "SINGLE",     "FLOAT",
    "EXTENDED", "DATE",        "TIME",         "DATETIME",      "BLOB",          "MEMO",       "WIDEMEMO",
    "LOGICAL",  "CURRENCY",    "BYTES",        "VARBYTES",      "BFILE"};

// A declared column type: its SQL name and the base type that holds its values. Several declared
// types can share one base type, as INTEGER and AUTOINC do.
struct TAdvancedInfo
{
    std::string_view Name;
    B Base;
};

// Indexed by the enum's number, so the rows must stay in the enum's order. The order among rows of
// one base type matters as well, because VDBAdvancedTypeOf takes the first: INTEGER has to stand
// before AUTOINC, DATETIME before TIMESTAMP.
constexpr TAdvancedInfo kAdvanced[kVDBAdvancedFieldTypeCount] = {
    {"UNKNOWN", B::bftUnknown},
    {"CHAR", B::bftChar},
    {"STRING", B::bftVarchar},
    {"WIDECHAR", B::bftWideChar},
    {"WIDESTRING", B::bftWideVarchar},
    {"SIGNEDINT8", B::bftSignedInt8},
    {"SIGNEDINT16", B::bftSignedInt16},
    {"INTEGER", B::bftSignedInt32},
    {"SIGNEDINT64", B::bftSignedInt64},
    {"UNSIGNEDINT8", B::bftUnsignedInt8},
    {"UNSIGNEDINT16", B::bftUnsignedInt16},
    {"UNSIGNEDINT32", B::bftUnsignedInt32},
    {"AUTOINC", B::bftSignedInt32},
    {"AUTOINCSHORTINT", B::bftSignedInt8},
    {"AUTOINCSMALLINT", B::bftSignedInt16},
    {"AUTOINCINTEGER", B::bftSignedInt32},
    {"AUTOINCLARGEINT", B::bftSignedInt64},
    {"AUTOINCBYTE", B::bftUnsignedInt8},
    {"AUTOINCWORD", B::bftUnsignedInt16},
    {"AUTOINCCARDINAL", B::bftUnsignedInt32},
    {"SINGLE", B::bftSingle},
    {"FLOAT", B::bftDouble},
    {"EXTENDED", B::bftExtended},
    {"LOGICAL", B::bftLogical},
    {"CURRENCY", B::bftCurrency},
    {"DATE", B::bftDate},
    {"TIME", B::bftTime},
    {"DATETIME", B::bftDateTime},
    {"TIMESTAMP", B::bftDateTime},
    {"BYTES", B::bftBytes},
    {"VARBYTES", B::bftVarBytes},
    {"BLOB", B::bftBlob},
    {"GRAPHIC", B::bftBlob},
    {"MEMO", B::bftClob},
    {"FORMATTEDMEMO", B::bftClob},
    {"WIDEMEMO", B::bftWideClob},
};

// ---- Type classes ----

bool IsSigned(B t) noexcept
{
    // The range tests here and in the type functions below rely on the enum listing the types of a
    // group next to each other; a new type put between them would join the group.
    return t >= B::bftSignedInt8 && t <= B::bftSignedInt64;
}

bool IsUnsigned(B t) noexcept
{
    return t >= B::bftUnsignedInt8 && t <= B::bftUnsignedInt32;
}

bool IsBytes(B t) noexcept
{
    return t == B::bftBlob || t == B::bftBytes || t == B::bftVarBytes;
}

bool IsFloatOrCurrency(B t) noexcept
{
    return VDBIsFloatDataType(t) || t == B::bftCurrency;
}

// Integer range of an integer type.
void IntRange(B t, std::int64_t& lo, std::int64_t& hi) noexcept
{
    switch (t) {
    case B::bftSignedInt8:
        lo = INT8_MIN, hi = INT8_MAX;
        break;
    case B::bftSignedInt16:
        lo = INT16_MIN, hi = INT16_MAX;
        break;
    case B::bftSignedInt32:
        lo = INT32_MIN, hi = INT32_MAX;
        break;
    case B::bftUnsignedInt8:
        lo = 0, hi = UINT8_MAX;
        break;
    case B::bftUnsignedInt16:
        lo = 0, hi = UINT16_MAX;
        break;
    case B::bftUnsignedInt32:
        lo = 0, hi = UINT32_MAX;
        break;
    default:
        lo = INT64_MIN, hi = INT64_MAX;
        break;
    }
}

bool FitsInt(B t, std::int64_t v) noexcept
{
    std::int64_t lo = 0;
    std::int64_t hi = 0;
    IntRange(t, lo, hi);
    return v >= lo && v <= hi;
}

// Rounds a float to the precision of its type; false when it does not fit (or is not finite).
bool RoundFloat(B t, long double& v) noexcept
{
    // Rules out NaN first, because the magnitude tests below are false for NaN and would let it
    // through.
    if (!std::isfinite(v)) {
        return false;
    }
    if (t == B::bftSingle) {
        // The range is tested before the cast, since a long double beyond the float range has no
        // defined float value. 1e39 is refused as SINGLE but passes as FLOAT. EXTENDED takes
        // neither branch and keeps its full precision.
        if (std::fabs(v) > std::numeric_limits<float>::max()) {
            return false;
        }
        v = static_cast<float>(v);
    } else if (t == B::bftDouble || t == B::bftCurrency) {
        if (std::fabs(v) > std::numeric_limits<double>::max()) {
            return false;
        }
        v = static_cast<double>(v);
    }
    return std::isfinite(v);
}

// Truncates a float toward zero into an integer type; false when out of range.
bool FloatToInt(B t, long double v, std::int64_t& out) noexcept
{
    if (!std::isfinite(v)) {
        return false;
    }
    // The fraction goes before the range is tested, so 127.9 still fits SIGNEDINT8 as 127 and -0.5
    // fits an unsigned type as 0.
    v = std::trunc(v);
    // 2^63 is exact in long double; every value below it converts exactly.
    if (v < -9223372036854775808.0L || v >= 9223372036854775808.0L) {
        return false;
    }
    out = static_cast<std::int64_t>(v);
    // The 64-bit value may still be too large for the narrower type: 300.7 becomes 300 and fails
    // for UNSIGNEDINT8.
    return FitsInt(t, out);
}

// Decimal integer, or hexadecimal after "$" or "0x", with an optional sign.
bool ParseInt(std::string_view text, std::int64_t& out) noexcept
{
    text = VDBTrimBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        // The sign is taken off here and applied at the end, so that it may stand before a
        // hexadecimal prefix: "-$10" gives -16.
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (!text.empty() && text.front() == '$') {
        base = 16;
        text.remove_prefix(1);
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) {
        return false;
    }
    std::uint64_t magnitude = 0;
    // Parsing into an unsigned number accepts no further sign, so "+-5" fails. The whole text must
    // be used up: "12a" and "12.5" fail as well instead of giving 12.
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (ec != std::errc() || ptr != text.data() + text.size()) {
        return false;
    }
    if (negative) {
        // A negative number may reach 2^63, one more than a positive one. That magnitude has no
        // positive int64 form to negate, so it is mapped straight to INT64_MIN.
        if (magnitude > 9223372036854775808ULL) {
            return false;
        }
        out = magnitude == 9223372036854775808ULL ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    } else {
        // Hexadecimal text is no bit pattern: "$FFFFFFFFFFFFFFFF" is too large here and does not
        // become -1.
        if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) {
            return false;
        }
        out = static_cast<std::int64_t>(magnitude);
    }
    return true;
}

// A decimal number with the given separator; no thousands separators, no infinities.
bool ParseFloat(std::string_view text, char separator, long double& out)
{
    text = VDBTrimBlanks(text);
    if (!text.empty() && text.front() == '+') {
        // from_chars takes no leading plus, so it is removed here. Without the test that follows,
        // "+-5" would then pass as -5.
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
            return false;
        }
    }
    // The length limit keeps the text within the buffer below.
    if (text.empty() || text.size() > 400) {
        return false;
    }
    char buffer[401];
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == separator) {
            // from_chars knows the point alone as its separator. With a comma as separator "1,5"
            // is read as 1.5, while "1.5" is refused. The list of allowed characters also keeps
            // out words such as "inf" and "nan", which from_chars would accept.
            buffer[i] = '.';
        } else if ((c >= '0' && c <= '9') || c == '-' || c == 'e' || c == 'E' || (c == '+' && i > 0)) {
            buffer[i] = c;
        } else {
            return false; // also '.' when the separator is another character
        }
    }
    long double value = 0;
    const auto [ptr, ec] = std::from_chars(buffer, buffer + text.size(), value);
    if (ec != std::errc() || ptr != buffer + text.size() || !std::isfinite(value)) {
        return false;
    }
    out = value;
    return true;
}

std::string FormatFloat(B t, long double v)
{
    char buffer[64];
    std::to_chars_result r{};
    if (t == B::bftSingle) {
        // to_chars writes the shortest text that reads back as the same value of its argument's
        // type. The cast makes that type float: a SINGLE of 0.1 prints as 0.1 and not with the
        // extra digits its wider form would show.
        r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(v));
    } else if (t == B::bftExtended) {
        r = std::to_chars(buffer, buffer + sizeof buffer, v);
    } else if (t == B::bftCurrency && std::fabs(v) < 1.0e14L) {
        // Amounts are written with at most four decimals (0.1 + 0.2 gives 0,3).
        r = std::to_chars(buffer, buffer + sizeof buffer,
                          static_cast<double>(std::roundl(v * 10000) / 10000));
    } else {
        // Serves FLOAT, and currency amounts from 1e14 up, which are written without the rounding
        // to four decimals.
        r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(v));
    }
    std::string out(buffer, r.ptr);
    const char separator = VDBDecimalSeparator();
    // to_chars writes a point whatever the locale, so the configured separator is put in
    // afterwards.
    for (char& c : out) {
        if (c == '.') {
            c = separator;
        }
    }
    return out;
}

[[noreturn]] void RaiseCannotCast(B from, B to)
{
    VDBRaise(kErrVariantCannotCast, kMsgCannotCast, {TypeName(from), TypeName(to)});
}

[[noreturn]] void RaiseConvertText(B to)
{
    VDBRaise(kErrVariantConvertText, kMsgConvertText, {TypeName(to)});
}

[[noreturn]] void RaiseRange(B to)
{
    VDBRaise(kErrVariantRange, kMsgRange, {TypeName(to)});
}

bool IsValidDay(std::int32_t day) noexcept
{
    // The empty date is a valid stored value although it may lie outside the day range. This is
    // the form for decoding, which reports failure; CheckDay applies the same rule and raises.
    return day == kVDBEmptyDate || (day >= kVDBMinDayNumber && day <= kVDBMaxDayNumber);
}

void CheckDay(std::int64_t day)
{
    if (day != kVDBEmptyDate && (day < kVDBMinDayNumber || day > kVDBMaxDayNumber)) {
        VDBRaise(kErrVariantDateRange, kMsgDateRange, {static_cast<long long>(day)});
    }
}

void CheckTime(std::int64_t ms)
{
    // A time of day runs from 0 up to the last millisecond before midnight; the length of a day
    // itself is already out.
    if (ms < 0 || ms >= kVDBMSecsPerDay) {
        VDBRaise(kErrVariantTimeRange, kMsgTimeRange, {static_cast<long long>(ms)});
    }
}

// Field widths of the fixed-size types (0 for texts and bytes).
std::size_t FixedWidth(B t) noexcept
{
    switch (t) {
    case B::bftSignedInt8:
    case B::bftUnsignedInt8:
        return 1;
    case B::bftSignedInt16:
    case B::bftUnsignedInt16:
    case B::bftLogical:
        return 2;
    case B::bftSignedInt32:
    case B::bftUnsignedInt32:
    case B::bftSingle:
    case B::bftDate:
    case B::bftTime:
        return 4;
    case B::bftSignedInt64:
    case B::bftDouble:
    case B::bftCurrency:
    case B::bftDateTime:
        return 8;
    // The ten bytes that the 80-bit format really uses; the padding of a long double in memory is
    // not stored.
    case B::bftExtended:
        return 10;
    default:
        return 0;
    }
}

void PutLE(std::vector<std::uint8_t>& out, std::uint64_t v, std::size_t bytes)
{
    // The lowest byte goes first on any machine: 258 in two bytes gives 2, 1. Higher bits that do
    // not fit into the given bytes are dropped, which is how negative integers get their narrow
    // two's complement form.
    for (std::size_t i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

std::uint64_t GetLE(const std::uint8_t* p, std::size_t bytes) noexcept
{
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    }
    return v;
}

std::int64_t SignExtend(std::uint64_t v, std::size_t bytes) noexcept
{
    // Moves the value's sign bit to bit 63 and shifts back, which copies it downward. For the
    // single byte 0xFE the shift is 56 and the result -2. The width must be 1 to 8, since a shift
    // by 64 is undefined.
    const unsigned shift = static_cast<unsigned>(64 - 8 * bytes);
    return static_cast<std::int64_t>(v << shift) >> shift;
}

} // namespace

// ---- Type functions ----

bool VDBIsNumericDataType(B type) noexcept
{
    return VDBIsIntegerDataType(type) || IsFloatOrCurrency(type);
}

bool VDBIsIntegerDataType(B type) noexcept
{
    return IsSigned(type) || IsUnsigned(type);
}

bool VDBIsFloatDataType(B type) noexcept
{
    return type == B::bftSingle || type == B::bftDouble || type == B::bftExtended;
}

bool VDBIsStringDataType(B type) noexcept
{
    // MEMO and WIDEMEMO are named apart because they stand outside the range of the four short
    // text types.
    return (type >= B::bftChar && type <= B::bftWideVarchar) || type == B::bftClob || type == B::bftWideClob;
}

bool VDBIsWideStringDataType(B type) noexcept
{
    return type == B::bftWideChar || type == B::bftWideVarchar || type == B::bftWideClob;
}

bool VDBIsAnsiStringDataType(B type) noexcept
{
    return type == B::bftChar || type == B::bftVarchar || type == B::bftClob;
}

bool VDBIsDateTimeDataType(B type) noexcept
{
    return type == B::bftDate || type == B::bftTime || type == B::bftDateTime;
}

bool VDBIsBLOBDataType(B type) noexcept
{
    return type == B::bftBlob || type == B::bftClob || type == B::bftWideClob;
}

std::size_t VDBFixedDataSize(B type) noexcept
{
    return FixedWidth(type);
}

bool VDBIsAutoIncDataType(A type) noexcept
{
    return type >= A::aftAutoInc && type <= A::aftAutoIncCardinal;
}

std::string_view VDBBaseFieldTypeName(B type) noexcept
{
    const int i = Index(type);
    // A number past the table gives "UNKNOWN", so that an error message can be built even for a
    // bad type.
    return i < kVDBBaseFieldTypeCount ? kBaseNames[i] : kBaseNames[0];
}

std::string_view VDBAdvancedFieldTypeName(A type) noexcept
{
    const int i = static_cast<int>(type);
    return i < kVDBAdvancedFieldTypeCount ? kAdvanced[i].Name : kAdvanced[0].Name;
}

B VDBBaseTypeOf(A type)
{
    const int i = static_cast<int>(type);
    // Number 0 is the unknown type. It has a row for its name, but no base type that could hold a
    // value, so it raises like a number past the end.
    if (i <= 0 || i >= kVDBAdvancedFieldTypeCount) {
        VDBRaise(kErrVariantUnsupportedType, "Unsuported data type '%s'", {VDBAdvancedFieldTypeName(type)});
    }
    return kAdvanced[i].Base;
}

A VDBAdvancedTypeOf(B type)
{
    // Starts at 1 to skip the unknown type and returns the first match, so SIGNEDINT32 comes back
    // as INTEGER and not as one of the AUTOINC types. A base type that no row names, such as
    // BFILE, raises.
    for (int i = 1; i < kVDBAdvancedFieldTypeCount; ++i) {
        if (kAdvanced[i].Base == type) {
            return static_cast<A>(i);
        }
    }
    VDBRaise(kErrVariantNoDeclaredType, "Unsuported data type '%s'", {VDBBaseFieldTypeName(type)});
}

B VDBCommonType(B left, B right) noexcept
{
    // The index is checked against the table size before the lookup. A type past the end and a
    // type without a row both end as -1 and give the unknown type.
    const int l = Index(left) < kVDBBaseFieldTypeCount ? kTablePos[Index(left)] : -1;
    const int r = Index(right) < kVDBBaseFieldTypeCount ? kTablePos[Index(right)] : -1;
    if (l < 0 || r < 0) {
        return B::bftUnknown;
    }
    const std::uint8_t c = kCommon[l][r];
    return c == X ? B::bftUnknown : kOrder[c];
}

// ---- TVDBVariant: state and setters ----

TVDBVariant::TVDBVariant(B dataType) noexcept : FDataType(dataType), FIsNull(true), FInt(0) {}

// Makes the value NULL of the given type. The length limit stays, since it belongs to the holder
// of the value and not to its content.
void TVDBVariant::Clear(B dataType) noexcept
{
    FDataType = dataType;
    FIsNull = true;
    FInt = 0;
    FAnsi.clear();
    FWide.clear();
}

void TVDBVariant::SetDataType(B dataType)
{
    // A NULL has nothing to convert, so it takes any type. A real value goes through Cast, which
    // raises when there is no conversion.
    if (FIsNull) {
        Clear(dataType);
    } else {
        Cast(dataType);
    }
}

void TVDBVariant::SetMaxStrLen(std::uint32_t maxLen)
{
    // Works on the present text at once and on texts set later; 0 means no limit.
    FMaxStrLen = maxLen;
    ApplyMaxStrLen();
}

// Cuts a text to the limit and keeps the rule that an empty text is NULL. Each setter of a text
// ends here, so it must run after the type and the NULL flag are set, as both are read first.
void TVDBVariant::ApplyMaxStrLen()
{
    if (FMaxStrLen == 0 || FIsNull) {
        return;
    }
    if (VDBIsAnsiStringDataType(FDataType)) {
        FAnsi.resize(VDBAnsiCutSize(FAnsi, FMaxStrLen));
        // Nothing is left when the limit does not admit even the first character.
        if (FAnsi.empty()) {
            Clear(FDataType);
        }
    } else if (VDBIsWideStringDataType(FDataType)) {
        FWide.resize(VDBWideCutSize(FWide, FMaxStrLen));
        if (FWide.empty()) {
            Clear(FDataType);
        }
    }
}

// Does not test the range: the caller must have made sure that the number fits the type. The date
// and time setters call it with 0 to set the type and drop old texts, and then write FDateTime.
void TVDBVariant::SetInt(B type, std::int64_t value) noexcept
{
    FAnsi.clear();
    FWide.clear();
    FDataType = type;
    FIsNull = false;
    FInt = value;
}

void TVDBVariant::SetFloat(B type, long double value)
{
    // Tested before anything changes, so a raise leaves the old value whole. NaN and infinity can
    // therefore not get in through this setter, and Compare can rely on ordered numbers.
    if (!std::isfinite(value)) {
        RaiseRange(type);
    }
    FAnsi.clear();
    FWide.clear();
    FDataType = type;
    FIsNull = false;
    FFloat = value;
}

void TVDBVariant::SetAnsiText(B type, std::string_view value)
{
    // This is where an empty text turns into NULL; the type is kept, so the value remains a NULL
    // of a text type.
    if (value.empty()) {
        Clear(type);
        return;
    }
    FAnsi.assign(value);
    FWide.clear();
    FDataType = type;
    FIsNull = false;
    FInt = 0;
    ApplyMaxStrLen();
}

void TVDBVariant::SetWideText(B type, std::u16string_view value)
{
    if (value.empty()) {
        Clear(type);
        return;
    }
    FWide.assign(value);
    FAnsi.clear();
    FDataType = type;
    FIsNull = false;
    FInt = 0;
    ApplyMaxStrLen();
}

void TVDBVariant::SetAsShortint(std::int8_t value) noexcept
{
    SetInt(B::bftSignedInt8, value);
}

void TVDBVariant::SetAsSmallint(std::int16_t value) noexcept
{
    SetInt(B::bftSignedInt16, value);
}

void TVDBVariant::SetAsInteger(std::int32_t value) noexcept
{
    SetInt(B::bftSignedInt32, value);
}

void TVDBVariant::SetAsInt64(std::int64_t value) noexcept
{
    SetInt(B::bftSignedInt64, value);
}

void TVDBVariant::SetAsByte(std::uint8_t value) noexcept
{
    SetInt(B::bftUnsignedInt8, value);
}

void TVDBVariant::SetAsWord(std::uint16_t value) noexcept
{
    SetInt(B::bftUnsignedInt16, value);
}

void TVDBVariant::SetAsCardinal(std::uint32_t value) noexcept
{
    SetInt(B::bftUnsignedInt32, value);
}

void TVDBVariant::SetAsSingle(float value)
{
    SetFloat(B::bftSingle, value);
}

void TVDBVariant::SetAsDouble(double value)
{
    SetFloat(B::bftDouble, value);
}

void TVDBVariant::SetAsExtended(long double value)
{
    SetFloat(B::bftExtended, value);
}

void TVDBVariant::SetAsCurrency(double value)
{
    SetFloat(B::bftCurrency, value);
}

void TVDBVariant::SetAsBoolean(bool value) noexcept
{
    SetInt(B::bftLogical, value ? 1 : 0);
}

void TVDBVariant::SetAsString(std::string_view value)
{
    // A value that already is an 8-bit text keeps its kind, so a MEMO stays a MEMO. Any other
    // value, a UTF-16 text included, becomes STRING.
    SetAnsiText(VDBIsAnsiStringDataType(FDataType) ? FDataType : B::bftVarchar, value);
}

void TVDBVariant::SetAsWideString(std::u16string_view value)
{
    SetWideText(VDBIsWideStringDataType(FDataType) ? FDataType : B::bftWideVarchar, value);
}

void TVDBVariant::SetAsBytes(std::string_view value)
{
    // Keeps BYTES and VARBYTES as they are and makes BLOB of everything else. No length limit is
    // applied, and empty bytes give a value of size 0 that is not NULL, unlike an empty text.
    const B type = IsBytes(FDataType) ? FDataType : B::bftBlob;
    FAnsi.assign(value);
    FWide.clear();
    FDataType = type;
    FIsNull = false;
    FInt = 0;
}

void TVDBVariant::SetAsVDBDate(std::int32_t dayNumber)
{
    // The check comes first, so that a bad day number raises before the old value is lost.
    CheckDay(dayNumber);
    SetInt(B::bftDate, 0);
    FDateTime = {dayNumber, kVDBNoTime};
}

void TVDBVariant::SetAsVDBTime(std::int32_t msecs)
{
    CheckTime(msecs);
    SetInt(B::bftTime, 0);
    // The half that a type does not use gets a fixed content, 0 for the date here and kVDBNoTime
    // for the time of a date. GetBinaryHash reads both halves, so equal times hash alike.
    FDateTime = {0, msecs};
}

void TVDBVariant::SetAsVDBDateTime(const TVDBDateTime& value)
{
    CheckDay(value.Date);
    // A date-time may lack its time; the marker for that is let through, as CheckTime need not
    // accept it.
    if (value.Time != kVDBNoTime) {
        CheckTime(value.Time);
    }
    SetInt(B::bftDateTime, 0);
    FDateTime = value;
}

namespace {

// The double form into day number and milliseconds; the time of day is the fraction's magnitude.
TVDBDateTime FromDoubleForm(double value)
{
    // Keeps NaN and huge numbers away from the cast to an integer below. No day number can be
    // worked out for them, so the message reports 0.
    if (!std::isfinite(value) || std::fabs(value) > 4.0e6) {
        VDBRaise(kErrVariantDateRange, kMsgDateRange, {static_cast<long long>(0)});
    }
    // The whole part counts days from the zero day and the fraction is read without its sign:
    // -1.25 is the day before the zero day at 06:00, not 18:00 two days before.
    const double whole = std::trunc(value);
    std::int64_t day = static_cast<std::int64_t>(whole) + kVDBDateDelta;
    std::int64_t ms = std::llround(std::fabs(value - whole) * kVDBMSecsPerDay);
    // Rounding to milliseconds can fill up a whole day. 5.9999999999 gives the full day in
    // milliseconds, which becomes midnight of day 6.
    if (ms >= kVDBMSecsPerDay) {
        ms -= kVDBMSecsPerDay;
        ++day;
    }
    if (day < kVDBMinDayNumber || day > kVDBMaxDayNumber) {
        VDBRaise(kErrVariantDateRange, kMsgDateRange, {static_cast<long long>(day)});
    }
    return {static_cast<std::int32_t>(day), static_cast<std::int32_t>(ms)};
}

double ToDoubleForm(const TVDBDateTime& value) noexcept
{
    // An empty date has no number of its own and is given as 0, the same as the zero day.
    if (value.Date == kVDBEmptyDate) {
        return 0.0;
    }
    const double days = static_cast<double>(value.Date - kVDBDateDelta);
    const double fraction =
        value.Time == kVDBNoTime ? 0.0 : static_cast<double>(value.Time) / kVDBMSecsPerDay;
    // Before the zero day the fraction is subtracted, to match how FromDoubleForm reads it: the
    // day before the zero day at 06:00 gives -1.25.
    return days < 0 ? days - fraction : days + fraction;
}

} // namespace

void TVDBVariant::SetAsTDate(double value)
{
    SetAsVDBDate(FromDoubleForm(value).Date);
}

void TVDBVariant::SetAsTTime(double value)
{
    // The day part is dropped after its check, so 0.25 and 1.25 both give 06:00.
    SetAsVDBTime(FromDoubleForm(value).Time);
}

void TVDBVariant::SetAsTDateTime(double value)
{
    SetAsVDBDateTime(FromDoubleForm(value));
}

// ---- Getters ----

std::int8_t TVDBVariant::GetAsShortint() const
{
    // The narrow getters share one pattern: NULL reads as 0, and anything else goes through
    // Converted, which raises when the value does not fit. An INTEGER of 300 raises here instead
    // of being cut to its low byte.
    return static_cast<std::int8_t>(FIsNull ? 0 : Converted(B::bftSignedInt8).FInt);
}

std::int16_t TVDBVariant::GetAsSmallint() const
{
    return static_cast<std::int16_t>(FIsNull ? 0 : Converted(B::bftSignedInt16).FInt);
}

std::int32_t TVDBVariant::GetAsInteger() const
{
    if (FIsNull) {
        return 0;
    }
    // The usual type is read directly, which saves building a converted value.
    return static_cast<std::int32_t>(FDataType == B::bftSignedInt32 ? FInt
                                                                    : Converted(B::bftSignedInt32).FInt);
}

std::int64_t TVDBVariant::GetAsInt64() const
{
    if (FIsNull) {
        return 0;
    }
    // FInt holds every integer type in 64 bits, so no integer needs a conversion or a range test
    // here.
    return VDBIsIntegerDataType(FDataType) ? FInt : Converted(B::bftSignedInt64).FInt;
}

std::uint8_t TVDBVariant::GetAsByte() const
{
    return static_cast<std::uint8_t>(FIsNull ? 0 : Converted(B::bftUnsignedInt8).FInt);
}

std::uint16_t TVDBVariant::GetAsWord() const
{
    return static_cast<std::uint16_t>(FIsNull ? 0 : Converted(B::bftUnsignedInt16).FInt);
}

std::uint32_t TVDBVariant::GetAsCardinal() const
{
    return static_cast<std::uint32_t>(FIsNull ? 0 : Converted(B::bftUnsignedInt32).FInt);
}

float TVDBVariant::GetAsSingle() const
{
    return static_cast<float>(FIsNull ? 0 : Converted(B::bftSingle).FFloat);
}

double TVDBVariant::GetAsDouble() const
{
    if (FIsNull) {
        return 0;
    }
    // SINGLE, FLOAT and CURRENCY were rounded or set within the range of a double, so the cast is
    // enough. EXTENDED can lie beyond it and takes the way through Converted, which raises for
    // 1e400.
    return static_cast<double>(IsFloatOrCurrency(FDataType) && FDataType != B::bftExtended
                                   ? FFloat
                                   : Converted(B::bftDouble).FFloat);
}

long double TVDBVariant::GetAsExtended() const
{
    if (FIsNull) {
        return 0;
    }
    return IsFloatOrCurrency(FDataType) ? FFloat : Converted(B::bftExtended).FFloat;
}

double TVDBVariant::GetAsCurrency() const
{
    return static_cast<double>(FIsNull ? 0 : Converted(B::bftCurrency).FFloat);
}

bool TVDBVariant::GetAsBoolean() const
{
    // NULL reads as false. A text is true for "1" or "TRUE" in any case, a number when it is not
    // 0.
    return !FIsNull && Converted(B::bftLogical).FInt != 0;
}

std::string TVDBVariant::GetAsString() const
{
    if (FIsNull) {
        return {};
    }
    // Bytes come back unchanged, so the result may hold zero bytes and need not be readable text.
    if (VDBIsAnsiStringDataType(FDataType) || IsBytes(FDataType)) {
        return FAnsi;
    }
    return Converted(B::bftVarchar).FAnsi;
}

std::u16string TVDBVariant::GetAsWideString() const
{
    if (FIsNull) {
        return {};
    }
    if (VDBIsWideStringDataType(FDataType)) {
        return FWide;
    }
    return Converted(B::bftWideVarchar).FWide;
}

std::string TVDBVariant::GetAsBytes() const
{
    if (FIsNull) {
        return {};
    }
    if (VDBIsAnsiStringDataType(FDataType) || IsBytes(FDataType)) {
        return FAnsi;
    }
    // A UTF-16 text arrives here and is converted to the 8-bit form; numbers, logicals and dates
    // raise, as they have no conversion to bytes.
    return Converted(B::bftBlob).FAnsi;
}

std::int32_t TVDBVariant::GetAsVDBDate() const
{
    // NULL reads as the empty date, which is not the same as day 0.
    return FIsNull ? kVDBEmptyDate : Converted(B::bftDate).FDateTime.Date;
}

std::int32_t TVDBVariant::GetAsVDBTime() const
{
    return FIsNull ? 0 : Converted(B::bftTime).FDateTime.Time;
}

TVDBDateTime TVDBVariant::GetAsVDBDateTime() const
{
    return FIsNull ? TVDBDateTime{kVDBEmptyDate, kVDBNoTime} : Converted(B::bftDateTime).FDateTime;
}

double TVDBVariant::GetAsTDate() const
{
    return ToDoubleForm({GetAsVDBDate(), kVDBNoTime});
}

double TVDBVariant::GetAsTTime() const
{
    // A fraction of a day: 06:00 gives 0.25, and NULL gives 0 like midnight.
    return static_cast<double>(GetAsVDBTime()) / kVDBMSecsPerDay;
}

double TVDBVariant::GetAsTDateTime() const
{
    return ToDoubleForm(GetAsVDBDateTime());
}

std::string_view TVDBVariant::AnsiView() const noexcept
{
    // Gives no copy but a look into the value, so it holds until the value changes. NULL and types
    // without 8-bit content give an empty view; nothing is converted.
    return VDBIsAnsiStringDataType(FDataType) || IsBytes(FDataType) ? std::string_view(FAnsi)
                                                                    : std::string_view();
}

std::u16string_view TVDBVariant::WideView() const noexcept
{
    return VDBIsWideStringDataType(FDataType) ? std::u16string_view(FWide) : std::u16string_view();
}

std::size_t TVDBVariant::StrLen() const
{
    if (FIsNull) {
        return 0;
    }
    if (VDBIsAnsiStringDataType(FDataType)) {
        return VDBAnsiCharCount(FAnsi);
    }
    if (VDBIsWideStringDataType(FDataType)) {
        return VDBWideCharCount(FWide);
    }
    // For other types this counts the characters of the text form: an INTEGER of -12 gives 3.
    return VDBWideCharCount(GetAsWideString());
}

// ---- Conversion ----

namespace {

// ASCII form of a wide text for number and date parsing; nullopt when it holds other characters.
std::optional<std::string> NarrowAscii(std::u16string_view text)
{
    std::string out(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Digits, signs and separators of numbers and dates are ASCII, so any other character
        // means that the text cannot be parsed. The caller turns this into its conversion error.
        if (text[i] >= 0x80) {
            return std::nullopt;
        }
        out[i] = static_cast<char>(text[i]);
    }
    return out;
}

B WideOf(B t) noexcept
{
    switch (t) {
    case B::bftChar:
        return B::bftWideChar;
    case B::bftVarchar:
        return B::bftWideVarchar;
    case B::bftClob:
        return B::bftWideClob;
    default:
        return t;
    }
}

B AnsiOf(B t) noexcept
{
    switch (t) {
    case B::bftWideChar:
        return B::bftChar;
    case B::bftWideVarchar:
        return B::bftVarchar;
    case B::bftWideClob:
        return B::bftClob;
    default:
        return t;
    }
}

// The length limit of a text converted between the 8-bit and the UTF-16 form, in the new form's units, so
// that the conversion itself never cuts: n code units take at most 3n bytes of UTF-8, n bytes at most n
// code units.
std::uint32_t ConvertedMaxStrLen(B from, B to, std::uint32_t maxLen) noexcept
{
    // The limit changes in one direction alone, from UTF-16 to 8-bit text in UTF-8. In the other
    // direction the number of units cannot grow, so the same limit does.
    if (maxLen == 0 || !VDBIsWideStringDataType(from) || !VDBIsAnsiStringDataType(to) ||
        VDBGetAnsiCodePage() != TVDBCodePage::cpUTF8) {
        return maxLen;
    }
    constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
    // A limit of 20 units becomes 60 bytes. Where three times the limit would overflow 32 bits,
    // the largest limit is used instead of a wrapped, much too small one.
    return maxLen > kMax / 3 ? kMax : 3 * maxLen;
}

} // namespace

// Builds the value in another type and leaves this one unchanged. The target type picks the
// branch, and within it the source type decides how the value is read; a pair without a rule
// raises. NULL stays NULL in the new type without any check, so even a pair that could not be
// converted gives no error.
TVDBVariant TVDBVariant::Converted(B newType) const
{
    TVDBVariant r(newType);
    r.FMaxStrLen = ConvertedMaxStrLen(FDataType, newType, FMaxStrLen);
    if (FIsNull) {
        return r;
    }
    if (newType == FDataType) {
        // Takes over the whole value, its own length limit included, in place of the one worked
        // out above.
        r = *this;
        return r;
    }
    const B from = FDataType;
    const bool fromText = VDBIsStringDataType(from);

    // Text of the source for parsing (ASCII digits and separators); nullopt when it cannot be one.
    auto parseText = [&]() -> std::optional<std::string> {
        if (VDBIsWideStringDataType(from)) {
            return NarrowAscii(FWide);
        }
        return FAnsi;
    };
    // TRUE and FALSE count as 1 and 0 because FInt holds them that way.
    auto numberValue = [&]() -> long double {
        return VDBIsIntegerDataType(from) || from == B::bftLogical ? static_cast<long double>(FInt) : FFloat;
    };

    if (VDBIsAnsiStringDataType(newType)) {
        std::string text;
        if (VDBIsAnsiStringDataType(from) || IsBytes(from)) {
            text = FAnsi;
        } else if (VDBIsWideStringDataType(from)) {
            text = VDBWideToAnsi(FWide);
        } else if (VDBIsIntegerDataType(from)) {
            char buffer[24];
            text.assign(buffer, std::to_chars(buffer, buffer + sizeof buffer, FInt).ptr);
        } else if (IsFloatOrCurrency(from)) {
            text = FormatFloat(from, FFloat);
        } else if (from == B::bftLogical) {
            text = FInt != 0 ? "True" : "False";
        } else if (from == B::bftDate) {
            text = VDBFormatDate(FDateTime.Date);
        } else if (from == B::bftTime) {
            text = VDBFormatTime(FDateTime.Time);
        } else if (from == B::bftDateTime) {
            text = VDBFormatDateTime(FDateTime);
        } else {
            RaiseCannotCast(from, newType);
        }
        // The setter applies the length limit and turns an empty result into NULL. That concerns
        // empty bytes and the empty date.
        r.SetAnsiText(newType, text);
        return r;
    }
    if (VDBIsWideStringDataType(newType)) {
        if (VDBIsWideStringDataType(from)) {
            r.SetWideText(newType, FWide);
        } else if (VDBIsAnsiStringDataType(from) || IsBytes(from)) {
            r.SetWideText(newType, VDBAnsiToWide(FAnsi));
        } else {
            // Numbers, logicals and dates have one way of being written, the one for 8-bit text.
            // It is used first and the result widened, so that both forms read alike.
            r.SetWideText(newType, VDBAnsiToWide(Converted(AnsiOf(newType)).FAnsi));
        }
        return r;
    }
    if (VDBIsIntegerDataType(newType)) {
        std::int64_t v = 0;
        if (fromText) {
            const auto text = parseText();
            // The text must be an integer as a whole; "3.7" raises, although a FLOAT of 3.7
            // converts to 3.
            if (!text || !ParseInt(*text, v)) {
                RaiseConvertText(newType);
            }
        } else if (VDBIsIntegerDataType(from) || from == B::bftLogical) {
            v = FInt;
        } else if (IsFloatOrCurrency(from)) {
            // The fraction is cut and not rounded: 3.9 gives 3 and -3.9 gives -3.
            if (!FloatToInt(newType, FFloat, v)) {
                RaiseRange(newType);
            }
        } else if (from == B::bftDate || from == B::bftDateTime) {
            // The day number itself is the integer, not the count from the zero day that
            // GetAsTDate gives. The empty date is mapped to 0 and a time of day in a date-time is
            // dropped.
            v = FDateTime.Date == kVDBEmptyDate ? 0 : FDateTime.Date;
        } else if (from == B::bftTime) {
            v = FDateTime.Time;
        } else {
            RaiseCannotCast(from, newType);
        }
        // Catches what the sources above let through in 64 bits, such as the text "300" for
        // UNSIGNEDINT8 or a negative number for an unsigned type.
        if (!FitsInt(newType, v)) {
            RaiseRange(newType);
        }
        r.SetInt(newType, v);
        return r;
    }
    if (IsFloatOrCurrency(newType)) {
        long double v = 0;
        if (fromText) {
            const auto text = parseText();
            // Currency text is read with the configured separator, text for the other float types
            // with a point.
            const char separator = newType == B::bftCurrency ? VDBDecimalSeparator() : '.';
            if (!text || !ParseFloat(*text, separator, v)) {
                RaiseConvertText(newType);
            }
        } else if (VDBIsNumericDataType(from) || from == B::bftLogical) {
            // Dates and times have a number form for the float types but none for CURRENCY, where
            // they reach the raise at the end.
            v = numberValue();
        } else if (newType != B::bftCurrency && from == B::bftDate) {
            v = FDateTime.Date == kVDBEmptyDate ? 0 : FDateTime.Date;
        } else if (newType != B::bftCurrency && from == B::bftTime) {
            v = FDateTime.Time;
        } else if (newType != B::bftCurrency && from == B::bftDateTime) {
            if (FDateTime.Date != kVDBEmptyDate) {
                // The day number plus the elapsed part of the day: day 700000 at 06:00 gives
                // 700000.25. A date-time without a time gives the bare day number.
                v = static_cast<long double>(FDateTime.Date) +
                    (FDateTime.Time == kVDBNoTime
                         ? 0.0L
                         : static_cast<long double>(FDateTime.Time) / kVDBMSecsPerDay);
            }
        } else {
            RaiseCannotCast(from, newType);
        }
        // Brings the value to the precision of its type before it is stored, so that equal values
        // of one type have equal content.
        if (!RoundFloat(newType, v)) {
            RaiseRange(newType);
        }
        r.SetFloat(newType, v);
        return r;
    }
    switch (newType) {
    case B::bftLogical:
        if (fromText) {
            const std::u16string upper = VDBWideUpperCase(GetAsWideString());
            // Every other text is false and does not raise, "yes" and "2" included.
            r.SetInt(newType, upper == u"1" || upper == u"TRUE" ? 1 : 0);
        } else if (VDBIsNumericDataType(from)) {
            r.SetInt(newType, numberValue() != 0 ? 1 : 0);
        } else {
            RaiseCannotCast(from, newType);
        }
        return r;
    case B::bftDate:
    case B::bftTime:
    case B::bftDateTime: {
        TVDBDateTime v{kVDBEmptyDate, kVDBNoTime};
        if (fromText) {
            const auto text = parseText();
            std::optional<TVDBDateTime> parsed;
            // A time is tried first in the pure time form. If that fails, the text may be a date
            // with a time, whose time is then taken; a date alone does not count as midnight but
            // raises.
            if (text && newType == B::bftTime) {
                if (const auto ms = VDBParseTime(*text)) {
                    parsed = TVDBDateTime{kVDBDateDelta, *ms};
                }
            }
            if (text && !parsed) {
                parsed = VDBParseDateTime(*text);
                if (parsed && newType == B::bftTime && parsed->Time == kVDBNoTime) {
                    parsed.reset();
                }
            }
            if (!parsed) {
                RaiseConvertText(newType);
            }
            v = *parsed;
        } else if (VDBIsIntegerDataType(from) || VDBIsFloatDataType(from)) {
            std::int64_t n = 0;
            // Integers are not sent through FloatToInt, as their value is there exactly. CURRENCY
            // and logicals do not get here and raise below.
            if (VDBIsIntegerDataType(from)) {
                n = FInt;
            } else if (!FloatToInt(B::bftSignedInt64, FFloat, n)) {
                RaiseRange(newType);
            }
            if (newType == B::bftTime) {
                CheckTime(n);
                v.Time = static_cast<std::int32_t>(n);
            } else {
                // Tested in 64 bits, before the cast to 32 bits could wrap a large number into the
                // valid range.
                if (n < kVDBMinDayNumber || n > kVDBMaxDayNumber) {
                    VDBRaise(kErrVariantDateRange, kMsgDateRange, {static_cast<long long>(n)});
                }
                v.Date = static_cast<std::int32_t>(n);
                // An integer gives a date-time without a time, while a float supplies one from its
                // fraction: .25 gives 06:00.
                if (newType == B::bftDateTime && VDBIsFloatDataType(from)) {
                    const long double fraction = FFloat - std::trunc(FFloat);
                    const std::int64_t ms = std::llround(static_cast<double>(fraction * kVDBMSecsPerDay));
                    // A fraction just below 1 can round up to a full day. It is held at
                    // 23:59:59.999, so that the day taken from the whole part stays right.
                    v.Time = static_cast<std::int32_t>(std::min<std::int64_t>(ms, kVDBMSecsPerDay - 1));
                }
            }
        } else if (from == B::bftDate) {
            v = FDateTime; // to a time: the day number modulo a day
            if (newType == B::bftTime) {
                v.Time = v.Date == kVDBEmptyDate ? 0 : v.Date % kVDBMSecsPerDay;
            }
        } else if (from == B::bftTime) {
            // A time alone says nothing about the day, so it does not become a date, although it
            // does become a date-time.
            if (newType == B::bftDate) {
                RaiseCannotCast(from, newType);
            }
            v = {kVDBDateDelta, FDateTime.Time}; // a time alone lies on the zero day, 30 December 1899
        } else if (from == B::bftDateTime) {
            v = FDateTime;
            if (newType == B::bftTime && v.Time == kVDBNoTime) {
                v.Time = 0;
            }
        } else {
            RaiseCannotCast(from, newType);
        }
        r.SetInt(newType, 0);
        // Whatever the source left in the unused half is replaced by its fixed content, so a DATE
        // made from a date-time equals and hashes like one that was set directly.
        if (newType == B::bftDate) {
            r.FDateTime = {v.Date, kVDBNoTime};
        } else if (newType == B::bftTime) {
            r.FDateTime = {0, v.Time};
        } else {
            r.FDateTime = v;
        }
        return r;
    }
    case B::bftBlob:
    case B::bftBytes:
    case B::bftVarBytes:
        if (VDBIsAnsiStringDataType(from) || IsBytes(from)) {
            // r was built with the new type and SetAsBytes keeps a bytes type, so BYTES and
            // VARBYTES do not turn into BLOB here.
            r.SetAsBytes(FAnsi);
        } else if (VDBIsWideStringDataType(from)) {
            r.SetAsBytes(VDBWideToAnsi(FWide));
        } else {
            RaiseCannotCast(from, newType);
        }
        return r;
    default:
        RaiseCannotCast(from, newType);
    }
}

void TVDBVariant::Cast(B newDataType)
{
    // Also keeps the length limit and the buffers when there is nothing to convert.
    if (newDataType == FDataType) {
        return;
    }
    if (!FIsNull && VDBIsAnsiStringDataType(FDataType) && VDBIsAnsiStringDataType(newDataType)) {
        // An 8-bit text keeps its bytes (and their buffer): only the type changes, as Converted does it.
        FDataType = newDataType;
        FInt = 0;
        FWide.clear();
        if (FAnsi.empty()) {
            Clear(newDataType);
        }
        // The conversion would have applied the limit when it set the text, so the short way has
        // to do it too.
        ApplyMaxStrLen();
        return;
    }
    *this = Converted(newDataType);
}

void TVDBVariant::ConvertWideStringToAnsiStringIfNotUnicode()
{
    if (VDBIsWideStringDataType(FDataType)) {
        // Other types are left as they are, so a caller can pass any value. The kind of text is
        // kept: WIDECHAR becomes CHAR and WIDEMEMO becomes MEMO.
        Cast(AnsiOf(FDataType));
    }
}

// ---- Comparison ----

namespace {

TVDBCompareResult FromOrder(int order) noexcept
{
    return order < 0 ? TVDBCompareResult::cmprLower
                     : (order > 0 ? TVDBCompareResult::cmprGreater : TVDBCompareResult::cmprEqual);
}

template <typename T> int Order(T a, T b) noexcept
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

bool IsNumberLike(B t) noexcept
{
    return VDBIsNumericDataType(t) || t == B::bftLogical;
}

} // namespace

// Compares this value, the left one, with another. NULL is settled first, then the types are
// brought together, and the comparison itself runs on two values of one form. Neither operand is
// changed; a conversion goes into a local copy. For sorting, NULL counts as lower than any value
// and equal to NULL, while trueFalseNullLogic reports each NULL case by its own result, so that a
// condition can come out as unknown.
TVDBCompareResult TVDBVariant::Compare(const TVDBVariant& value,
                                       bool trueFalseNullLogic,
                                       bool partialKey,
                                       bool caseInsensitive) const
{
    if (FIsNull || value.FIsNull) {
        if (FIsNull && value.FIsNull) {
            return trueFalseNullLogic ? TVDBCompareResult::cmprBothNull : TVDBCompareResult::cmprEqual;
        }
        if (FIsNull) {
            return trueFalseNullLogic ? TVDBCompareResult::cmprLeftNull : TVDBCompareResult::cmprLower;
        }
        return trueFalseNullLogic ? TVDBCompareResult::cmprRightNull : TVDBCompareResult::cmprGreater;
    }
    const B lt = FDataType;
    const B rt = value.FDataType;
    const TVDBVariant* left = this;
    const TVDBVariant* right = &value;
    TVDBVariant leftCopy;
    TVDBVariant rightCopy;
    B type = lt;
    if (lt != rt) {
        type = VDBCommonType(lt, rt);
        if (type == B::bftUnknown) {
            VDBRaise(kErrVariantIncompatibleTypes, kMsgIncompatible, {TypeName(lt), TypeName(rt)});
        }
        // The common type is not used for numbers, as it may not hold both. SIGNEDINT16 -1 and
        // UNSIGNEDINT16 65535 have UNSIGNEDINT16 in common, where -1 has no place; as long doubles
        // they compare correctly.
        if (IsNumberLike(lt) && IsNumberLike(rt) && VDBIsNumericDataType(type)) {
            // Numbers compare by exact value, whatever their widths (every value fits a long double).
            const long double a =
                VDBIsIntegerDataType(lt) || lt == B::bftLogical ? static_cast<long double>(FInt) : FFloat;
            const long double b = VDBIsIntegerDataType(rt) || rt == B::bftLogical
                                      ? static_cast<long double>(value.FInt)
                                      : value.FFloat;
            return FromOrder(Order(a, b));
        }
        // Texts of the same width compare in place: the two 8-bit (and the two UTF-16) kinds share one form.
        const bool sameForm =
            (VDBIsAnsiStringDataType(type) && VDBIsAnsiStringDataType(lt) && VDBIsAnsiStringDataType(rt)) ||
            (VDBIsWideStringDataType(type) && VDBIsWideStringDataType(lt) && VDBIsWideStringDataType(rt));
        // Each side is converted when its own type differs from the common one. A number beside a
        // text becomes text, so STRING "10" and INTEGER 9 compare as texts; a text beside a date
        // is parsed and raises when it is no date.
        if (lt != type && !sameForm) {
            leftCopy = Converted(type);
            left = &leftCopy;
        }
        if (rt != type && !sameForm) {
            rightCopy = value.Converted(type);
            right = &rightCopy;
        }
        if (left->FIsNull || right->FIsNull) {
            // An empty date converted to text is the empty text, which is NULL.
            return left->FIsNull && right->FIsNull
                       ? TVDBCompareResult::cmprEqual
                       : (left->FIsNull ? TVDBCompareResult::cmprLower : TVDBCompareResult::cmprGreater);
        }
    }
    if (VDBIsAnsiStringDataType(type)) {
        std::string_view a = left->FAnsi;
        const std::string_view b = right->FAnsi;
        // Cuts the left text to as many characters as the right one has, so "Smithson" equals the
        // partial key "Smith". The operands have fixed parts: the stored value is on the left and
        // the key on the right.
        if (partialKey) {
            a = a.substr(0, VDBAnsiPrefixSize(a, VDBAnsiCharCount(b)));
        }
        return FromOrder(VDBCompareAnsiText(a, b, caseInsensitive));
    }
    if (VDBIsWideStringDataType(type)) {
        std::u16string_view a = left->FWide;
        const std::u16string_view b = right->FWide;
        if (partialKey) {
            a = a.substr(0, VDBWidePrefixSize(a, VDBWideCharCount(b)));
        }
        return FromOrder(VDBCompareWideText(a, b, caseInsensitive));
    }
    // Reached by integers and logicals of the same type; mixed numbers have returned above.
    if (VDBIsIntegerDataType(type) || type == B::bftLogical) {
        return FromOrder(Order(left->FInt, right->FInt));
    }
    if (IsFloatOrCurrency(type)) {
        return FromOrder(Order(left->FFloat, right->FFloat));
    }
    switch (type) {
    case B::bftDate:
        return FromOrder(Order(left->FDateTime.Date, right->FDateTime.Date));
    case B::bftTime:
        return FromOrder(Order(left->FDateTime.Time, right->FDateTime.Time));
    case B::bftDateTime: {
        // The time decides between equal days alone.
        const int byDate = Order(left->FDateTime.Date, right->FDateTime.Date);
        return FromOrder(byDate != 0 ? byDate : Order(left->FDateTime.Time, right->FDateTime.Time));
    }
    case B::bftBlob:
    case B::bftBytes:
    case B::bftVarBytes:
        // Bytes have no order, so even two values of the same bytes type raise.
        VDBRaise(kErrVariantIncompatibleTypes, kMsgIncompatible, {TypeName(lt), TypeName(rt)});
    default:
        VDBRaise(kErrVariantUnknownType, kMsgUnknownType, {TypeName(type)});
    }
}

// ---- Arithmetic ----

void TVDBVariant::Add(const TVDBVariant& value)
{
    Arithmetic(value, '+');
}

void TVDBVariant::Sub(const TVDBVariant& value)
{
    Arithmetic(value, '-');
}

void TVDBVariant::Mul(const TVDBVariant& value)
{
    Arithmetic(value, '*');
}

void TVDBVariant::Division(const TVDBVariant& value)
{
    Arithmetic(value, '/');
}

namespace {

// Shifts a date, time or date-time by a number: days for dates, milliseconds for times.
TVDBDateTime ShiftDateTime(B type, TVDBDateTime v, long double amount, bool subtract)
{
    // Turning the sign lets one set of range tests serve both addition and subtraction.
    if (subtract) {
        amount = -amount;
    }
    if (type == B::bftTime) {
        // The amount counts whole milliseconds. A time does not wrap at midnight: 23:59:59.999
        // plus 1 raises.
        const long double ms = v.Time + std::trunc(amount);
        if (!(ms >= 0 && ms < kVDBMSecsPerDay)) {
            VDBRaise(kErrVariantTimeRange, kMsgTimeRange,
                     {static_cast<long long>(std::fabs(ms) < 9.0e18L ? static_cast<long long>(ms) : -1)});
        }
        v.Time = static_cast<std::int32_t>(ms);
        return v;
    }
    if (v.Date == kVDBEmptyDate) {
        return v; // no date stays no date
    }
    // Written with a negation so that NaN fails as well. The bound also keeps the casts below in
    // range.
    if (!(std::fabs(amount) < 1.0e7L)) {
        VDBRaise(kErrVariantDateRange, kMsgDateRange, {static_cast<long long>(-1)});
    }
    // Day and time are joined into one count of milliseconds, so that a fraction can carry over:
    // 23:00 plus 0.5 is 23 + 12 = 35 hours, which gives 11:00 on the next day. Floor gives the
    // day, and the rest is a time from 0 up to less than a day.
    if (type == B::bftDateTime && v.Time != kVDBNoTime) {
        const long double total = static_cast<long double>(v.Date) * kVDBMSecsPerDay + v.Time +
                                  std::roundl(amount * kVDBMSecsPerDay);
        const long double day = std::floor(total / kVDBMSecsPerDay);
        if (day < kVDBMinDayNumber || day > kVDBMaxDayNumber) {
            VDBRaise(kErrVariantDateRange, kMsgDateRange, {static_cast<long long>(day)});
        }
        v.Date = static_cast<std::int32_t>(day);
        v.Time = static_cast<std::int32_t>(total - day * kVDBMSecsPerDay);
        return v;
    }
    // A date, or a date-time without a time, moves by whole days: adding 1.9 moves it by one day.
    const long double day = v.Date + std::trunc(amount);
    if (day < kVDBMinDayNumber || day > kVDBMaxDayNumber) {
        VDBRaise(kErrVariantDateRange, kMsgDateRange, {static_cast<long long>(day)});
    }
    v.Date = static_cast<std::int32_t>(day);
    return v;
}

bool CheckedIntOp(char op, std::int64_t a, std::int64_t b, std::int64_t& r)
{
    switch (op) {
    case '+':
        // The builtins report overflow of 64 bits without undefined behaviour. The narrower range
        // of the result type is the caller's check.
        return !__builtin_add_overflow(a, b, &r);
    case '-':
        return !__builtin_sub_overflow(a, b, &r);
    case '*':
        return !__builtin_mul_overflow(a, b, &r);
    default:
        if (b == 0) {
            VDBRaise(kErrVariantDivision, kMsgDivision, {"Division by zero"});
        }
        // The one quotient that does not fit 64 bits, as 2^63 is past the largest int64. Division
        // otherwise cuts toward zero: 7 / 2 gives 3 and -7 / 2 gives -3.
        if (a == INT64_MIN && b == -1) {
            return false;
        }
        r = a / b;
        return true;
    }
}

} // namespace

// Stores the result in this value; the order of the cases matters. Joining texts comes first
// because it treats NULL as empty text, while the rules after it deal with NULL before any content
// is read. Then come dates with numbers and two logicals, which have no numeric common type, and
// what is left must be numeric. A raise comes before the result is stored, so the old value
// survives a failed operation.
void TVDBVariant::Arithmetic(const TVDBVariant& value, char op)
{
    const char sign[2] = {op, '\0'};
    const B lt = FDataType;
    const B rt = value.FDataType;
    if (op == '+' && (VDBIsStringDataType(lt) || VDBIsStringDataType(rt))) {
        B type = VDBCommonType(lt, rt);
        // The common type of a text and a date is a date, but "+" with a text joins texts. The
        // type of the text operand is taken then.
        if (!VDBIsStringDataType(type)) {
            type = VDBIsStringDataType(lt) ? lt : rt;
        }
        // The table can name an 8-bit type although one side is UTF-16: WIDECHAR with MEMO gives
        // CHAR. Widening it keeps characters that the 8-bit form may not have.
        if (VDBIsWideStringDataType(lt) || VDBIsWideStringDataType(rt)) {
            type = WideOf(type);
        }
        // One NULL counts as empty text, so 'ab' + NULL gives 'ab'. Two NULLs stay NULL in the
        // joined type.
        if (FIsNull && value.FIsNull) {
            Clear(type);
        } else if (VDBIsWideStringDataType(type)) {
            std::u16string text = GetAsWideString();
            text += value.GetAsWideString();
            SetWideText(type, text);
        } else {
            std::string text = GetAsString();
            text += value.GetAsString();
            SetAnsiText(type, text);
        }
        return;
    }
    if (value.FIsNull) {
        // A NULL on the right makes the result NULL in the left type, for every operator.
        Clear(lt);
        return;
    }
    if (FIsNull) {
        // Adding to NULL gives the other value with its type, so a sum may start from NULL. With
        // the other operators the result remains NULL.
        if (op == '+') {
            // The assignment would bring along the other value's limit; this value has to keep its
            // own and apply it to what it received.
            const std::uint32_t maxLen = FMaxStrLen;
            *this = value;
            FMaxStrLen = maxLen;
            ApplyMaxStrLen();
        }
        return;
    }
    const bool shift = op == '+' || op == '-';
    if (shift && VDBIsDateTimeDataType(lt) && VDBIsNumericDataType(rt)) {
        const long double amount =
            VDBIsIntegerDataType(rt) ? static_cast<long double>(value.FInt) : value.FFloat;
        FDateTime = ShiftDateTime(lt, FDateTime, amount, op == '-');
        return;
    }
    // The number may stand first in an addition alone: 1 + date is the next day, while 1 - date
    // has no case here and raises below.
    if (op == '+' && VDBIsNumericDataType(lt) && VDBIsDateTimeDataType(rt)) {
        const long double amount = VDBIsIntegerDataType(lt) ? static_cast<long double>(FInt) : FFloat;
        const TVDBDateTime v = ShiftDateTime(rt, value.FDateTime, amount, false);
        SetInt(rt, 0);
        FDateTime = v;
        return;
    }
    if (shift && lt == B::bftLogical && rt == B::bftLogical) {
        FInt = (FInt != 0 || value.FInt != 0) ? 1 : 0;
        return;
    }
    const B type = VDBCommonType(lt, rt);
    // Refuses what has no numeric result, such as a date minus a date, text with "-" or two
    // logicals multiplied.
    if (!VDBIsNumericDataType(type)) {
        VDBRaise(kErrVariantNotNumeric, kMsgNotNumeric, {sign});
    }
    if (VDBIsIntegerDataType(type)) {
        std::int64_t r = 0;
        // Two checks, since the result is worked out in 64 bits: SIGNEDINT8 100 + 100 gives 200
        // without overflow there, but does not fit the type and raises. The type does not grow by
        // itself.
        if (!CheckedIntOp(op, FInt, value.FInt, r) || !FitsInt(type, r)) {
            VDBRaise(kErrVariantOverflow, kMsgIntOverflow, {sign});
        }
        SetInt(type, r);
        return;
    }
    // Each operand is read by its own type, not the common one: INTEGER + FLOAT finds its left
    // number in FInt.
    const long double a =
        VDBIsIntegerDataType(lt) || lt == B::bftLogical ? static_cast<long double>(FInt) : FFloat;
    const long double b =
        VDBIsIntegerDataType(rt) || rt == B::bftLogical ? static_cast<long double>(value.FInt) : value.FFloat;
    long double r = 0;
    switch (op) {
    case '+':
        r = a + b;
        break;
    case '-':
        r = a - b;
        break;
    case '*':
        r = a * b;
        break;
    default:
        // Tested here so that it raises as a division error; the infinity would otherwise show up
        // as an overflow.
        if (b == 0) {
            VDBRaise(kErrVariantDivision, kMsgDivision, {"Division by zero"});
        }
        r = a / b;
        break;
    }
    // The operation runs in long double and is rounded once to the result type, which also catches
    // a result beyond that type, such as 1e308 * 10 as FLOAT.
    if (!RoundFloat(type, r)) {
        VDBRaise(kErrVariantOverflow, kMsgFloatOverflow, {sign});
    }
    SetFloat(type, r);
}

void TVDBVariant::InvertValue()
{
    if (!VDBIsNumericDataType(FDataType)) {
        // An untyped NULL passes unchanged, while a NULL of a type that is not numeric raises like
        // a value of it.
        if (FIsNull && FDataType == B::bftUnknown) {
            return;
        }
        VDBRaise(kErrVariantCannotInvert, kMsgCannotInvert, {TypeName(FDataType)});
    }
    if (FIsNull) {
        return;
    }
    if (IsFloatOrCurrency(FDataType)) {
        FFloat = -FFloat;
        return;
    }
    // The one int64 whose negation does not exist; no wider type is left for it.
    if (FInt == INT64_MIN) {
        VDBRaise(kErrVariantOverflow, kMsgIntOverflow, {"-"});
    }
    const std::int64_t v = -FInt;
    B type = FDataType;
    // An unsigned 0 still fits after the negation and keeps its type. INTEGER and UNSIGNEDINT32 go
    // to SIGNEDINT64.
    if (!FitsInt(type, v)) {
        // The negated value needs the next wider signed type (-(-128) as SHORTINT, -5 as BYTE).
        switch (type) {
        case B::bftSignedInt8:
        case B::bftUnsignedInt8:
            type = B::bftSignedInt16;
            break;
        case B::bftSignedInt16:
        case B::bftUnsignedInt16:
            type = B::bftSignedInt32;
            break;
        default:
            type = B::bftSignedInt64;
            break;
        }
    }
    SetInt(type, v);
}

// ---- Encoding ----

std::vector<std::uint8_t> TVDBVariant::GetDataBytes() const
{
    // NULL gives no bytes, and so do empty bytes; a reader cannot tell them apart by the data,
    // which is why SaveToStream writes a flag of its own.
    std::vector<std::uint8_t> out;
    if (FIsNull) {
        return out;
    }
    const B t = FDataType;
    if (VDBIsAnsiStringDataType(t) || IsBytes(t)) {
        out.assign(FAnsi.begin(), FAnsi.end());
        // The short texts end with a zero, which MEMO and the bytes types do not have: STRING "ab"
        // takes three bytes, MEMO "ab" two.
        if (t == B::bftChar || t == B::bftVarchar) {
            out.push_back(0);
        }
    } else if (VDBIsWideStringDataType(t)) {
        out.reserve(FWide.size() * 2 + 2);
        for (const char16_t c : FWide) {
            PutLE(out, c, 2);
        }
        // The terminator of a UTF-16 text is a whole unit of two bytes; WIDEMEMO has none.
        if (t != B::bftWideClob) {
            PutLE(out, 0, 2);
        }
    } else if (VDBIsIntegerDataType(t) || t == B::bftLogical) {
        // TRUE has all 16 bits set. Reading takes any number other than 0 as true.
        const std::uint64_t v =
            t == B::bftLogical ? (FInt != 0 ? 0xFFFF : 0) : static_cast<std::uint64_t>(FInt);
        PutLE(out, v, FixedWidth(t));
    } else if (t == B::bftSingle) {
        std::uint32_t bits = 0;
        const float f = static_cast<float>(FFloat);
        // Copies the bit pattern; a cast would convert the number to an integer instead.
        std::memcpy(&bits, &f, 4);
        PutLE(out, bits, 4);
    } else if (t == B::bftDouble || t == B::bftCurrency) {
        std::uint64_t bits = 0;
        const double d = static_cast<double>(FFloat);
        std::memcpy(&bits, &d, 8);
        PutLE(out, bits, 8);
    } else if (t == B::bftExtended) {
        std::uint8_t bytes[sizeof(long double)] = {};
        const long double e = FFloat;
        std::memcpy(bytes, &e, sizeof e);
        out.assign(bytes, bytes + 10); // x87 format: 64-bit mantissa, then sign and exponent
    } else if (t == B::bftDate) {
        PutLE(out, static_cast<std::uint32_t>(FDateTime.Date), 4);
    } else if (t == B::bftTime) {
        PutLE(out, static_cast<std::uint32_t>(FDateTime.Time), 4);
    } else if (t == B::bftDateTime) {
        // The day comes first and then the time, so that the reader finds the day in the low half
        // of the eight bytes.
        PutLE(out, static_cast<std::uint32_t>(FDateTime.Date), 4);
        PutLE(out, static_cast<std::uint32_t>(FDateTime.Time), 4);
    }
    return out;
}

// The reverse of GetDataBytes. Returns false for a wrong size or a value out of range, and each
// such test stands before the first change to this value, so a failed call leaves it as it was.
bool TVDBVariant::DecodeData(B t, std::span<const std::uint8_t> bytes)
{
    const std::size_t size = bytes.size();
    if (VDBIsAnsiStringDataType(t)) {
        // The text ends at the first zero, so a field of fixed width can be passed whole: "ab"
        // with padding behind it reads as "ab". A zero at the start gives NULL. Without any zero
        // the full size counts.
        const void* nul = size == 0 ? nullptr : std::memchr(bytes.data(), 0, size);
        const std::size_t n =
            nul == nullptr ? size
                           : static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - bytes.data());
        SetAnsiText(t, std::string_view(reinterpret_cast<const char*>(bytes.data()), n));
        return true;
    }
    if (VDBIsWideStringDataType(t)) {
        if (size % 2 != 0) {
            return false;
        }
        std::size_t n = 0;
        // Both bytes of a unit must be zero to end the text; one zero byte is normal, as in each
        // ASCII character.
        while (n < size / 2 && (bytes[2 * n] != 0 || bytes[2 * n + 1] != 0)) {
            ++n;
        }
        // Keeps the rule that an empty text is NULL, which this branch must see to itself because
        // it does not go through SetWideText.
        if (n == 0) {
            Clear(t);
            return true;
        }
        FWide.resize(n); // in place: a value reused for every row keeps its buffer
        for (std::size_t i = 0; i < n; ++i) {
            FWide[i] = static_cast<char16_t>(GetLE(bytes.data() + 2 * i, 2));
        }
        FAnsi.clear();
        FDataType = t;
        FIsNull = false;
        FInt = 0;
        ApplyMaxStrLen();
        return true;
    }
    if (IsBytes(t)) {
        // Set first because SetAsBytes keeps the type it finds; otherwise the bytes would come
        // back as BLOB.
        FDataType = t;
        SetAsBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), size));
        return true;
    }
    const std::size_t width = FixedWidth(t);
    // A type without a width, such as the unknown type, has no decoding. For the others the size
    // must match exactly, which also keeps the reads below inside the span.
    if (width == 0 || size != width) {
        return false;
    }
    // Eight bytes at most fit the integer. EXTENDED has ten and is copied from the span itself
    // further down.
    const std::uint64_t raw = GetLE(bytes.data(), std::min<std::size_t>(width, 8));
    if (VDBIsIntegerDataType(t)) {
        // An unsigned value must not get a sign: the byte 0xFE is -2 as SIGNEDINT8 and 254 as
        // UNSIGNEDINT8.
        SetInt(t, IsSigned(t) ? SignExtend(raw, width) : static_cast<std::int64_t>(raw));
        return true;
    }
    if (t == B::bftLogical) {
        SetInt(t, raw != 0 ? 1 : 0);
        return true;
    }
    long double v = 0;
    if (t == B::bftSingle) {
        float f = 0;
        const auto bits = static_cast<std::uint32_t>(raw);
        std::memcpy(&f, &bits, 4);
        v = f;
    } else if (t == B::bftDouble || t == B::bftCurrency) {
        double d = 0;
        std::memcpy(&d, &raw, 8);
        v = d;
    } else if (t == B::bftExtended) {
        // The buffer is as large as a long double and starts as zeros, so the copy back also finds
        // its padding bytes defined.
        std::uint8_t buffer[sizeof(long double)] = {};
        std::memcpy(buffer, bytes.data(), 10);
        std::memcpy(&v, buffer, sizeof v);
    }
    if (VDBIsFloatDataType(t) || t == B::bftCurrency) {
        // A bit pattern can stand for NaN or infinity. It is reported as bad data here, before
        // SetFloat would raise its range error.
        if (!std::isfinite(v)) {
            return false;
        }
        SetFloat(t, v);
        return true;
    }
    // The two halves of a date-time. For the four-byte types the upper half is 0 and unused.
    const auto first = static_cast<std::int32_t>(static_cast<std::uint32_t>(raw));
    const auto second = static_cast<std::int32_t>(static_cast<std::uint32_t>(raw >> 32));
    if (t == B::bftDate) {
        if (!IsValidDay(first)) {
            return false;
        }
        SetInt(t, 0);
        FDateTime = {first, kVDBNoTime};
        return true;
    }
    if (t == B::bftTime) {
        const std::int32_t ms = first == -1 ? 0 : first; // -1 marks no time and reads as midnight
        if (ms < 0 || ms >= kVDBMSecsPerDay) {
            return false;
        }
        SetInt(t, 0);
        FDateTime = {0, ms};
        return true;
    }
    // bftDateTime
    if (!IsValidDay(first) || (second != kVDBNoTime && (second < 0 || second >= kVDBMSecsPerDay))) {
        return false;
    }
    SetInt(t, 0);
    FDateTime = {first, second};
    return true;
}

void TVDBVariant::SetDataBytes(B type, std::span<const std::uint8_t> bytes)
{
    if (!DecodeData(type, bytes)) { // changes nothing when it fails
        VDBRaise(kErrVariantBadData, kMsgBadData, {static_cast<long long>(bytes.size()), TypeName(type)});
    }
}

// Appends type, NULL flag and, for a value, a four-byte length with the data. An INTEGER takes 1 +
// 1 + 4 + 4 = 10 bytes, a NULL two. The length lets the reader take texts and bytes of any size.
void TVDBVariant::SaveToStream(std::vector<std::uint8_t>& out) const
{
    out.push_back(static_cast<std::uint8_t>(FDataType));
    out.push_back(FIsNull ? 1 : 0);
    if (!FIsNull) {
        const std::vector<std::uint8_t> data = GetDataBytes();
        PutLE(out, static_cast<std::uint32_t>(data.size()), 4);
        out.insert(out.end(), data.begin(), data.end());
    }
}

void TVDBVariant::LoadFromStream(std::span<const std::uint8_t> in, std::size_t& pos)
{
    auto fail = [&]() { VDBRaise(kErrVariantBadStream, kMsgBadStream, {static_cast<long long>(pos)}); };
    // The position is compared first, since the subtraction would wrap around for a position past
    // the end.
    if (pos > in.size() || in.size() - pos < 2) {
        fail();
    }
    const std::uint8_t typeByte = in[pos];
    const bool isNull = in[pos + 1] != 0;
    // Checked before the cast, so that no number outside the type tables becomes a type.
    if (typeByte >= kVDBBaseFieldTypeCount) {
        fail();
    }
    const auto type = static_cast<B>(typeByte);
    // Reading goes on in a copy of the position. The caller's one moves at the very end, so after
    // an error it still points to the start of the value, and the message names that place.
    std::size_t next = pos + 2;
    if (isNull) {
        Clear(type);
    } else {
        if (in.size() - next < 4) {
            fail();
        }
        const std::uint64_t size = GetLE(in.data() + next, 4);
        next += 4;
        // The length comes from the stream and is held against the bytes that are left before a
        // part is cut out by it.
        if (size > in.size() - next || type == B::bftUnknown || type == B::bftBFile ||
            !DecodeData(type, in.subspan(next, static_cast<std::size_t>(size)))) {
            fail();
        }
        next += static_cast<std::size_t>(size);
    }
    pos = next;
}

// An FNV-1a hash over a kind byte and the content. The kind keeps values of different sorts apart,
// such as a text and the same bytes as BLOB. It follows the stored content and not Compare:
// INTEGER 5 and FLOAT 5 compare as equal but hash differently, so values must have one form before
// their hashes are matched.
std::uint64_t TVDBVariant::GetBinaryHash() const noexcept
{
    std::uint64_t h = 14695981039346656037ULL;
    auto mix = [&h](const void* data, std::size_t size) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            h = (h ^ p[i]) * 1099511628211ULL;
        }
    };
    std::uint8_t kind = 0;
    if (FIsNull) {
        mix(&kind, 1);
        return h;
    }
    if (VDBIsAnsiStringDataType(FDataType) || IsBytes(FDataType)) {
        // CHAR, STRING and MEMO share a kind, as the three bytes types do, so the same content
        // hashes alike in each of them.
        kind = IsBytes(FDataType) ? 2 : 1;
        mix(&kind, 1);
        mix(FAnsi.data(), FAnsi.size());
    } else if (VDBIsWideStringDataType(FDataType)) {
        kind = 3;
        mix(&kind, 1);
        mix(FWide.data(), FWide.size() * sizeof(char16_t));
    } else if (VDBIsIntegerDataType(FDataType) || FDataType == B::bftLogical) {
        kind = FDataType == B::bftLogical ? 4 : 5;
        mix(&kind, 1);
        // All integer types are hashed in their 64-bit form, so 5 as SIGNEDINT8 and 5 as INTEGER
        // give the same hash.
        mix(&FInt, sizeof FInt);
    } else if (IsFloatOrCurrency(FDataType)) {
        kind = 6;
        mix(&kind, 1);
        std::uint8_t bytes[sizeof(long double)] = {};
        const long double v = FFloat == 0 ? 0.0L : FFloat; // -0 and 0 hash alike
        std::memcpy(bytes, &v, sizeof v);
        // Ten bytes carry the number; the padding after them has no defined content and would make
        // equal values differ.
        mix(bytes, 10);
    } else {
        kind = static_cast<std::uint8_t>(10 + Index(FDataType));
        mix(&kind, 1);
        mix(&FDateTime.Date, sizeof FDateTime.Date);
        mix(&FDateTime.Time, sizeof FDateTime.Time);
    }
    return h;
}

// ---- Parameters ----

TVDBSQLParam& TVDBSQLParams::Add(std::u16string name, TVDBVariant value)
{
    // Looked up before the new item is in the list, since it would otherwise find itself. Once two
    // names are the same, the flag stays set and turns off the shortcut by hint.
    FSharedNames = FSharedNames || Find(name) != nullptr;
    FItems.push_back(TVDBSQLParam(std::move(name), std::move(value)));
    // Refers into the list, so it holds until the list grows again.
    return FItems.back();
}

namespace {

// Whether two names are the same under case folding, where that shows without ICU: names of ASCII alone
// are the same in ASCII lower case; names whose last characters are ASCII and differ in lower case differ
// (a character folds on its own, and an ASCII one to one ASCII character). Nothing otherwise.
std::optional<bool> SameAsciiName(std::u16string_view a, std::u16string_view b) noexcept
{
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    // A quick way out for most unequal names: "price" and "count" differ in their last letters,
    // whatever stands before them. An empty name has no last character and must be kept out.
    if (!a.empty() && !b.empty() && a.back() < 0x80 && b.back() < 0x80 &&
        lower(a.back()) != lower(b.back())) {
        return false;
    }
    const auto ascii = [](std::u16string_view s) {
        return std::all_of(s.begin(), s.end(), [](char16_t c) { return c < 0x80; });
    };
    if (!ascii(a) || !ascii(b)) {
        // Folding can change the length outside ASCII, as "ß" matches "ss", so such names are left
        // to ICU.
        return std::nullopt;
    }
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&lower](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

} // namespace

TVDBSQLParam* TVDBSQLParams::Find(std::u16string_view name) noexcept
{
    for (TVDBSQLParam& p : FItems) {
        // The ASCII test settles most names without calling ICU. An empty result means undecided
        // and goes on to the full comparison.
        if (const std::optional<bool> same = SameAsciiName(p.Name(), name)) {
            if (*same) {
                return &p;
            }
            continue;
        }
        UErrorCode status = U_ZERO_ERROR;
        const int32_t r =
            u_strCaseCompare(p.Name().data(), static_cast<int32_t>(p.Name().size()), name.data(),
                             static_cast<int32_t>(name.size()), U_FOLD_CASE_DEFAULT, &status);
        // A failed comparison counts as no match. The search goes on in the order of adding, so
        // among equal names the first one is found.
        if (U_SUCCESS(status) && r == 0) {
            return &p;
        }
    }
    return nullptr;
}

const TVDBSQLParam* TVDBSQLParams::Find(std::u16string_view name) const noexcept
{
    // The search itself changes nothing, so the const form can share it.
    return const_cast<TVDBSQLParams*>(this)->Find(name);
}

const TVDBSQLParam* TVDBSQLParams::Find(std::u16string_view name, std::size_t& hint) const noexcept
{
    // The hint is the place where the name was found the last time, so a repeated lookup costs one
    // exact comparison. It is checked against the size and the name, so an outdated hint does no
    // harm. With shared names it is not used, as it could point to a later parameter than the
    // first match.
    if (!FSharedNames && hint < FItems.size() && FItems[hint].Name() == name) {
        return &FItems[hint];
    }
    const TVDBSQLParam* found = Find(name);
    if (found != nullptr) {
        // Kept for the next call; when nothing is found, the hint stays as it was.
        hint = static_cast<std::size_t>(found - FItems.data());
    }
    return found;
}
