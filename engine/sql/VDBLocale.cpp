// Collation, case mapping and code page through ICU; date and time text forms.
#include "engine/sql/VDBLocale.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/uiter.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "engine/sql/VDBExcept.h"

namespace {

// The Ansi functions read this on each call. Relaxed ordering is enough because no other data is
// published together with it. Changing it converts nothing: bytes already held are simply read by
// the new code page from then on.
std::atomic<TVDBCodePage> GCodePage{TVDBCodePage::cpUTF8};

// Compiles without a cast only where ICU defines UChar as char16_t, so a build with another
// definition stops here instead of reinterpreting memory.
const UChar* AsUChar(const char16_t* p) noexcept
{
    return p;
}

// ICU takes lengths as int32_t and reads -1 as "zero-terminated", so an unchecked cast of a huge
// size would change the meaning of a call. The limit is 536870911. Callers pass their output
// buffer sizes through here too, which lowers the limit on the text itself: WideToUTF8 reserves
// three bytes per unit and so stops at 178956970 units.
int32_t CheckedLength(std::size_t size)
{
    if (size > static_cast<std::size_t>(INT32_MAX / 4)) {
        VDBRaise(kErrLocaleConverter, "Text too long: %d bytes", {static_cast<long long>(size)});
    }
    return static_cast<int32_t>(size);
}

// Per-thread ICU objects: collators and converters are cheap to use but not to share between threads.
struct TThreadICU
{
    UCollator* Collators[2] = {nullptr, nullptr}; // [caseInsensitive]
    UConverter* Win1252 = nullptr;
    // Runs at thread exit, since ThreadICU keeps the object thread_local. A pointer is still null
    // when the thread did not need that object.
    ~TThreadICU()
    {
        for (UCollator* c : Collators) {
            if (c != nullptr) {
                ucol_close(c);
            }
        }
        if (Win1252 != nullptr) {
            ucnv_close(Win1252);
        }
    }
};

// The reference belongs to the calling thread and must not be passed to another one.
TThreadICU& ThreadICU()
{
    thread_local TThreadICU icu;
    return icu;
}

// Opens the thread's collator on first use and keeps it. The slot is filled only after every
// attribute has been set, so a failure closes the half-configured collator, raises, and leaves the
// slot null for the next call to try again.
UCollator* Collator(bool caseInsensitive)
{
    UCollator*& coll = ThreadICU().Collators[caseInsensitive ? 1 : 0];
    if (coll == nullptr) {
        UErrorCode status = U_ZERO_ERROR;
        UCollator* c = ucol_open("", &status); // root collation: the same everywhere
        if (U_SUCCESS(status)) {
            // With normalization on, composed and decomposed forms of a character compare alike.
            // The three calls share one status: ICU does nothing once it holds a failure, so the
            // single check below covers them.
            ucol_setAttribute(c, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
            // Blanks and punctuation keep weights of their own instead of being skipped, so "a b"
            // and "ab" differ at the first level.
            ucol_setAttribute(c, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
            // Secondary strength ignores case but still tells accents apart. Identical strength
            // adds a final comparison of the normalized code points, so texts that differ only in
            // ignorable characters do not collate equal.
            ucol_setAttribute(c, UCOL_STRENGTH, caseInsensitive ? UCOL_SECONDARY : UCOL_IDENTICAL, &status);
        }
        if (U_FAILURE(status)) {
            if (c != nullptr) {
                ucol_close(c);
            }
            VDBRaise(kErrLocaleCollator, "Cannot open the collation: %s", {u_errorName(status)});
        }
        coll = c;
    }
    return coll;
}

// Same pattern as Collator: one converter per thread, stored only once it is configured.
UConverter* Win1252()
{
    UConverter*& conv = ThreadICU().Win1252;
    if (conv == nullptr) {
        UErrorCode status = U_ZERO_ERROR;
        UConverter* c = ucnv_open("windows-1252", &status);
        if (U_SUCCESS(status)) {
            // By default ICU writes a substitute for a character the code page lacks. Stopping
            // instead makes the conversion report an error, which FitsWin1252 and VDBWideToAnsi
            // both rely on.
            ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        }
        if (U_FAILURE(status)) {
            if (c != nullptr) {
                ucnv_close(c);
            }
            VDBRaise(kErrLocaleConverter, "Cannot open the code page converter: %s", {u_errorName(status)});
        }
        conv = c;
    }
    return conv;
}

std::u16string UTF8ToWide(std::string_view text)
{
    // One unit per input byte is enough: one to three bytes give at most one unit, four bytes give
    // a surrogate pair, and an invalid byte gives at most one U+FFFD. A completely filled buffer
    // only yields a "not terminated" warning, which is no failure.
    std::u16string out(text.size(), u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), CheckedLength(out.size()), &length, text.data(),
                         CheckedLength(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) {
        VDBRaise(kErrLocaleConverter, "Cannot convert text: %s", {u_errorName(status)});
    }
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::string WideToUTF8(std::u16string_view text)
{
    // Three bytes per unit is the worst case: a unit up to U+FFFF takes at most three, a surrogate
    // pair four for its two units, and a lone surrogate becomes U+FFFD, again three.
    std::string out(text.size() * 3, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), CheckedLength(out.size()), &length, AsUChar(text.data()),
                       CheckedLength(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) {
        VDBRaise(kErrLocaleConverter, "Cannot convert text: %s", {u_errorName(status)});
    }
    out.resize(static_cast<std::size_t>(length));
    return out;
}

bool IsAscii(std::string_view text) noexcept
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

int Sign(int v) noexcept
{
    return (v > 0) - (v < 0);
}

// Builds the binary key whose bytewise order is the collation order of the texts. Keys made with
// different caseInsensitive values come from different collators and must not be compared with
// each other.
std::vector<std::uint8_t> SortKey(std::u16string_view text, bool caseInsensitive)
{
    UCollator* coll = Collator(caseInsensitive);
    const int32_t length = CheckedLength(text.size());
    // A first guess that saves a second pass for ordinary texts. ucol_getSortKey returns the full
    // size needed even when the buffer is too small, so one retry at that size is enough.
    std::vector<std::uint8_t> key(text.size() * 4 + 16);
    int32_t needed =
        ucol_getSortKey(coll, AsUChar(text.data()), length, key.data(), CheckedLength(key.size()));
    if (needed > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<std::size_t>(needed));
        needed = ucol_getSortKey(coll, AsUChar(text.data()), length, key.data(), CheckedLength(key.size()));
    }
    if (needed <= 0) {
        VDBRaise(kErrLocaleSortKey, "Cannot build the sort key of a text");
    }
    // ICU counts the terminator in its result. An empty text therefore still passes the check
    // above, as its key has at least that one byte.
    key.resize(static_cast<std::size_t>(needed - 1)); // without the terminating zero byte
    return key;
}

enum class TCase
{
    Upper,
    Lower
};

// Maps a whole text at once, so the result may be longer than the input: upper-casing the German
// sharp s gives "SS". The first attempt has eight spare units, and a second one uses the exact
// length that ICU reported.
std::u16string MapCase(std::u16string_view text, TCase mode)
{
    std::u16string out(text.size() + 8, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = mode == TCase::Upper
                                   ? u_strToUpper(out.data(), CheckedLength(out.size()), AsUChar(text.data()),
                                                  CheckedLength(text.size()), "", &status)
                                   : u_strToLower(out.data(), CheckedLength(out.size()), AsUChar(text.data()),
                                                  CheckedLength(text.size()), "", &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            // A result that fills this buffer exactly has no room for a terminator; ICU reports
            // that as a warning, so the second attempt succeeds.
            out.assign(static_cast<std::size_t>(length), u'\0');
            continue;
        }
        if (U_FAILURE(status)) {
            VDBRaise(kErrLocaleCaseMapping, "Cannot map the case of a text: %s", {u_errorName(status)});
        }
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    VDBRaise(kErrLocaleCaseMapping, "Cannot map the case of a text: %s", {"buffer"});
}

// Tests by converting and discarding the output. It depends on the stop callback set in Win1252;
// with substitution each text would seem to fit.
bool FitsWin1252(std::u16string_view text)
{
    UConverter* conv = Win1252();
    std::string out(text.size() * 2 + 4, '\0');
    UErrorCode status = U_ZERO_ERROR;
    ucnv_reset(conv);
    ucnv_fromUChars(conv, out.data(), CheckedLength(out.size()), AsUChar(text.data()),
                    CheckedLength(text.size()), &status);
    return U_SUCCESS(status);
}

// Pure ASCII is mapped byte by byte without ICU. Other text goes through UTF-16, as a whole for
// UTF-8 but character by character for the 8-bit code page, where each result must be checked for
// whether it can be stored.
std::string MapAnsiCase(std::string_view text, TCase mode)
{
    if (IsAscii(text)) {
        std::string out(text);
        for (char& c : out) {
            if (mode == TCase::Upper && c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            } else if (mode == TCase::Lower && c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return out;
    }
    const std::u16string wide = VDBAnsiToWide(text);
    if (VDBGetAnsiCodePage() == TVDBCodePage::cpUTF8) {
        // Mapping the whole text lets ICU apply rules that look at neighbours, such as the final
        // form of a Greek small sigma at a word end.
        return WideToUTF8(MapCase(wide, mode));
    }
    // The 8-bit code page lacks some case partners (micro sign -> Greek capital mu): such characters stay.
    std::u16string mapped;
    std::size_t i = 0;
    while (i < wide.size()) {
        const std::size_t start = i;
        UChar32 c;
        U16_NEXT(wide.data(), i, wide.size(), c);
        (void)c;
        const std::u16string_view one(wide.data() + start, i - start);
        std::u16string m = MapCase(one, mode);
        // The test covers the complete mapping of one character, which may be several units: "SS"
        // for a sharp s fits and is taken, while a mapping with no place in the code page is
        // dropped for the original. The conversion below then has no mapped character it cannot
        // store.
        mapped += FitsWin1252(m) ? m : std::u16string(one);
    }
    return VDBWideToAnsi(mapped);
}

} // namespace

void VDBSetAnsiCodePage(TVDBCodePage codePage) noexcept
{
    GCodePage.store(codePage, std::memory_order_relaxed);
}

TVDBCodePage VDBGetAnsiCodePage() noexcept
{
    return GCodePage.load(std::memory_order_relaxed);
}

// Decodes text of the current code page. ASCII bytes have the same values in both code pages, so
// they are widened directly; invalid UTF-8 becomes U+FFFD instead of raising.
std::u16string VDBAnsiToWide(std::string_view text)
{
    if (IsAscii(text)) {
        return std::u16string(text.begin(), text.end());
    }
    if (VDBGetAnsiCodePage() == TVDBCodePage::cpUTF8) {
        return UTF8ToWide(text);
    }
    UConverter* conv = Win1252();
    // Each Windows-1252 byte gives one UTF-16 unit, and the extra place takes ICU's terminator.
    std::u16string out(text.size() + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    ucnv_reset(conv);
    const int32_t length = ucnv_toUChars(conv, out.data(), CheckedLength(out.size()), text.data(),
                                         CheckedLength(text.size()), &status);
    if (U_FAILURE(status)) {
        VDBRaise(kErrLocaleConverter, "Cannot convert text: %s", {u_errorName(status)});
    }
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// Encodes into the current code page. UTF-8 can hold the text, with lone surrogates replaced, but
// Windows-1252 raises kErrLocaleUnmappable for a character it lacks, so nothing is lost silently.
std::string VDBWideToAnsi(std::u16string_view text)
{
    bool ascii = true;
    for (const char16_t c : text) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        std::string out(text.size(), '\0');
        for (std::size_t i = 0; i < text.size(); ++i) {
            out[i] = static_cast<char>(text[i]);
        }
        return out;
    }
    if (VDBGetAnsiCodePage() == TVDBCodePage::cpUTF8) {
        return WideToUTF8(text);
    }
    UConverter* conv = Win1252();
    std::string out(text.size() * 2 + 4, '\0');
    UErrorCode status = U_ZERO_ERROR;
    ucnv_reset(conv);
    const int32_t length = ucnv_fromUChars(conv, out.data(), CheckedLength(out.size()), AsUChar(text.data()),
                                           CheckedLength(text.size()), &status);
    // Caught ahead of the general failure check so that the caller gets its own error code for
    // text that does not fit, apart from converter trouble.
    if (status == U_INVALID_CHAR_FOUND || status == U_ILLEGAL_CHAR_FOUND) {
        VDBRaise(kErrLocaleUnmappable, "Text contains characters that code page %s cannot hold",
                 {"Windows-1252"});
    }
    if (U_FAILURE(status)) {
        VDBRaise(kErrLocaleConverter, "Cannot convert text: %s", {u_errorName(status)});
    }
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// With the 8-bit code page, non-ASCII text can raise through VDBWideToAnsi, including when invalid
// input has turned into U+FFFD, which Windows-1252 lacks.
std::string VDBUTF8ToAnsi(std::string_view text)
{
    if (IsAscii(text) || VDBGetAnsiCodePage() == TVDBCodePage::cpUTF8) {
        return WideToUTF8(UTF8ToWide(text)); // also replaces invalid sequences
    }
    return VDBWideToAnsi(UTF8ToWide(text));
}

std::string VDBAnsiToUTF8(std::string_view text)
{
    if (IsAscii(text)) {
        return std::string(text);
    }
    return WideToUTF8(VDBAnsiToWide(text));
}

std::string_view VDBTrimBlanks(std::string_view text) noexcept
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Counts code points, not bytes, in UTF-8: bytes of the form 10xxxxxx continue a character and are
// skipped. A three-byte euro sign counts as 1. In the 8-bit code page each byte is a character.
std::size_t VDBAnsiCharCount(std::string_view text) noexcept
{
    if (VDBGetAnsiCodePage() != TVDBCodePage::cpUTF8) {
        return text.size();
    }
    std::size_t count = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

std::size_t VDBWideCharCount(std::u16string_view text) noexcept
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Skips only a trail surrogate directly behind its lead, so a pair counts once and a lone
        // surrogate counts as one character.
        if (!(U16_IS_TRAIL(text[i]) && i > 0 && U16_IS_LEAD(text[i - 1]))) {
            ++count;
        }
    }
    return count;
}

// Returns the largest cut, at most maxSize, that does not split a character. For the UTF-8 bytes
// 61 C3 A9 and maxSize 2, the scan steps back from A9 to C3 at index 1; that character ends at 3,
// behind the cut, so the result is 1.
std::size_t VDBAnsiCutSize(std::string_view text, std::size_t maxSize) noexcept
{
    if (maxSize >= text.size()) {
        return text.size();
    }
    if (VDBGetAnsiCodePage() != TVDBCodePage::cpUTF8) {
        return maxSize;
    }
    // The lead byte of the character that the cut would enter, at most 3 continuation bytes back; when
    // that character does not end before the cut, the cut moves to its start. Stray continuation bytes
    // (no lead byte in reach, or one whose sequence is already complete) are cut where asked.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Indexing at maxSize is valid because the early return has handled maxSize >= text.size().
    std::size_t lead = maxSize;
    while (lead > 0 && maxSize - lead < 3 && (byte(lead) & 0xC0) == 0x80) {
        --lead;
    }
    if ((byte(lead) & 0xC0) == 0x80) {
        return maxSize;
    }
    const unsigned char b = byte(lead);
    // The length follows from the lead byte alone; the continuation bytes it announces are not
    // checked.
    const std::size_t length = b < 0xC0 ? 1 : (b < 0xE0 ? 2 : (b < 0xF0 ? 3 : 4));
    return lead + length > maxSize ? lead : maxSize;
}

// The result is smaller than maxSize by one only when the cut falls between the two halves of a
// surrogate pair. For a pair and maxSize 1 it is 0, so a caller that advances by this size must
// allow for no progress.
std::size_t VDBWideCutSize(std::u16string_view text, std::size_t maxSize) noexcept
{
    if (maxSize >= text.size()) {
        return text.size();
    }
    if (maxSize > 0 && U16_IS_LEAD(text[maxSize - 1]) && U16_IS_TRAIL(text[maxSize])) {
        return maxSize - 1;
    }
    return maxSize;
}

// Turns a count of characters into a size in bytes and stops at the end of a shorter text. For 61
// C3 A9 62 and two characters, it takes 61, then C3 with its continuation byte, and returns 3.
std::size_t VDBAnsiPrefixSize(std::string_view text, std::size_t chars) noexcept
{
    if (VDBGetAnsiCodePage() != TVDBCodePage::cpUTF8) {
        return std::min(chars, text.size());
    }
    std::size_t i = 0;
    for (std::size_t n = 0; n < chars && i < text.size(); ++n) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) {
            ++i;
        }
    }
    return i;
}

// The UTF-16 counterpart: a surrogate pair is taken whole as one character, a lone half as one of
// its own.
std::size_t VDBWidePrefixSize(std::u16string_view text, std::size_t chars) noexcept
{
    std::size_t i = 0;
    for (std::size_t n = 0; n < chars && i < text.size(); ++n) {
        ++i;
        if (i < text.size() && U16_IS_TRAIL(text[i]) && U16_IS_LEAD(text[i - 1])) {
            ++i;
        }
    }
    return i;
}

namespace {

// Compares through ICU without the rank shortcut. TAsciiRanks is built and proved with this
// function, so it must not call VDBCompareAnsiText: that would enter AsciiRanks again while its
// static tables are still being initialised.
int CollateAnsiText(std::string_view left, std::string_view right, bool caseInsensitive)
{
    if (left == right) {
        return 0; // the same bytes collate equal (equal keys of an index step, a key against its bound)
    }
    // The UTF-8 entry point reads the bytes directly and avoids two conversions. Plain ASCII may
    // take it under the 8-bit code page too, because its bytes are valid UTF-8.
    if (VDBGetAnsiCodePage() == TVDBCodePage::cpUTF8 || (IsAscii(left) && IsAscii(right))) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult r =
            ucol_strcollUTF8(Collator(caseInsensitive), left.data(), CheckedLength(left.size()), right.data(),
                             CheckedLength(right.size()), &status);
        if (U_FAILURE(status)) {
            VDBRaise(kErrLocaleCollator, "Cannot compare texts: %s", {u_errorName(status)});
        }
        return Sign(static_cast<int>(r));
    }
    return VDBCompareWideText(VDBAnsiToWide(left), VDBAnsiToWide(right), caseInsensitive);
}

// Every text of up to two of chars, ordered by its image (a byte string per text): each neighbour must
// follow its predecessor in the collation, or equal it where their images are equal. The collation's
// order being transitive, that proves the order of every pair of them.
template <typename TImage> bool ProvePairOrder(const std::string& chars, bool caseInsensitive, TImage&& image)
{
    // The empty text comes first, then each character followed by its pairs. For the 69 characters
    // that TAsciiRanks uses with case this makes 1 + 69 + 4761 = 4831 texts, which is why callers
    // keep the result.
    std::vector<std::string> texts{std::string()};
    for (const char a : chars) {
        texts.emplace_back(1, a);
        for (const char b : chars) {
            texts.push_back({a, b});
        }
    }
    std::vector<std::string> images;
    images.reserve(texts.size());
    std::vector<std::size_t> order(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        images.push_back(image(texts[i]));
        order[i] = i;
    }
    // std::string compares bytes as unsigned, so the images order the way stored key bytes would.
    std::stable_sort(order.begin(), order.end(),
                     [&images](std::size_t a, std::size_t b) { return images[a] < images[b]; });
    for (std::size_t i = 1; i < order.size(); ++i) {
        const std::size_t a = order[i - 1];
        const std::size_t b = order[i];
        // After sorting, an image can only equal or precede its neighbour, so these two outcomes
        // cover each case. Texts that collate equal but have different images fail the proof as
        // well.
        const int expected = images[a] == images[b] ? 0 : -1;
        if (CollateAnsiText(texts[a], texts[b], caseInsensitive) != expected) {
            return false;
        }
    }
    return true;
}

// Printable ASCII characters (upper-case letters only when caseInsensitive) that the collation orders by
// one weight each, numbered in that order, upper case with lower case when caseInsensitive. The ranks are
// taken from the collation and proved against it on every text of at most two such characters (each
// character's place, and no two of them contract); where the proof fails, no text is compared by them.
// Texts are compared eight bytes at a time: ASCII letters folded to lower case when caseInsensitive, so
// that two texts first differ where their ranks do.
class TAsciiRanks
{
public:
    // Builds the rank table from single characters, then decides whether it may be used. The steps
    // depend on each other: ranks need the sorted characters, and the proof needs the finished
    // ranks.
    explicit TAsciiRanks(bool caseInsensitive) : FCaseInsensitive(caseInsensitive)
    {
        std::string chars;
        for (int c = 0x20; c < 0x7F; ++c) {
            if (caseInsensitive || c < 'A' || c > 'Z') {
                chars += static_cast<char>(c);
            }
        }
        std::stable_sort(chars.begin(), chars.end(), [caseInsensitive](char a, char b) {
            return CollateAnsiText({&a, 1}, {&b, 1}, caseInsensitive) < 0;
        });
        // Ranks start at 1, leaving 0 in FRank for characters outside the set. Characters that
        // collate equal share a rank, as 'a' and 'A' do without case.
        std::uint8_t rank = 0;
        for (std::size_t i = 0; i < chars.size(); ++i) {
            if (i == 0 || CollateAnsiText({&chars[i - 1], 1}, {&chars[i], 1}, caseInsensitive) != 0) {
                ++rank;
            }
            FRank[static_cast<unsigned char>(chars[i])] = rank;
        }
        // Equal ranks must be equal folded bytes, as the comparison finds the first difference by them.
        FValid = true;
        for (const char a : chars) {
            for (const char b : chars) {
                // Checked in both directions: two characters with one rank but different folded
                // bytes would be reported as a difference, and two ranks behind one folded byte
                // would be missed.
                FValid = FValid && ((RankOf(a) == RankOf(b)) == (Folded(a) == Folded(b)));
            }
        }
        FValid = FValid && ProvePairOrder(chars, caseInsensitive,
                                          [this](std::string_view text) { return Ranks(text); });
    }

    // Whether a text holds ranked characters alone (and the ranks may be used).
    bool IsRanked(std::string_view text) const noexcept
    {
        if (!FValid) {
            return false;
        }
        // An empty text runs no step and counts as ranked. The padding that Word adds to a short
        // end is blanks, which are ranked, so it cannot change the answer.
        for (std::size_t i = 0; i < text.size(); i += 8) {
            if (!Ranked(Word(text.data(), text.size(), i))) {
                return false;
            }
        }
        return true;
    }

    // The order of two texts of ranked characters alone, or nothing when either holds another character.
    // With kRightRanked the right text is known to be ranked (IsRanked) and is not checked again.
    template <bool kRightRanked = false>
    std::optional<int> Compare(std::string_view left, std::string_view right) const noexcept
    {
        // Comparing "abc1" with "abd" gives common 3. The first words differ at byte 2, so at
        // becomes 2; the rest, "1", is only checked for being ranked; then the rank of 'c' against
        // that of 'd' decides, giving -1.
        if (!FValid) {
            return std::nullopt;
        }
        const std::size_t common = std::min(left.size(), right.size());
        std::size_t at = common;
        std::size_t i = 0;
        // Stops at the first word with a folded difference. Words that differ only in case, when
        // case is ignored, leave at unchanged and the loop goes on.
        for (; i < common && at == common; i += 8) {
            const std::uint64_t a = Word(left.data(), common, i);
            const std::uint64_t b = Word(right.data(), common, i);
            if (a == b) {
                // Texts made over time share long beginnings: equal bytes are checked once.
                if (!kRightRanked && !Ranked(a)) {
                    return std::nullopt;
                }
                continue;
            }
            if (kRightRanked ? !Ranked(a) : !Ranked(a, b)) {
                return std::nullopt;
            }
            const std::uint64_t differ = FoldedWord(a) ^ FoldedWord(b);
            if (differ != 0) {
                // Byte 0 of the text is the lowest byte of the word, so the lowest set bit lies in
                // the first differing character. 'c' and 'd' at byte 2 differ first at bit 16, and
                // 16 / 8 gives 2. Padding is the same on both sides, so at stays below common.
                at = i + static_cast<std::size_t>(std::countr_zero(differ)) / 8;
            }
        }
        // Behind the first difference the texts need only be ranked.
        for (; i < common; i += 8) {
            const std::uint64_t a = Word(left.data(), common, i);
            if (kRightRanked ? !Ranked(a) : !Ranked(a, Word(right.data(), common, i))) {
                return std::nullopt;
            }
        }
        // The part of the longer text behind the common length, empty for equal lengths. It is
        // skipped when it belongs to a right text already known to be ranked.
        const std::string_view rest = left.size() > common ? left.substr(common) : right.substr(common);
        for (std::size_t i = 0; (!kRightRanked || left.size() > common) && i < rest.size(); i += 8) {
            if (!Ranked(Word(rest.data(), rest.size(), i))) {
                return std::nullopt;
            }
        }
        if (at < common) {
            return RankOf(left[at]) < RankOf(right[at]) ? -1 : 1;
        }
        // Without a folded difference the shorter text is a prefix of the longer one and comes
        // first.
        return left.size() == right.size() ? 0 : (left.size() < right.size() ? -1 : 1);
    }

private:
    static constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    // Multiplying a byte value by this copies it into each of the eight bytes, so the helpers
    // below can test eight characters with one addition.
    static constexpr std::uint64_t kEach = 0x0101010101010101ULL;

    // Rank per byte value, 0 for characters outside the ranked set.
    std::array<std::uint8_t, 256> FRank{};
    bool FCaseInsensitive;
    bool FValid = false;

    std::uint8_t RankOf(char c) const noexcept { return FRank[static_cast<unsigned char>(c)]; }

    char Folded(char c) const noexcept { return static_cast<char>(VDBByteCollationOf(c, FCaseInsensitive)); }

    // Copies through memcpy, so the address needs no alignment. Swapping on big-endian machines
    // keeps the first text byte lowest, which Compare needs when it counts trailing zeros.
    static std::uint64_t Load(const char* bytes) noexcept
    {
        std::uint64_t v = 0;
        std::memcpy(&v, bytes, 8);
        if constexpr (std::endian::native == std::endian::big) {
            v = __builtin_bswap64(v);
        }
        return v;
    }

    // The bytes [at, at + 8) of a text of size bytes, in memory order from the lowest byte; spaces behind
    // its end (ranked, and the same in both texts compared). Reads nothing outside the text, and a short
    // end from a whole word that ends with it (a word stored bytewise would not forward to the load).
    static std::uint64_t Word(const char* text, std::size_t size, std::size_t at) noexcept
    {
        const std::size_t n = std::min<std::size_t>(8, size - at);
        if (n == 8) {
            return Load(text + at);
        }
        std::uint64_t v = 0;
        if (size >= 8) {
            // With size 13 and at 8, five bytes remain: the load covers bytes 5 to 12, and
            // shifting right by 24 bits drops bytes 5 to 7, which leaves 8 to 12 at the bottom.
            v = Load(text + size - 8) >> (8 * (8 - n));
        } else {
            for (std::size_t k = 0; k < n; ++k) {
                v |= static_cast<std::uint64_t>(static_cast<unsigned char>(text[at + k])) << (8 * k);
            }
        }
        // Fills the upper 8 - n bytes with blanks. Here n is 1 to 7, since callers keep at below
        // size and a full word has returned above, so the shift stays below 64.
        return v | (0x20 * kEach << (8 * n));
    }

    // The high bit of each byte that is an ASCII upper-case letter.
    static std::uint64_t UpperBits(std::uint64_t w) noexcept
    {
        // With the high bits cleared, no addition below can carry into the next byte: the largest
        // sum in one byte is 0x7F + 0x60 = 0xDF.
        const std::uint64_t low = w & ~kHigh;
        // 'A' is 0x41, and 0x41 + 0x3F reaches 0x80; 'Z' is 0x5A, and 0x5A + 0x25 stays at 0x7F,
        // while the character after it reaches 0x80. The first sum thus marks bytes from 'A' up
        // and the second removes those behind 'Z'. The ~w term excludes non-ASCII bytes.
        return ~w & (low + 0x3F * kEach) & ~(low + 0x25 * kEach) & kHigh;
    }

    std::uint64_t FoldedWord(std::uint64_t w) const noexcept
    {
        // The mark 0x80 shifted right by two is 0x20, the bit that separates the cases in ASCII:
        // 'A' 0x41 becomes 0x61, 'a'.
        return FCaseInsensitive ? w | (UpperBits(w) >> 2) : w;
    }

    // Each byte in 0x20..0x7E (no high bit, low + 0x60 carries into it, low + 1 does not), and no
    // upper-case letter unless caseInsensitive.
    std::uint64_t RankedBits(std::uint64_t w) const noexcept
    {
        const std::uint64_t low = w & ~kHigh;
        std::uint64_t ok = ~w & (low + 0x60 * kEach) & ~(low + kEach) & kHigh;
        if (!FCaseInsensitive) {
            ok &= ~UpperBits(w);
        }
        return ok;
    }

    bool Ranked(std::uint64_t w) const noexcept { return RankedBits(w) == kHigh; }

    bool Ranked(std::uint64_t a, std::uint64_t b) const noexcept
    {
        return (RankedBits(a) & RankedBits(b)) == kHigh;
    }

    // The image handed to ProvePairOrder: comparing these strings bytewise is comparing the texts
    // rank by rank, the order that Compare produces.
    std::string Ranks(std::string_view text) const
    {
        std::string ranks;
        for (const char c : text) {
            ranks += static_cast<char>(RankOf(c));
        }
        return ranks;
    }
};

} // namespace

namespace {

// Both tables are built on the first call, whichever is asked for, so that call carries the cost
// of both proofs. Initialisation of function statics is thread-safe; if ICU raises during it, the
// next call tries again.
const TAsciiRanks& AsciiRanks(bool caseInsensitive)
{
    static const TAsciiRanks caseSensitive(false);
    static const TAsciiRanks insensitive(true);
    return caseInsensitive ? insensitive : caseSensitive;
}

} // namespace

// A caller comparing many texts with one fixed text asks this once about the fixed one, then uses
// VDBCompareAnsiTextToRanked with the same caseInsensitive.
bool VDBAnsiTextRanked(std::string_view text, bool caseInsensitive)
{
    return AsciiRanks(caseInsensitive).IsRanked(text);
}

// The right text must have passed VDBAnsiTextRanked with the same caseInsensitive. It is not
// checked again, so an unranked one could be ordered by ranks it does not have. The left text may
// be anything; if it is not ranked, the collator decides.
int VDBCompareAnsiTextToRanked(std::string_view left, std::string_view right, bool caseInsensitive)
{
    if (const std::optional<int> order = AsciiRanks(caseInsensitive).Compare<true>(left, right)) {
        return *order;
    }
    return CollateAnsiText(left, right, caseInsensitive);
}

// Returns -1, 0 or 1. Both routes give the same order, since the ranks are used only after being
// proved against the collation; the choice affects speed alone.
int VDBCompareAnsiText(std::string_view left, std::string_view right, bool caseInsensitive)
{
    // Texts of printable ASCII (record keys, names, most descriptions) compare by their ranks.
    if (const std::optional<int> order = AsciiRanks(caseInsensitive).Compare(left, right)) {
        return *order;
    }
    return CollateAnsiText(left, right, caseInsensitive);
}

int VDBCompareWideText(std::u16string_view left, std::u16string_view right, bool caseInsensitive)
{
    // Settles identical texts without a collator, so the lengths are not checked in that case.
    if (left == right) {
        return 0;
    }
    const UCollationResult r =
        ucol_strcoll(Collator(caseInsensitive), AsUChar(left.data()), CheckedLength(left.size()),
                     AsUChar(right.data()), CheckedLength(right.size()));
    return Sign(static_cast<int>(r));
}

// Converts to UTF-16 first, so a text gets the same key whether it came in as Ansi or as wide
// text.
std::vector<std::uint8_t> VDBAnsiSortKey(std::string_view text, bool caseInsensitive)
{
    return SortKey(VDBAnsiToWide(text), caseInsensitive);
}

std::vector<std::uint8_t> VDBWideSortKey(std::u16string_view text, bool caseInsensitive)
{
    return SortKey(text, caseInsensitive);
}

namespace {

// Writes only the first out.size() bytes of a key, without building the rest. The zeroed state
// means "from the beginning"; it is not kept, so a key cannot be continued by a second call.
std::size_t SortKeyStart(UCharIterator& text, bool caseInsensitive, std::span<std::uint8_t> out)
{
    std::uint32_t state[2] = {0, 0};
    UErrorCode status = U_ZERO_ERROR;
    // The return value is the number of bytes written; fewer than out.size() means that the key
    // ended there.
    const int32_t n = ucol_nextSortKeyPart(Collator(caseInsensitive), &text, state, out.data(),
                                           CheckedLength(out.size()), &status);
    if (U_FAILURE(status) || n < 0) {
        VDBRaise(kErrLocaleSortKey, "Cannot build the sort key of a text");
    }
    return static_cast<std::size_t>(n);
}

} // namespace

std::size_t VDBAnsiSortKeyStart(std::string_view text, bool caseInsensitive, std::span<std::uint8_t> out)
{
    // The UTF-8 iterator can read ASCII under either code page. Only non-ASCII text in the 8-bit
    // code page has to be converted beforehand.
    if (VDBGetAnsiCodePage() != TVDBCodePage::cpUTF8 && !IsAscii(text)) {
        return VDBWideSortKeyStart(VDBAnsiToWide(text), caseInsensitive, out);
    }
    UCharIterator iter;
    // The iterator refers to the caller's bytes and does not copy them, so it must not outlive
    // text.
    uiter_setUTF8(&iter, text.data(), CheckedLength(text.size()));
    return SortKeyStart(iter, caseInsensitive, out);
}

std::size_t VDBWideSortKeyStart(std::u16string_view text, bool caseInsensitive, std::span<std::uint8_t> out)
{
    UCharIterator iter;
    uiter_setString(&iter, AsUChar(text.data()), CheckedLength(text.size()));
    return SortKeyStart(iter, caseInsensitive, out);
}

namespace {

// The characters whose bytes may stand for their collation order (see VDBIsByteCollatedAscii): bit 0
// with case, bit 1 without.
constexpr std::array<std::uint8_t, 256> kByteCollated = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const bool lower = c == ' ' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
        const bool upper = c >= 'A' && c <= 'Z';
        // Blanks, digits and lower-case letters get both bits, 3; upper-case letters only the one
        // for comparisons without case, 2, because with case their byte order does not match the
        // collation.
        table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>((lower ? 3 : 0) | (upper ? 2 : 0));
    }
    return table;
}();

bool IsByteCollatedChar(unsigned char c, bool caseInsensitive) noexcept
{
    return (kByteCollated[c] & (caseInsensitive ? 2 : 1)) != 0;
}

std::string FoldedBytes(std::string_view text, bool caseInsensitive)
{
    std::string folded(text);
    for (char& c : folded) {
        c = static_cast<char>(VDBByteCollationOf(c, caseInsensitive));
    }
    return folded;
}

// Proves that texts of the characters order as their folded bytes (see ProvePairOrder).
bool ProveByteCollation(bool caseInsensitive)
{
    // 37 characters with case (blank, 10 digits, 26 letters) and 63 without, so the proof compares
    // neighbours among 1407 and 4033 texts.
    std::string chars;
    for (int c = 0; c < 128; ++c) {
        if (IsByteCollatedChar(static_cast<unsigned char>(c), caseInsensitive)) {
            chars += static_cast<char>(c);
        }
    }
    return ProvePairOrder(chars, caseInsensitive, [caseInsensitive](std::string_view text) {
        return FoldedBytes(text, caseInsensitive);
    });
}

} // namespace

// Looks at the characters only; an empty text passes. Whether such texts really order as their
// bytes is answered by VDBAsciiCollatesAsBytes, so bytes may stand for the collation only when
// both say yes for the same caseInsensitive.
bool VDBIsByteCollatedAscii(std::string_view text, bool caseInsensitive) noexcept
{
    return std::all_of(text.begin(), text.end(), [caseInsensitive](char c) {
        return IsByteCollatedChar(static_cast<unsigned char>(c), caseInsensitive);
    });
}

// Runs both proofs on the first call and keeps the answers for the life of the process.
bool VDBAsciiCollatesAsBytes(bool caseInsensitive)
{
    static const bool caseSensitive = ProveByteCollation(false);
    static const bool insensitive = ProveByteCollation(true);
    return caseInsensitive ? insensitive : caseSensitive;
}

std::uint32_t VDBCollationVersion()
{
    UVersionInfo version{};
    ucol_getVersion(Collator(false), version);
    return (static_cast<std::uint32_t>(version[0]) << 24) | (static_cast<std::uint32_t>(version[1]) << 16) |
           (static_cast<std::uint32_t>(version[2]) << 8) | version[3];
}

std::string VDBAnsiUpperCase(std::string_view text)
{
    return MapAnsiCase(text, TCase::Upper);
}

std::string VDBAnsiLowerCase(std::string_view text)
{
    return MapAnsiCase(text, TCase::Lower);
}

std::u16string VDBWideUpperCase(std::u16string_view text)
{
    return MapCase(text, TCase::Upper);
}

std::u16string VDBWideLowerCase(std::u16string_view text)
{
    return MapCase(text, TCase::Lower);
}

// ---- Calendar ----

namespace {

constexpr std::int32_t kDaysTo1970 = 719163; // day number of 1 January 1970

// Days from 1 January 1970 in the Gregorian calendar, counted in eras of 400 years, which have
// 146097 days each. The arguments are not checked.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) noexcept
{
    // Years are taken to start in March, which puts the leap day at the very end of a year;
    // January and February belong to the year before.
    y -= m <= 2 ? 1 : 0;
    // Rounds down for negative years too, so yoe stays within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // (153 * month + 2) / 5 gives the days before a month counted from March = 0. For 1 January
    // the month is 10, and 1532 / 5 = 306 days have passed since 1 March.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the number of days from 1 March of year 0 to 1 January 1970. That date gives era
    // 4, yoe 369, doy 306 and doe 135080, and 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

} // namespace

// The month is checked before it is used as an index into kDays. Centuries are leap years only
// when divisible by 400: 29 February is valid in 2000 and not in 1900.
bool VDBIsValidDate(int year, int month, int day) noexcept
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) {
        return false;
    }
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Day 1 is 1 January of year 1. An impossible date is not refused but counted on into a
// neighbouring month, so input from outside must pass VDBIsValidDate first, as DateFromParts does.
std::int32_t VDBEncodeDate(int year, int month, int day) noexcept
{
    return static_cast<std::int32_t>(DaysFromCivil(year, month, day) + kDaysTo1970);
}

// The inverse of VDBEncodeDate, by the same years that start in March. Day 719163 gives z 719468,
// era 4, doe 135080, yoe 369, doy 306 and mp 10, which is 1 January 1970.
void VDBDecodeDate(std::int32_t dayNumber, int& year, int& month, int& day) noexcept
{
    const std::int64_t z = static_cast<std::int64_t>(dayNumber) - kDaysTo1970 + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // The corrections take out the leap days passed so far; dividing doe by 365 directly would
    // move days near the end of a year into the next one.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February were counted with the year before, so the calendar year is one higher
    // for them.
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// ---- Text forms ----

namespace {

enum class TField : std::uint8_t
{
    Literal,
    Day,
    Month,
    Year,
    Hour24,
    Hour12,
    Minute,
    Second,
    MSec,
    AmPm
};

struct TToken
{
    TField Field;
    int Width;        // digits written (0: as few as needed); for literals unused
    std::string Text; // literal text
};

struct TPattern
{
    std::vector<TToken> Tokens;
};

// Splits a pattern into fields and literals; nullopt for a pattern that cannot be read back.
std::optional<TPattern> CompilePattern(std::string_view pattern, bool isDate)
{
    TPattern result;
    std::size_t i = 0;
    // One flag per TField value, indexed by the enumerator; a new field needs a larger array.
    bool seen[10] = {};
    while (i < pattern.size()) {
        const char c = pattern[i];
        // A run of the same letter is one field, and its length chooses the width: "d" writes 5,
        // "dd" writes 05.
        std::size_t run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c) {
            ++run;
        }
        TToken token{TField::Literal, 0, {}};
        if (isDate && c == 'd' && run <= 2) {
            token = {TField::Day, run == 2 ? 2 : 0, {}};
        } else if (isDate && c == 'M' && run <= 2) {
            token = {TField::Month, run == 2 ? 2 : 0, {}};
        } else if (isDate && c == 'y' && run == 4) {
            token = {TField::Year, 4, {}};
        } else if (!isDate && c == 'H' && run <= 2) {
            token = {TField::Hour24, run == 2 ? 2 : 0, {}};
        } else if (!isDate && c == 'h' && run <= 2) {
            token = {TField::Hour12, run == 2 ? 2 : 0, {}};
        } else if (!isDate && c == 'm' && run <= 2) {
            token = {TField::Minute, run == 2 ? 2 : 0, {}};
        } else if (!isDate && c == 's' && run <= 2) {
            token = {TField::Second, run == 2 ? 2 : 0, {}};
        } else if (!isDate && c == 'z' && (run == 1 || run == 3)) {
            token = {TField::MSec, run == 3 ? 3 : 0, {}};
        } else if (!isDate && c == 'A' && i + 1 < pattern.size() && pattern[i + 1] == 'P') {
            token = {TField::AmPm, 0, {}};
            run = 2;
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                   static_cast<unsigned char>(c) >= 0x80 || c == '\'' || c == '"') {
            return std::nullopt; // unknown field letters and quoting are not supported
        } else {
            token.Text.assign(run, c);
        }
        if (token.Field != TField::Literal) {
            // A field given twice is refused, since reading would produce two values for one part.
            if (seen[static_cast<int>(token.Field)]) {
                return std::nullopt;
            }
            seen[static_cast<int>(token.Field)] = true;
            // A variable-width number directly followed by another number cannot be read back.
            if (!result.Tokens.empty()) {
                const TToken& prev = result.Tokens.back();
                if (prev.Field != TField::Literal && prev.Field != TField::AmPm && prev.Width == 0 &&
                    token.Field != TField::AmPm) {
                    return std::nullopt;
                }
            }
            result.Tokens.push_back(std::move(token));
        } else if (!result.Tokens.empty() && result.Tokens.back().Field == TField::Literal) {
            // Joins neighbouring literals, such as a comma and a blank, into one token.
            // ParsePattern can therefore tell from the next token alone whether a number is
            // directly followed by another.
            result.Tokens.back().Text += token.Text;
        } else {
            result.Tokens.push_back(std::move(token));
        }
        i += run;
    }
    auto has = [&](TField f) { return seen[static_cast<int>(f)]; };
    // A date needs day, month and year, otherwise the text could not be turned back into a day
    // number.
    if (isDate && !(has(TField::Day) && has(TField::Month) && has(TField::Year))) {
        return std::nullopt;
    }
    if (!isDate) {
        const bool h24 = has(TField::Hour24);
        const bool h12 = has(TField::Hour12);
        // h24 == h12 refuses both hour forms together and neither of them. A 12-hour field needs
        // the AM/PM marker, and a marker without that field is refused. Seconds are optional.
        if (h24 == h12 || h12 != has(TField::AmPm) || !has(TField::Minute)) {
            return std::nullopt;
        }
        if (has(TField::MSec) && !has(TField::Second)) {
            return std::nullopt;
        }
    }
    return result;
}

// Settings with their patterns already split. It is shared as a const object, so a reader can go
// on using one while VDBSetFormatSettings installs the next.
struct TCompiledSettings
{
    TVDBFormatSettings Settings;
    TPattern Date;
    TPattern Time;
};

// Raises kErrLocaleBadFormat before anything is stored, so a TCompiledSettings that exists has
// patterns that passed CompilePattern.
std::shared_ptr<const TCompiledSettings> Compile(const TVDBFormatSettings& settings)
{
    auto date = CompilePattern(settings.ShortDateFormat, true);
    auto time = CompilePattern(settings.LongTimeFormat, false);
    const char sep = settings.DecimalSeparator;
    // The separator must be one ASCII character that cannot be taken for part of a number: no
    // digit, sign or exponent letter.
    const bool sepOk = sep != '\0' && static_cast<unsigned char>(sep) < 0x80 && !(sep >= '0' && sep <= '9') &&
                       sep != '+' && sep != '-' && sep != 'e' && sep != 'E';
    if (!date || !time || !sepOk) {
        VDBRaise(kErrLocaleBadFormat, "Invalid date, time or number format: '%s', '%s', '%s'",
                 {settings.ShortDateFormat, settings.LongTimeFormat, std::string(1, sep)});
    }
    return std::make_shared<const TCompiledSettings>(
        TCompiledSettings{settings, std::move(*date), std::move(*time)});
}

// Guards the pointer GSettings, not the object behind it, which does not change once it is built.
std::mutex GSettingsLock;
std::shared_ptr<const TCompiledSettings> GSettings;
// Copy of the separator for VDBDecimalSeparator, which can then answer without the lock.
std::atomic<char> GDecimalSeparator{','};

// Returns a snapshot. Callers hold the shared_ptr while they use its patterns, because a change of
// settings may drop the global reference at any moment.
std::shared_ptr<const TCompiledSettings> Settings()
{
    std::lock_guard<std::mutex> guard(GSettingsLock);
    if (!GSettings) {
        GSettings = Compile(TVDBFormatSettings{});
    }
    return GSettings;
}

// value >= 0, written with at least width digits.
void AppendNumber(std::string& out, int value, int width)
{
    // Digits are collected from the last to the first and then written in reverse. An int has at
    // most ten digits, so the limits on n keep it inside the buffer; the do loop makes 0 come out
    // as one digit.
    char buffer[12];
    int n = 0;
    do {
        buffer[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && n < 10);
    while (n < width && n < 10) {
        buffer[n++] = '0';
    }
    while (n > 0) {
        out += buffer[--n];
    }
}

struct TParts
{
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MSec = 0;
    int Pm = -1; // -1 none, 0 AM, 1 PM
};

void FormatPattern(std::string& out, const TPattern& pattern, const TParts& p)
{
    for (const TToken& t : pattern.Tokens) {
        switch (t.Field) {
        case TField::Literal:
            out += t.Text;
            break;
        case TField::Day:
            AppendNumber(out, p.Day, t.Width);
            break;
        case TField::Month:
            AppendNumber(out, p.Month, t.Width);
            break;
        case TField::Year:
            AppendNumber(out, p.Year, 4);
            break;
        case TField::Hour24:
            AppendNumber(out, p.Hour, t.Width);
            break;
        case TField::Hour12:
            // Hours 0 and 12 are both written as 12 and told apart by the marker; 13 is written as
            // 1.
            AppendNumber(out, p.Hour % 12 == 0 ? 12 : p.Hour % 12, t.Width);
            break;
        case TField::Minute:
            AppendNumber(out, p.Minute, t.Width);
            break;
        case TField::Second:
            AppendNumber(out, p.Second, t.Width);
            break;
        case TField::MSec:
            AppendNumber(out, p.MSec, t.Width);
            break;
        case TField::AmPm:
            out += p.Hour < 12 ? "AM" : "PM";
            break;
        }
    }
}

// Reads text from pos by the pattern. With allowShortTime the text may end before the seconds.
bool ParsePattern(
    std::string_view text, std::size_t& pos, const TPattern& pattern, TParts& p, bool allowShortTime)
{
    for (std::size_t k = 0; k < pattern.Tokens.size(); ++k) {
        const TToken& t = pattern.Tokens[k];
        // With the pattern HH:mm:ss the text "12:30" ends before the second colon. Only literals
        // and seconds are left, so it is accepted and the seconds stay 0. If an AM/PM marker is
        // still to come, the text is not accepted as short.
        if (allowShortTime && pos == text.size()) {
            bool rest = true;
            for (std::size_t j = k; j < pattern.Tokens.size(); ++j) {
                const TField f = pattern.Tokens[j].Field;
                rest = rest && (f == TField::Literal || f == TField::Second || f == TField::MSec);
            }
            // Requires at least one token to have been read, so an empty text is no time.
            if (rest && k > 0) {
                return true;
            }
        }
        if (t.Field == TField::Literal) {
            // pos does not pass text.size(), so substr cannot throw; near the end it returns a
            // shorter piece, which then does not match.
            if (text.substr(pos, t.Text.size()) != t.Text) {
                return false;
            }
            pos += t.Text.size();
            continue;
        }
        if (t.Field == TField::AmPm) {
            const std::string_view word = text.substr(pos, 2);
            if (word == "AM" || word == "am") {
                p.Pm = 0;
            } else if (word == "PM" || word == "pm") {
                p.Pm = 1;
            } else {
                return false;
            }
            pos += 2;
            continue;
        }
        // The digit limit ends a field where no separator does and keeps value far from
        // overflowing. In yyyyMMdd, "20260102" splits into 2026, 01 and 02, while with dd.MM.yyyy
        // a single-digit "5.1.2026" is accepted too.
        const int maxDigits = t.Field == TField::Year ? 4 : t.Field == TField::MSec ? 3 : 2;
        // A fixed-width field followed directly by a number must be written in full.
        const bool exact = t.Width > 0 && k + 1 < pattern.Tokens.size() &&
                           pattern.Tokens[k + 1].Field != TField::Literal &&
                           pattern.Tokens[k + 1].Field != TField::AmPm;
        int digits = 0;
        int value = 0;
        while (digits < maxDigits && pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            value = value * 10 + (text[pos] - '0');
            ++pos;
            ++digits;
        }
        // Years are written in full: "24.12.26" is no date of year 26.
        if (digits == 0 || ((exact || t.Field == TField::Year) && digits != t.Width)) {
            return false;
        }
        switch (t.Field) {
        case TField::Day:
            p.Day = value;
            break;
        case TField::Month:
            p.Month = value;
            break;
        case TField::Year:
            p.Year = value;
            break;
        case TField::Hour24:
        case TField::Hour12:
            p.Hour = value;
            break;
        case TField::Minute:
            p.Minute = value;
            break;
        case TField::Second:
            p.Second = value;
            break;
        case TField::MSec:
            p.MSec = t.Width == 3 || digits == 3 ? value : value * (digits == 1 ? 100 : 10);
            break;
        default:
            break;
        }
    }
    return true;
}

std::optional<std::int32_t> DateFromParts(const TParts& p)
{
    if (!VDBIsValidDate(p.Year, p.Month, p.Day)) {
        return std::nullopt;
    }
    return VDBEncodeDate(p.Year, p.Month, p.Day);
}

// Takes the parts by value because the hour is rewritten to the 24-hour form. Returns nothing for
// an impossible time instead of raising.
std::optional<std::int32_t> TimeFromParts(const TCompiledSettings& s, TParts p)
{
    bool h12 = false;
    for (const TToken& t : s.Time.Tokens) {
        h12 = h12 || t.Field == TField::Hour12;
    }
    if (h12) {
        if (p.Hour < 1 || p.Hour > 12 || p.Pm < 0) {
            return std::nullopt;
        }
        // Taking the hour modulo 12 first makes 12 AM hour 0 and 12 PM hour 12; 1 PM becomes 13.
        p.Hour = p.Hour % 12 + (p.Pm == 1 ? 12 : 0);
    }
    // Only upper limits are needed, as ParsePattern reads digits without a sign. 24:00 and a leap
    // second of 60 are refused.
    if (p.Hour > 23 || p.Minute > 59 || p.Second > 59 || p.MSec > 999) {
        return std::nullopt;
    }
    // The largest result, 23:59:59.999, is 86399999, well within the range of int32_t.
    return ((p.Hour * 60 + p.Minute) * 60 + p.Second) * 1000 + p.MSec;
}

// Expects a time within one day; VDBFormatTime checks that before it calls.
TParts TimeParts(std::int32_t msecs) noexcept
{
    TParts p;
    p.MSec = msecs % 1000;
    p.Second = msecs / 1000 % 60;
    p.Minute = msecs / 60000 % 60;
    p.Hour = msecs / 3600000;
    return p;
}

TParts DateParts(std::int32_t dayNumber) noexcept
{
    TParts p;
    VDBDecodeDate(dayNumber, p.Year, p.Month, p.Day);
    return p;
}

} // namespace

void VDBSetFormatSettings(const TVDBFormatSettings& settings)
{
    // Compiled before the lock is taken: invalid settings raise here and leave the current ones in
    // force, and other threads do not wait for the compilation.
    auto compiled = Compile(settings);
    std::lock_guard<std::mutex> guard(GSettingsLock);
    GSettings = std::move(compiled);
    // Stored while the lock is still held, so with two concurrent callers the separator and
    // GSettings both end up from the same one.
    GDecimalSeparator.store(settings.DecimalSeparator, std::memory_order_relaxed);
}

TVDBFormatSettings VDBGetFormatSettings()
{
    // The temporary shared_ptr lives until the end of this statement, so the settings are copied
    // before they could be released.
    return Settings()->Settings;
}

char VDBDecimalSeparator() noexcept
{
    return GDecimalSeparator.load(std::memory_order_relaxed);
}

std::string VDBFormatDate(std::int32_t dayNumber)
{
    // The empty date is tested before the range check and becomes an empty text, not an error.
    if (dayNumber == kVDBEmptyDate) {
        return {};
    }
    if (dayNumber < kVDBMinDayNumber || dayNumber > kVDBMaxDayNumber) {
        VDBRaise(kErrLocaleBadFormat, "Invalid day number: %d", {dayNumber});
    }
    std::string out;
    FormatPattern(out, Settings()->Date, DateParts(dayNumber));
    return out;
}

std::string VDBFormatTime(std::int32_t msecs)
{
    // The upper limit is exclusive: midnight at the end of a day belongs to the next day as time
    // 0.
    if (msecs < 0 || msecs >= kVDBMSecsPerDay) {
        VDBRaise(kErrLocaleBadFormat, "Invalid time: %d ms", {msecs});
    }
    std::string out;
    FormatPattern(out, Settings()->Time, TimeParts(msecs));
    return out;
}

std::string VDBFormatDateTime(const TVDBDateTime& value)
{
    std::string out = VDBFormatDate(value.Date);
    // A value with an empty date gives an empty text even if it holds a time; a value without a
    // time gives the date alone.
    if (value.Time != kVDBNoTime && value.Date != kVDBEmptyDate) {
        out += ' ';
        out += VDBFormatTime(value.Time);
    }
    return out;
}

// Returns nothing, without raising, for empty text, text left over behind the date, or a day that
// does not exist. The local shared_ptr keeps the pattern alive while it is read.
std::optional<std::int32_t> VDBParseDate(std::string_view text)
{
    text = VDBTrimBlanks(text);
    const auto settings = Settings();
    TParts p;
    std::size_t pos = 0;
    if (!ParsePattern(text, pos, settings->Date, p, false) || pos != text.size()) {
        return std::nullopt;
    }
    return DateFromParts(p);
}

// Accepts a time without its seconds through allowShortTime; anything left over behind the time is
// refused.
std::optional<std::int32_t> VDBParseTime(std::string_view text)
{
    text = VDBTrimBlanks(text);
    const auto settings = Settings();
    TParts p;
    std::size_t pos = 0;
    if (!ParsePattern(text, pos, settings->Time, p, true) || pos != text.size()) {
        return std::nullopt;
    }
    return TimeFromParts(*settings, p);
}

std::optional<TVDBDateTime> VDBParseDateTime(std::string_view text)
{
    text = VDBTrimBlanks(text);
    // One snapshot serves both halves, so a change of settings on another thread cannot mix two
    // sets of patterns within one text.
    const auto settings = Settings();
    TParts date;
    std::size_t pos = 0;
    if (!ParsePattern(text, pos, settings->Date, date, false)) {
        return std::nullopt;
    }
    const auto day = DateFromParts(date);
    if (!day) {
        return std::nullopt;
    }
    if (pos == text.size()) {
        // A date alone is accepted, and kVDBNoTime keeps it distinct from midnight, which is time
        // 0.
        return TVDBDateTime{*day, kVDBNoTime};
    }
    // At least one blank or tab must separate the halves. Since the text was trimmed, something
    // other than a blank follows, and the loop below stops at it.
    if (text[pos] != ' ' && text[pos] != '\t') {
        return std::nullopt;
    }
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) {
        ++pos;
    }
    TParts time;
    if (!ParsePattern(text, pos, settings->Time, time, true) || pos != text.size()) {
        return std::nullopt;
    }
    const auto ms = TimeFromParts(*settings, time);
    if (!ms) {
        return std::nullopt;
    }
    return TVDBDateTime{*day, *ms};
}
