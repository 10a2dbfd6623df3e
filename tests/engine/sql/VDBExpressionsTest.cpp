// Expressions: values of operators and functions over a row, NULL logic, LIKE, dates and errors.
#include "engine/sql/VDBExpressions.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>

#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBLexer.h"
#include "engine/sql/VDBLocale.h"
#include "engine/sql/VDBSQLCommand.h"

namespace {

// One row of named columns.
class TTestRow : public TVDBRowResolver
{
public:
    // The names entered here are the columns the expression tables below use; v is reused because
    // Set stores a copy. Changing a value here changes expected results in several tests, for
    // example i = 7 and d = 20.12.2026.
    TTestRow()
    {
        // Built from a type alone, the value is NULL but keeps its type, which is why ABS(n) is
        // expected as INTEGER:NULL and not UNKNOWN:NULL.
        Set("n", TVDBVariant(TVDBBaseFieldType::bftSignedInt32)); // NULL
        TVDBVariant v;
        v.SetAsInteger(7);
        Set("i", v);
        v.SetAsString("Privat");
        Set("CA_Name", v);
        v.Clear(TVDBBaseFieldType::bftVarchar);
        Set("e", v); // the empty text, which is NULL
        v.SetAsVDBDate(VDBEncodeDate(2026, 12, 20));
        Set("d", v);
        // The time part is in milliseconds since midnight: (10 * 60 + 30) * 60000 = 37800000,
        // which is 10:30.
        v.SetAsVDBDateTime({VDBEncodeDate(2026, 12, 24), (10 * 60 + 30) * 60000});
        Set("dt", v);
        v.SetAsBoolean(true);
        Set("b", v);
        v.SetAsWideString(u"\u00c4rger");
        Set("w", v);
    }
    // A known name has its value replaced in place, so its field number stays the same; a new name
    // goes to the end. Tests can therefore parse an expression once and change the row between
    // evaluations.
    void Set(const std::string& name, const TVDBVariant& value)
    {
        for (std::size_t i = 0; i < FNames.size(); ++i) {
            if (FNames[i] == name) {
                FValues[i] = value;
                return;
            }
        }
        FNames.push_back(name);
        FValues.push_back(value);
    }
    // Names match exactly, case included, and a table qualifier may be missing or must be t. There
    // is one cursor, number 0, and the field number is the index into both vectors. On false the
    // two outputs are left as they were, and the expression reports the unknown field, as nosuch +
    // 1 does with code 30610.
    bool
    ResolveField(const std::string& table, const std::string& field, int& cursorNo, int& fieldNo) override
    {
        for (std::size_t i = 0; i < FNames.size(); ++i) {
            if (FNames[i] == field && (table.empty() || table == "t")) {
                cursorNo = 0;
                fieldNo = static_cast<int>(i);
                return true;
            }
        }
        return false;
    }
    // The cursor number can be ignored because ResolveField hands out 0 alone. The field number
    // must come from ResolveField, as no range is checked, and the returned reference can dangle
    // once Set adds a new column.
    const TVDBVariant& GetFieldValue(int, int fieldNo) override
    {
        return FValues[static_cast<std::size_t>(fieldNo)];
    }
    // Ignores the query and answers 5, 10, 15, or just 5 when one row is asked for. With i = 7
    // this makes i < ALL false (7 < 5 fails), i < ANY true (7 < 10), and the scalar subquery plus
    // 1 equal to 6.
    std::vector<TVDBVariant> RunSubQuery(const TVDBSQLUnion&, bool firstRowOnly) override
    {
        std::vector<TVDBVariant> rows;
        for (int k = 1; k <= (firstRowOnly ? 1 : 3); ++k) {
            TVDBVariant v;
            v.SetAsInteger(k * 5); // 5, 10, 15
            rows.push_back(v);
        }
        return rows;
    }

private:
    // FNames and FValues run in parallel: the same index in both is one column, so they must grow
    // together.
    std::vector<std::string> FNames;
    std::vector<TVDBVariant> FValues;
};

// Parses the whole text as one value expression. The checks are EXPECT and not ASSERT because
// ASSERT returns without a value, which a function with a result cannot do. The lexer ends with
// this call, so the returned tree is used without it.
std::unique_ptr<TVDBExpression> Parse(const std::string& text)
{
    TVDBLexer lexer(text);
    EXPECT_TRUE(lexer.GetNextCommand());
    auto expression = TVDBExpression::ParseForValueExpression(lexer, {});
    // The parser stops after a complete expression without complaint, so leftover tokens have to
    // be looked for here; otherwise a half-read text could still give the expected value.
    EXPECT_TRUE(lexer.GetCurrentToken().IsEnd()) << "rest at " << lexer.GetCurrentToken().Text;
    return expression;
}

// The value as TYPE:text, or TYPE:NULL.
std::string Evaluate(const std::string& text, TTestRow& row)
{
    // The expression is kept in a variable because value is bound by reference and read after
    // GetValue returns; a temporary tree would already be gone.
    const auto expression = Parse(text);
    const TVDBVariant& value = expression->GetValue(&row);
    const std::string type(VDBBaseFieldTypeName(value.DataType()));
    // NULL is tested first so that it shows as a word and not as some text. The conversion to
    // UTF-8 lets results with letters outside ASCII, such as LOWER(w), be compared with the
    // expected literals.
    return type + ":" + (value.IsNull() ? std::string("NULL") : VDBAnsiToUTF8(value.GetAsString()));
}

// Pins the process-wide format settings for each test, since dates are read and written as
// dd.MM.yyyy and numbers with a point in the expected values. With other settings, texts like
// '27.12.2026' or FLOAT:3.5 would not hold.
class VDBExpressions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Saved before the new settings go in, as TearDown puts this copy back.
        FSaved = VDBGetFormatSettings();
        TVDBFormatSettings settings;
        settings.ShortDateFormat = "dd.MM.yyyy";
        settings.LongTimeFormat = "HH:mm:ss";
        settings.DecimalSeparator = '.';
        VDBSetFormatSettings(settings);
    }
    // Runs even after a failed assertion in the test, so later tests in the same process find the
    // settings they had before.
    void TearDown() override { VDBSetFormatSettings(FSaved); }
    // GoogleTest builds a new fixture object per test, so columns that a test adds, such as s or
    // x, do not reach the next one.
    TTestRow FRow;
    TVDBFormatSettings FSaved;
};

