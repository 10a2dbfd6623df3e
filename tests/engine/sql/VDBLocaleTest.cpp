// Text rules: collation order and sort keys, case mapping, code pages, cutting, date and time text forms.
#include "engine/sql/VDBLocale.h"

#include <algorithm>
#include <clocale>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/sql/VDBExcept.h"

namespace {

// Code page and format settings are shared by the whole process, so the fixture puts both back to
// UTF-8 and the defaults before and after each test. A test may therefore switch them and leave
// them switched, even when an assertion ends it early.
class LocaleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VDBSetAnsiCodePage(TVDBCodePage::cpUTF8);
        VDBSetFormatSettings(TVDBFormatSettings{});
    }
    void TearDown() override { SetUp(); }
};

// Orders two keys as a B-tree would: unsigned bytes first, then the shorter key before the longer
// one, so {5} comes before {5, 1}.
int KeyOrder(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (c != 0) {
        // memcmp promises only a sign; reducing it to -1 or 1 allows a direct comparison with the
        // results of the VDBCompare functions.
        return c < 0 ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

std::vector<std::string> Sorted(std::vector<std::string> texts, bool caseInsensitive)
{
    // The sort is stable, so texts that wrongly compare equal keep their shuffled order and are
    // likely to show up as a difference from the expected list.
    std::stable_sort(texts.begin(), texts.end(), [&](const std::string& a, const std::string& b) {
        return VDBCompareAnsiText(a, b, caseInsensitive) < 0;
    });
    return texts;
}

} // namespace

TEST_F(LocaleTest, CollationOrdersAccentsCaseAndPunctuation)
{
    // Lower case before upper case, accents after the plain letter, punctuation counts (string sort).
    const std::vector<std::string> expected = {"co-op",  "coop",      "Coop",     "cote",     "c\xc3\xb4te",
                                               "e",      "E",         "\xc3\xa9", "\xc3\x89", "f",
                                               "o'neil", "\xc3\xb6l", "oneil",    "\xce\xb1", "\xce\x91"};
    std::vector<std::string> shuffled = expected;
    // The permutation std::shuffle makes from a seed may differ between standard libraries; the
    // expected order does not depend on it.
    std::mt19937 random(7);
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    EXPECT_EQ(Sorted(shuffled, false), expected);

    EXPECT_EQ(VDBCompareAnsiText("abc", "ABC", false), -1);
    EXPECT_EQ(VDBCompareAnsiText("abc", "ABC", true), 0);
    EXPECT_EQ(VDBCompareAnsiText("\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89", true), 0);
    EXPECT_EQ(VDBCompareAnsiText("\xc3\xa9", "e", true), 1); // accents count without case
    // The sharp s is not folded into "ss": it sorts behind it even without case. The literal is
    // split because the 'e' is a hex digit and would otherwise be read as part of the escape.
    EXPECT_EQ(VDBCompareAnsiText("Stra\xc3\x9f"
                                 "e",
                                 "STRASSE", true),
              1);
    // Case-sensitive equality means the same text: a control character is not ignored.
    EXPECT_NE(VDBCompareAnsiText("ab",
                                 std::string("a\x01"
                                             "b"),
                                 false),
              0);
    // Canonically equivalent forms (precomposed and combining accent) are equal.
    EXPECT_EQ(VDBCompareWideText(u"\u00e9", u"e\u0301", false), 0);
}

TEST_F(LocaleTest, CollationIgnoresTheProcessLocale)
{
    const char* old = std::setlocale(LC_ALL, nullptr);
    // setlocale may overwrite the string it returned at its next call, so the name is copied
    // before the locale is changed.
    const std::string saved = old != nullptr ? old : "C";
    const int before = VDBCompareAnsiText("\xc3\xa4", "z", false);
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(VDBCompareAnsiText("\xc3\xa4", "z", false), before);
    EXPECT_EQ(before, -1);
    EXPECT_EQ(VDBAnsiUpperCase("i"), "I");
    // The locale belongs to the process; the tests that run later get it back as it was.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(LocaleTest, SortKeysOrderLikeTheComparison)
{
    std::vector<std::u16string> texts = {u"",       u"a",      u"A",    u"\u00e4", u"\u00c4",     u"ab",
                                         u"a-b",    u"a b",    u"abc",  u"ABC",    u"z",          u"\u03b1",
                                         u"\u0391", u"1",      u"10",   u"9",      u"\U0001F600", u"e\u0301",
                                         u"\u00e9", u"o'neil", u"oneil"};
    std::mt19937 random(11);
    // A small alphabet with case pairs, an accent, punctuation, a blank and the sharp s makes near
    // ties and duplicates frequent, which is where key and comparison could part.
    const std::u16string alphabet = u"aAbB\u00e4\u00c4-' 1\u03b1\u00df";
    for (int i = 0; i < 200; ++i) {
        std::u16string t;
        // Lengths run from 0 to 5, so further empty texts can occur besides the fixed one.
        const int n = static_cast<int>(random() % 6);
        for (int k = 0; k < n; ++k) {
            t += alphabet[random() % alphabet.size()];
        }
        texts.push_back(t);
    }
    for (const bool ci : {false, true}) {
        std::vector<std::vector<std::uint8_t>> keys;
        for (const std::u16string& t : texts) {
            keys.push_back(VDBWideSortKey(t, ci));
            // No key may hold a zero byte. The key starts below depend on it: they are padded with
            // zeros, and the padding must sort before any byte of a real key.
            EXPECT_EQ(std::find(keys.back().begin(), keys.back().end(), 0), keys.back().end());
        }
        for (std::size_t i = 0; i < texts.size(); ++i) {
            for (std::size_t j = 0; j < texts.size(); ++j) {
                // Takes every pair in both directions and each text with itself, so a comparison
                // that is not antisymmetric, or a text unequal to itself, fails as well.
                ASSERT_EQ(KeyOrder(keys[i], keys[j]), VDBCompareWideText(texts[i], texts[j], ci))
                    << "case-insensitive " << ci << ", pair " << i << ", " << j;
            }
        }
    }
    // The 8-bit comparison (UTF-8 in place) agrees with the keys too.
    for (std::size_t i = 0; i < texts.size(); i += 3) {
        // The steps of 3 and 2 take a sample: of the 221 texts 74 meet 111, which is 8214 pairs
        // instead of 48841.
        for (std::size_t j = 0; j < texts.size(); j += 2) {
            const std::string a = VDBWideToAnsi(texts[i]);
            const std::string b = VDBWideToAnsi(texts[j]);
            ASSERT_EQ(VDBCompareAnsiText(a, b, false),
                      KeyOrder(VDBAnsiSortKey(a, false), VDBAnsiSortKey(b, false)));
            ASSERT_EQ(VDBCompareAnsiText(a, b, true),
                      KeyOrder(VDBAnsiSortKey(a, true), VDBAnsiSortKey(b, true)));
        }
    }
    // Both functions must give the same bytes for the same text, so keys made from 8-bit and wide
    // texts can be compared with each other.
    EXPECT_EQ(VDBAnsiSortKey("\xc3\xa4", false), VDBWideSortKey(u"\u00e4", false));

    // Starts of keys: where two differ they order as the comparison; whole ones that are equal belong to
    // texts that compare equal. Short starts are cut inside most keys.
    for (const std::size_t size : {std::size_t{3}, std::size_t{16}}) {
        for (const bool ci : {false, true}) {
            std::vector<std::vector<std::uint8_t>> starts;
            std::vector<bool> whole;
            for (std::size_t i = 0; i < texts.size(); ++i) {
                // Filled with zeros up front, so a key shorter than the buffer orders before a
                // longer one with the same beginning. All starts have the same length, and
                // KeyOrder never gets to its length rule.
                std::vector<std::uint8_t> start(size, 0);
                // Even indexes use the wide function and odd ones the 8-bit function, so the pairs
                // below also compare starts from the two against each other.
                const std::size_t n = i % 2 == 0 ? VDBWideSortKeyStart(texts[i], ci, start)
                                                 : VDBAnsiSortKeyStart(VDBWideToAnsi(texts[i]), ci, start);
                ASSERT_LE(n, size);
                // Only a start that leaves room counts as whole. With n equal to size the key may
                // have ended exactly there or been cut, and the count alone does not tell which.
                whole.push_back(n < size);
                starts.push_back(std::move(start));
            }
            for (std::size_t i = 0; i < texts.size(); ++i) {
                for (std::size_t j = 0; j < texts.size(); ++j) {
                    const int order = KeyOrder(starts[i], starts[j]);
                    // Equal starts of which one may be cut prove nothing, as the difference can
                    // lie behind the cut; such pairs are skipped. A difference must be right even
                    // between cut starts.
                    if (order != 0 || (whole[i] && whole[j])) {
                        ASSERT_EQ(order, VDBCompareWideText(texts[i], texts[j], ci))
                            << "size " << size << ", case-insensitive " << ci << ", pair " << i << ", " << j;
                    }
                }
            }
        }
    }
}

// Texts of ASCII letters, digits and spaces compare as their (folded) bytes: also the longer ones, which
// the proof of two characters does not try.
TEST_F(LocaleTest, ByteCollatedAsciiComparesAsItsBytes)
{
    // The two flags are the expected answers for the same text with case and without it.
    struct TCase
    {
        const char* Text;
        bool CaseSensitive; // byte-collated without NOCASE
        bool CaseInsensitive;
    };
    // "Abc" passes only without case: as bytes 'A' (0x41) comes before 'a' (0x61), while the
    // collation puts lower case first. Punctuation, a tab or an accent rules a text out in both
    // modes; the empty text passes in both.
    for (const TCase& c :
         {TCase{"abc 019 z", true, true}, TCase{"Abc", false, true}, TCase{"a_b", false, false},
          TCase{"a-b", false, false}, TCase{"a.b", false, false}, TCase{"caf\xc3\xa9", false, false},
          TCase{"a\tb", false, false}, TCase{"", true, true}}) {
        EXPECT_EQ(VDBIsByteCollatedAscii(c.Text, false), c.CaseSensitive) << c.Text;
        EXPECT_EQ(VDBIsByteCollatedAscii(c.Text, true), c.CaseInsensitive) << c.Text;
    }
    std::mt19937 random(11);
    for (const bool ci : {false, true}) {
        // The rest of the loop relies on this property, so the test stops here if the collation
        // does not have it.
        ASSERT_TRUE(VDBAsciiCollatesAsBytes(ci));
        // Upper case is drawn only when case is ignored, since with case such texts are not
        // byte-collated.
        const std::string chars = ci ? " 09azAZbY" : " 09azbym";
        std::vector<std::string> texts;
        for (int i = 0; i < 300; ++i) {
            std::string text(random() % 9, ' ');
            for (char& ch : text) {
                ch = chars[random() % chars.size()];
            }
            texts.push_back(text);
        }
        // Takes its text by value and changes the copy, so the list stays as it was and the
        // comparison below sees the unfolded texts.
        const auto folded = [ci](std::string text) {
            for (char& ch : text) {
                ch = static_cast<char>(VDBByteCollationOf(ch, ci));
            }
            return text;
        };
        for (const std::string& a : texts) {
            for (const std::string& b : texts) {
                const int bytes = folded(a).compare(folded(b));
                // string::compare promises only a sign, so it is reduced to -1, 0 or 1: for -5 the
                // expression is 0 - 1 = -1.
                ASSERT_EQ((bytes > 0) - (bytes < 0), VDBCompareAnsiText(a, b, ci))
                    << "'" << a << "' '" << b << "' case-insensitive " << ci;
            }
        }
    }
}

// 8-bit texts of printable ASCII are compared without the collator (the wide comparison always asks
// it): every pair must order as the collator orders them, across word ends and with the tails of
// texts of different lengths; a character outside the set (tab, accent, upper case with case) sends
// the pair to the collator, also when it lies behind the first difference. The comparison with a right
// text known to be ranked (B-tree descents check their search key once) gives the same order.
TEST_F(LocaleTest, PrintableAsciiOrdersAsTheCollation)
{
    std::mt19937 random(23);
    std::string printable;
    // Covers 0x20 to 0x7E, the 95 printable characters. The loop ends when c reaches 0x7F, which a
    // signed char can still hold.
    for (char c = 0x20; c < 0x7F; ++c) {
        printable += c;
    }
    // The characters are drawn byte by byte, so the fourth alphabet can also yield half of the
    // accented letter, which is invalid UTF-8 and must be ordered like the collator orders its
    // replacement.
    const std::vector<std::string> alphabets = {printable, "aA_.-09 zZ", "ab", "a\tb\xc3\xa9", "9_aa.b"};
    // The fixed texts share a long beginning and then differ in the last letter, in case, in
    // length or in a digit, some with a tab or an accent behind the first difference.
    std::vector<std::string> texts = {"", "463810000007919_karin.bra", "463810000007919_karin.brb",
                                      "463810000007919_Karin.bra", "463810000007919_karin.br",
                                      "463810000007920_karin.bra\xc3\xa9", "463810000007919_karin.brb\t",
                                      "46381000\xc3\xa9", "4638100a0007919_karin.Bra"};
    for (int i = 0; i < 400; ++i) {
        const std::string& alphabet = alphabets[random() % alphabets.size()];
        std::string text(random() % 20, ' ');
        for (char& c : text) {
            c = alphabet[random() % alphabet.size()];
        }
        texts.push_back(text);
        if (!text.empty()) {
            // The copy agrees with the text before it in all but the last character, so the
            // comparison has to read to the very end; now and then both are identical.
            text.back() = alphabet[random() % alphabet.size()]; // a neighbour differing at the end
            texts.push_back(text);
        }
    }
    for (const bool ci : {false, true}) {
        for (const std::string& a : texts) {
            for (const std::string& b : texts) {
                const int expected = VDBCompareWideText(VDBAnsiToWide(a), VDBAnsiToWide(b), ci);
                ASSERT_EQ(VDBCompareAnsiText(a, b, ci), expected)
                    << "'" << a << "' '" << b << "' case-insensitive " << ci;
                // Only the right text has to be ranked. The left one may be anything in the list,
                // tabs and broken UTF-8 included.
                if (VDBAnsiTextRanked(b, ci)) {
                    ASSERT_EQ(VDBCompareAnsiTextToRanked(a, b, ci), expected)
                        << "'" << a << "' '" << b << "' (ranked) case-insensitive " << ci;
                }
            }
        }
    }
    EXPECT_TRUE(VDBAnsiTextRanked("463810000007919_karin.bra", false));
    EXPECT_TRUE(VDBAnsiTextRanked("", false));
    // The capital K makes the text unranked with case but ranked without it; a tab or an accent,
    // as below, rules it out even without case.
    EXPECT_FALSE(VDBAnsiTextRanked("463810000007919_Karin.bra", false));
    EXPECT_TRUE(VDBAnsiTextRanked("463810000007919_Karin.bra", true));
    EXPECT_FALSE(VDBAnsiTextRanked("463810000007919_karin.br\t", true));
    EXPECT_FALSE(VDBAnsiTextRanked("46381000\xc3\xa9", true));
}

TEST_F(LocaleTest, CollatorsWorkOnEveryThread)
{
    std::vector<std::thread> threads;
    // Each thread counts in an element of its own, so no lock is needed. The vector has its full
    // size before the threads start, so the elements do not move.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run;
        // failures may be a reference since the threads are joined before it goes out of scope.
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 2000; ++i) {
                // Each pass uses the wide comparison without case and the 8-bit one with case, so
                // both modes are in use on all threads at once.
                if (VDBCompareWideText(u"\u00e9a", u"\u00c9A", true) != 0 ||
                    VDBCompareAnsiText("b", "a", false) != 1) {
                    ++failures[t];
                }
            }
        });
    }
    for (std::thread& th : threads) {
        // The counts may be read only after the joins, and destroying a thread that is still
        // joinable would end the program.
        th.join();
    }
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST_F(LocaleTest, CaseMapping)
{
    // The sharp s becomes two letters, so an upper-cased text can have more characters than its
    // source.
    EXPECT_EQ(VDBAnsiUpperCase("stra\xc3\x9f"
                               "e \xc3\xa9t\xc3\xa9 \xce\xb1\xce\xb2"),
              "STRASSE \xc3\x89T\xc3\x89 \xce\x91\xce\x92");
    EXPECT_EQ(VDBAnsiLowerCase("\xc3\x84RGER ABC"), "\xc3\xa4rger abc");
    // U+10428 takes two UTF-16 units; mapping unit by unit would leave it unchanged, so the pair
    // has to be handled as one character.
    EXPECT_EQ(VDBWideUpperCase(u"\u00e4\U00010428"), u"\u00c4\U00010400");
    EXPECT_EQ(VDBWideLowerCase(u"ISTANBUL"), u"istanbul"); // no Turkish rules from any locale

    // In this code page the capital of 0xE9 lies 0x20 lower at 0xC9, but that of 0xFF is at 0x9F,
    // so no fixed distance between the cases would do.
    VDBSetAnsiCodePage(TVDBCodePage::cpWindows1252);
    // Windows-1252 lacks the capital of the micro sign: it stays; the rest is mapped.
    EXPECT_EQ(VDBAnsiUpperCase("\xb5m \xe9t\xe9 \xff"), "\xb5M \xc9T\xc9 \x9f");
    EXPECT_EQ(VDBAnsiLowerCase("\xc9T\xc9"), "\xe9t\xe9");
}

