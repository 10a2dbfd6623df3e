// Nodes of expression trees: operators, functions, constants and columns, and their evaluation.
#include "engine/sql/VDBExprNodes.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <optional>
#include <random>

#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBLexer.h"
#include "engine/sql/VDBLocale.h"
#include "engine/sql/VDBSQLCommand.h"

namespace {

// clang-format off
constexpr std::array<std::string_view, 109> kOperatorNames = {
    "UNDEFINED", "EQ", "NE", "GT", "LT", "GE", "LE", "NOT", "AND", "OR", "IN", "NOTIN", "BETWEEN",
    "NOTBETWEEN", "LIKE", "NOTLIKE", "ISNULLFUNCTION", "ISNULL", "ISNOTNULL", "TRUE", "FALSE", "ADD",
    "SUB", "MUL", "DIV", "CONCAT", "UPPER", "LOWER", "TRIM", "LTRIM", "RTRIM", "LENGTH", "POS",
    "SUBString", "SUM", "AVG", "MIN", "MAX", "COUNT", "COUNTALL", "SYSDATE", "CURRENT_DATE",
    "CURRENT_TIME", "TODATE", "TOString", "YEAR", "QUARTER", "MONTH", "DAY", "WEEKDAY", "DAYOFWEEK",
    "DAYNAME", "MONTHNAME", "HOUR", "MINUTE", "SECOND", "MSECOND", "ABS", "CEILING", "FLOOR", "MOD",
    "POWER", "RANDOM", "ROUND", "SIGN", "TRUNCATE", "BitwiseNOT", "BitwiseAND", "BitwiseOR", "SHL", "SHR",
    "XOR", "HEX", "CAST", "LASTAUTOINC", "TOBLOB", "CUMSUM", "CUMPROD", "GROUP_CONCAT", "NULLIFFUNCTION",
    "SubQuery", "SubQueryIN", "SubQueryEXISTS", "SubQueryANY", "SubQueryALL", "DAYOFYEAR", "ISOWEEK",
    "WEEK", "STDDEV", "ASCII", "CHR", "REPEAT", "REPLACE", "EXP", "LOG", "LOG10", "COS", "SIN", "ACOS",
    "ASIN", "ATAN", "ATAN2", "COT", "TAN", "SQR", "SQRT", "DEGREES", "RADIANS", "PI",
};
// clang-format on

constexpr std::string_view kDatePartNames[] = {"YEAR", "QUARTER", "MONTH",  "DAY",        "WEEK",
                                               "HOUR", "MINUTE",  "SECOND", "MILLISECOND"};

// Writes text as an SQL string literal: a quote inside the text is doubled, so it does not end the
// literal. O'Neil comes out as 'O''Neil', and an empty text as two quotes with nothing between
// them.
void AppendQuoted(std::string& out, std::string_view text)
{
    out += '\'';
    for (const char c : text) {
        out += c;
        if (c == '\'') {
            out += '\'';
        }
    }
    out += '\'';
}

// Numbers that go with the messages given to VDBRaise. One number can serve several callers:
// kErrNumericRange is raised for numeric functions without a finite result, for an overflowing
// SUM, for codes outside the range of CHR and for dates outside the calendar.
constexpr std::int32_t kErrUnknownOperator = 30600;
constexpr std::int32_t kErrNotString = 30601;
constexpr std::int32_t kErrNotNumeric = 30602;
constexpr std::int32_t kErrTypesMismatch = 30603;
constexpr std::int32_t kErrArgumentExpected = 30604;
constexpr std::int32_t kErrCannotConvert = 30605;
constexpr std::int32_t kErrAmPmExpected = 30606;
constexpr std::int32_t kErrChildCount = 30607;
constexpr std::int32_t kErrNoChildren = 30608;
constexpr std::int32_t kErrUnboundField = 30609;
constexpr std::int32_t kErrUnknownField = 30610;
constexpr std::int32_t kErrNoSubQueries = 30611;
constexpr std::int32_t kErrDivision = 30612;
constexpr std::int32_t kErrNumericRange = 30613;
constexpr std::int32_t kErrBlobText = 30614;
constexpr std::int32_t kErrTextTooLong = 30615;
constexpr std::int32_t kErrDateFormat = 30616;
constexpr std::int32_t kErrShiftRange = 30617;

// Longest text that REPEAT and GROUP_CONCAT build.
constexpr std::size_t kMaxBuiltText = 16U * 1024U * 1024U;

using TOp = TVDBDataOperator;
using B = TVDBBaseFieldType;

std::string OpName(TOp op)
{
    return std::string(VDBOperatorName(op));
}

[[noreturn]] void RaiseNotNumeric(TOp op)
{
    VDBRaise(kErrNotNumeric, "Not numeric argument in numeric operator '%s'", {OpName(op)});
}

// Raises unless count lies in [minCount, maxCount]; SIZE_MAX as maxCount means no upper limit. No
// children at all has its own error when at least one is needed. The message names only minCount
// as the expected number, even when the count is too high. The evaluators call this before they
// touch Child(i), so it also guards the index.
void CheckChildren(TOp op, std::size_t count, std::size_t minCount, std::size_t maxCount)
{
    if (count == 0 && minCount > 0) {
        VDBRaise(kErrNoChildren, "Error - no children in expression node");
    }
    if (count < minCount || count > maxCount) {
        VDBRaise(kErrChildCount,
                 "Invalid number of parameters in expression. Operator = %s, Children.Count = %d, Expected "
                 "Children.Count = %d",
                 {OpName(op), static_cast<long long>(count), static_cast<long long>(minCount)});
    }
}

bool IsTextType(B type)
{
    return VDBIsStringDataType(type);
}

// The value as a text of the engine (UTF-16 keeps UTF-16); non-texts go through bftVarchar.
TVDBVariant AsText(const TVDBVariant& value)
{
    TVDBVariant text = value;
    if (!IsTextType(text.DataType())) {
        text.Cast(B::bftVarchar);
    }
    return text;
}

// NULL becomes an empty string here, so a caller that must tell the two apart has to test IsNull
// itself before it uses the result.
std::u16string WideOf(const TVDBVariant& value)
{
    return value.IsNull() ? std::u16string() : value.GetAsWideString();
}

// Sets a text result in the width of the model value.
void SetText(TVDBVariant& out, const std::u16string& text, bool wide)
{
    if (wide) {
        out.Clear(B::bftWideVarchar);
        out.SetAsWideString(text);
    } else {
        out.Clear(B::bftVarchar);
        out.SetAsString(VDBWideToAnsi(text));
    }
}

// NULL counts as false, which turns a value into the two-valued result that conditions work with.
bool IsTrue(const TVDBVariant& value)
{
    return !value.IsNull() && value.GetAsBoolean();
}

// Equality by Compare; NULL on either side is unequal unless three-valued logic is off.
bool Equal(const TVDBVariant& a, const TVDBVariant& b, bool threeValueLogic, bool caseInsensitive)
{
    return a.Compare(b, threeValueLogic, false, caseInsensitive) == TVDBCompareResult::cmprEqual;
}

// Lets NULL pass, because the callers settle NULL operands after this check, and lets logical
// values pass, because the numeric code reads them as integers. Texts and dates raise.
void CheckNumeric(const TVDBVariant& value, TOp op)
{
    if (!value.IsNull() && !value.IsNumericDataType() && value.DataType() != B::bftLogical) {
        RaiseNotNumeric(op);
    }
}

// Common exit of the floating-point functions. NaN and infinity raise here, so the callers need no
// range checks of their own: ACOS(2) gives NaN, COT(0) divides by zero, and LOG(0) is set to NAN
// on purpose to end here.
void SetFloatResult(TVDBVariant& out, long double value, TOp op)
{
    if (!std::isfinite(value)) {
        VDBRaise(kErrNumericRange, "Argument out of range in numeric operator '%s'", {OpName(op)});
    }
    out.Clear(B::bftDouble);
    out.SetAsDouble(static_cast<double>(value));
}

// Whether a comparison operator holds for a result of Compare; a NULL result holds only for <>.
bool ComparisonHolds(TOp op, TVDBCompareResult r)
{
    // The three NULL results are settled before the operator is looked at. Otherwise doLE and
    // doGE, which test for "not greater" and "not lower", would hold for a NULL operand.
    switch (r) {
    case TVDBCompareResult::cmprLeftNull:
    case TVDBCompareResult::cmprRightNull:
    case TVDBCompareResult::cmprBothNull:
        return op == TOp::doNE;
    default:
        break;
    }
    switch (op) {
    case TOp::doEQ:
        return r == TVDBCompareResult::cmprEqual;
    case TOp::doNE:
        return r != TVDBCompareResult::cmprEqual;
    case TOp::doLT:
        return r == TVDBCompareResult::cmprLower;
    case TOp::doGT:
        return r == TVDBCompareResult::cmprGreater;
    case TOp::doLE:
        return r != TVDBCompareResult::cmprGreater;
    case TOp::doGE:
        return r != TVDBCompareResult::cmprLower;
    default:
        VDBRaise(kErrUnknownOperator, "Unknown operator: '%s'", {OpName(op)});
    }
}

// ---- LIKE ----

using TPatternItem = TVDBLikePattern::TItem;

// Turns a LIKE pattern into items: a literal unit, one free character or any run of characters. It
// works on 8-bit and UTF-16 texts alike. Example with escape '!': the pattern 50!%% becomes the
// literals 5, 0 and %, followed by one pkAny.
template <class TText>
std::vector<TPatternItem> CompilePattern(const TText& pattern, std::optional<char16_t> escape)
{
    std::vector<TPatternItem> items;
    auto unit = [&pattern](std::size_t at) {
        if constexpr (sizeof(pattern[0]) == 1) {
            // Going through unsigned char keeps a byte from 0x80 up from being sign-extended:
            // where char is signed, 0xE9 would otherwise become 0xFFE9.
            return static_cast<char16_t>(static_cast<unsigned char>(pattern[at]));
        } else {
            return static_cast<char16_t>(pattern[at]);
        }
    };
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char16_t c = unit(i);
        // The escape is tested before the wildcards, so even % or _ can serve as the escape
        // character. An escape that is the last character of the pattern has nothing to protect
        // and is taken as a literal.
        if (escape && c == *escape && i + 1 < pattern.size()) {
            items.push_back({TPatternItem::pkChar, unit(++i)});
        } else if (c == u'%') {
            // A run of % means the same as a single one, so it is kept as one item. This saves the
            // matchers empty steps between neighbouring %s.
            if (items.empty() || items.back().Kind != TPatternItem::pkAny) {
                items.push_back({TPatternItem::pkAny, 0});
            }
        } else if (c == u'_') {
            items.push_back({TPatternItem::pkOne, 0});
        } else {
            items.push_back({TPatternItem::pkChar, c});
        }
    }
    return items;
}