// The value is written in the form that Evaluate returns, type name first, so a case also fails
// when the number is right but its type is not.
struct TCase
{
    const char* expression;
    const char* value;
};

// Catches engine errors case by case, so one expression that throws is reported with its message
// and the remaining cases still run.
void ExpectValues(const TCase* cases, std::size_t count, TTestRow& row)
{
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].expression);
        try {
            EXPECT_EQ(Evaluate(cases[i].expression, row), cases[i].value);
        } catch (const EVDBException& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

} // namespace

// Comparisons give True or False and never NULL here: n = 1 is False, so NOT (n = 1) and n <> 1
// are True, unlike standard SQL, where both would be unknown. Equality with the NULL literal is a
// special form that asks IS NULL, while n = n compares two NULL values and is False. The 1 / 0
// cases would raise an error if the right side were evaluated.
TEST_F(VDBExpressions, ConditionsWithNullLogic)
{
    // clang-format off
    const TCase cases[] = {
        {"LOWER(CA_Name) = 'privat'", "LOGICAL:True"},
        {"CA_Name = 'privat'", "LOGICAL:False"},          // the vault compares case-sensitively
        {"NOT (n = 1)", "LOGICAL:True"},
        {"n <> 1", "LOGICAL:True"},
        {"n = 1", "LOGICAL:False"},
        {"n > 0", "LOGICAL:False"},
        {"n = n", "LOGICAL:False"},
        {"n = NULL", "LOGICAL:True"},                     // read as IS NULL
        {"e = ''", "LOGICAL:True"},
        {"e IS NULL AND '' IS NULL", "LOGICAL:True"},
        {"i IS NOT NULL", "LOGICAL:True"},
        {"n IN (1, NULL)", "LOGICAL:False"},
        {"i IN (1, NULL, 7)", "LOGICAL:True"},
        {"i NOT IN (1, 2)", "LOGICAL:True"},
        {"i BETWEEN 7 AND 8", "LOGICAL:True"},
        {"i BETWEEN 1 AND n", "LOGICAL:False"},
        {"i NOT BETWEEN 8 AND 9", "LOGICAL:True"},
        {"b = 1", "LOGICAL:True"},
        {"b IS TRUE", "LOGICAL:True"},
        {"b IS NOT TRUE", "LOGICAL:False"},
        {"i = 7 OR 1 / 0 = 1", "LOGICAL:True"},           // OR stops at the first true
        {"i = 8 AND 1 / 0 = 1", "LOGICAL:False"},         // AND stops at the first false
        {"ISNULL(n)", "LOGICAL:True"},
        {"EXISTS (SELECT a FROM t)", "LOGICAL:True"},
        {"i IN (SELECT a FROM t)", "LOGICAL:False"},
        {"10 IN (SELECT a FROM t)", "LOGICAL:True"},
        {"i < ALL (SELECT a FROM t)", "LOGICAL:False"},
        {"i < ANY (SELECT a FROM t)", "LOGICAL:True"},
        {"(SELECT a FROM t) + 1", "SIGNEDINT64:6"},
    };
    // clang-format on
    ExpectValues(cases, std::size(cases), FRow);
}