TEST_F(LocaleTest, CodePages)
{
    // UTF-8 keeps every character; invalid bytes read as U+FFFD.
    EXPECT_EQ(VDBAnsiToWide("\xce\xb1\xe2\x82\xac"), u"\u03b1\u20ac");
    EXPECT_EQ(VDBWideToAnsi(u"\u03b1\U0001F600"), "\xce\xb1\xf0\x9f\x98\x80");
    // The invalid byte is replaced and not dropped, and the conversion does not fail.
    EXPECT_EQ(VDBAnsiToWide("a\xff"), u"a\ufffd");
    EXPECT_EQ(VDBUTF8ToAnsi("\xce\xb1"), "\xce\xb1");

    VDBSetAnsiCodePage(TVDBCodePage::cpWindows1252);
    // The bytes 0x80 and 0x9F stand for the euro sign and a capital Y with diaeresis here; read as
    // Latin-1 they would be control characters.
    EXPECT_EQ(VDBAnsiToWide("\x80\xe9\x9f"), u"\u20ac\u00e9\u0178");
    EXPECT_EQ(VDBWideToAnsi(u"\u20ac\u00e9\u0178"), "\x80\xe9\x9f");
    EXPECT_EQ(VDBUTF8ToAnsi("\xe2\x82\xac"), "\x80");
    EXPECT_EQ(VDBAnsiToUTF8("\x80"), "\xe2\x82\xac");
    // As bytes 0xE9 would come after 'f' (0x66); as a letter the accented e comes before it.
    EXPECT_EQ(VDBCompareAnsiText("\xe9", "f", false), -1); // compared as characters, not as bytes
    // Going to the narrower code page, one character without a place makes the whole conversion
    // throw, instead of putting a substitute into the text.
    try {
        (void)VDBWideToAnsi(u"abc \u03b1");
        ADD_FAILURE() << "Greek accepted in Windows-1252";
    } catch (const EVDBException& e) {
        EXPECT_EQ(e.NativeError(), kErrLocaleUnmappable);
        EXPECT_STREQ(
            e.what(),
            "Text contains characters that code page Windows-1252 cannot hold - Native error: 30460");
    }
}

