// Text rules of the engine: fixed collation, case mapping, the 8-bit code page and the date, time and
// number text forms shared by the engine and the application.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Code page of the engine's 8-bit texts (bftChar, bftVarchar, bftClob). A setting of the engine, never
// the process locale.
enum class TVDBCodePage : std::uint8_t
{
    cpUTF8 = 0,
    cpWindows1252 = 1
};

// Thread-safe; meant to be set once before databases are opened.
void VDBSetAnsiCodePage(TVDBCodePage codePage) noexcept;
[[nodiscard]] TVDBCodePage VDBGetAnsiCodePage() noexcept;

// 8-bit text in the engine's code page <-> UTF-16. Bytes that are no valid character of the code page
// read as U+FFFD; a character the code page cannot hold raises kErrLocaleUnmappable.
[[nodiscard]] std::u16string VDBAnsiToWide(std::string_view text);
[[nodiscard]] std::string VDBWideToAnsi(std::u16string_view text);
// UTF-8 <-> the engine's code page (for callers that hold UTF-8).
[[nodiscard]] std::string VDBUTF8ToAnsi(std::string_view text);
[[nodiscard]] std::string VDBAnsiToUTF8(std::string_view text);

// The text without the blanks (spaces and tabs) at either end.
[[nodiscard]] std::string_view VDBTrimBlanks(std::string_view text) noexcept;

// Number of characters of a text (code points; a UTF-16 surrogate pair counts once).
[[nodiscard]] std::size_t VDBAnsiCharCount(std::string_view text) noexcept;
[[nodiscard]] std::size_t VDBWideCharCount(std::u16string_view text) noexcept;
// Largest prefix length in bytes (code units) not above maxSize that ends at a character boundary.
[[nodiscard]] std::size_t VDBAnsiCutSize(std::string_view text, std::size_t maxSize) noexcept;
[[nodiscard]] std::size_t VDBWideCutSize(std::u16string_view text, std::size_t maxSize) noexcept;
// Length in bytes (code units) of the first chars characters.
[[nodiscard]] std::size_t VDBAnsiPrefixSize(std::string_view text, std::size_t chars) noexcept;
[[nodiscard]] std::size_t VDBWidePrefixSize(std::u16string_view text, std::size_t chars) noexcept;

// Collation: one fixed order (the root collation), the same on every machine and in every process
// locale. Punctuation (hyphen, apostrophe) counts as an ordinary character. Case-sensitive comparison
// tells apart every two texts that are not canonically equivalent; case-insensitive comparison ignores
// case only (accents still count). Results are -1, 0 or 1.
[[nodiscard]] int VDBCompareAnsiText(std::string_view left, std::string_view right, bool caseInsensitive);
// Whether a text compares by the ranks of its characters (see VDBCompareAnsiText), and the comparison with
// a right text known to do so: the same order, without checking the right text again.
[[nodiscard]] bool VDBAnsiTextRanked(std::string_view text, bool caseInsensitive);
[[nodiscard]] int VDBCompareAnsiTextToRanked(std::string_view left, std::string_view right, bool caseInsensitive);
[[nodiscard]] int
VDBCompareWideText(std::u16string_view left, std::u16string_view right, bool caseInsensitive);
// Binary sort keys: comparing two keys bytewise (memcmp, shorter first on a common prefix) gives the same
// order as the comparison above with the same caseInsensitive. Keys contain no zero byte.
[[nodiscard]] std::vector<std::uint8_t> VDBAnsiSortKey(std::string_view text, bool caseInsensitive);
[[nodiscard]] std::vector<std::uint8_t> VDBWideSortKey(std::u16string_view text, bool caseInsensitive);
// The start of a sort key of the same order (at most out.size() bytes), made without the rest: where the
// starts of two texts differ (zero bytes after a shorter one), their bytewise order is the comparison's;
// a start shorter than out is the whole key. Returns its length.
[[nodiscard]] std::size_t
VDBAnsiSortKeyStart(std::string_view text, bool caseInsensitive, std::span<std::uint8_t> out);
[[nodiscard]] std::size_t
VDBWideSortKeyStart(std::u16string_view text, bool caseInsensitive, std::span<std::uint8_t> out);