// A percent sign may match nothing, an underscore needs exactly one character, and a NULL text
// matches no pattern, not even '%'. For 'abcbc' LIKE 'a%bc' the match must not settle for the
// first bc, which leaves a rest; the percent sign has to take bc and leave the last two letters.
// The final case fixes precedence: || binds tighter than LIKE, and LIKE tighter than AND.
TEST_F(VDBExpressions, Like)
{
    // clang-format off
    const TCase cases[] = {
        {"'abc' LIKE 'a%'", "LOGICAL:True"},
        {"'abc' LIKE 'a_'", "LOGICAL:False"},
        {"'a' LIKE 'a%'", "LOGICAL:True"},
        {"n LIKE '%'", "LOGICAL:False"},
        {"e LIKE '%'", "LOGICAL:False"},
        {"'abc' LIKE '%'", "LOGICAL:True"},
        {"'abc' LIKE '%c'", "LOGICAL:True"},
        {"'abcbc' LIKE 'a%bc'", "LOGICAL:True"},
        {"'abcbd' LIKE 'a%bc'", "LOGICAL:False"},
        {"'ABC' LIKE 'abc'", "LOGICAL:False"},
        {"'50%' LIKE '50!%' ESCAPE '!'", "LOGICAL:True"},
        {"'500' LIKE '50!%' ESCAPE '!'", "LOGICAL:False"},
        {"'a_b' LIKE 'a\\_b' ESCAPE '\\'", "LOGICAL:True"},
        {"'axb' LIKE 'a\\_b' ESCAPE '\\'", "LOGICAL:False"},
        {"w LIKE '_rger'", "LOGICAL:True"},
        {"CA_Name NOT LIKE 'P%'", "LOGICAL:False"},
        {"'x' || 'y' LIKE 'xy' AND TRUE", "LOGICAL:True"},
    };
    // clang-format on
    ExpectValues(cases, std::size(cases), FRow);
}