TEST_F(LocaleTest, CharacterCountsAndCuts)
{
    const std::string text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"; // 1 + 2 + 3 + 4 bytes
    EXPECT_EQ(VDBAnsiCharCount(text), 4u);
    // Entry n is the largest character end that is not beyond n bytes. The characters end at 1, 3,
    // 6 and 10, so a limit of 5 cuts at 3, and 11, which is more than the text has, gives 10.
    const std::size_t cuts[] = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10, 10};
    for (std::size_t max = 0; max < std::size(cuts); ++max) {
        EXPECT_EQ(VDBAnsiCutSize(text, max), cuts[max]) << max;
    }
    // Stray continuation bytes are not part of a character before them: a complete character stays.
    EXPECT_EQ(VDBAnsiCutSize("\xc3\xa9\x80\x80", 2), 2u);
    // The accented letter takes two bytes and the first stray byte counts as a piece of its own,
    // so all three allowed bytes are used.
    EXPECT_EQ(VDBAnsiCutSize("\xc3\xa9\x80\x80", 3), 3u);
    // With nothing but continuation bytes the search for a character start must not run back to 0
    // and drop the whole text.
    EXPECT_EQ(VDBAnsiCutSize("\x80\x80\x80\x80\x80", 4), 4u);
    // The prefix functions take a number of characters and return a size: two characters are 1 + 2
    // = 3 bytes. Asking for more characters than there are gives the full size.
    EXPECT_EQ(VDBAnsiPrefixSize(text, 2), 3u);
    EXPECT_EQ(VDBAnsiPrefixSize(text, 9), 10u);

    const std::u16string wide = u"a\U0001F600b";
    EXPECT_EQ(VDBWideCharCount(wide), 3u);
    // The text has four units, of which the second and third form one character. A limit of 2
    // would split that pair, so the cut falls back to 1.
    EXPECT_EQ(VDBWideCutSize(wide, 2), 1u);
    EXPECT_EQ(VDBWideCutSize(wide, 3), 3u);
    EXPECT_EQ(VDBWidePrefixSize(wide, 2), 3u);

    VDBSetAnsiCodePage(TVDBCodePage::cpWindows1252);
    // In a single-byte code page each byte is a character; in UTF-8 these same bytes would be
    // invalid.
    EXPECT_EQ(VDBAnsiCharCount("\xe9\xe9"), 2u);
    EXPECT_EQ(VDBAnsiCutSize("\xe9\xe9\xe9", 2), 2u);
}