// Maps a to z only and leaves other units as they are, so it depends on no locale and fits texts
// already known to be ASCII.
char16_t AsciiUpper(char16_t c) noexcept
{
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// Matches text and pattern end to end; backtracks to the last % only, so the work stays linear in
// text times pattern. One pattern character matches one UTF-16 unit; a surrogate pair under _ is
// taken whole.
bool MatchPattern(std::u16string_view text, const std::vector<TPatternItem>& pattern)
{
    // t and p walk the text and the pattern. starP is the last % met, npos while there is none,
    // and starT is the text position from which the items after that % are being tried.
    std::size_t t = 0, p = 0;
    std::size_t starP = std::string::npos, starT = 0;
    auto unitLength = [&text](std::size_t at) {
        return at + 1 < text.size() && text[at] >= 0xD800 && text[at] < 0xDC00 ? 2U : 1U;
    };
    while (t < text.size()) {
        // A % first tries to match nothing; the text it covers grows only when a later item fails.
        // This test must come before the backtracking branch, so that a new % replaces the older
        // one as the place to return to.
        if (p < pattern.size() && pattern[p].Kind == TPatternItem::pkAny) {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && pattern[p].Kind == TPatternItem::pkOne) {
            t += unitLength(t);
            ++p;
        } else if (p < pattern.size() && pattern[p].Kind == TPatternItem::pkChar &&
                   pattern[p].Char == text[t]) {
            ++t;
            ++p;
        } else if (starP != std::string::npos) {
            // Lets the last % swallow one more character and tries the rest again. For text aab
            // and pattern %ab, the a matches at 0, b fails at 1, so starT moves to 1 and ab
            // matches there to the end.
            p = starP + 1;
            starT += unitLength(starT);
            t = starT;
        } else {
            return false;
        }
    }
    // The text is used up, so what is left of the pattern matches only if it is nothing but %.
    while (p < pattern.size() && pattern[p].Kind == TPatternItem::pkAny) {
        ++p;
    }
    return p == pattern.size();
}

// The same match on an 8-bit text of ASCII alone, where every pattern item but % stands for one byte:
// the parts between the %s are matched leftmost in turn, the first at the start and the last at the end
// when the pattern has no % there, which gives what the backtracking match gives.
bool MatchAsciiPattern(std::string_view text, const std::vector<TPatternItem>& pattern, bool upper)
{
    const auto itemMatches = [upper](const TPatternItem& item, char c) {
        const auto unit = static_cast<char16_t>(static_cast<unsigned char>(c));
        // The pattern was upper-cased when it was compiled, so only the text byte is folded here.
        // The item must not be a pkAny; the callers hand over stretches between the %s.
        return item.Kind == TPatternItem::pkOne || item.Char == (upper ? AsciiUpper(unit) : unit);
    };
    // Whether the part [from, to) of the pattern matches the text at at (room checked by the caller).
    const auto partAt = [&](std::size_t from, std::size_t to, std::size_t at) {
        for (std::size_t k = from; k < to; ++k) {
            if (!itemMatches(pattern[k], text[at + k - from])) {
                return false;
            }
        }
        return true;
    };
    const std::size_t count = pattern.size();
    std::size_t first = 0;
    // Splits the pattern at its first and last %. For a%bc%d the items are a, %, b, c, %, d, so
    // first is 1, last is 5, the head is a, the tail is d, and bc is left to be searched for
    // between them.
    while (first < count && pattern[first].Kind != TPatternItem::pkAny) {
        ++first;
    }
    if (first == count) { // no %
        return text.size() == count && partAt(0, count, 0);
    }
    std::size_t last = count;
    // Needs no lower bound: a pattern without % has returned above, so a pkAny is found before
    // last reaches 0.
    while (pattern[last - 1].Kind != TPatternItem::pkAny) {
        --last;
    }
    // [0, first) must match at the start, [last, count) at the end, without overlapping.
    const std::size_t head = first;
    const std::size_t tail = count - last;
    // The length test comes first, so that the subtraction for the tail cannot wrap and head and
    // tail cannot share a byte. Pattern ab%bc on abc needs 2 + 2 = 4 bytes, but there are 3, so it
    // fails although both ends would fit alone.
    if (head + tail > text.size() || !partAt(0, head, 0) || !partAt(last, count, text.size() - tail)) {
        return false;
    }
    // at is the first text byte not yet used, and end is where the tail begins. at never passes
    // end. Taking the leftmost place for each part leaves the most text for the parts after it, so
    // there is no need to return to an earlier part.
    std::size_t at = head;
    const std::size_t end = text.size() - tail;
    std::size_t p = first + 1;
    while (p < last) {
        std::size_t q = p;
        // Stops without a bound check, because pattern[last - 1] is a pkAny and p is below last.
        while (pattern[q].Kind != TPatternItem::pkAny) {
            ++q;
        }
        const std::size_t length = q - p;
        if (length > 0) {
            // memchr looks for one exact byte. It cannot be used when the part starts with _ or
            // when case is ignored, since the text itself is not upper-cased and could hold the
            // other case.
            const bool literalStart = !upper && pattern[p].Kind == TPatternItem::pkChar;
            for (;;) {
                if (end - at < length) {
                    return false;
                }
                if (literalStart) { // the candidates: where the part's first byte is
                    // Only starts that leave room for the whole part before the tail are searched,
                    // which is end - at - length + 1 places. With a%bc%d on axbcyd, at is 1, end
                    // is 5 and length is 2, so three places are searched and b is found at 2.
                    const void* found = std::memchr(text.data() + at, static_cast<int>(pattern[p].Char),
                                                    end - at - length + 1);
                    if (found == nullptr) {
                        return false;
                    }
                    at = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
                }
                if (partAt(p, q, at)) {
                    break;
                }
                ++at;
            }
            at += length;
        }
        p = q + 1;
    }
    return true;
}

bool IsAsciiText(std::string_view text) noexcept
{
    // Eight bytes at a time: no byte has its top bit set.
    std::uint64_t bits = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word = 0;
        // memcpy reads the eight bytes whatever the alignment of the text, which a cast to a
        // 64-bit pointer would not allow.
        std::memcpy(&word, text.data() + i, 8);
        bits |= word;
    }
    for (; i < text.size(); ++i) {
        bits |= static_cast<unsigned char>(text[i]);
    }
    return (bits & 0x8080808080808080ULL) == 0;
}

// Upper case of an ASCII text, as the locale's upper case maps it.
std::string AsciiUpperCase(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(AsciiUpper(static_cast<unsigned char>(c)));
    }
    return out;
}

// Whether the compiled pattern was made from this pattern value, escape, case rule and matching mode;
// only a text pattern is kept (its text is what it was made from).
bool CompiledFrom(const TVDBLikePattern& like,
                  const TVDBVariant& pattern,
                  std::optional<char16_t> escape,
                  bool caseInsensitive,
                  bool ascii)
{
    // Every input that shapes the items is part of the key. The data type is included too, because
    // it decides which of the two source buffers holds the text to compare with. A pattern that is
    // not a text fails the test and is compiled again each time.
    if (!like.Valid || like.Ascii != ascii || like.CaseInsensitive != caseInsensitive ||
        like.Escape != escape || like.SourceType != pattern.DataType() || !pattern.IsStringDataType()) {
        return false;
    }
    return pattern.IsWideStringDataType() ? like.WideSource == pattern.WideView()
                                          : like.AnsiSource == pattern.AnsiView();
}

// The compiled form of pattern, made again only when it differs from the last one.
const std::vector<TPatternItem>& CompiledLike(TVDBLikePattern& like,
                                              const TVDBVariant& pattern,
                                              std::optional<char16_t> escape,
                                              bool caseInsensitive,
                                              bool ascii)
{
    if (CompiledFrom(like, pattern, escape, caseInsensitive, ascii)) {
        return like.Items;
    }
    // The cache is marked invalid until all of its fields are set. If a conversion or an
    // allocation throws on the way, the next call compiles afresh instead of trusting half-changed
    // fields.
    like.Valid = false;
    // Keeps the escape as the caller gave it, before it is upper-cased below. CompiledFrom
    // compares with the caller's form, so storing the folded one would make a lower-case escape
    // miss the cache on each call.
    like.Escape = escape;
    if (ascii) {
        if (caseInsensitive && escape) {
            // The escape must be folded along with the pattern. With escape x, the pattern ax% is
            // compiled as AX%, where a lower-case x would no longer be found and % would act as a
            // wildcard.
            escape = AsciiUpper(*escape);
        }
        like.Items = caseInsensitive ? CompilePattern(AsciiUpperCase(pattern.AnsiView()), escape)
                                     : CompilePattern(pattern.AnsiView(), escape);
    } else {
        std::u16string p = WideOf(pattern);
        if (caseInsensitive) {
            p = VDBWideUpperCase(p);
            if (escape) {
                escape = VDBWideUpperCase(std::u16string(1, *escape))[0];
            }
        }
        like.Items = CompilePattern(p, escape);
    }
    like.Ascii = ascii;
    like.CaseInsensitive = caseInsensitive;
    like.SourceType = pattern.DataType();
    if (pattern.IsWideStringDataType()) {
        // Only the buffer that fits the type of the pattern is filled; the other is emptied so
        // that it does not hold an outdated text.
        like.WideSource.assign(pattern.WideView());
        like.AnsiSource.clear();
    } else {
        like.AnsiSource.assign(pattern.AnsiView());
        like.WideSource.clear();
    }
    like.Valid = true;
    return like.Items;
}

// ---- Dates ----

TVDBDateTime DateTimeOf(const TVDBVariant& value)
{
    // A pure time has no day, so it gets kVDBEmptyDate. Callers that need a calendar day must test
    // for that before they decode the date.
    if (value.DataType() == B::bftTime) {
        return {kVDBEmptyDate, value.GetAsVDBTime()};
    }
    return value.GetAsVDBDateTime();
}

// Gives 0 for Monday up to 6 for Sunday. Callers that count from Sunday use (result + 1) % 7,
// which makes Sunday 0 and Monday 1.
int DayOfWeekMonday0(std::int32_t day)
{
    return static_cast<int>((day - 1) % 7); // day 1, 1 January of year 1, is a Monday
}

// Counts from 1, as the distance to 1 January of the same year plus one: 1 February is 31 days
// after it and gives 32.
int DayOfYear(std::int32_t day)
{
    int y = 0, m = 0, d = 0;
    VDBDecodeDate(day, y, m, d);
    return static_cast<int>(day - VDBEncodeDate(y, 1, 1)) + 1;
}

// Steps to the Thursday of the Monday-based week that holds the day, and counts weeks in that
// Thursday's year. 1 January 2021 is a Friday, so its Thursday is 31 December 2020; that lies 365
// days into 2020, and 365 / 7 + 1 gives week 53.
int IsoWeek(std::int32_t day)
{
    // The week with the year's first Thursday is week 1.
    const std::int32_t thursday = day - DayOfWeekMonday0(day) + 3;
    int y = 0, m = 0, d = 0;
    VDBDecodeDate(thursday, y, m, d);
    return static_cast<int>((thursday - VDBEncodeDate(y, 1, 1)) / 7) + 1;
}

// Shifts the day's offset in the year by the weekday of 1 January. In 2021 the year starts on a
// Friday, so the shift is 5: 2 January gives (1 + 5) / 7 + 1 = 1, and Sunday 3 January gives (2 +
// 5) / 7 + 1 = 2.
int WeekOfYear(std::int32_t day)
{
    // Weeks start on Sunday; the week of 1 January is week 1.
    int y = 0, m = 0, d = 0;
    VDBDecodeDate(day, y, m, d);
    const std::int32_t first = VDBEncodeDate(y, 1, 1);
    const int firstSunday0 = (DayOfWeekMonday0(first) + 1) % 7; // 0 for Sunday
    return static_cast<int>((day - first + firstSunday0) / 7) + 1;
}

constexpr std::string_view kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
constexpr std::string_view kMonthNames[] = {"January",   "February", "March",    "April",
                                            "May",       "June",     "July",     "August",
                                            "September", "October",  "November", "December"};

// month runs from 1 to 12 and is not checked, since it indexes the table directly. The leap rule
// is the Gregorian one: 2000 has a 29 February and 1900 has none.
int DaysInMonth(int year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Range check for day numbers, done in 64 bits before the value is narrowed to the 32 bits of a
// date. The message names DATEADD, so this suits date addition only.
void CheckDay(std::int64_t day)
{
    if (day < kVDBMinDayNumber || day > kVDBMaxDayNumber) {
        VDBRaise(kErrNumericRange, "Argument out of range in numeric operator '%s'", {"DATEADD"});
    }
}

// Counts in months since year 0, so carries across years and negative amounts need no special
// case. 31 January 2024 plus 1 month gives 2024 * 12 + 0 + 1 = 24289, which is year 2024 and
// remainder 1, so February. The time part is left alone.
TVDBDateTime AddMonths(TVDBDateTime value, std::int64_t months)
{
    int y = 0, m = 0, d = 0;
    VDBDecodeDate(value.Date, y, m, d);
    const std::int64_t total = static_cast<std::int64_t>(y) * 12 + (m - 1) + months;
    // 12 is January of year 1 and 120000 would be January of year 10000, so this keeps the year
    // within 1 to 9999. The call with 0 is there for its error and relies on the lowest valid day
    // number being above 0.
    if (total < 12 || total >= 12 * 10000) {
        CheckDay(0);
    }
    y = static_cast<int>(total / 12);
    m = static_cast<int>(total % 12) + 1;
    // The day is cut to the length of the target month, because 31 January plus one month has no
    // 31 February to land on; in 2024 it becomes 29 February. Adding and then subtracting a month
    // therefore need not return the starting day.
    value.Date = VDBEncodeDate(y, m, std::min(d, DaysInMonth(y, m)));
    return value;
}

// Local date and time now.
TVDBDateTime Now()
{
    // The clock is read once and both the calendar fields and the milliseconds come from that
    // reading. Two readings could straddle a second and give a time that never was.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return {VDBEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
            ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + static_cast<std::int32_t>(ms)};
}

// Format elements of TOSTRING and TODATE, longest first.
constexpr std::string_view kFormatElements[] = {
    "YYYY", "YEAR", "MONTH", "HH12", "HH24", "AMPM", "MON", "DDD", "DAY", "H12", "H24", "ZZZ", "YY", "MM",
    "RM",   "DD",   "DY",    "DW",   "HH",   "NN",   "SS",  "Q",   "M",   "D",   "H",   "N",   "S",  "Z"};

// Returns the element that starts at position at, ignoring case, or an empty view when that
// character is plain text. The table is searched in order, so a longer element must stand before
// its own beginnings: MONTH before MON, and MON before M. at must not exceed the length of format.
std::string_view MatchElement(std::string_view format, std::size_t at)
{
    for (const std::string_view e : kFormatElements) {
        if (format.size() - at >= e.size()) {
            bool same = true;
            for (std::size_t k = 0; k < e.size(); ++k) {
                same = same && std::toupper(static_cast<unsigned char>(format[at + k])) == e[k];
            }
            if (same) {
                return e;
            }
        }
    }
    return {};
}

// Fills with zeros on the left but never cuts: 7 in width 3 gives 007, and a number longer than
// the width comes out whole.
std::string Padded(long long value, int width)
{
    std::string text = std::to_string(value);
    return text.size() < static_cast<std::size_t>(width) ? std::string(width - text.size(), '0') + text
                                                         : text;
}

std::string Roman(int month)
{
    static constexpr std::string_view kRoman[] = {"I",   "II",   "III", "IV", "V",  "VI",
                                                  "VII", "VIII", "IX",  "X",  "XI", "XII"};
    return std::string(kRoman[month - 1]);
}

