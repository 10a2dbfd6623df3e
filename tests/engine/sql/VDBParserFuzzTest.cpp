// Fuzz loops over the lexer and parser: every input parses or raises EVDBException.
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBExpressions.h"
#include "engine/sql/VDBLexer.h"
#include "engine/sql/VDBSQLProcessor.h"

namespace {

// Lexes and parses every command of the script; returns the number of commands that parsed.
int ParseScript(const std::string& script)
{
    // A statement that fails with EVDBException is caught inside the loop, so the statements after
    // it still get their turn. The same exception from the lexer itself, while it is built or
    // looks for the next command, ends the script and keeps the count so far. Any other exception
    // leaves the function and fails the calling test.
    int parsed = 0;
    try {
        TVDBLexer lexer(script);
        while (lexer.GetNextCommand()) {
            try {
                const auto command = TVDBBaseSQLProcessor::ParseSQLCommand(lexer, {});
                (void)command->Print();
                // Reached only after Print has succeeded too, so a command that parses but cannot
                // be printed does not count.
                ++parsed;
            } catch (const EVDBException&) {
            }
        }
    } catch (const EVDBException&) {
    }
    return parsed;
}

const std::vector<std::string>& Seeds()
{
    // Built once, on the first call. GrammarMutations holds references into the vector, which stay
    // valid because it is const and lives until the program ends.
    static const std::vector<std::string> seeds = {
        "CREATE TABLE DBUpdate ([DU_Release] Integer NOT NULL, [DU_StartDate] DateTime, [DU_EndDate] "
        "DateTime, "
        "[DU_Success] Boolean, [DU_Memo] Memo, PRIMARY KEY [IDX_PRIMARY] (DU_Release DESC))",
        "SELECT * FROM DBUpdate ORDER BY DU_Release DESC",
        "ALTER TABLE Options ADD COLUMN (OP_PDFPath Char(255))",
        "SELECT PW.*, Category.CA_Name FROM PW LEFT JOIN Category ON PW.CA_KEY = Category.CA_KEY WHERE "
        "PW.OP_KEY = "
        "'u' AND PW.PW_Expiration = 1 AND (PW.PW_ExpirationDate - PW.PW_RememberExpireDate) <= CURRENT_DATE "
        "ORDER BY "
        "PW.PW_ExpirationDate",
        "INSERT INTO Category (CA_KEY, CA_Name, CA_Created, CA_CP, OP_KEY) VALUES ('k', 'Bank ''A''', "
        "'24.12.2026', "
        "TRUE, 'u')",
        "UPDATE Options SET OP_Timer = 30, OP_EBK = 'C:\\x' WHERE OP_KEY = 'k'",
        "DELETE FROM Category WHERE CA_KEY = 'c' AND OP_KEY = 'u'",
        "SELECT CA_KEY FROM Category WHERE (LOWER(CA_Name) = 'bank' AND OP_KEY = 'u') OR CA_CP = TRUE",
        "SELECT DISTINCT TOP 5, 1 a AS x, COUNT(*), CASE WHEN a IN (1, 2) THEN 'y' ELSE NULL END FROM t "
        "GROUP BY a "
        "HAVING x > 1 UNION ALL SELECT b, 1, 'z' FROM (SELECT b FROM u) s ORDER BY 1 DESC",
        "SELECT CAST(a AS VARCHAR(10)), TRIM(LEADING 'x' FROM b), SUBSTRING(c FROM 2 FOR 3), EXTRACT(YEAR "
        "FROM d), "
        "DATEADD(DAY, 1, d), TOSTRING(d, 'YYYY') FROM t WHERE e LIKE 'a%' ESCAPE '\\' AND NOT EXISTS (SELECT "
        "1 FROM "
        "v) AND f = ANY (SELECT g FROM w) AND h BETWEEN :lo AND :'hi'",
        "CREATE TABLE t (a AUTOINC(INCREMENT 2, LARGEINT), b Char(10) DEFAULT 'x' NOT NULL, CONSTRAINT pk "
        "PRIMARY KEY "
        "(a), FOREIGN KEY (b) REFERENCES u (x) ON DELETE CASCADE) COMMENT 'c'",
        "DROP TABLE IF EXISTS t; EMPTY TABLE t; CREATE UNIQUE INDEX i ON t (a DESC); CREATE VIEW v AS SELECT "
        "a FROM t",
    };
    return seeds;
}

// Splits a statement into rough tokens (words, quoted texts, single symbols) for the mutations.
std::vector<std::string> Pieces(const std::string& sql)
{
    // Each character of the input lands in exactly one piece, spaces included, so joining the
    // pieces gives the statement back. For example, "a_1 <= 'x y'" becomes a_1, a space, <, =, a
    // space and 'x y'. An underscore continues a word but does not start one.
    std::vector<std::string> pieces;
    std::size_t i = 0;
    while (i < sql.size()) {
        // The end starts one past the beginning, so a piece holds at least one character and the
        // outer loop always advances.
        std::size_t j = i + 1;
        if (sql[i] == '\'') {
            while (j < sql.size() && sql[j] != '\'') {
                ++j;
            }
            // The scan stops on the closing quote, and the added one takes it into the piece; the
            // minimum covers a text that is not closed. A doubled quote ends one piece and opens
            // the next: 'Bank ''A''' gives 'Bank ', 'A' and ''.
            j = std::min(j + 1, sql.size());
        } else if (std::isalnum(static_cast<unsigned char>(sql[i])) != 0) {
            // isalnum is undefined for negative values other than EOF, which a plain char can hold
            // for bytes above 127, hence the casts to unsigned char.
            while (j < sql.size() &&
                   (std::isalnum(static_cast<unsigned char>(sql[j])) != 0 || sql[j] == '_')) {
                ++j;
            }
        }
        pieces.push_back(sql.substr(i, j - i));
        i = j;
    }
    return pieces;
}

// Every column name resolves; the values cycle through the types.
class TAnyRow : public TVDBRowResolver
{
public:
    TAnyRow()
    {
        // The size here is also the modulus that ResolveField uses, so the vector must not be
        // empty. Slot 0 keeps its default-constructed value; slots 1 to 5 each get a different
        // type.
        FValues.resize(6);
        FValues[1].SetAsInteger(-7);
        // The text contains both LIKE wildcards, so the column also works as a pattern on the
        // right of LIKE.
        FValues[2].SetAsString("Abc%_");
        FValues[3].SetAsVDBDateTime({VDBEncodeDate(2026, 2, 28), 3600000});
        FValues[4].SetAsDouble(2.5);
        FValues[5].SetAsWideString(u"\u00e4\u00df");
    }
    bool
    ResolveField(const std::string& table, const std::string& field, int& cursorNo, int& fieldNo) override
    {
        cursorNo = 0;
        // The slot follows from the length of the names, so a name gets the same value each time.
        // With an empty table name, a gives slot 1 (the integer), bb slot 2 (the string), ccc slot
        // 3 (the date and time) and dddd slot 4 (the double).
        fieldNo = static_cast<int>((table.size() + field.size()) % FValues.size());
        return true;
    }
    const TVDBVariant& GetFieldValue(int, int fieldNo) override
    {
        // There is no range check: fieldNo has to come from ResolveField, which returns 0 to 5.
        // The returned reference stays good for the life of the row, since nothing changes the
        // values after the constructor.
        return FValues[static_cast<std::size_t>(fieldNo)];
    }

private:
    std::vector<TVDBVariant> FValues;
};

} // namespace