// Plain ASCII texts match on their bytes, others in UTF-16; both ways give the same answers, with and
// without case.
TEST_F(VDBExpressions, LikeWithAndWithoutCase)
{
    // Two UTF-8 bytes make one character, so '_bc' must match an umlaut followed by bc. That
    // literal is split in the source because a hex escape would otherwise take the following b and
    // c as further hex digits. The cases with escape character q check that an escaped percent
    // sign stays literal while the letters around it ignore case.
    const struct
    {
        const char* expression;
        bool caseInsensitive;
        bool match;
    } cases[] = {
        {"'Abc' LIKE 'aB%'", false, false},
        {"'Abc' LIKE 'aB%'", true, true},
        {"'Abc' NOT LIKE 'aB%'", true, false},
        {"'x_Y' LIKE 'X!_y' ESCAPE '!'", true, true},
        {"'xzY' LIKE 'X!_y' ESCAPE '!'", true, false},
        {"'a%b' LIKE 'aq%b' ESCAPE 'q'", false, true},
        {"'a%b' LIKE 'Aq%B' ESCAPE 'q'", true, true},
        {"'axb' LIKE 'Aq%B' ESCAPE 'q'", true, false},
        {"'\xC3\x84rger' LIKE '\xC3\xA4r%'", true, true},
        {"'\xC3\x84rger' LIKE '\xC3\xA4r%'", false, false},
        {"'\xC3\xA4"
         "bc' LIKE '_bc'",
         false, true},
        {"'abc' LIKE '%\xC3\xA4%'", true, false},
        {"w LIKE '_RGER'", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        // Whether case counts is fixed when the text is parsed, so each case needs its own parse.
        const auto expression = TVDBExpression::ParseForFilter(c.expression, c.caseInsensitive);
        EXPECT_EQ(expression->GetValue(&FRow).GetAsBoolean(), c.match);
    }
}

// Every text of up to four of a and b against every pattern of up to four of a, b, _ and %, with and
// without case (the texts' second copy in upper case): LIKE gives what a plain backtracking match gives,
// on values and on the texts' bytes.
TEST_F(VDBExpressions, LikeOfShortTextsAgreesWithABacktrackingMatch)
{
    // The reference answer. A percent sign either matches nothing and is dropped, or takes one
    // character and stays; every call shortens the text or the pattern, so it ends. For "ab"
    // against "%b": "ab" against "b" fails, then "b" against "%b" drops the sign, and "b" against
    // "b" succeeds. It is a std::function because the lambda calls itself by name.
    const std::function<bool(std::string_view, std::string_view)> matches = [&](std::string_view t,
                                                                                std::string_view p) {
        if (p.empty()) {
            return t.empty();
        }
        if (p[0] == '%') {
            return matches(t, p.substr(1)) || (!t.empty() && matches(t.substr(1), p));
        }
        return !t.empty() && (p[0] == '_' || p[0] == t[0]) && matches(t.substr(1), p.substr(1));
    };
    // Builds the texts length by length: the range from..to holds those one letter shorter, and
    // each is extended by every letter. Two letters give 1 + 2 + 4 + 8 + 16 = 31 texts, four give
    // 341 patterns. The empty text comes first, which the loop over texts relies on when it starts
    // at 1.
    const auto all = [](std::string_view letters) {
        std::vector<std::string> out = {""};
        for (std::size_t from = 0, length = 1; length <= 4; ++length) {
            // Taken before the inner loops, since out grows inside them; reading the size there
            // would extend the new texts too, without end.
            const std::size_t to = out.size();
            for (std::size_t i = from; i < to; ++i) {
                for (const char c : letters) {
                    out.push_back(out[i] + c);
                }
            }
            from = to;
        }
        return out;
    };
    const std::vector<std::string> texts = all("ab");
    int mismatches = 0;
    for (const std::string& pattern : all("ab_%")) {
        for (const bool caseInsensitive : {false, true}) {
            const auto expression =
                TVDBExpression::ParseForFilter("s LIKE '" + pattern + "'", caseInsensitive);
            // A scan's test of many rows: the pattern read once, each row's text rejected or not.
            const auto negated =
                TVDBExpression::ParseForFilter("s NOT LIKE '" + pattern + "'", caseInsensitive);
            // Done once per tree, ahead of the LikeRejects calls in the loop, which pass nothing
            // but a text and so depend on what was prepared here.
            expression->PrepareLikeOfText(TVDBBaseFieldType::bftChar, nullptr);
            negated->PrepareLikeOfText(TVDBBaseFieldType::bftChar, nullptr);
            for (std::size_t i = 1; i < texts.size(); ++i) { // no empty text: it is NULL
                std::string upper = texts[i];
                for (char& c : upper) {
                    // Shifting by the distance between 'a' and 'A' is enough because the texts
                    // hold nothing but a and b.
                    c = static_cast<char>(c - 'a' + 'A');
                }
                for (const std::string& text : {texts[i], upper}) {
                    TVDBVariant value;
                    value.SetAsString(text);
                    FRow.Set("s", value);
                    // The patterns are in lower case, so without case the lower-case copy decides
                    // for both texts. With case, 'AB' is matched as it stands: 'a%' rejects it,
                    // '__' accepts it.
                    const bool expected = matches(caseInsensitive ? texts[i] : text, pattern);
                    // The same from the text's bytes, as a scan tests its rows' stored texts.
                    const std::optional<bool> fromBytes =
                        expression->LikeOfText(text, TVDBBaseFieldType::bftChar, nullptr);
                    // Four answers must agree. An empty optional differs from either bool, so
                    // LikeOfText declining to answer counts as a mismatch. LikeRejects is the
                    // opposite of a match for LIKE and equal to it for NOT LIKE. The counter comes
                    // last in the condition, so it rises on mismatches alone, and just the first
                    // five are printed out of 341 * 2 * 30 * 2 = 40920 comparisons.
                    if ((expression->GetValue(&FRow).GetAsBoolean() != expected || fromBytes != expected ||
                         expression->LikeRejects(text) == expected ||
                         negated->LikeRejects(text) != expected) &&
                        ++mismatches <= 5) {
                        ADD_FAILURE() << "'" << text << "' LIKE '" << pattern << "'"
                                      << (caseInsensitive ? " (no case)" : "");
                    }
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// NULL is not symmetric in sums: 5 + n is NULL, but n + 5 is 5 and 'a' + NULL is 'a'. Integers
// divide without a fraction, 7 / 2 = 3, while 7.0 / 2 is 3.5. The bit operators add up as 1 + 2 +
// 5 + 4 + 16 + 16 = 44. SUBSTRING from 0 for 2 covers positions 0 and 1, and only position 1
// exists, so it gives 'a'. CASE n WHEN NULL does not take the NULL branch, although n = NULL is
// True elsewhere.
TEST_F(VDBExpressions, ArithmeticAndText)
{
    // clang-format off
    const TCase cases[] = {
        {"1 + 2 * 3", "SIGNEDINT64:7"},
        {"7 / 2", "SIGNEDINT64:3"},
        {"7.0 / 2", "FLOAT:3.5"},
        {"-i + 1", "SIGNEDINT64:-6"},
        {"5 + n", "SIGNEDINT64:NULL"},
        {"n + 5", "SIGNEDINT64:5"},
        {"'a' + NULL", "STRING:a"},
        {"'a' + ''", "STRING:a"},
        {"'a' || 'b' || 'c'", "STRING:abc"},
        {"CONCAT('x', 1, n, 'y')", "STRING:x1y"},
        {"7 MOD 3", "SIGNEDINT64:1"},
        {"7 % 3 + (6 & 3) + (4 | 1) + (5 ^ 1) + (1 SHL 4) + (256 >> 4)", "SIGNEDINT64:44"},
        {"~0", "SIGNEDINT64:-1"},
        {"LENGTH(NULL)", "INTEGER:0"},
        {"LENGTH(w)", "INTEGER:5"},
        {"POS('b', 'abc')", "INTEGER:2"},
        {"POSITION('x' IN 'abc')", "INTEGER:0"},
        {"POS(n, 'abc')", "INTEGER:0"},
        {"SUBSTRING('abcdef', 2, 3)", "STRING:bcd"},
        {"SUBSTRING('abcdef' FROM 3)", "STRING:cdef"},
        {"SUBSTRING('abcdef' FROM 0 FOR 2)", "STRING:a"},
        {"SUBSTRING(n, 1, 2)", "STRING:NULL"},
        {"UPPER(CA_Name) || LOWER(w)", "WIDESTRING:PRIVAT\u00e4rger"},
        {"UPPER(n)", "STRING:NULL"},
        {"TRIM('  a b  ') || '|'", "STRING:a b|"},
        {"LTRIM('xxaxx', 'x') || RTRIM('xxaxx', 'x') || TRIM(BOTH 'x' FROM 'xxaxx')", "STRING:axxxxaa"},
        {"TRIM(LEADING '0' FROM '007')", "STRING:7"},
        {"ASCII('A') + 0", "SIGNEDINT64:65"},
        {"CHR(66)", "STRING:B"},
        {"REPEAT('ab', 3)", "STRING:ababab"},
        {"REPLACE('a-b-c', '-', '+')", "STRING:a+b+c"},
        {"ABS(-5) + SIGN(-2)", "SIGNEDINT64:4"},
        {"ROUND(2.567, 2)", "FLOAT:2.57"},
        {"TRUNC(2.567, 1)", "FLOAT:2.5"},
        {"CEILING(1.2) + FLOOR(1.8)", "FLOAT:3"},
        {"POWER(2, 10)", "FLOAT:1024"},
        {"SQRT(16) + SQR(3)", "FLOAT:13"},
        {"HEX(255)", "STRING:FF"},
        {"ABS(n)", "INTEGER:NULL"},
        {"CAST('12' AS INTEGER) + 1", "SIGNEDINT64:13"},
        {"CAST(i AS VARCHAR(10)) || 'x'", "STRING:7x"},
        {"ISNULL(n, 3)", "INTEGER:3"},
        {"ISNULL(i, 3)", "INTEGER:7"},
        {"NULLIF(i, 7)", "INTEGER:NULL"},
        {"NULLIF(i, 8)", "INTEGER:7"},
        {"COALESCE(n, NULL, 4)", "SIGNEDINT64:4"},
        {"IFNULL(n, 2)", "SIGNEDINT64:2"},
        {"CASE WHEN i = 1 THEN 'one' WHEN i = 7 THEN 'seven' ELSE 'other' END", "STRING:seven"},
        {"CASE i WHEN 1 THEN 'one' END", "UNKNOWN:NULL"},
        {"CASE n WHEN NULL THEN 'null' ELSE 'no' END", "STRING:no"},
        {"LASTAUTOINC(t)", "INTEGER:NULL"},
        {":p", "UNKNOWN:NULL"},
    };
    // clang-format on
    ExpectValues(cases, std::size(cases), FRow);
}

// WEEKDAY numbers Sunday 1, DAYOFWEEK numbers it 7. Adding months stops at the month's end: 31.12.
// plus two months is 28.02. DATEDIFF counts completed units, so 31.01. to 28.02. is 0 months and
// 24.12.2020 to 20.12.2026 is 5 years. 01.01.2027 is a Friday and still belongs to ISO week 53;
// week 1 starts on Monday, 04.01. A DATETIME at midnight prints without its time.
TEST_F(VDBExpressions, Dates)
{
    // clang-format off
    const TCase cases[] = {
        {"WEEKDAY('27.12.2026')", "UNSIGNEDINT16:1"},      // a Sunday
        {"DAYOFWEEK('27.12.2026')", "UNSIGNEDINT16:7"},
        {"DAYNAME(d) || ' ' || MONTHNAME(d)", "STRING:Sunday December"},
        {"YEAR(d) + MONTH(d) + DAY(d)", "UNSIGNEDINT16:2058"},
        {"QUARTER(d)", "UNSIGNEDINT16:4"},
        {"HOUR(dt) * 100 + MINUTE(dt)", "SIGNEDINT64:1030"},
        {"DAYOFYEAR('01.03.2024')", "UNSIGNEDINT16:61"},
        {"ISOWEEK('01.01.2027')", "UNSIGNEDINT16:53"},
        {"ISOWEEK('04.01.2027')", "UNSIGNEDINT16:1"},
        {"EXTRACT(MONTH FROM dt)", "UNSIGNEDINT16:12"},
        {"d - 5", "DATE:15.12.2026"},
        {"dt - 3", "DATETIME:21.12.2026 10:30:00"},
        {"DATEADD(MONTH, 2, '31.12.2026')", "DATETIME:28.02.2027"},
        {"DATEADD(DAY, 1, d)", "DATE:21.12.2026"},
        {"DATEADD(HOUR, 14, dt)", "DATETIME:25.12.2026 00:30:00"},
        {"DATEDIFF(DAY, d, dt)", "SIGNEDINT64:4"},
        {"DATEDIFF(MONTH, '31.01.2026', '28.02.2026')", "SIGNEDINT64:0"},
        {"DATEDIFF(YEAR, '24.12.2020', d)", "SIGNEDINT64:5"},
        {"TOSTRING(dt, 'YYYY-MM-DD HH24:NN DY')", "STRING:2026-12-24 10:30 Thu"},
        {"TOSTRING(dt, 'D.M.YY HH12 AMPM Q RM')", "STRING:24.12.26 10 AM 4 XII"},
        {"TODATE('2026/12/24 07:15 PM', 'YYYY/MM/DD HH12:NN AMPM')", "DATETIME:24.12.2026 19:15:00"},
        {"YEAR(n)", "UNSIGNEDINT16:NULL"},
        {"d > '19.12.2026'", "LOGICAL:True"},
        {"CAST(dt AS DATE) = '24.12.2026'", "LOGICAL:True"},
    };
    // clang-format on
    ExpectValues(cases, std::size(cases), FRow);
}

// A date minus a number of days stays a date that can be compared with CURRENT_DATE, and the limit
// is inclusive. Five days ahead with a lead of 5 gives today, so it is due; with a lead of 4 it
// gives tomorrow, so it is not.
TEST_F(VDBExpressions, ReminderCondition)
{
    const auto expression = Parse("(PW_ExpirationDate - PW_RememberExpireDate) <= CURRENT_DATE");
    struct Case
    {
        int daysAhead;
        int leadDays;
        bool due;
    };
    const Case cases[] = {{5, 5, true},   {5, 6, true},   {5, 4, false},
                          {10, 14, true}, {10, 0, false}, {0, 0, true}};
    TTestRow row;
    const auto current = Parse("CURRENT_DATE");
    // Today is asked of the engine itself, so it is the same notion of today that the condition
    // uses. As a day number it can be moved by plain addition.
    const std::int32_t todayNumber = current->GetValue(&row).GetAsVDBDate();
    for (const Case& c : cases) {
        // Packs both inputs into one number for the failure trace: 5 days ahead with a lead of 4
        // shows as 504.
        SCOPED_TRACE(c.daysAhead * 100 + c.leadDays);
        TVDBVariant v;
        v.SetAsVDBDate(todayNumber + c.daysAhead);
        row.Set("PW_ExpirationDate", v);
        v.SetAsInteger(c.leadDays);
        row.Set("PW_RememberExpireDate", v);
        EXPECT_EQ(expression->GetResult(&row), c.due);
    }
}

// The five rows hold 1, 3, 3, 4 and one NULL. COUNT(*) counts the NULL row, the others skip it:
// COUNT(x) is 4, SUM is 11, AVG is 11 / 4 = 2.75, and DISTINCT leaves 1, 3, 4. MIN(x) + MAX(x) and
// SUM(x) + COUNT(*) show that several aggregates in one expression gather side by side.
TEST_F(VDBExpressions, Aggregates)
{
    struct Case
    {
        const char* expression;
        const char* value;
    };
    // clang-format off
    const Case cases[] = {
        {"COUNT(*)", "SIGNEDINT64:5"},
        {"COUNT(x)", "SIGNEDINT64:4"},
        {"COUNT(DISTINCT x)", "SIGNEDINT64:3"},
        {"SUM(x)", "SIGNEDINT64:11"},
        {"AVG(x)", "EXTENDED:2.75"},
        {"MIN(x) + MAX(x)", "INTEGER:5"},
        {"GROUP_CONCAT(x)", "STRING:1,3,3,4"},
        {"GROUP_CONCAT(DISTINCT x, ';')", "STRING:1;3;4"},
        {"SUM(x) + COUNT(*)", "SIGNEDINT64:16"},
    };
    // clang-format on
    const int values[] = {1, 3, -1, 3, 4}; // -1 stands for NULL
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        auto expression = Parse(c.expression);
        ASSERT_TRUE(expression->IsAggregated());
        // The order for a group is Init, then Accumulate for each of its rows, then GetValue.
        expression->Init();
        for (const int v : values) {
            // Starts as a typed NULL and is given a number only for v >= 0, so the -1 row reaches
            // Accumulate as NULL.
            TVDBVariant value(TVDBBaseFieldType::bftSignedInt32);
            if (v >= 0) {
                value.SetAsInteger(v);
            }
            FRow.Set("x", value);
            expression->Accumulate(&FRow);
        }
        const TVDBVariant& result = expression->GetValue(&FRow);
        EXPECT_EQ(std::string(VDBBaseFieldTypeName(result.DataType())) + ":" +
                      (result.IsNull() ? std::string("NULL") : result.GetAsString()),
                  c.value);
        expression->Init(); // a new group starts empty
        const TVDBVariant& empty = expression->GetValue(&FRow);
        // Without rows a count is 0 and other aggregates may be NULL, so either is accepted; a
        // leftover such as the sum 11 would fail. NULL is tested first, so no number is read from
        // it.
        EXPECT_TRUE(empty.IsNull() || empty.GetAsInt64() == 0);
    }
}

// Parameter names ignore case, and quotes allow a name with a blank. A name absent from the set
// reads as NULL, which makes the second condition true. The values are taken from the set passed
// to GetResult, so changing 7 to 8 changes the answer without a new parse.
TEST_F(VDBExpressions, ParametersTakeTheirValues)
{
    auto expression = Parse("i = :P AND :'other name' IS NULL");
    TVDBSQLParams params;
    TVDBVariant v;
    v.SetAsInteger(7);
    params.Add(u"p", v);
    EXPECT_TRUE(expression->GetResult(&FRow, &params));
    params.Find(u"P")->Value().SetAsInteger(8);
    EXPECT_FALSE(expression->GetResult(&FRow, &params));
}

// Checks code and full message, since neighbouring errors differ in both. A shift by 64 is refused
// because a 64-bit value has bit positions 0 to 63, and REPEAT with 3 * 100000000 characters is
// refused as too long.
TEST_F(VDBExpressions, EvaluationErrors)
{
    struct Case
    {
        const char* expression;
        std::int32_t code;
        const char* message;
    };
    // clang-format off
    const Case cases[] = {
        {"i LIKE 5", 30601, "Not string argument in function 'LIKE' - Native error: 30601"},
        {"ABS('x')", 30602, "Not numeric argument in numeric operator 'ABS' - Native error: 30602"},
        {"ISNULL(n, 'x')", 30603, "Types mismatches in SQL function ISNULL: 7, 3 - Native error: 30603"},
        {"TODATE('24.12.2026', 'YYYY HH12 AMPM')", 30616,
         "Text '24.12.2026' does not match the date format 'YYYY HH12 AMPM' - Native error: 30616"},
        {"TODATE('2026 10 XX', 'YYYY HH12 AMPM')", 30606, "AM/PM word expected, but 'XX' found - Native error: 30606"},
        {"nosuch + 1", 30610, "Unknown field: 'nosuch' - Native error: 30610"},
        {"7 MOD 0", 30612, "Division error: Division by zero - Native error: 30612"},
        {"SQRT(-1)", 30613, "Argument out of range in numeric operator 'SQRT' - Native error: 30613"},
        {"1 SHL 64", 30617, "Argument out of range in numeric operator 'SHL' - Native error: 30617"},
        {"REPEAT('abc', 100000000)", 30615, "Result of SQL function REPEAT is too long - Native error: 30615"},
        {"TOBLOB('4G', HEX)", 30614, "Cannot convert '4G' to a BLOB by format HEX - Native error: 30614"},
        {"CAST(i AS GRAPHIC)", 30403, "Cannot cast from 'INTEGER' to 'BLOB' - Native error: 30403"},
        {"YEAR(b)", 30605, "Cannot convert an expression to specified type: 'DATETIME' - Native error: 30605"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        try {
            (void)Evaluate(c.expression, FRow);
            // Unlike FAIL, this goes on with the next case.
            ADD_FAILURE() << "no error";
        } catch (const EVDBException& e) {
            EXPECT_EQ(e.NativeError(), c.code);
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // BLOB constants from their text forms.
    EXPECT_EQ(Parse("TOBLOB('414243', HEX)")->GetValue().GetAsBytes(), "ABC");
    EXPECT_EQ(Parse("TOBLOB('QUJD', MIME64)")->GetValue().GetAsBytes(), "ABC");
    // Without a format the text is read as MIME64, and the padding sign shortens the result to two
    // bytes.
    EXPECT_EQ(Parse("TOBLOB('QUI=')")->GetValue().GetAsBytes(), "AB");
    // A subquery without a query evaluator.
    try {
        (void)Parse("EXISTS (SELECT a FROM t)")->GetValue();
        ADD_FAILURE() << "no error";
    } catch (const EVDBException& e) {
        // Subqueries run through RunSubQuery of the row resolver, so GetValue without one has
        // nothing to run them with.
        EXPECT_STREQ(e.what(), "Sub-queries are not available in this context - Native error: 30611");
    }
    // A column without a row to read from.
    try {
        (void)Parse("i + 1")->GetValue();
        ADD_FAILURE() << "no error";
    } catch (const EVDBException& e) {
        // Differs from 30610 above, where a row exists but lacks the column.
        EXPECT_EQ(e.NativeError(), 30609);
    }
}

// ParseForFilter and ParseForLocate build trees in which two NULL values are equal, unlike the
// value expressions above, where n = n is False.
TEST_F(VDBExpressions, FilterAndLocateTreatNullAsEqual)
{
    auto filter = TVDBExpression::ParseForFilter("n = n AND CA_Name <> 'x'");
    EXPECT_TRUE(filter->GetResult(&FRow)); // NULL equals NULL in a filter
    EXPECT_EQ(filter->Print(), "(AND (EQ n n) (NE CA_Name 'x'))");
    try {
        (void)TVDBExpression::ParseForFilter("i = 1 x");
        ADD_FAILURE() << "no error";
    } catch (const EVDBException& e) {
        // A filter must use up its whole text. Columns count from 1, which puts x at 7.
        EXPECT_STREQ(e.what(), "Unexpected token 'x' found at line 1, column 7 - Native error: 30334");
    }

    TVDBVariant name, none(TVDBBaseFieldType::bftSignedInt32);
    name.SetAsString("PRIVAT");
    // Makes one equality per field, joined by AND. The third argument ignores case; the fourth,
    // tried below with 'Pri', accepts a key that is just the start of the stored text.
    auto locate = TVDBExpression::ParseForLocate({"CA_Name", "n"}, {name, none}, true, false);
    EXPECT_EQ(locate->Print(), "(AND (EQ CA_Name 'PRIVAT') (EQ n NULL))");
    EXPECT_TRUE(locate->GetResult(&FRow)); // case-insensitive, and NULL finds NULL
    name.SetAsString("Pri");
    EXPECT_FALSE(TVDBExpression::ParseForLocate({"CA_Name"}, {name}, false, false)->GetResult(&FRow));
    EXPECT_TRUE(TVDBExpression::ParseForLocate({"CA_Name"}, {name}, false, true)->GetResult(&FRow));
    try {
        (void)TVDBExpression::ParseForLocate({"a", "b"}, {name}, false, false);
        ADD_FAILURE() << "no error";
    } catch (const EVDBException& e) {
        // Names and values pair up by position, so unequal counts are refused instead of leaving a
        // field without a key.
        EXPECT_STREQ(e.what(),
                     "Count of FieldNames (2) not equal counts of KeyValues (1) - Native error: 30335");
    }
}

// Values can reach an expression in two ways: bound by the lexer while it reads the text, or
// handed to GetResult. The latter wins when both are present.
TEST_F(VDBExpressions, LexerBindsParameterValues)
{
    TVDBSQLParams params;
    TVDBVariant v;
    v.SetAsInteger(7);
    params.Add(u"Key", v);
    TVDBLexer lexer("i = :KEY AND :missing IS NULL", &params);
    ASSERT_TRUE(lexer.GetNextCommand());
    ASSERT_TRUE(lexer.GetCurrentToken().IsEnd() == false);
    // Tokens count from 0: i, =, :KEY, AND, :missing, so the parameters are numbers 2 and 4.
    EXPECT_EQ(lexer.TokenAt(2).ParamValue->GetAsInteger(), 7);
    // A name the set lacks still gets a value to point to, a NULL one, so the pointer can be
    // followed.
    EXPECT_TRUE(lexer.TokenAt(4).ParamValue->IsNull());
    auto expression = TVDBExpression::ParseForBooleanExpression(lexer, {});
    params[0].Value().SetAsInteger(8); // the lexed value stays until new values are handed in
    EXPECT_TRUE(expression->GetResult(&FRow));
    // Now i = 7 is compared with the 8 in the set.
    EXPECT_FALSE(expression->GetResult(&FRow, &params));
}

TEST_F(VDBExpressions, PlanningHelpers)
{
    auto expression = Parse("a = :x AND (b = 2 AND (c = :y AND d = 4)) AND (e = 5 OR f = 6)");
    // Nested ANDs are merged into one root AND with their order kept, so each condition can be
    // looked at alone. The OR stays whole as one child, because neither of its halves has to hold
    // by itself.
    expression->MoveAndNodesToRoot();
    EXPECT_EQ(expression->Print(), "(AND (EQ a :x) (EQ b 2) (EQ c :y) (EQ d 4) (OR (EQ e 5) (EQ f 6)))");
    // The nodes come in the order of the text; the size is asserted first because the next lines
    // index into the list.
    const auto parameters = expression->ExtractAllParameterNodes();
    ASSERT_EQ(parameters.size(), 2U);
    EXPECT_EQ(parameters[0]->Text(), "x");
    EXPECT_EQ(parameters[1]->Text(), "y");

    auto condition = Parse("i = :p");
    TVDBSQLParams params;
    TVDBVariant v;
    v.SetAsInteger(7);
    params.Add(u"P", v);
    // Unbound, :p is NULL, and 7 is not equal to it.
    EXPECT_FALSE(condition->GetResult(&FRow));
    // Writes the values into the tree itself, so the following GetResult needs no set.
    condition->UpdateExpressionParams(params);
    EXPECT_TRUE(condition->GetResult(&FRow)); // bound without parsing again
}

// Trees the parser never builds still fail with their own codes instead of reading past a child list.
TEST_F(VDBExpressions, MalformedTreesFailCleanly)
{
    struct Case
    {
        std::unique_ptr<TVDBExprNode> node;
        const char* message;
    };
    // Filled by push_back because a Case owns its node and can only be moved, while the elements
    // of a braced list could only be copied.
    std::vector<Case> cases;
    auto add = std::make_unique<TVDBExprNodeArithmetic>(TVDBDataOperator::doADD);
    add->AddChild(std::make_unique<TVDBExprNodeConst>(TVDBConstKind::ckInteger, "1"));
    cases.push_back({std::move(add),
                     "Invalid number of parameters in expression. Operator = ADD, Children.Count = 1, "
                     "Expected Children.Count = 2 - Native error: 30607"});
    cases.push_back({std::make_unique<TVDBExprNodeBoolean>(TVDBDataOperator::doAND),
                     "Error - no children in expression node - Native error: 30608"});
    cases.push_back({std::make_unique<TVDBExprNodeDateFunction>(TVDBDataOperator::doYEAR),
                     "Argument expected in SQL function YEAR - Native error: 30604"});
    // Has the two children a comparison needs, so the operator, which is no comparison, is what
    // fails.
    auto wrong = std::make_unique<TVDBExprNodeComparison>(TVDBDataOperator::doADD);
    wrong->AddChild(std::make_unique<TVDBExprNodeConst>(TVDBConstKind::ckInteger, "1"));
    wrong->AddChild(std::make_unique<TVDBExprNodeConst>(TVDBConstKind::ckInteger, "2"));
    cases.push_back({std::move(wrong), "Unknown operator: 'ADD' - Native error: 30600"});
    for (Case& c : cases) {
        // The expression takes over the node, which is why the loop variable is not const and a
        // case can run just once.
        TVDBExpression expression(std::move(c.node));
        try {
            (void)expression.GetValue(&FRow);
            ADD_FAILURE() << "no error: " << c.message;
        } catch (const EVDBException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // An expression without a root node must throw when asked for a result.
    TVDBExpression empty;
    EXPECT_THROW((void)empty.GetResult(), EVDBException);
    try {
        (void)TVDBExpression::ParseForFilter("  -- nothing");
        ADD_FAILURE() << "no error";
    } catch (const EVDBException& e) {
        // A text with nothing but a comment holds no expression and is refused, not taken as a
        // filter that lets every row through.
        EXPECT_EQ(e.NativeError(), 30333);
    }
}