// Walks the format from left to right and copies what is not an element. There is no way to quote
// plain text, so letters that happen to form an element are replaced as well: a lone d in the
// format becomes the day number.
std::string FormatDate(const TVDBDateTime& value, std::string_view format)
{
    int y = 1, m = 1, d = 1;
    // A value without a date keeps year 1, month 1 and day 1, which also keeps the month index
    // below within its table.
    if (value.Date != kVDBEmptyDate) {
        VDBDecodeDate(value.Date, y, m, d);
    }
    const std::int32_t time = value.Time < 0 ? 0 : value.Time;
    const int hour = time / 3600000, minute = time / 60000 % 60, second = time / 1000 % 60, ms = time % 1000;
    // On a 12-hour clock both midnight and noon are 12: hours 0 and 12 give 12, and 13 gives 1.
    const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    const int weekday = value.Date == kVDBEmptyDate ? 0 : (DayOfWeekMonday0(value.Date) + 1) % 7; // 0 Sunday
    std::string out;
    for (std::size_t i = 0; i < format.size();) {
        const std::string_view e = MatchElement(format, i);
        if (e.empty()) {
            out += format[i++];
            continue;
        }
        i += e.size();
        if (e == "YYYY" || e == "YEAR") {
            out += Padded(y, 4);
        } else if (e == "YY") {
            out += Padded(y % 100, 2);
        } else if (e == "Q") {
            out += std::to_string((m - 1) / 3 + 1);
        } else if (e == "MONTH") {
            out += kMonthNames[m - 1];
        } else if (e == "MON") {
            out += kMonthNames[m - 1].substr(0, 3);
        } else if (e == "MM") {
            out += Padded(m, 2);
        } else if (e == "M") {
            out += std::to_string(m);
        } else if (e == "RM") {
            out += Roman(m);
        } else if (e == "DDD") {
            out += Padded(value.Date == kVDBEmptyDate ? 1 : DayOfYear(value.Date), 3);
        } else if (e == "DD") {
            out += Padded(d, 2);
        } else if (e == "DAY") {
            out += kDayNames[weekday];
        } else if (e == "DY") {
            out += kDayNames[weekday].substr(0, 3);
        } else if (e == "DW") {
            out += std::to_string(weekday + 1);
        } else if (e == "D") {
            out += std::to_string(d);
        } else if (e == "HH12" || e == "H12") {
            out += e == "HH12" ? Padded(hour12, 2) : std::to_string(hour12);
        } else if (e == "HH24" || e == "HH") {
            out += Padded(hour, 2);
        } else if (e == "H24" || e == "H") {
            out += std::to_string(hour);
        } else if (e == "NN" || e == "N") {
            out += e == "NN" ? Padded(minute, 2) : std::to_string(minute);
        } else if (e == "SS" || e == "S") {
            out += e == "SS" ? Padded(second, 2) : std::to_string(second);
        } else if (e == "ZZZ" || e == "Z") {
            out += e == "ZZZ" ? Padded(ms, 3) : std::to_string(ms);
        } else if (e == "AMPM") {
            out += hour < 12 ? "AM" : "PM";
        }
    }
    return out;
}

// Reads a date by a format; nullopt when the text does not follow it.
std::optional<TVDBDateTime> ParseDate(std::string_view text, std::string_view format)
{
    // Parts that the format does not mention keep these defaults, so a format with only a year and
    // a month yields the first day of that month. t is the read position in the text and moves in
    // step with the format.
    int y = 1, m = 1, d = 1, hour = 0, minute = 0, second = 0, ms = 0;
    bool hasTime = false, twelve = false, pm = false;
    std::size_t t = 0;
    // Reads between one and maxDigits digits and moves t past them. The limit lets elements stand
    // without separators: YYYYMMDD on 20240305 takes 4, 2 and 2 digits. Fewer digits are accepted
    // as well, so MM reads a single 3 when a separator follows.
    auto number = [&](int maxDigits, int& out) {
        std::size_t k = t;
        while (k < text.size() && k - t < static_cast<std::size_t>(maxDigits) &&
               std::isdigit(static_cast<unsigned char>(text[k]))) {
            ++k;
        }
        if (k == t) {
            return false;
        }
        std::from_chars(text.data() + t, text.data() + k, out);
        t = k;
        return true;
    };
    // Looks for one of the names at t, ignoring case, and gives its index from 0. A length of 0
    // asks for the full name, another length for that many of its first letters. t moves only on a
    // match.
    auto name = [&](const std::string_view* names, std::size_t count, std::size_t length, int& out) {
        for (std::size_t n = 0; n < count; ++n) {
            const std::string_view full = names[n];
            const std::string_view want = length == 0 ? full : full.substr(0, length);
            if (text.size() - t >= want.size()) {
                bool same = true;
                for (std::size_t k = 0; k < want.size(); ++k) {
                    same = same && std::toupper(static_cast<unsigned char>(text[t + k])) ==
                                       std::toupper(static_cast<unsigned char>(want[k]));
                }
                if (same) {
                    t += want.size();
                    out = static_cast<int>(n);
                    return true;
                }
            }
        }
        return false;
    };
    for (std::size_t i = 0; i < format.size();) {
        const std::string_view e = MatchElement(format, i);
        if (e.empty()) {
            // Plain characters of the format must stand in the text exactly, with the same case,
            // unlike the elements and the names.
            if (t >= text.size() || text[t] != format[i]) {
                return std::nullopt;
            }
            ++t;
            ++i;
            continue;
        }
        i += e.size();
        int ignored = 0;
        bool ok = true;
        if (e == "YYYY" || e == "YEAR") {
            ok = number(4, y);
        } else if (e == "YY") {
            // Two-digit years belong to the 2000s without exception: 99 is read as 2099.
            ok = number(2, y);
            y += 2000;
        } else if (e == "MM" || e == "M") {
            ok = number(2, m);
        } else if (e == "MONTH" || e == "MON") {
            ok = name(kMonthNames, 12, e == "MON" ? 3 : 0, m);
            // The name lookup counts from 0 while months count from 1. After a failed lookup the
            // value does not matter, because ok ends the parse below.
            ++m;
        } else if (e == "DD" || e == "D") {
            ok = number(2, d);
        } else if (e == "DAY" || e == "DY") {
            ok = name(kDayNames, 7, e == "DY" ? 3 : 0, ignored);
        } else if (e == "HH12" || e == "H12") {
            ok = number(2, hour);
            twelve = hasTime = true;
        } else if (e == "HH24" || e == "HH" || e == "H24" || e == "H") {
            ok = number(2, hour);
            hasTime = true;
        } else if (e == "NN" || e == "N") {
            ok = number(2, minute);
            hasTime = true;
        } else if (e == "SS" || e == "S") {
            ok = number(2, second);
            hasTime = true;
        } else if (e == "ZZZ" || e == "Z") {
            ok = number(3, ms);
            hasTime = true;
        } else if (e == "AMPM") {
            const std::string_view rest = text.substr(t, 2);
            if (rest.size() == 2 && (std::toupper(static_cast<unsigned char>(rest[1])) == 'M') &&
                (std::toupper(static_cast<unsigned char>(rest[0])) == 'A' ||
                 std::toupper(static_cast<unsigned char>(rest[0])) == 'P')) {
                pm = std::toupper(static_cast<unsigned char>(rest[0])) == 'P';
                t += 2;
            } else {
                // Unlike other mismatches, which return nullopt and leave the error to the caller,
                // a missing AM or PM raises here with a message of its own.
                VDBRaise(kErrAmPmExpected, "AM/PM word expected, but '%s' found",
                         {std::string(text.substr(t))});
            }
        } else {
            ok = number(4, ignored);
        }
        if (!ok) {
            return std::nullopt;
        }
    }
    // The text must be used up to its end, so trailing characters make the parse fail. The date is
    // checked as a whole only here, since the year may come after the day in the format and 29
    // February depends on it.
    if (t != text.size() || !VDBIsValidDate(y, m, d)) {
        return std::nullopt;
    }
    // Converted after the loop, because AMPM may stand before or after the hour. 12 AM gives 12 %
    // 12 = 0 and 12 PM gives 0 + 12 = 12. Without an AMPM element the hour counts as before noon;
    // with a 24-hour element pm has no effect.
    if (twelve) {
        if (hour < 1 || hour > 12) {
            return std::nullopt;
        }
        hour = hour % 12 + (pm ? 12 : 0);
    }
    if (hour > 23 || minute > 59 || second > 59 || ms > 999) {
        return std::nullopt;
    }
    // When the format has no time element, the time is marked as absent, which is not the same as
    // midnight.
    return TVDBDateTime{VDBEncodeDate(y, m, d),
                        hasTime ? ((hour * 60 + minute) * 60 + second) * 1000 + ms : kVDBNoTime};
}

// ---- TOBLOB ----

std::optional<std::string> DecodeHex(std::string_view text)
{
    // Two digits make a byte, so an odd length cannot be decoded. An empty text passes and gives
    // no bytes.
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int value = 0;
        const auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        // from_chars succeeds as soon as the first digit is good, so the end must be compared too:
        // 4G would otherwise be read as 4.
        if (error != std::errc() || end != text.data() + i + 2) {
            return std::nullopt;
        }
        out += static_cast<char>(value);
    }
    return out;
}

// Collects 6 bits per character and writes three bytes after each fourth. Line ends are skipped,
// and the padding at the end may be left out. TWE= decodes to Ma.
std::optional<std::string> DecodeBase64(std::string_view text)
{
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') {
            return c - 'A';
        }
        if (c >= 'a' && c <= 'z') {
            return c - 'a' + 26;
        }
        if (c >= '0' && c <= '9') {
            return c - '0' + 52;
        }
        return c == '+' ? 62 : c == '/' ? 63 : -1;
    };
    std::string out;
    std::uint32_t bits = 0;
    int count = 0, padding = 0;
    for (const char c : text) {
        if (c == '\r' || c == '\n') {
            continue;
        }
        if (c == '=') {
            ++padding;
            continue;
        }
        const int v = value(c);
        // Rejects characters outside the alphabet, and also data that goes on after a padding
        // character.
        if (v < 0 || padding > 0) {
            return std::nullopt;
        }
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        if (++count == 4) {
            out += static_cast<char>(bits >> 16);
            out += static_cast<char>((bits >> 8) & 0xFF);
            out += static_cast<char>(bits & 0xFF);
            bits = 0;
            count = 0;
        }
    }
    // A single character left over carries 6 bits, which is too few for a byte.
    if (count == 1 || padding > 2) {
        return std::nullopt;
    }
    // The remaining characters hold a few unused low bits that are shifted away. Two characters
    // are 12 bits, so 4 go and one byte remains; three are 18 bits, so 2 go and two bytes remain.
    // For TWE the bits are 79236: shifted by 10 they give 77 (M), and shifted by 2 and masked 97
    // (a).
    if (count == 2) {
        out += static_cast<char>(bits >> 4);
    } else if (count == 3) {
        out += static_cast<char>(bits >> 10);
        out += static_cast<char>((bits >> 2) & 0xFF);
    }
    return out;
}

} // namespace

// The enumerator's number is the index into kOperatorNames, so the two orders must stay in step
// when an operator is added. A value past the table gives an empty view instead of reading beyond
// it.
std::string_view VDBOperatorName(TVDBDataOperator op) noexcept
{
    const auto i = static_cast<std::size_t>(op);
    return i < kOperatorNames.size() ? kOperatorNames[i] : std::string_view{};
}

// Makes a deep copy: each child is cloned through its virtual Clone, so the copy keeps the
// concrete node types and shares no child with the original.
TVDBExprNode::TVDBExprNode(const TVDBExprNode& other) : FOperator(other.FOperator)
{
    FChildren.reserve(other.FChildren.size());
    for (const auto& child : other.FChildren) {
        FChildren.push_back(child->Clone());
    }
}

TVDBExprNode::~TVDBExprNode() = default;

void TVDBExprNode::PrintChildren(std::string& out) const
{
    for (const auto& child : FChildren) {
        out += ' ';
        child->Print(out);
    }
}

// Prints in prefix form with the operator first, so a sum of columns a and b gives (ADD a b). The
// brackets make the nesting plain without rules of precedence.
void TVDBExprNode::Print(std::string& out) const
{
    out += '(';
    out += VDBOperatorName(FOperator);
    PrintChildren(out);
    out += ')';
}

// True as soon as one child reports an aggregate, so an aggregate deep in an expression is found
// from the root.
bool TVDBExprNode::IsAggregated() const noexcept
{
    for (const auto& child : FChildren) {
        if (child->IsAggregated()) {
            return true;
        }
    }
    return false;
}

// Keeps the constant as text; it is converted on its first evaluation in GetDataValue. A parameter
// also gets the checksum of its name here.
TVDBExprNodeConst::TVDBExprNodeConst(TVDBConstKind kind, std::string text)
    : TVDBExprNodeOf(TVDBDataOperator::doUNDEFINED), FKind(kind), FText(std::move(text))
{
    if (FKind == TVDBConstKind::ckParameter) {
        FParamCRC = VDBNameCRC(FText);
    }
}

// A constant built from a finished value has no text to convert, so it is ready from the start and
// GetDataValue returns it unchanged.
TVDBExprNodeConst::TVDBExprNodeConst(const TVDBVariant& value)
    : TVDBExprNodeOf(TVDBDataOperator::doUNDEFINED), FKind(TVDBConstKind::ckValue), FReady(true)
{
    FValue = value;
}

// Gives a parameter a value of its own. It is used only while the evaluation context carries no
// parameter list; with a list, GetDataValue overwrites it.
void TVDBExprNodeConst::SetParamValue(const TVDBVariant& value)
{
    FValue = value;
    FReady = true;
}

// An empty string literal counts as NULL here. A parameter does not, whatever value it is bound
// to, since that value can change between evaluations.
bool TVDBExprNodeConst::IsNullConst() const noexcept
{
    return FKind == TVDBConstKind::ckNull || (FKind == TVDBConstKind::ckString && FText.empty()) ||
           (FKind == TVDBConstKind::ckValue && FValue.IsNull());
}

// Texts are quoted, parameters get a colon before their name, and the kinds left to the default
// branch repeat their source text. A ready value is printed as a quoted text whatever its type, so
// a number held as a value comes out in quotes too.
void TVDBExprNodeConst::Print(std::string& out) const
{
    switch (FKind) {
    case TVDBConstKind::ckNull:
        out += "NULL";
        break;
    case TVDBConstKind::ckString:
        AppendQuoted(out, FText);
        break;
    case TVDBConstKind::ckParameter:
        out += ':';
        out += FText;
        break;
    case TVDBConstKind::ckValue:
        if (FValue.IsNull()) {
            out += "NULL";
        } else {
            AppendQuoted(out, VDBAnsiToUTF8(FValue.GetAsString()));
        }
        break;
    default:
        out += FText;
        break;
    }
}