TEST(VDBParserFuzz, SeedsParse)
{
    for (const std::string& seed : Seeds()) {
        SCOPED_TRACE(seed);
        // At least one, not exactly one, because a seed may hold several statements, as the last
        // one does.
        EXPECT_GE(ParseScript(seed), 1);
    }
}

TEST(VDBParserFuzz, RandomInput)
{
    // The fixed seed makes each run use the same inputs, so a failing round can be repeated.
    std::mt19937 random(20261224);
    // The last two bytes together form one UTF-8 letter. They are drawn separately, so half a
    // letter can also turn up alone.
    const std::string alphabet = "SELECT FROM WHERE abc_019 ()[]`'\"\r\n\t;:=<>!|&*/+-.,$~%^xEe@#\xC3\xA4";
    for (int round = 0; round < 20000; ++round) {
        // Lengths run from 0 to 79, so the empty script is among the inputs.
        const std::size_t length = random() % 80;
        std::string input;
        for (std::size_t i = 0; i < length; ++i) {
            // About one character in eight is an arbitrary byte, zero included; the rest come from
            // the alphabet, which keeps words, quotes and comment marks frequent.
            input +=
                random() % 8 == 0 ? static_cast<char>(random() % 256) : alphabet[random() % alphabet.size()];
        }
        // The count is ignored, since nearly all of these inputs may be rejected. What counts is
        // that nothing but EVDBException is raised and that the call returns.
        ParseScript(input);
    }
}