TEST_F(LocaleTest, CalendarMatchesTheDayNumbers)
{
    EXPECT_EQ(VDBEncodeDate(1, 1, 1), 1);
    EXPECT_EQ(VDBEncodeDate(1899, 12, 30), kVDBDateDelta);
    EXPECT_EQ(VDBEncodeDate(9999, 12, 31), kVDBMaxDayNumber);
    // Day numbers count from 1 for 1 January of year 1. kVDBDateDelta is the number of 30.12.1899,
    // so subtracting it gives the days since then, 46381 for this date.
    EXPECT_EQ(VDBEncodeDate(2026, 12, 25), 46381 + kVDBDateDelta);
    // The step is a prime, so the sampled days drift through months and leap years without trying
    // every day.
    for (std::int32_t day = kVDBMinDayNumber; day <= kVDBMaxDayNumber; day += 997) {
        int y = 0;
        int m = 0;
        int d = 0;
        VDBDecodeDate(day, y, m, d);
        ASSERT_TRUE(VDBIsValidDate(y, m, d)) << day;
        ASSERT_EQ(VDBEncodeDate(y, m, d), day);
    }
    // 2024 is divisible by 4; 2100 is divisible by 100 but not by 400 and has no leap day, while
    // 2000 has one. Years outside 1 to 9999 are refused.
    EXPECT_TRUE(VDBIsValidDate(2024, 2, 29));
    EXPECT_FALSE(VDBIsValidDate(2100, 2, 29));
    EXPECT_TRUE(VDBIsValidDate(2000, 2, 29));
    EXPECT_FALSE(VDBIsValidDate(0, 1, 1));
    EXPECT_FALSE(VDBIsValidDate(10000, 1, 1));
}