TVDBExprNodeField::TVDBExprNodeField(std::string tableName, std::string fieldName)
    : TVDBExprNodeOf(TVDBDataOperator::doUNDEFINED), FTableName(std::move(tableName)),
      FFieldName(std::move(fieldName))
{
}

void TVDBExprNodeField::Print(std::string& out) const
{
    if (!FTableName.empty()) {
        out += FTableName;
        out += '.';
    }
    out += FFieldName;
}

// LENGTH, POS and ASCII give integers; the other operators of this node are reported as giving
// text.
bool TVDBExprNodeStringFunction::IsStringResult() const noexcept
{
    return Operator() != TVDBDataOperator::doLENGTH && Operator() != TVDBDataOperator::doPOS &&
           Operator() != TVDBDataOperator::doASCII;
}

TVDBExprNodeDateFunction::TVDBExprNodeDateFunction(TVDBDataOperator op, std::string format)
    : TVDBExprNodeOf(op), FFormat(std::move(format))
{
}

bool TVDBExprNodeDateFunction::IsStringResult() const noexcept
{
    return Operator() == TVDBDataOperator::doTOString || Operator() == TVDBDataOperator::doDAYNAME ||
           Operator() == TVDBDataOperator::doMONTHNAME;
}

void TVDBExprNodeDateFunction::Print(std::string& out) const
{
    out += '(';
    out += VDBOperatorName(Operator());
    PrintChildren(out);
    if (!FFormat.empty()) {
        out += ' ';
        AppendQuoted(out, FFormat);
    }
    out += ')';
}

TVDBExprNodeDateAddFunction::TVDBExprNodeDateAddFunction(TVDBDatePart part)
    : TVDBExprNodeOf(TVDBDataOperator::doUNDEFINED), FPart(part)
{
}

// This node carries doUNDEFINED as its operator, so the name is written out here. The part indexes
// kDatePartNames, whose order must follow the TVDBDatePart enumeration.
void TVDBExprNodeDateAddFunction::Print(std::string& out) const
{
    out += "(DATEADD ";
    out += kDatePartNames[static_cast<std::size_t>(FPart)];
    PrintChildren(out);
    out += ')';
}

TVDBExprNodeDateDiffFunction::TVDBExprNodeDateDiffFunction(TVDBDatePart part)
    : TVDBExprNodeOf(TVDBDataOperator::doUNDEFINED), FPart(part)
{
}

void TVDBExprNodeDateDiffFunction::Print(std::string& out) const
{
    out += "(DATEDIFF ";
    out += kDatePartNames[static_cast<std::size_t>(FPart)];
    PrintChildren(out);
    out += ')';
}

void TVDBExprNodeCoalesceFunction::Print(std::string& out) const
{
    out += "(COALESCE";
    PrintChildren(out);
    out += ')';
}

// Children lie in one flat list: the compared value if there is one, then pairs of WHEN and THEN,
// then the ELSE if there is one. GetDataValue walks the same layout, so a change to the order must
// be made in both.
void TVDBExprNodeCase::Print(std::string& out) const
{
    out += "(CASE";
    const auto& children = Children();
    std::size_t i = 0;
    if (FHasValue) {
        out += ' ';
        children[i++]->Print(out);
    }
    const std::size_t pairsEnd = children.size() - (FHasElse ? 1 : 0);
    for (; i + 1 < pairsEnd; i += 2) {
        out += " (WHEN ";
        children[i]->Print(out);
        out += ' ';
        children[i + 1]->Print(out);
        out += ')';
    }
    if (FHasElse) {
        out += " (ELSE ";
        children.back()->Print(out);
        out += ')';
    }
    out += ')';
}

void TVDBExprNodeCast::Print(std::string& out) const
{
    out += "(CAST";
    PrintChildren(out);
    out += ' ';
    out += FType.Name;
    if (FType.Length > 0) {
        out += '(' + std::to_string(FType.Length) + ')';
    }
    out += ')';
}

void TVDBExprNodeAggregated::Print(std::string& out) const
{
    out += '(';
    out += VDBOperatorName(Operator());
    if (FDistinct) {
        out += " DISTINCT";
    }
    PrintChildren(out);
    out += ')';
}

void TVDBExprNodeBLOBFunction::Print(std::string& out) const
{
    out += "(TOBLOB";
    PrintChildren(out);
    out += FFormat == TVDBBlobValueFormat::bvfHEX ? " HEX)" : " MIME64)";
}

void TVDBExprNodeSystem::Print(std::string& out) const
{
    out += "(LASTAUTOINC ";
    out += FTableName;
    out += ')';
}

// The query is shared and read-only, so copies of the node can point to one query. comparison is
// what ANY and ALL apply to each row; doUNDEFINED means there is none, and Print then leaves it
// out.
TVDBExprNodeSubQuery::TVDBExprNodeSubQuery(TVDBDataOperator op,
                                           std::shared_ptr<const TVDBSQLUnion> query,
                                           TVDBDataOperator comparison)
    : TVDBExprNodeOf(op), FQuery(std::move(query)), FComparison(comparison)
{
}

void TVDBExprNodeSubQuery::Print(std::string& out) const
{
    out += '(';
    out += VDBOperatorName(Operator());
    if (FComparison != TVDBDataOperator::doUNDEFINED) {
        out += ' ';
        out += VDBOperatorName(FComparison);
    }
    PrintChildren(out);
    out += " {";
    out += FQuery->Print();
    out += "})";
}

// ---- Resolver defaults ----

TVDBVariant TVDBRowResolver::LastAutoIncValue(const std::string&)
{
    return TVDBVariant(B::bftSignedInt32);
}

std::vector<TVDBVariant> TVDBRowResolver::RunSubQuery(const TVDBSQLUnion&, bool)
{
    // A resolver that does not override this cannot serve expressions with sub-queries: they fail
    // at evaluation time, not when the tree is built.
    VDBRaise(kErrNoSubQueries, "Sub-queries are not available in this context");
}

// ---- Base node ----

const TVDBVariant& TVDBExprNode::GetDataValue(TVDBEvalContext&)
{
    // Reached only by a node type that does not define its own evaluation.
    VDBRaise(kErrUnknownOperator, "Unknown operator: '%s'", {OpName(FOperator)});
}

// Default for nodes whose natural result is a value. Nodes that decide a condition do the reverse:
// they override this method and derive GetDataValue from it.
bool TVDBExprNode::GetBooleanValue(TVDBEvalContext& context)
{
    return IsTrue(GetDataValue(context));
}

// Resets the running state of the whole subtree. Aggregates and cumulative functions must be reset
// before a new group or run, or they go on from the old totals.
void TVDBExprNode::Init()
{
    for (auto& child : FChildren) {
        child->Init();
    }
}

// Hands the current row down to the aggregates below. In SUM(a) + 1 the addition has nothing to
// collect itself, but its child must see the row.
void TVDBExprNode::Accumulate(TVDBEvalContext& context)
{
    for (auto& child : FChildren) {
        child->Accumulate(context);
    }
}

// ---- Constants and columns ----

const TVDBVariant& TVDBExprNodeConst::GetDataValue(TVDBEvalContext& context)
{
    if (FKind == TVDBConstKind::ckParameter) {
        // The name is converted once and kept, because this runs for each evaluated row.
        if (FParamName.empty()) {
            FParamName = VDBUTF8ToUTF16(FText);
        }
        // Parameters are looked up on each evaluation, so a changed value takes effect without
        // rebuilding the tree. A name missing from the list gives a NULL without a type, even if
        // SetParamValue was called before.
        if (context.Params != nullptr) {
            const TVDBSQLParam* param = context.Params->Find(FParamName, FParamHint);
            if (param != nullptr) {
                FValue = param->Value();
            } else {
                FValue.Clear(B::bftUnknown);
            }
        } else if (!FReady) {
            FValue.Clear(B::bftUnknown);
        }
        return FValue;
    }
    if (FReady) {
        // Other constants do not change, so their text is converted at the first evaluation and
        // the result is reused.
        return FValue;
    }
    switch (FKind) {
    case TVDBConstKind::ckValue:
        break;
    case TVDBConstKind::ckNull:
        FValue.Clear(B::bftUnknown);
        break;
    case TVDBConstKind::ckBoolean:
        FValue.SetAsBoolean(FText == "TRUE");
        break;
    case TVDBConstKind::ckInteger: {
        std::int64_t value = 0;
        std::from_chars(FText.data(), FText.data() + FText.size(), value);
        FValue.SetAsInt64(value);
        break;
    }
    case TVDBConstKind::ckFloat: {
        double value = 0;
        std::from_chars(FText.data(), FText.data() + FText.size(), value);
        FValue.SetAsDouble(value);
        break;
    }
    default:
        // String constants are 8-bit unless the code page cannot hold them.
        FValue.Clear(B::bftVarchar);
        // The conversion to the code page throws for characters it cannot hold. That is an
        // expected case here: the constant is then stored as UTF-16 and nothing is lost.
        try {
            FValue.SetAsString(VDBUTF8ToAnsi(FText));
        } catch (const EVDBException&) {
            FValue.Clear(B::bftWideVarchar);
            FValue.SetAsWideString(VDBUTF8ToUTF16(FText));
        }
        break;
    }
    FReady = true;
    return FValue;
}

const TVDBVariant& TVDBExprNodeField::GetDataValue(TVDBEvalContext& context)
{
    if (context.Row == nullptr) {
        VDBRaise(kErrUnboundField, "Field '%s' is not bound to a row", {FFieldName});
    }
    // A negative CursorNo means the name is not resolved yet. ResolveField fills in CursorNo and
    // FieldNo, and later rows go straight to the value by number. The node therefore stays bound
    // to the row layout it first met.
    if (CursorNo < 0 && !context.Row->ResolveField(FTableName, FFieldName, CursorNo, FieldNo)) {
        VDBRaise(kErrUnknownField, "Unknown field: '%s'",
                 {FTableName.empty() ? FFieldName : FTableName + "." + FFieldName});
    }
    return context.Row->GetFieldValue(CursorNo, FieldNo);
}

// ---- Conditions ----

bool TVDBExprNodeComparison::GetBooleanValue(TVDBEvalContext& context)
{
    const TOp op = Operator();
    // Both NULL tests share one line: IsNull() is compared with whether ISNULL was asked, so IS
    // NOT NULL holds when both sides are false. These operators take one operand and never reach
    // Compare.
    if (op == TOp::doISNULL || op == TOp::doISNOTNULL) {
        CheckChildren(op, ChildCount(), 1, 1);
        return Child(0).GetDataValue(context).IsNull() == (op == TOp::doISNULL);
    }
    CheckChildren(op, ChildCount(), 2, 2);
    const TVDBVariant& left = Child(0).GetDataValue(context);
    const TVDBVariant& right = Child(1).GetDataValue(context);
    return ComparisonHolds(
        op, left.Compare(right, context.ThreeValueLogic, context.PartialKey, context.CaseInsensitive));
}

// The condition is worked out in GetBooleanValue, so the result is a plain true or false and never
// NULL.
const TVDBVariant& TVDBExprNodeComparison::GetDataValue(TVDBEvalContext& context)
{
    FValue.SetAsBoolean(GetBooleanValue(context));
    return FValue;
}

bool TVDBExprNodeBoolean::GetBooleanValue(TVDBEvalContext& context)
{
    const TOp op = Operator();
    switch (op) {
    case TOp::doAND:
    case TOp::doOR:
        CheckChildren(op, ChildCount(), 1, SIZE_MAX);
        for (std::size_t i = 0; i < ChildCount(); ++i) {
            // AND and OR share this loop: it stops at the first child that settles the result, a
            // true one for OR and a false one for AND. Later children are then not evaluated, so
            // their errors and side effects do not occur either.
            if (Child(i).GetBooleanValue(context) == (op == TOp::doOR)) {
                return op == TOp::doOR;
            }
        }
        return op == TOp::doAND;
    case TOp::doNOT:
        CheckChildren(op, ChildCount(), 1, 1);
        // Negates a two-valued result. A comparison that came out false because of a NULL operand
        // becomes true here.
        return !Child(0).GetBooleanValue(context);
    case TOp::doIN:
    case TOp::doNOTIN: {
        CheckChildren(op, ChildCount(), 2, SIZE_MAX);
        // Taken as a copy, so it stays fixed while the list elements are evaluated. A NULL value
        // is found in no list, which makes IN false and NOT IN true.
        const TVDBVariant value = Child(0).GetDataValue(context);
        bool found = false;
        if (!value.IsNull()) {
            for (std::size_t i = 1; i < ChildCount() && !found; ++i) {
                found = Equal(value, Child(i).GetDataValue(context), false, false);
            }
        }
        return found == (op == TOp::doIN);
    }
    case TOp::doBETWEEN:
    case TOp::doNOTBETWEEN: {
        CheckChildren(op, ChildCount(), 3, 3);
        const TVDBVariant value = Child(0).GetDataValue(context);
        const TVDBVariant low = Child(1).GetDataValue(context);
        const TVDBVariant& high = Child(2).GetDataValue(context);
        // Both bounds belong to the range. A NULL among the three operands means "not inside", so
        // BETWEEN gives false and NOT BETWEEN gives true.
        const bool inside =
            !value.IsNull() && !low.IsNull() && !high.IsNull() &&
            value.Compare(low, true, false, context.CaseInsensitive) != TVDBCompareResult::cmprLower &&
            value.Compare(high, true, false, context.CaseInsensitive) != TVDBCompareResult::cmprGreater;
        return inside == (op == TOp::doBETWEEN);
    }
    case TOp::doLIKE:
    case TOp::doNOTLIKE: {
        CheckChildren(op, ChildCount(), 2, 3);
        // Only the first UTF-16 unit of the ESCAPE text is used. A NULL or empty one means that
        // the pattern has no escape character.
        std::optional<char16_t> escape;
        if (ChildCount() == 3) {
            const std::u16string e = WideOf(Child(2).GetDataValue(context));
            if (!e.empty()) {
                escape = e[0];
            }
        }
        // The text last: each node keeps its own value, and the text's is read without a copy.
        const TVDBVariant& pattern = Child(1).GetDataValue(context);
        const TVDBVariant& text = Child(0).GetDataValue(context);
        bool match = false;
        // With a NULL on either side match stays false, so LIKE gives false and NOT LIKE gives
        // true.
        if (!text.IsNull() && !pattern.IsNull()) {
            if (!IsTextType(VDBCommonType(text.DataType(), pattern.DataType()))) {
                VDBRaise(kErrNotString, "Not string argument in function '%s'", {"LIKE"});
            }
            const bool ci = context.CaseInsensitive;
            // Tries the byte-wise match first, since it needs no conversion of the text. When it
            // does not apply, the branch below converts text and pattern to UTF-16 and, if case is
            // ignored, upper-cases both by the locale's rules.
            const std::optional<bool> ascii = VDBIsAnsiStringDataType(text.DataType())
                                                  ? AsciiLikeMatch(text.AnsiView(), pattern, escape, ci)
                                                  : std::nullopt;
            if (ascii) {
                match = *ascii;
            } else {
                const std::vector<TPatternItem>& items = CompiledLike(FLike, pattern, escape, ci, false);
                std::u16string t = WideOf(text);
                match = MatchPattern(ci ? VDBWideUpperCase(t) : t, items);
            }
        }
        return match == (op == TOp::doLIKE);
    }
    default:
        VDBRaise(kErrUnknownOperator, "Unknown operator: '%s'", {OpName(op)});
    }
}