// Texts of ASCII letters, digits and spaces alone (upper-case letters only when caseInsensitive) that
// the collation orders as their bytes, upper case read as lower case when caseInsensitive: the ASCII
// characters of one primary weight each, in byte order. VDBAsciiCollatesAsBytes tells whether that holds;
// it is proved once per process against the collation on every text of at most two such characters
// (which shows each character's place and that no two of them contract). Where it holds, two such texts
// compare as their (case-folded) bytes do, equal only when their folded bytes are equal.
[[nodiscard]] bool VDBIsByteCollatedAscii(std::string_view text, bool caseInsensitive) noexcept;
[[nodiscard]] bool VDBAsciiCollatesAsBytes(bool caseInsensitive);
// The byte of a character of such a text that the byte order compares (ASCII upper case as lower case
// when caseInsensitive).
[[nodiscard]] inline unsigned char VDBByteCollationOf(char c, bool caseInsensitive) noexcept
{
    const auto b = static_cast<unsigned char>(c);
    return caseInsensitive && b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b + ('a' - 'A')) : b;
}

// Version of the collation rules (ICU's collator version): a file that stores sort keys or index order
// records it and rebuilds its indexes when it differs.
[[nodiscard]] std::uint32_t VDBCollationVersion();

// Case mapping, independent of the process locale.
[[nodiscard]] std::string VDBAnsiUpperCase(std::string_view text);
[[nodiscard]] std::string VDBAnsiLowerCase(std::string_view text);
[[nodiscard]] std::u16string VDBWideUpperCase(std::u16string_view text);
[[nodiscard]] std::u16string VDBWideLowerCase(std::u16string_view text);

// Date and time values. Day 1 is 1 January of year 1 (proleptic Gregorian); times are milliseconds
// since midnight.
struct TVDBDateTime
{
    std::int32_t Date;
    std::int32_t Time; // kVDBNoTime: a date without time of day
    friend bool operator==(const TVDBDateTime&, const TVDBDateTime&) = default;
};

inline constexpr std::int32_t kVDBEmptyDate = INT32_MIN;
inline constexpr std::int32_t kVDBNoTime = -1;
inline constexpr std::int32_t kVDBMSecsPerDay = 86400000;
inline constexpr std::int32_t kVDBDateDelta = 693594;     // day number of 30 December 1899
inline constexpr std::int32_t kVDBMinDayNumber = 1;       // 1 January 1
inline constexpr std::int32_t kVDBMaxDayNumber = 3652059; // 31 December 9999

[[nodiscard]] bool VDBIsValidDate(int year, int month, int day) noexcept;
// Day number of a valid calendar date.
[[nodiscard]] std::int32_t VDBEncodeDate(int year, int month, int day) noexcept;
// Calendar date of a day number in kVDBMinDayNumber..kVDBMaxDayNumber.
void VDBDecodeDate(std::int32_t dayNumber, int& year, int& month, int& day) noexcept;

// Text forms of dates, times and numbers: one process-wide setting used by the engine and by the
// application when it writes dates into statements, so that those parse back exactly.
// Patterns: d dd M MM yy yyyy (date), H HH h hh m mm s ss z zzz AP (time); other characters are literal.
struct TVDBFormatSettings
{
    std::string ShortDateFormat = "dd.MM.yyyy";
    std::string LongTimeFormat = "HH:mm:ss";
    char DecimalSeparator = ',';
};

// Thread-safe. Set raises kErrLocaleBadFormat for a pattern that cannot be read back.
void VDBSetFormatSettings(const TVDBFormatSettings& settings);
[[nodiscard]] TVDBFormatSettings VDBGetFormatSettings();
[[nodiscard]] char VDBDecimalSeparator() noexcept;

// Texts are 8-bit in the engine's code page; the patterns' digits are ASCII in both code pages.
[[nodiscard]] std::string VDBFormatDate(std::int32_t dayNumber); // empty text for kVDBEmptyDate
[[nodiscard]] std::string VDBFormatTime(std::int32_t msecs);
[[nodiscard]] std::string VDBFormatDateTime(const TVDBDateTime& value); // date alone when Time is kVDBNoTime
// nullopt when the text does not match the setting or names no valid date or time. Blanks around the text
// are ignored; a date-time text may omit the time (Time is then kVDBNoTime).
[[nodiscard]] std::optional<std::int32_t> VDBParseDate(std::string_view text);
[[nodiscard]] std::optional<std::int32_t> VDBParseTime(std::string_view text);
[[nodiscard]] std::optional<TVDBDateTime> VDBParseDateTime(std::string_view text);

inline constexpr std::int32_t kErrLocaleUnmappable = 30460;
inline constexpr std::int32_t kErrLocaleCollator = 30461;
inline constexpr std::int32_t kErrLocaleConverter = 30462;
inline constexpr std::int32_t kErrLocaleCaseMapping = 30463;
inline constexpr std::int32_t kErrLocaleBadFormat = 30464;
inline constexpr std::int32_t kErrLocaleSortKey = 30465;