TEST(VDBParserFuzz, GrammarMutations)
{
    static const char* const kInserts[] = {
        "(",    ")", ",",  "'",  "''",      "SELECT", "FROM", "WHERE", "AND",  "OR", "NOT",
        "NULL", "=", "||", "IN", "BETWEEN", "LIKE",   "CASE", "END",   "JOIN", "ON", ";",
        ":p",   "*", "-",  "1",  "1.5",     "[x",     "]",    "/*",    "--",   "\n", "EXISTS"};
    std::mt19937 random(7);
    int parsedSome = 0;
    for (int round = 0; round < 6000; ++round) {
        const std::string& seed = Seeds()[random() % Seeds().size()];
        std::vector<std::string> pieces = Pieces(seed);
        const int mutations = 1 + static_cast<int>(random() % 3);
        // Erasing the last piece or cutting at position 0 leaves nothing. The check for empty then
        // ends the loop before the remainder by a size of zero, which would be undefined.
        for (int m = 0; m < mutations && !pieces.empty(); ++m) {
            const std::size_t at = random() % pieces.size();
            switch (random() % 5) {
            case 0:
                pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            case 1:
                // Duplicates a piece elsewhere in the statement. The argument refers into the same
                // vector, which insert of a single element by reference has to support.
                pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(at),
                              pieces[random() % pieces.size()]);
                break;
            case 2:
                std::swap(pieces[at], pieces[random() % pieces.size()]);
                break;
            case 3:
                pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(at),
                              kInserts[random() % std::size(kInserts)]);
                break;
            default:
                // Cuts the statement off before the chosen piece, which gives inputs that end in
                // the middle of a clause.
                pieces.resize(at);
                break;
            }
        }
        // Joined without separators, because the pieces carry their own spaces. An inserted word
        // can therefore fuse with its neighbour: AND put directly before WHERE reads ANDWHERE.
        std::string input;
        for (const std::string& piece : pieces) {
            input += piece;
        }
        // Counts inputs with at least one parsed command, not the commands themselves.
        parsedSome += ParseScript(input) > 0 ? 1 : 0;
    }
    EXPECT_GT(parsedSome, 0); // the mutations keep part of the inputs valid, so deep paths are reached
}

TEST(VDBParserFuzz, DeepNestingFailsCleanly)
{
    // Depth comes in different shapes: brackets around a value, a table and a whole statement, a
    // long row of NOT, and a flat chain of subtractions without any brackets. All are expected to
    // end in the same native error code instead of using up the stack.
    const std::string cases[] = {
        "SELECT " + std::string(5000, '(') + "1" + std::string(5000, ')') + " FROM t",
        "SELECT 1" +
            [] {
                std::string s;
                for (int i = 0; i < 50000; ++i) {
                    s += " - 1";
                }
                return s;
            }() +
            " FROM t",
        "SELECT a FROM t WHERE " +
            [] {
                std::string s;
                for (int i = 0; i < 50000; ++i) {
                    s += "NOT ";
                }
                return s;
            }() +
            "a",
        "SELECT a FROM " + std::string(3000, '(') + "t" + std::string(3000, ')'),
        std::string(3000, '(') + "SELECT a FROM t" + std::string(3000, ')'),
    };
    for (const std::string& sql : cases) {
        try {
            (void)VDBParseSQL(sql);
            // Parsing successfully is the failure here. An exception of another type is not caught
            // and fails the test as well.
            ADD_FAILURE() << "parsed";
        } catch (const EVDBException& e) {
            EXPECT_EQ(e.NativeError(), 30171);
        }
    }
}