// Byte-wise LIKE for 8-bit text and pattern. nullopt does not mean "no match" but "cannot be
// decided here", and the caller must then take the UTF-16 way. The result is the bare match,
// before NOT LIKE turns it round.
std::optional<bool> TVDBExprNodeBoolean::AsciiLikeMatch(std::string_view text,
                                                        const TVDBVariant& pattern,
                                                        std::optional<char16_t> escape,
                                                        bool caseInsensitive)
{
    // Both of ASCII alone (and the escape): a byte is the one UTF-16 unit it converts to. A pattern
    // compiled for this already is known to be.
    if (!VDBIsAnsiStringDataType(pattern.DataType()) || (escape && *escape >= 0x80) || !IsAsciiText(text)) {
        return std::nullopt;
    }
    // The scan of the pattern is skipped when the cache already holds its ASCII form, because only
    // an ASCII pattern gets compiled that way. For a constant pattern the scan thus runs once and
    // not for each row.
    if (!CompiledFrom(FLike, pattern, escape, caseInsensitive, true) && !IsAsciiText(pattern.AnsiView())) {
        return std::nullopt;
    }
    return MatchAsciiPattern(text, CompiledLike(FLike, pattern, escape, caseInsensitive, true),
                             caseInsensitive);
}

// Does the work that depends only on the pattern, so that LikeRejects can test many raw texts
// without evaluating a node. It must run before LikeRejects, and again when the pattern, the
// column type or the case rule changes. It evaluates child 1 but not the text, and passes no
// escape, so it suits LIKE with two operands.
void TVDBExprNodeBoolean::PrepareLikeOfText(TVDBBaseFieldType type, TVDBEvalContext& context)
{
    // Cleared first, so that an early return leaves a state in which LikeRejects turns nothing
    // away.
    FRejectsEmpty = false;
    FRejectsAll = false;
    FMatchesText = false;
    if (!VDBIsAnsiStringDataType(type)) {
        return;
    }
    const TVDBVariant& pattern = Child(1).GetDataValue(context);
    // A NULL or empty text, or a NULL pattern, matches nothing.
    FRejectsEmpty = Operator() == TOp::doLIKE;
    // Set for LIKE only: a NULL pattern makes LIKE false for each text, but NOT LIKE true.
    FRejectsAll = FRejectsEmpty && pattern.IsNull();
    if (pattern.IsNull() || !IsTextType(VDBCommonType(type, pattern.DataType())) ||
        !VDBIsAnsiStringDataType(pattern.DataType())) {
        return;
    }
    FTextCaseInsensitive = context.CaseInsensitive;
    if (!CompiledFrom(FLike, pattern, std::nullopt, FTextCaseInsensitive, true) &&
        !IsAsciiText(pattern.AnsiView())) {
        return;
    }
    (void)CompiledLike(FLike, pattern, std::nullopt, FTextCaseInsensitive, true);
    // Set last, once FLike.Items holds the ASCII form that LikeRejects reads directly.
    FMatchesText = true;
}

// True means the row surely fails the condition and can be skipped. False promises nothing: the
// text may satisfy it, or may hold characters that the byte-wise match cannot judge, so the
// condition must still be evaluated in full.
bool TVDBExprNodeBoolean::LikeRejects(std::optional<std::string_view> text) const noexcept
{
    if (!text || text->empty() || FRejectsAll) {
        return FRejectsEmpty;
    }
    if (!FMatchesText || !IsAsciiText(*text)) {
        return false;
    }
    // The row is rejected when the match differs from what the operator wants: no match under
    // LIKE, or a match under NOT LIKE.
    return MatchAsciiPattern(*text, FLike.Items, FTextCaseInsensitive) != (Operator() == TOp::doLIKE);
}

// Returns the column if this node has the plain form "column LIKE constant" or "column NOT LIKE
// constant", otherwise nullptr. An ESCAPE operand makes three children and is refused, which is
// why the methods working on raw texts can pass no escape. Parameters count as constants, as they
// need no row.
const TVDBExprNodeField* TVDBExprNodeBoolean::LikeField() const noexcept
{
    if ((Operator() != TOp::doLIKE && Operator() != TOp::doNOTLIKE) || ChildCount() != 2) {
        return nullptr;
    }
    const auto* field = dynamic_cast<const TVDBExprNodeField*>(Children()[0].get());
    if (field == nullptr || field->IsAllFields() ||
        dynamic_cast<const TVDBExprNodeConst*>(Children()[1].get()) == nullptr) {
        return nullptr;
    }
    return field;
}

// Evaluates the condition for a column text handed in directly, without evaluating child 0.
// nullopt sends the caller back to GetBooleanValue. A missing text stands for NULL and, like an
// empty one, matches nothing, so it gives false for LIKE and true for NOT LIKE.
std::optional<bool> TVDBExprNodeBoolean::LikeOfText(std::optional<std::string_view> text,
                                                    TVDBBaseFieldType type,
                                                    TVDBEvalContext& context)
{
    if (!VDBIsAnsiStringDataType(type)) {
        return std::nullopt;
    }
    const TVDBVariant& pattern = Child(1).GetDataValue(context);
    bool match = false;
    if (text && !text->empty() && !pattern.IsNull()) {
        if (!IsTextType(VDBCommonType(type, pattern.DataType()))) {
            return std::nullopt; // GetBooleanValue raises
        }
        const std::optional<bool> ascii =
            AsciiLikeMatch(*text, pattern, std::nullopt, context.CaseInsensitive);
        if (!ascii) {
            return std::nullopt;
        }
        match = *ascii;
    }
    return match == (Operator() == TOp::doLIKE);
}

const TVDBVariant& TVDBExprNodeBoolean::GetDataValue(TVDBEvalContext& context)
{
    FValue.SetAsBoolean(GetBooleanValue(context));
    return FValue;
}

// ---- Arithmetic and numeric functions ----

void TVDBExprNodeArithmetic::Init()
{
    // The cumulative state belongs to this node, and the base version then resets the children,
    // which may hold cumulative functions too.
    FCumulative = 0;
    FCumulativeStarted = false;
    TVDBExprNode::Init();
}

const TVDBVariant& TVDBExprNodeArithmetic::GetDataValue(TVDBEvalContext& context)
{
    const TOp op = Operator();
    switch (op) {
    case TOp::doADD:
    case TOp::doMUL:
    case TOp::doDIV:
        CheckChildren(op, ChildCount(), 2, SIZE_MAX);
        // Works in a copy of the first operand, so the child's own value stays untouched, and
        // takes the others from left to right: 100 / 5 / 2 is (100 / 5) / 2 = 10.
        FValue = Child(0).GetDataValue(context);
        for (std::size_t i = 1; i < ChildCount(); ++i) {
            const TVDBVariant& next = Child(i).GetDataValue(context);
            op == TOp::doADD ? FValue.Add(next) : op == TOp::doMUL ? FValue.Mul(next) : FValue.Division(next);
        }
        return FValue;
    case TOp::doSUB:
        CheckChildren(op, ChildCount(), 1, SIZE_MAX);
        FValue = Child(0).GetDataValue(context);
        // With a single operand this is the minus sign, not a subtraction.
        if (ChildCount() == 1) {
            if (!FValue.IsNull()) {
                FValue.InvertValue();
            }
            return FValue;
        }
        for (std::size_t i = 1; i < ChildCount(); ++i) {
            FValue.Sub(Child(i).GetDataValue(context));
        }
        return FValue;
    case TOp::doPI:
        CheckChildren(op, ChildCount(), 0, 0);
        FValue.SetAsDouble(3.14159265358979323846);
        return FValue;
    case TOp::doRANDOM: {
        CheckChildren(op, ChildCount(), 0, 1);
        // Each thread has its own generator, seeded once on first use, so threads need no lock and
        // do not repeat each other's state.
        thread_local std::mt19937_64 generator{std::random_device{}()};
        if (ChildCount() == 1) {
            const TVDBVariant& range = Child(0).GetDataValue(context);
            CheckNumeric(range, op);
            if (range.IsNull()) {
                FValue.Clear(B::bftSignedInt64);
                return FValue;
            }
            const std::int64_t n = range.GetAsInt64();
            // RANDOM(n) gives a whole number from 0 to n - 1, so 6 yields 0 to 5. For n of zero or
            // less the result is 0, which also avoids a remainder by zero.
            FValue.SetAsInt64(n > 0 ? static_cast<std::int64_t>(generator() % static_cast<std::uint64_t>(n))
                                    : 0);
        } else {
            FValue.SetAsDouble(std::uniform_real_distribution<double>(0.0, 1.0)(generator));
        }
        return FValue;
    }
    default:
        break;
    }

    const bool binary = op == TOp::doMOD || op == TOp::doPOWER || op == TOp::doATAN2 ||
                        op == TOp::doBitwiseAND || op == TOp::doBitwiseOR || op == TOp::doXOR ||
                        op == TOp::doSHL || op == TOp::doSHR;
    const bool optionalSecond = op == TOp::doROUND || op == TOp::doTRUNCATE;
    // The functions from here on take one operand, apart from the binary ones, which need two, and
    // ROUND and TRUNCATE, whose second operand is optional.
    CheckChildren(op, ChildCount(), binary ? 2 : 1, binary || optionalSecond ? 2 : 1);
    // A copy, because the second operand is evaluated while this one is still needed.
    const TVDBVariant a = Child(0).GetDataValue(context);
    CheckNumeric(a, op);
    TVDBVariant b;
    if (ChildCount() == 2) {
        b = Child(1).GetDataValue(context);
        CheckNumeric(b, op);
    }
    if (a.IsNull() || (ChildCount() == 2 && b.IsNull())) {
        // A NULL operand makes the result NULL, with the type of the first operand, or double if
        // that has no type. CUMSUM and CUMPROD return here as well, so a NULL row leaves their
        // running total unchanged.
        FValue.Clear(a.IsNull() ? (a.DataType() == B::bftUnknown ? B::bftDouble : a.DataType())
                                : a.DataType());
        return FValue;
    }
    const bool integer = a.IsIntegerDataType() || a.DataType() == B::bftLogical;
    switch (op) {
    case TOp::doMOD: {
        const std::int64_t divisor = b.GetAsInt64();
        if (divisor == 0) {
            VDBRaise(kErrDivision, "Division error: %s", {"Division by zero"});
        }
        const std::int64_t dividend = a.GetAsInt64();
        // The remainder by -1 is 0 for any number. It is answered without dividing, because the
        // lowest 64-bit integer divided by -1 overflows.
        FValue.SetAsInt64(divisor == -1 ? 0 : dividend % divisor);
        return FValue;
    }
    case TOp::doBitwiseAND:
    case TOp::doBitwiseOR:
    case TOp::doXOR: {
        const std::uint64_t x = static_cast<std::uint64_t>(a.GetAsInt64()),
                            y = static_cast<std::uint64_t>(b.GetAsInt64());
        const std::uint64_t r = op == TOp::doBitwiseAND  ? (x & y)
                                : op == TOp::doBitwiseOR ? (x | y)
                                                         : (x ^ y);
        FValue.SetAsInt64(static_cast<std::int64_t>(r));
        return FValue;
    }
    case TOp::doSHL:
    case TOp::doSHR: {
        const std::int64_t shift = b.GetAsInt64();
        // Shifting a 64-bit value by 64 or more, or by a negative count, is undefined in C++, so
        // it is refused.
        if (shift < 0 || shift > 63) {
            VDBRaise(kErrShiftRange, "Argument out of range in numeric operator '%s'", {OpName(op)});
        }
        // Shifted as unsigned, so SHR fills with zeros from the left: -1 shifted right by 63 gives
        // 1, not -1.
        const auto x = static_cast<std::uint64_t>(a.GetAsInt64());
        FValue.SetAsInt64(static_cast<std::int64_t>(op == TOp::doSHL ? x << shift : x >> shift));
        return FValue;
    }
    case TOp::doBitwiseNOT:
        FValue.SetAsInt64(~a.GetAsInt64());
        return FValue;
    case TOp::doHEX: {
        char buffer[17];
        // The number is written as its unsigned 64-bit pattern, so -1 gives sixteen Fs. Sixteen
        // digits are the most that can occur, so the buffer suffices.
        const auto r = std::to_chars(buffer, buffer + 16, static_cast<std::uint64_t>(a.GetAsInt64()), 16);
        std::string text(buffer, r.ptr);
        std::transform(text.begin(), text.end(), text.begin(),
                       [](char c) { return static_cast<char>(std::toupper(c)); });
        FValue.Clear(B::bftVarchar);
        FValue.SetAsString(text);
        return FValue;
    }
    case TOp::doABS:
        if (integer) {
            const std::int64_t v = a.GetAsInt64();
            // The lowest 64-bit integer has no positive counterpart, and negating it would
            // overflow.
            if (v == INT64_MIN) {
                VDBRaise(kErrNumericRange, "Argument out of range in numeric operator '%s'", {OpName(op)});
            }
            FValue.SetAsInt64(v < 0 ? -v : v);
        } else {
            SetFloatResult(FValue, std::fabs(a.GetAsExtended()), op);
        }
        return FValue;
    case TOp::doSIGN: {
        const long double v = a.GetAsExtended();
        FValue.SetAsInteger(v > 0 ? 1 : v < 0 ? -1 : 0);
        return FValue;
    }
    case TOp::doCEILING:
    case TOp::doFLOOR:
        if (integer) {
            FValue.SetAsInt64(a.GetAsInt64());
        } else {
            SetFloatResult(
                FValue, op == TOp::doCEILING ? std::ceil(a.GetAsExtended()) : std::floor(a.GetAsExtended()),
                op);
        }
        return FValue;
    case TOp::doROUND:
    case TOp::doTRUNCATE: {
        const std::int64_t digits = ChildCount() == 2 ? b.GetAsInt64() : 0;
        // An integer has no decimals to cut, so it keeps its integer type and full precision. This
        // comes before the check of digits, so a large positive digits value is harmless for
        // integers.
        if (integer && digits >= 0) {
            FValue.SetAsInt64(a.GetAsInt64());
            return FValue;
        }
        if (digits < -18 || digits > 18) {
            VDBRaise(kErrNumericRange, "Argument out of range in numeric operator '%s'", {OpName(op)});
        }
        // Moves the wanted digit next to the decimal point, rounds and moves it back. ROUND(1234,
        // -2) scales by 0.01 to 12.34, rounds to 12 and returns 1200. std::round takes halves away
        // from zero, so -2.5 gives -3.
        const long double scale = std::pow(10.0L, static_cast<long double>(digits));
        const long double v = a.GetAsExtended() * scale;
        SetFloatResult(FValue, (op == TOp::doROUND ? std::round(v) : std::trunc(v)) / scale, op);
        return FValue;
    }
    case TOp::doCUMSUM:
    case TOp::doCUMPROD: {
        const long double v = a.GetAsExtended();
        // The first value starts the total. Starting CUMPROD from the reset value 0 would keep the
        // product at 0. Each evaluation adds its operand once more, so the node must be evaluated
        // exactly once per row.
        FCumulative = !FCumulativeStarted ? v : op == TOp::doCUMSUM ? FCumulative + v : FCumulative * v;
        FCumulativeStarted = true;
        SetFloatResult(FValue, FCumulative, op);
        return FValue;
    }
    default:
        break;
    }
    const long double x = a.GetAsExtended();
    const long double y = ChildCount() == 2 ? b.GetAsExtended() : 0;
    long double r = 0;
    switch (op) {
    case TOp::doPOWER:
        r = std::pow(x, y);
        break;
    case TOp::doATAN2:
        // The first operand is the ordinate and the second the abscissa, as in std::atan2.
        r = std::atan2(x, y);
        break;
    case TOp::doEXP:
        r = std::exp(x);
        break;
    case TOp::doLOG:
        r = x > 0 ? std::log(x) : NAN;
        break;
    case TOp::doLOG10:
        r = x > 0 ? std::log10(x) : NAN;
        break;
    case TOp::doCOS:
        r = std::cos(x);
        break;
    case TOp::doSIN:
        r = std::sin(x);
        break;
    case TOp::doACOS:
        r = std::acos(x);
        break;
    case TOp::doASIN:
        r = std::asin(x);
        break;
    case TOp::doATAN:
        r = std::atan(x);
        break;
    case TOp::doCOT:
        r = 1.0L / std::tan(x);
        break;
    case TOp::doTAN:
        r = std::tan(x);
        break;
    case TOp::doSQR:
        r = x * x;
        break;
    case TOp::doSQRT:
        r = x >= 0 ? std::sqrt(x) : NAN;
        break;
    case TOp::doDEGREES:
        r = x * 180.0L / 3.14159265358979323846L;
        break;
    case TOp::doRADIANS:
        r = x * 3.14159265358979323846L / 180.0L;
        break;
    default:
        VDBRaise(kErrUnknownOperator, "Unknown operator: '%s'", {OpName(op)});
    }
    SetFloatResult(FValue, r, op);
    return FValue;
}