TEST_F(LocaleTest, DefaultTextFormsParseBack)
{
    const std::int32_t day = VDBEncodeDate(2026, 12, 24);
    EXPECT_EQ(VDBFormatDate(day), "24.12.2026");
    // The argument is 36307250 milliseconds since midnight; the default pattern has no fraction,
    // so the 250 are dropped and not rounded.
    EXPECT_EQ(VDBFormatTime(((10 * 60 + 5) * 60 + 7) * 1000 + 250), "10:05:07");
    // kVDBNoTime is not the same as 0: without a time only the date is written, while midnight is
    // written out as 00:00:00.
    EXPECT_EQ(VDBFormatDateTime({day, kVDBNoTime}), "24.12.2026");
    EXPECT_EQ(VDBFormatDateTime({day, 0}), "24.12.2026 00:00:00");
    EXPECT_EQ(VDBFormatDate(kVDBEmptyDate), "");
    EXPECT_EQ(VDBFormatDate(VDBEncodeDate(5, 1, 2)), "02.01.0005");
    EXPECT_EQ(VDBDecimalSeparator(), ',');

    for (std::int32_t d = kVDBMinDayNumber; d <= kVDBMaxDayNumber; d += 1009) {
        ASSERT_EQ(VDBParseDate(VDBFormatDate(d)), d);
    }
    // The step is 1006000 ms, that is 16 minutes and 46 seconds, so hours, minutes and seconds all
    // change from one round to the next.
    for (std::int32_t ms = 0; ms < kVDBMSecsPerDay; ms += 999 * 1000 + 7000) {
        const std::int32_t seconds = ms / 1000 * 1000;
        ASSERT_EQ(VDBParseTime(VDBFormatTime(ms)), seconds);
    }
    EXPECT_EQ(VDBParseDateTime("24.12.2026 10:00:00"), (TVDBDateTime{day, 36000000}));
    // Blanks around the text are skipped, and a missing time is reported as kVDBNoTime and not as
    // midnight.
    EXPECT_EQ(VDBParseDateTime("  24.12.2026  "), (TVDBDateTime{day, kVDBNoTime}));
    // Seconds may be left out and count as 0, but an hour without minutes is refused, as the list
    // below shows.
    EXPECT_EQ(VDBParseDateTime("24.12.2026 10:00"), (TVDBDateTime{day, 36000000}));
    EXPECT_EQ(VDBParseDate("1.2.2026"), VDBEncodeDate(2026, 2, 1));

    // Each text breaks one rule: a two-digit or five-digit year, a wrong separator, a day, month,
    // hour or minute out of range, a day the month does not have, or something left over at the
    // end.
    const char* bad[] = {"",
                         "24.12.26",
                         "24-12-2026",
                         "31.02.2026",
                         "24.12.2026x",
                         "24.13.2026",
                         "0.12.2026",
                         "24.12.0000",
                         "24.12.2026 25:00:00",
                         "24.12.2026T10:00",
                         "24.12.20261",
                         "24.12.2026 10",
                         "24.12.2026 10:60:00"};
    for (const char* text : bad) {
        EXPECT_FALSE(VDBParseDateTime(text).has_value()) << text;
    }
    EXPECT_FALSE(VDBParseTime("10").has_value());
    // The date function refuses the text that VDBParseDateTime accepted above: it does not
    // silently drop a time.
    EXPECT_FALSE(VDBParseDate("24.12.2026 10:00:00").has_value());
}