TEST(VDBParserFuzz, RandomExpressionsEvaluate)
{
    // Function names carry their opening bracket and some pieces carry the closing one, so random
    // picks can complete a call: "CAST(", "2.5" and "AS INTEGER)" do. The column names differ in
    // length to reach different slots of TAnyRow.
    static const char* const kPieces[] = {"1",
                                          "0",
                                          "-3",
                                          "2.5",
                                          "'abc'",
                                          "''",
                                          "'24.12.2026'",
                                          "NULL",
                                          "TRUE",
                                          "a",
                                          "bb",
                                          "ccc",
                                          "dddd",
                                          "t.e",
                                          ":p",
                                          "+",
                                          "-",
                                          "*",
                                          "/",
                                          "||",
                                          "%",
                                          "&",
                                          "SHL",
                                          "AND",
                                          "OR",
                                          "NOT",
                                          "=",
                                          "<>",
                                          "<",
                                          ">=",
                                          "LIKE",
                                          "IN (",
                                          "BETWEEN",
                                          "IS NULL",
                                          "(",
                                          ")",
                                          ",",
                                          "UPPER(",
                                          "SUBSTRING(",
                                          "POS(",
                                          "TRIM(",
                                          "LENGTH(",
                                          "DATEADD(DAY,",
                                          "DATEDIFF(MONTH,",
                                          "YEAR(",
                                          "WEEKDAY(",
                                          "CAST(",
                                          "AS INTEGER)",
                                          "AS DATE)",
                                          "ABS(",
                                          "ROUND(",
                                          "MOD(",
                                          "SQRT(",
                                          "HEX(",
                                          "COALESCE(",
                                          "ISNULL(",
                                          "NULLIF(",
                                          "CASE WHEN",
                                          "THEN",
                                          "ELSE",
                                          "END",
                                          "REPEAT(",
                                          "REPLACE(",
                                          "CHR(",
                                          "TOSTRING(",
                                          ", 'YYYY-MM-DD HH12 AMPM')",
                                          "TOBLOB('41', HEX)",
                                          "CURRENT_DATE",
                                          "SYSDATE",
                                          "COUNT(*)",
                                          "SUM("};
    std::mt19937 random(99);
    TAnyRow row;
    int evaluated = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int length = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i) {
            // The added space keeps neighbouring pieces from fusing into one word.
            text += std::string(kPieces[random() % std::size(kPieces)]) + " ";
        }
        try {
            TVDBLexer lexer(text);
            if (!lexer.GetNextCommand()) {
                continue;
            }
            auto expression = TVDBExpression::ParseForValueExpression(lexer, {});
            expression->Init();
            // Aggregates such as COUNT(*) and SUM( are among the pieces, so the row is fed in
            // after Init and before a value is read.
            expression->Accumulate(&row);
            (void)expression->GetValue(&row);
            (void)expression->GetResult(&row);
            ++evaluated;
        } catch (const EVDBException&) {
        }
    }
    // Without this lower bound the test would also pass if each text were rejected by the parser
    // and nothing got evaluated.
    EXPECT_GT(evaluated, 100);
}

// || that turns out to be an OR is read once: nested operands do not parse again at every level.
TEST(VDBParserFuzz, NestedOrStaysLinear)
{
    // Builds a || (a || (... a)) with 150 levels. If each level read its operand twice, the work
    // would double per level, up to 2 to the power of 150, and the test would not finish; there is
    // no explicit time limit.
    std::string sql = "SELECT a FROM t WHERE ";
    for (int i = 0; i < 150; ++i) {
        sql += "a || (";
    }
    sql += "a" + std::string(150, ')');
    const auto command = VDBParseSQL(sql);
    // The printed form shows that || was taken as OR and that the nesting sits in the right
    // operand.
    EXPECT_NE(command->Print().find("(OR a (OR a"), std::string::npos);
}