// ---- Text functions ----

const TVDBVariant& TVDBExprNodeStringFunction::GetDataValue(TVDBEvalContext& context)
{
    const TOp op = Operator();
    switch (op) {
    case TOp::doCONCAT: {
        CheckChildren(op, ChildCount(), 1, SIZE_MAX);
        FValue = AsText(Child(0).GetDataValue(context));
        for (std::size_t i = 1; i < ChildCount(); ++i) {
            // Both sides are made texts before Add, since Add on two numbers would sum them:
            // CONCAT of 1 and 2 is 12, not 3.
            FValue.Add(AsText(Child(i).GetDataValue(context)));
        }
        return FValue;
    }
    case TOp::doCHR: {
        CheckChildren(op, ChildCount(), 1, 1);
        const TVDBVariant& code = Child(0).GetDataValue(context);
        CheckNumeric(code, op);
        if (code.IsNull()) {
            FValue.Clear(B::bftVarchar);
            return FValue;
        }
        const std::int64_t c = code.GetAsInt64();
        // Accepts Unicode code points. The range from 0xD800 to 0xDFFF is reserved for the halves
        // of surrogate pairs and holds no characters of its own.
        if (c < 0 || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
            VDBRaise(kErrNumericRange, "Argument out of range in numeric operator '%s'", {OpName(op)});
        }
        std::u16string text;
        if (c >= 0x10000) {
            // Splits a code point above 0xFFFF into a surrogate pair. For 0x1F600 the rest is
            // 0xF600; its upper bits 0x3D give 0xD83D, and its lower ten bits 0x200 give 0xDE00.
            text += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            text += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            text += static_cast<char16_t>(c);
        }
        FValue.Clear(B::bftWideVarchar);
        FValue.SetAsWideString(text);
        try {
            FValue.ConvertWideStringToAnsiStringIfNotUnicode();
        } catch (const EVDBException&) {
            // the character stays UTF-16 when the code page cannot hold it
        }
        return FValue;
    }
    default:
        break;
    }
    const std::size_t maxArgs = op == TOp::doREPLACE ? 3 : (op == TOp::doSUBString) ? 3 : 2;
    const std::size_t minArgs = op == TOp::doREPLACE                                                ? 3
                                : op == TOp::doREPEAT || op == TOp::doPOS || op == TOp::doSUBString ? 2
                                                                                                    : 1;
    // The four functions with a single operand are named here, because maxArgs would allow them
    // two.
    CheckChildren(
        op, ChildCount(), minArgs,
        op == TOp::doUPPER || op == TOp::doLOWER || op == TOp::doLENGTH || op == TOp::doASCII ? 1 : maxArgs);
    const TVDBVariant first = AsText(Child(0).GetDataValue(context));
    const bool wide = first.IsWideStringDataType();
    // An empty string also when the operand is NULL, so the branches below test first.IsNull()
    // where the difference matters.
    const std::u16string text = WideOf(first);
    switch (op) {
    case TOp::doUPPER:
    case TOp::doLOWER:
        FValue = first;
        if (!first.IsNull()) {
            if (wide) {
                FValue.SetAsWideString(op == TOp::doUPPER ? VDBWideUpperCase(first.WideView())
                                                          : VDBWideLowerCase(first.WideView()));
            } else {
                FValue.SetAsString(op == TOp::doUPPER ? VDBAnsiUpperCase(first.AnsiView())
                                                      : VDBAnsiLowerCase(first.AnsiView()));
            }
        }
        return FValue;
    case TOp::doLENGTH:
        FValue.SetAsInteger(static_cast<std::int32_t>(first.StrLen()));
        return FValue;
    case TOp::doASCII:
        if (first.IsNull()) {
            FValue.Clear(B::bftSignedInt32);
        } else {
            char32_t c = text[0];
            if (c >= 0xD800 && c < 0xDC00 && text.size() > 1) {
                c = 0x10000 + ((c - 0xD800) << 10) + (text[1] - 0xDC00);
            }
            FValue.SetAsInteger(static_cast<std::int32_t>(c));
        }
        return FValue;
    case TOp::doTRIM:
    case TOp::doLTRIM:
    case TOp::doRTRIM: {
        char16_t blank = u' ';
        if (ChildCount() == 2) {
            const std::u16string c = WideOf(AsText(Child(1).GetDataValue(context)));
            // An empty or NULL trim character leaves the text as it is. Otherwise only the first
            // UTF-16 unit of the second operand is trimmed, not a set of characters.
            if (c.empty()) {
                FValue = first;
                return FValue;
            }
            blank = c[0];
        }
        std::size_t begin = 0, end = text.size();
        if (op != TOp::doRTRIM) {
            while (begin < end && text[begin] == blank) {
                ++begin;
            }
        }
        if (op != TOp::doLTRIM) {
            // Testing end > begin keeps the right side from running past the left when the text
            // consists of blanks alone; the result is then empty.
            while (end > begin && text[end - 1] == blank) {
                --end;
            }
        }
        SetText(FValue, text.substr(begin, end - begin), wide);
        return FValue;
    }
    case TOp::doPOS: {
        const TVDBVariant whole = AsText(Child(1).GetDataValue(context));
        if (first.IsNull() || whole.IsNull()) {
            FValue.SetAsInteger(0);
            return FValue;
        }
        const std::u16string w = WideOf(whole);
        const std::size_t at = w.find(text);
        // Positions count characters from 1, and 0 means not found. The part before the hit is
        // counted in characters, so a surrogate pair ahead of it counts once. Searching b in abc
        // hits at 1, with one character before it, so the result is 2.
        FValue.SetAsInteger(
            at == std::u16string::npos
                ? 0
                : static_cast<std::int32_t>(VDBWideCharCount(std::u16string_view(w).substr(0, at)) + 1));
        return FValue;
    }
    case TOp::doSUBString: {
        const TVDBVariant& startValue = Child(1).GetDataValue(context);
        CheckNumeric(startValue, op);
        std::int64_t start = startValue.IsNull() ? 1 : startValue.GetAsInt64();
        std::int64_t count = INT64_MAX;
        if (ChildCount() == 3) {
            const TVDBVariant& countValue = Child(2).GetDataValue(context);
            CheckNumeric(countValue, op);
            count = countValue.IsNull() ? INT64_MAX : countValue.GetAsInt64();
        }
        if (first.IsNull() || startValue.IsNull()) {
            FValue.Clear(first.DataType());
            return FValue;
        }
        // The window [start, start + count) of 1-based character positions.
        const auto chars = static_cast<std::int64_t>(VDBWideCharCount(text));
        // The window is cut to the text, and a start before 1 still uses up part of the count. For
        // start -2 and count 5 it covers positions -2 to 2, so from is 1, to is 3, and the first
        // two characters remain.
        std::int64_t from = std::max<std::int64_t>(start, 1);
        std::int64_t to =
            count == INT64_MAX || start > INT64_MAX - count ? chars + 1 : std::min(start + count, chars + 1);
        if (count < 0 || to <= from) {
            SetText(FValue, std::u16string(), wide);
            return FValue;
        }
        // Turns character positions into UTF-16 offsets, so that the cut does not fall inside a
        // surrogate pair.
        const std::size_t b = VDBWidePrefixSize(text, static_cast<std::size_t>(from - 1));
        const std::size_t e = VDBWidePrefixSize(text, static_cast<std::size_t>(to - 1));
        SetText(FValue, text.substr(b, e - b), wide);
        return FValue;
    }
    case TOp::doREPEAT: {
        const TVDBVariant& times = Child(1).GetDataValue(context);
        CheckNumeric(times, op);
        if (first.IsNull() || times.IsNull() || times.GetAsInt64() <= 0) {
            FValue.Clear(first.DataType());
            return FValue;
        }
        const std::int64_t n = times.GetAsInt64();
        if (static_cast<std::uint64_t>(n) > kMaxBuiltText / text.size()) {
            VDBRaise(kErrTextTooLong, "Result of SQL function %s is too long", {OpName(op)});
        }
        std::u16string out;
        out.reserve(text.size() * static_cast<std::size_t>(n));
        for (std::int64_t i = 0; i < n; ++i) {
            out += text;
        }
        SetText(FValue, out, wide);
        return FValue;
    }
    case TOp::doREPLACE: {
        const std::u16string from = WideOf(AsText(Child(1).GetDataValue(context)));
        const std::u16string to = WideOf(AsText(Child(2).GetDataValue(context)));
        // An empty search text would be found at each position without moving forward, so the loop
        // would not end. A NULL replacement is read as empty and removes the hits.
        if (first.IsNull() || from.empty()) {
            FValue = first;
            return FValue;
        }
        std::u16string out;
        std::size_t at = 0;
        // The search goes on behind the hit in the original text, so replacements are not searched
        // again and hits do not overlap. In aaa with aa replaced by b, the hit at 0 moves at to 2,
        // and the last a is copied, giving ba.
        for (std::size_t hit; (hit = text.find(from, at)) != std::u16string::npos; at = hit + from.size()) {
            out.append(text, at, hit - at);
            out += to;
            if (out.size() > kMaxBuiltText) {
                VDBRaise(kErrTextTooLong, "Result of SQL function %s is too long", {OpName(op)});
            }
        }
        out.append(text, at, std::u16string::npos);
        SetText(FValue, out, wide);
        return FValue;
    }
    default:
        VDBRaise(kErrUnknownOperator, "Unknown operator: '%s'", {OpName(op)});
    }
}