TEST_F(LocaleTest, OtherPatternsAndTheirChecks)
{
    VDBSetFormatSettings({"yyyy-MM-dd", "hh:mm:ss.zzz AP", '.'});
    const std::int32_t day = VDBEncodeDate(2026, 3, 4);
    // The time is 47109042 ms, or 13:05:09.042; with the AP mark the hour is written as 01 and the
    // mark as PM.
    EXPECT_EQ(VDBFormatDateTime({day, ((13 * 60 + 5) * 60 + 9) * 1000 + 42}), "2026-03-04 01:05:09.042 PM");
    EXPECT_EQ(VDBParseDateTime("2026-03-04 01:05:09.042 PM"),
              (TVDBDateTime{day, ((13 * 60 + 5) * 60 + 9) * 1000 + 42}));
    // On the 12-hour clock 12 AM is midnight, so the hour 12 has to become 0; an hour of 13 does
    // not exist there.
    EXPECT_EQ(VDBParseTime("12:00:00.000 AM"), 0);
    EXPECT_FALSE(VDBParseTime("13:00:00.000 PM").has_value());
    EXPECT_EQ(VDBDecimalSeparator(), '.');
    EXPECT_EQ(VDBGetFormatSettings().ShortDateFormat, "yyyy-MM-dd");

    // Without separators only the fixed widths tell day, month and year apart, so all eight digits
    // are required and "4032026" is refused.
    VDBSetFormatSettings({"ddMMyyyy", "HHmm", ','});
    EXPECT_EQ(VDBFormatDate(day), "04032026");
    EXPECT_EQ(VDBParseDate("04032026"), day);
    EXPECT_FALSE(VDBParseDate("4032026").has_value());

    // Patterns that cannot be read back are refused and leave the settings as they were.
    const TVDBFormatSettings bad[] = {
        {"dd.MM.yy", "HH:mm:ss", ','},   {"dd.MM", "HH:mm:ss", ','},      {"dMyyyy", "HH:mm:ss", ','},
        {"dd.MM.yyyy", "ss", ','},       {"dd.MM.yyyy", "hh:mm", ','},    {"dd.MM.yyyy", "HH:mm AP", ','},
        {"dd.MM.yyyy", "HH:mm:ss", '5'}, {"dd.MM.yyyy", "HH:mm:ss", '-'}, {"dd/MMM/yyyy", "HH:mm", ','},
        {"'d'dd.MM.yyyy", "HH:mm", ','}, {"dd.dd.MM.yyyy", "HH:mm", ','},
    };
    // The refused patterns lack a part or repeat one, shorten the year, run day and month together
    // without fixed widths, use a 12-hour clock without its AP mark or a 24-hour one with it, or
    // hold quoted text or a month name. A digit or a minus as decimal separator would be mistaken
    // for part of a number.
    for (const TVDBFormatSettings& s : bad) {
        SCOPED_TRACE(s.ShortDateFormat + " / " + s.LongTimeFormat);
        try {
            VDBSetFormatSettings(s);
            ADD_FAILURE() << "accepted";
        } catch (const EVDBException& e) {
            EXPECT_EQ(e.NativeError(), kErrLocaleBadFormat);
        }
        // The last accepted settings must still be in force as a whole: a valid date pattern next
        // to a bad time pattern must not be taken over by itself.
        EXPECT_EQ(VDBGetFormatSettings().ShortDateFormat, "ddMMyyyy");
        EXPECT_EQ(VDBDecimalSeparator(), ',');
    }
}

TEST_F(LocaleTest, CollationVersionIsKnown)
{
    EXPECT_NE(VDBCollationVersion(), 0u);
    // Two calls in the same process must agree, so the version can be compared with one taken
    // earlier.
    EXPECT_EQ(VDBCollationVersion(), VDBCollationVersion());
}