// ---- Date functions ----

const TVDBVariant& TVDBExprNodeDateFunction::GetDataValue(TVDBEvalContext& context)
{
    const TOp op = Operator();
    switch (op) {
    case TOp::doSYSDATE:
        // Reads the clock at each evaluation, so rows evaluated at different moments can get
        // different times.
        FValue.SetAsVDBDateTime(Now());
        return FValue;
    case TOp::doCURRENT_DATE:
        FValue.SetAsVDBDate(Now().Date);
        return FValue;
    case TOp::doCURRENT_TIME:
        FValue.SetAsVDBTime(Now().Time);
        return FValue;
    default:
        break;
    }
    // SYSDATE, CURRENT_DATE and CURRENT_TIME have returned above; the functions below all read a
    // first operand.
    if (ChildCount() == 0) {
        VDBRaise(kErrArgumentExpected, "Argument expected in SQL function %s", {OpName(op)});
    }
    const TVDBVariant& arg = Child(0).GetDataValue(context);
    if (op == TOp::doTOString) {
        // Without a format, the value's own conversion to text is used.
        if (arg.IsNull() || FFormat.empty()) {
            FValue = AsText(arg);
            return FValue;
        }
        FValue.Clear(B::bftVarchar);
        FValue.SetAsString(FormatDate(DateTimeOf(arg), FFormat));
        return FValue;
    }
    if (op == TOp::doTODATE) {
        if (arg.IsNull()) {
            FValue.Clear(B::bftDateTime);
            return FValue;
        }
        const std::string text = AsText(arg).GetAsString();
        const auto value = ParseDate(text, FFormat);
        if (!value) {
            VDBRaise(kErrDateFormat, "Text '%s' does not match the date format '%s'", {text, FFormat});
        }
        FValue.SetAsVDBDateTime(*value);
        return FValue;
    }
    if (arg.IsNull()) {
        FValue.Clear(op == TOp::doDAYNAME || op == TOp::doMONTHNAME ? B::bftVarchar : B::bftUnsignedInt16);
        return FValue;
    }
    if (!arg.IsDateTimeDataType() && !VDBIsStringDataType(arg.DataType()) && !arg.IsNumericDataType()) {
        VDBRaise(kErrCannotConvert, "Cannot convert an expression to specified type: '%s'", {"DATETIME"});
    }
    const TVDBDateTime value = DateTimeOf(arg);
    // A negative time means the value has none; it counts as midnight, so HOUR of a pure date is
    // 0.
    const std::int32_t time = value.Time < 0 ? 0 : value.Time;
    const bool needsDate =
        op != TOp::doHOUR && op != TOp::doMINUTE && op != TOp::doSECOND && op != TOp::doMSECOND;
    // The calendar functions have no answer for a pure time, and the empty date must not reach
    // VDBDecodeDate, so the result is NULL in the type the function would have given.
    if (needsDate && value.Date == kVDBEmptyDate) {
        FValue.Clear(op == TOp::doDAYNAME || op == TOp::doMONTHNAME ? B::bftVarchar : B::bftUnsignedInt16);
        return FValue;
    }
    int y = 0, m = 0, d = 0;
    if (needsDate) {
        VDBDecodeDate(value.Date, y, m, d);
    }
    int result = 0;
    switch (op) {
    case TOp::doYEAR:
        result = y;
        break;
    case TOp::doQUARTER:
        result = (m - 1) / 3 + 1;
        break;
    case TOp::doMONTH:
        result = m;
        break;
    case TOp::doDAY:
        result = d;
        break;
    case TOp::doWEEKDAY:
        // Counts from Sunday as 1 to Saturday as 7, while DAYOFWEEK below counts from Monday as 1
        // to Sunday as 7. A Monday is 2 here and 1 there.
        result = (DayOfWeekMonday0(value.Date) + 1) % 7 + 1;
        break;
    case TOp::doDAYOFWEEK:
        result = DayOfWeekMonday0(value.Date) + 1;
        break;
    case TOp::doDAYOFYEAR:
        result = DayOfYear(value.Date);
        break;
    case TOp::doWEEK:
        result = WeekOfYear(value.Date);
        break;
    case TOp::doISOWEEK:
        result = IsoWeek(value.Date);
        break;
    case TOp::doHOUR:
        result = time / 3600000;
        break;
    case TOp::doMINUTE:
        result = time / 60000 % 60;
        break;
    case TOp::doSECOND:
        result = time / 1000 % 60;
        break;
    case TOp::doMSECOND:
        result = time % 1000;
        break;
    case TOp::doDAYNAME:
    case TOp::doMONTHNAME:
        FValue.Clear(B::bftVarchar);
        FValue.SetAsString(op == TOp::doDAYNAME ? kDayNames[(DayOfWeekMonday0(value.Date) + 1) % 7]
                                                : kMonthNames[m - 1]);
        return FValue;
    default:
        VDBRaise(kErrUnknownOperator, "Unknown operator: '%s'", {OpName(op)});
    }
    FValue.SetAsWord(static_cast<std::uint16_t>(result));
    return FValue;
}

const TVDBVariant& TVDBExprNodeDateAddFunction::GetDataValue(TVDBEvalContext& context)
{
    CheckChildren(TOp::doUNDEFINED, ChildCount(), 2, 2);
    const TVDBVariant amount = Child(0).GetDataValue(context);
    const TVDBVariant& date = Child(1).GetDataValue(context);
    CheckNumeric(amount, TOp::doADD);
    // A date stays a date when the part is a day or longer; hours and smaller parts turn it into a
    // date with time. This comparison and those with dpHOUR below rely on the order of
    // TVDBDatePart.
    const bool dateOnly = date.DataType() == B::bftDate && FPart <= TVDBDatePart::dpWEEK;
    if (amount.IsNull() || date.IsNull()) {
        FValue.Clear(dateOnly ? B::bftDate : B::bftDateTime);
        return FValue;
    }
    TVDBDateTime value = DateTimeOf(date);
    if (value.Date == kVDBEmptyDate) {
        FValue.Clear(dateOnly ? B::bftDate : B::bftDateTime);
        return FValue;
    }
    const std::int64_t n = amount.GetAsInt64();
    if (n > 1'000'000'000'000LL || n < -1'000'000'000'000LL) {
        CheckDay(0);
    }
    // Milliseconds for each date part, indexed by the enumeration. Years, quarters and months have
    // no fixed length; their zeros are placeholders, since those parts go through AddMonths.
    static constexpr std::int64_t kPartMs[] = {0, 0, 0, 86400000, 7 * 86400000LL, 3600000, 60000, 1000, 1};
    switch (FPart) {
    case TVDBDatePart::dpYEAR:
        value = AddMonths(value, n * 12);
        break;
    case TVDBDatePart::dpQUARTER:
        value = AddMonths(value, n * 3);
        break;
    case TVDBDatePart::dpMONTH:
        value = AddMonths(value, n);
        break;
    default: {
        const std::int64_t ms = n * kPartMs[static_cast<std::size_t>(FPart)];
        const std::int64_t total =
            static_cast<std::int64_t>(value.Date) * kVDBMSecsPerDay + (value.Time < 0 ? 0 : value.Time) + ms;
        // Integer division rounds towards zero, so a total just below zero would land on day 0.
        // Such totals are given -1 to mark them as lying before the calendar.
        const std::int64_t day = total >= 0 ? total / kVDBMSecsPerDay : -1;
        CheckDay(day);
        value.Date = static_cast<std::int32_t>(day);
        // A value without a time keeps none when whole days or weeks are added. With smaller parts
        // a time appears: a date minus 1 hour becomes the day before with 82800000 ms, which is
        // 23:00.
        if (value.Time >= 0 || FPart >= TVDBDatePart::dpHOUR) {
            value.Time = static_cast<std::int32_t>(total % kVDBMSecsPerDay);
        }
        break;
    }
    }
    if (dateOnly) {
        FValue.SetAsVDBDate(value.Date);
    } else {
        FValue.SetAsVDBDateTime(value);
    }
    return FValue;
}

const TVDBVariant& TVDBExprNodeDateDiffFunction::GetDataValue(TVDBEvalContext& context)
{
    CheckChildren(TOp::doUNDEFINED, ChildCount(), 2, 2);
    const TVDBVariant first = Child(0).GetDataValue(context);
    const TVDBVariant& second = Child(1).GetDataValue(context);
    if (first.IsNull() || second.IsNull()) {
        FValue.Clear(B::bftSignedInt64);
        return FValue;
    }
    // The result is the second operand minus the first, so it is negative when the second lies
    // earlier.
    const TVDBDateTime a = DateTimeOf(first), b = DateTimeOf(second);
    if (a.Date == kVDBEmptyDate || b.Date == kVDBEmptyDate) {
        FValue.Clear(B::bftSignedInt64);
        return FValue;
    }
    const std::int64_t ta = static_cast<std::int64_t>(a.Date) * kVDBMSecsPerDay + std::max(a.Time, 0);
    const std::int64_t tb = static_cast<std::int64_t>(b.Date) * kVDBMSecsPerDay + std::max(b.Time, 0);
    std::int64_t result = 0;
    if (FPart <= TVDBDatePart::dpMONTH) {
        int ya = 0, ma = 0, da = 0, yb = 0, mb = 0, db = 0;
        VDBDecodeDate(a.Date, ya, ma, da);
        VDBDecodeDate(b.Date, yb, mb, db);
        std::int64_t months = (static_cast<std::int64_t>(yb) - ya) * 12 + (mb - ma);
        // Whole months only: the later point must reach the day and time of the earlier one.
        const std::int64_t restA = static_cast<std::int64_t>(da) * kVDBMSecsPerDay + std::max(a.Time, 0);
        const std::int64_t restB = static_cast<std::int64_t>(db) * kVDBMSecsPerDay + std::max(b.Time, 0);
        // A month that has begun but is not full is taken back, towards zero in both directions.
        // From 31 January to 28 February the month numbers differ by 1, but day 28 has not reached
        // 31, so the result is 0.
        if (months > 0 && restB < restA) {
            --months;
        } else if (months < 0 && restB > restA) {
            ++months;
        }
        // Years and quarters come from the whole months. From 15 January 2023 to 14 March 2024
        // there are 14 months, less the unfinished one 13, which is 1 year or 4 quarters.
        result = FPart == TVDBDatePart::dpYEAR      ? months / 12
                 : FPart == TVDBDatePart::dpQUARTER ? months / 3
                                                    : months;
    } else {
        static constexpr std::int64_t kPartMs[] = {0,       0,     0,    86400000, 7 * 86400000LL,
                                                   3600000, 60000, 1000, 1};
        // Only full units count, and the division cuts towards zero: 90 minutes are 1 hour, and
        // -90 minutes are -1.
        result = (tb - ta) / kPartMs[static_cast<std::size_t>(FPart)];
    }
    FValue.SetAsInt64(result);
    return FValue;
}

// ---- NULL functions, CASE and CAST ----

const TVDBVariant& TVDBExprNodeIsNullFunction::GetDataValue(TVDBEvalContext& context)
{
    CheckChildren(Operator(), ChildCount(), 1, 2);
    const TVDBVariant& first = Child(0).GetDataValue(context);
    // With one operand the function is a test and gives true or false; with two it gives the first
    // operand, or the second in its place when the first is NULL.
    if (ChildCount() == 1) {
        FValue.SetAsBoolean(first.IsNull());
        return FValue;
    }
    if (!first.IsNull()) {
        FValue = first;
        return FValue;
    }
    const B type = first.DataType();
    FValue = Child(1).GetDataValue(context);
    // The substitute is brought to the type of the first operand, so that rows with and without
    // NULL give the same type. An untyped first operand sets no type to follow. Differing types
    // are converted only between numbers or between texts; other pairs raise.
    if (FValue.IsNull() || type == B::bftUnknown || type == FValue.DataType()) {
        return FValue;
    }
    const bool bothNumeric = VDBIsNumericDataType(type) && FValue.IsNumericDataType();
    const bool bothText = VDBIsStringDataType(type) && FValue.IsStringDataType();
    if (!bothNumeric && !bothText) {
        VDBRaise(kErrTypesMismatch, "Types mismatches in SQL function %s: %d, %d",
                 {"ISNULL", static_cast<int>(type), static_cast<int>(FValue.DataType())});
    }
    FValue.Cast(type);
    return FValue;
}

const TVDBVariant& TVDBExprNodeNullIfFunction::GetDataValue(TVDBEvalContext& context)
{
    CheckChildren(Operator(), ChildCount(), 2, 2);
    FValue = Child(0).GetDataValue(context);
    // FValue already holds the first operand and is cleared when both are equal. The child's value
    // is not changed, as FValue is a copy.
    if (Equal(FValue, Child(1).GetDataValue(context), false, context.CaseInsensitive)) {
        FValue.Clear();
    }
    return FValue;
}

const TVDBVariant& TVDBExprNodeCoalesceFunction::GetDataValue(TVDBEvalContext& context)
{
    CheckChildren(TOp::doUNDEFINED, ChildCount(), 1, SIZE_MAX);
    B common = B::bftUnknown;
    int found = -1;
    // Goes through all the operands even after a value is found, because the result type is built
    // from the types of all of them. That way the type does not depend on which operand happens to
    // be NULL in a row.
    for (std::size_t i = 0; i < ChildCount(); ++i) {
        const TVDBVariant& value = Child(i).GetDataValue(context);
        if (value.DataType() != B::bftUnknown) {
            const B next =
                common == B::bftUnknown ? value.DataType() : VDBCommonType(common, value.DataType());
            // When two types have nothing in common, the type reached so far is kept.
            common = next == B::bftUnknown ? common : next;
        }
        if (found < 0 && !value.IsNull()) {
            found = static_cast<int>(i);
            FValue = value;
        }
    }
    if (found < 0) {
        FValue.Clear(common);
    } else if (common != B::bftUnknown && common != FValue.DataType()) {
        FValue.Cast(common);
    }
    return FValue;
}

const TVDBVariant& TVDBExprNodeCase::GetDataValue(TVDBEvalContext& context)
{
    std::size_t i = 0;
    TVDBVariant subject;
    if (FHasValue) {
        subject = Child(i++).GetDataValue(context);
    }
    // Leaves the ELSE out of the pairs. With a compared value, one pair and an ELSE there are 4
    // children and pairsEnd is 3: the pair at 1 and 2 is tried, and then i is 3 and the loop ends.
    const std::size_t pairsEnd = ChildCount() - (FHasElse ? 1 : 0);
    for (; i + 1 < pairsEnd; i += 2) {
        // Compares with three-valued logic on, so a NULL subject matches no WHEN, not even WHEN
        // NULL. Only the THEN of the first hit is evaluated; the other branches are not, so their
        // errors do not occur.
        const bool hit = FHasValue
                             ? Equal(subject, Child(i).GetDataValue(context), true, context.CaseInsensitive)
                             : Child(i).GetBooleanValue(context);
        if (hit) {
            FValue = Child(i + 1).GetDataValue(context);
            return FValue;
        }
    }
    if (FHasElse) {
        FValue = Child(ChildCount() - 1).GetDataValue(context);
    } else {
        // No branch fits and there is no ELSE, so the result is a NULL without a type.
        FValue.Clear(B::bftUnknown);
    }
    return FValue;
}

const TVDBVariant& TVDBExprNodeCast::GetDataValue(TVDBEvalContext& context)
{
    CheckChildren(Operator(), ChildCount(), 1, 1);
    const TVDBAdvancedFieldType declared = VDBAdvancedTypeOf(FType);
    const B target = declared == TVDBAdvancedFieldType::aftUnknown ? B::bftUnknown : VDBBaseTypeOf(declared);
    if (target == B::bftUnknown || target == B::bftBFile) {
        VDBRaise(kErrCannotConvert, "Cannot convert an expression to specified type: '%s'", {FType.Name});
    }
    FValue = Child(0).GetDataValue(context);
    // A NULL without a type has nothing to convert from, so it is simply given the target type.
    if (FValue.DataType() == B::bftUnknown) {
        FValue.Clear(target);
    } else {
        FValue.Cast(target);
    }
    // A declared length is applied after the conversion, because only then is the value a text of
    // the target type.
    if (FType.Length > 0 && VDBIsStringDataType(target)) {
        FValue.SetMaxStrLen(static_cast<std::uint32_t>(FType.Length));
    }
    return FValue;
}

// ---- Aggregates ----

void TVDBExprNodeAggregated::Init()
{
    // Starts a new group. Rows then go through Accumulate and the result is read by GetDataValue.
    // DISTINCT needs FSeen emptied as well, or values of the previous group would be dropped.
    FCount = 0;
    FIntSum = 0;
    FFloatSum = 0;
    FSquareSum = 0;
    FFloat = false;
    FBest.Clear(B::bftUnknown);
    FText.clear();
    FSeen.clear();
    TVDBExprNode::Init();
}

void TVDBExprNodeAggregated::Accumulate(TVDBEvalContext& context)
{
    const TOp op = Operator();
    // COUNT(*) counts rows, so it looks at no value and skips the NULL test below.
    if (op == TOp::doCOUNTALL) {
        ++FCount;
        return;
    }
    CheckChildren(op, ChildCount(), 1, op == TOp::doGROUP_CONCAT ? 2 : 1);
    const TVDBVariant& value = Child(0).GetDataValue(context);
    // The other aggregates ignore NULL. FCount then holds the number of values taken in, which AVG
    // and STDDEV divide by.
    if (value.IsNull()) {
        return;
    }
    if (FDistinct) {
        // Compares with each value kept so far, so the work grows with the square of the number of
        // distinct values. Equality follows the context's case rule, and the first spelling met is
        // the one that is used.
        for (const TVDBVariant& seen : FSeen) {
            if (Equal(seen, value, false, context.CaseInsensitive)) {
                return;
            }
        }
        FSeen.push_back(value);
    }
    ++FCount;
    switch (op) {
    case TOp::doSUM:
    case TOp::doAVG:
    case TOp::doSTDDEV: {
        CheckNumeric(value, op);
        const long double v = value.GetAsExtended();
        // The floating sum takes in each value, integers too. When the first non-integer turns SUM
        // to floating point, the earlier integers are already in it and nothing has to be carried
        // over.
        FFloatSum += v;
        FSquareSum += v * v;
        const bool integer = value.IsIntegerDataType() || value.DataType() == B::bftLogical;
        if (op == TOp::doSUM && integer && !FFloat) {
            // While only integers arrive, SUM stays exact in 64 bits; an overflow raises and does
            // not wrap. After FFloat is set the integer sum is no longer kept, and GetDataValue
            // does not read it.
            if (__builtin_add_overflow(FIntSum, value.GetAsInt64(), &FIntSum)) {
                VDBRaise(kErrNumericRange, "Argument out of range in numeric operator '%s'", {OpName(op)});
            }
        } else if (op == TOp::doSUM) {
            FFloat = true;
        }
        break;
    }
    case TOp::doMIN:
    case TOp::doMAX: {
        const TVDBCompareResult r = FBest.IsNull()
                                        ? TVDBCompareResult::cmprRightNull
                                        : value.Compare(FBest, false, false, context.CaseInsensitive);
        // The first value is taken without a comparison. Later ones replace it only when strictly
        // lower or greater, so among equal values the first one met stays.
        if (FBest.IsNull() ||
            (op == TOp::doMIN ? r == TVDBCompareResult::cmprLower : r == TVDBCompareResult::cmprGreater)) {
            FBest = value;
        }
        break;
    }
    case TOp::doGROUP_CONCAT: {
        std::string separator = ",";
        if (ChildCount() == 2) {
            separator = AsText(Child(1).GetDataValue(context)).GetAsString();
        }
        const std::string text = AsText(value).GetAsString();
        if (FText.size() + text.size() + separator.size() > kMaxBuiltText) {
            VDBRaise(kErrTextTooLong, "Result of SQL function %s is too long", {OpName(op)});
        }
        // FCount already includes this value, so 1 means it is the first and gets no separator
        // before it. The size check above counts the separator even then.
        FText += (FCount > 1 ? separator : std::string()) + text;
        break;
    }
    default:
        break;
    }
}

const TVDBVariant& TVDBExprNodeAggregated::GetDataValue(TVDBEvalContext&)
{
    switch (Operator()) {
    case TOp::doCOUNT:
    case TOp::doCOUNTALL:
        FValue.SetAsInt64(FCount);
        break;
    case TOp::doSUM:
        // Without a value SUM is NULL, not 0. It reads as an integer NULL here because FFloat is
        // set only by a non-integer value.
        if (FCount == 0) {
            FValue.Clear(FFloat ? B::bftExtended : B::bftSignedInt64);
        } else if (FFloat) {
            FValue.SetAsExtended(FFloatSum);
        } else {
            FValue.SetAsInt64(FIntSum);
        }
        break;
    case TOp::doAVG:
        if (FCount == 0) {
            FValue.Clear(B::bftExtended);
        } else {
            FValue.SetAsExtended(FFloatSum / static_cast<long double>(FCount));
        }
        break;
    case TOp::doSTDDEV:
        // The sample deviation divides by n - 1, so it needs at least two values and is NULL below
        // that.
        if (FCount < 2) {
            FValue.Clear(B::bftDouble);
        } else {
            const long double n = static_cast<long double>(FCount);
            // Works from the running sums, so no values are stored. For 2 and 4 the sum is 6 and
            // the squares sum to 20: (20 - 36 / 2) / 1 = 2, and its root is about 1.414. The lower
            // bound of 0 catches a tiny negative result from rounding, which would make the root
            // NaN.
            const long double variance = std::max(0.0L, (FSquareSum - FFloatSum * FFloatSum / n) / (n - 1));
            FValue.SetAsDouble(static_cast<double>(std::sqrt(variance)));
        }
        break;
    case TOp::doMIN:
    case TOp::doMAX:
        // FBest was cleared by Init, so a group without values gives NULL.
        FValue = FBest;
        break;
    case TOp::doGROUP_CONCAT:
        FValue.Clear(B::bftVarchar);
        FValue.SetAsString(FText);
        break;
    default:
        VDBRaise(kErrUnknownOperator, "Unknown operator: '%s'", {OpName(Operator())});
    }
    return FValue;
}

// ---- BLOB, system and subqueries ----

const TVDBVariant& TVDBExprNodeBLOBFunction::GetDataValue(TVDBEvalContext& context)
{
    CheckChildren(Operator(), ChildCount(), 1, 1);
    const TVDBVariant& text = Child(0).GetDataValue(context);
    if (text.IsNull()) {
        FValue.Clear(B::bftBlob);
        return FValue;
    }
    const std::string source = AsText(text).GetAsString();
    const auto bytes = FFormat == TVDBBlobValueFormat::bvfHEX ? DecodeHex(source) : DecodeBase64(source);
    if (!bytes) {
        // The message quotes only the first 64 bytes, as the source can be as large as a BLOB.
        VDBRaise(kErrBlobText, "Cannot convert '%s' to a BLOB by format %s",
                 {source.substr(0, 64), FFormat == TVDBBlobValueFormat::bvfHEX ? "HEX" : "MIME64"});
    }
    FValue.Clear(B::bftBlob);
    FValue.SetAsBytes(*bytes);
    return FValue;
}

const TVDBVariant& TVDBExprNodeSystem::GetDataValue(TVDBEvalContext& context)
{
    // Outside a row context there is no table to ask, so the result is NULL and not an error.
    if (context.Row == nullptr) {
        FValue.Clear(B::bftSignedInt32);
        return FValue;
    }
    FValue = context.Row->LastAutoIncValue(FTableName);
    return FValue;
}

bool TVDBExprNodeSubQuery::GetBooleanValue(TVDBEvalContext& context)
{
    if (context.Row == nullptr) {
        VDBRaise(kErrNoSubQueries, "Sub-queries are not available in this context");
    }
    const TOp op = Operator();
    if (op == TOp::doSubQueryEXISTS) {
        // EXISTS needs to know only whether there is a row, so it passes true, like the scalar
        // sub-query, which reads the first row alone. IN, ANY and ALL look through the rows and
        // pass false.
        return !context.Row->RunSubQuery(*FQuery, true).empty();
    }
    // The scalar form goes through GetDataValue, and GetDataValue sends the other forms back here.
    // This split keeps the two methods from calling each other without end.
    if (op == TOp::doSubQuery) {
        return IsTrue(GetDataValue(context));
    }
    CheckChildren(op, ChildCount(), 1, 1);
    // Copied, because running the sub-query may evaluate other expressions before the value is
    // compared.
    const TVDBVariant value = Child(0).GetDataValue(context);
    const std::vector<TVDBVariant> rows = context.Row->RunSubQuery(*FQuery, false);
    if (op == TOp::doSubQueryIN) {
        if (value.IsNull()) {
            return false;
        }
        return std::any_of(rows.begin(), rows.end(),
                           [&](const TVDBVariant& row) { return Equal(value, row, false, false); });
    }
    // Tests one row with the operator stored for ANY and ALL. A NULL in the row or in the value
    // follows ComparisonHolds, so it satisfies only <>.
    auto holds = [&](const TVDBVariant& row) {
        return ComparisonHolds(FComparison, value.Compare(row, true, false, context.CaseInsensitive));
    };
    // On a sub-query without rows ALL is true and ANY is false, as std::all_of and std::any_of
    // define it for an empty range.
    return op == TOp::doSubQueryALL ? std::all_of(rows.begin(), rows.end(), holds)
                                    : std::any_of(rows.begin(), rows.end(), holds);
}

const TVDBVariant& TVDBExprNodeSubQuery::GetDataValue(TVDBEvalContext& context)
{
    if (Operator() != TOp::doSubQuery) {
        FValue.SetAsBoolean(GetBooleanValue(context));
        return FValue;
    }
    if (context.Row == nullptr) {
        VDBRaise(kErrNoSubQueries, "Sub-queries are not available in this context");
    }
    const std::vector<TVDBVariant> rows = context.Row->RunSubQuery(*FQuery, true);
    // No row gives a NULL without a type. If there are more rows, the first one counts and no
    // error is raised.
    if (rows.empty()) {
        FValue.Clear(B::bftUnknown);
    } else {
        FValue = rows.front();
    }
    return FValue;
}
