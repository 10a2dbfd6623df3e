// Lexer: tokens, keywords, commands, positions and the lexer's errors.
#include "engine/sql/VDBLexer.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

#include "engine/sql/VDBExcept.h"

namespace {

// Compact form of a token: kind letter, text, and line:column.
std::string Describe(const TToken& t)
{
    // The array is indexed by the numeric value of TokenType, so its 14 entries must stay in the
    // order of the enumerators; a new kind in the middle would shift the letters after it.
    static constexpr const char* kKinds[] = {"none", "s", "q", "b", "i", "f",  "k",
                                             "p",    "(", ")", ",", ".", "bq", "a"};
    return std::string(kKinds[static_cast<int>(t.TokenType)]) + ":" + t.Text + "@" +
           std::to_string(t.LineNum) + ":" + std::to_string(t.ColumnNum);
}

std::string Tokens(const std::string& script)
{
    TVDBLexer lexer(script);
    std::string out;
    if (!lexer.GetNextCommand()) {
        return out;
    }
    // Right after GetNextCommand the current token is the first one, so the loop starts there and
    // steps on until the end token, which is not printed. Only the first command of the script is
    // described.
    for (const TToken* t = &lexer.GetCurrentToken(); !t->IsEnd(); t = &lexer.GetNextToken()) {
        // A token text may hold blanks or line feeds itself, as in "p:my param@1:17", so the
        // joined string is meant for comparing whole and not for splitting at blanks.
        out += (out.empty() ? "" : " ") + Describe(*t);
    }
    return out;
}

} // namespace

TEST(TVDBLexer, CutsCommandsIntoTokens)
{
    struct Case
    {
        const char* script;
        const char* tokens;
    };
    // clang-format off
    const Case cases[] = {
        {"SELECT a FROM t", "k:SELECT@1:1 s:a@1:8 k:FROM@1:10 s:t@1:15"},
        {"'it''s' \"x\" [a]]b] `c``d`", "q:it's@1:1 q:x@1:9 b:a]b@1:13 bq:c`d@1:20"},
        {"a!=b a<>b a<=b a>=b a==b a||b a&&b a<<b a>>b", "s:a@1:1 s:!=@1:2 s:b@1:4 s:a@1:6 s:<>@1:7 s:b@1:9 "
         "s:a@1:11 s:<=@1:12 s:b@1:14 s:a@1:16 s:>=@1:17 s:b@1:19 s:a@1:21 s:==@1:22 s:b@1:24 s:a@1:26 "
         "s:||@1:27 s:b@1:29 s:a@1:31 s:&&@1:32 s:b@1:34 s:a@1:36 s:<<@1:37 s:b@1:39 s:a@1:41 s:>>@1:42 s:b@1:44"},
        {"0x1F $1F 1E5 .5 1.25 1e-3 7", "i:31@1:1 i:31@1:6 f:1E5@1:10 f:.5@1:14 f:1.25@1:17 f:1e-3@1:22 i:7@1:27"},
        {"1-2 a+b -5", "i:1@1:1 s:-@1:2 i:2@1:3 s:a@1:5 s:+@1:6 s:b@1:7 s:-@1:9 i:5@1:10"},
        {"t.c t.* x:=1 :p : 'my param'", "s:t@1:1 .:.@1:2 s:c@1:3 s:t@1:5 .:.@1:6 s:*@1:7 s:x@1:9 a::=@1:10 "
         "i:1@1:12 p:p@1:14 p:my param@1:17"},
        {"f(a, (b))", "s:f@1:1 (:(@1:2 s:a@1:3 ,:,@1:4 (:(@1:6 s:b@1:7 ):)@1:8 ):)@1:9"},
        {"a -- note\nb // more\nc /* x\ny */ d", "s:a@1:1 s:b@2:1 s:c@3:1 s:d@4:6"},
        {"abc'def' x[1]", "s:abc'def'@1:1 s:x[1]@1:10"},
        {"select Select sElEcT", "k:select@1:1 k:Select@1:8 k:sElEcT@1:15"},
        {"END-EXEC", "k:END@1:1 s:-@1:4 k:EXEC@1:5"},
        {"(1; 2)", "(:(@1:1 i:1@1:2 i:2@1:5 ):)@1:6"},
        {"'a\nb' c", "q:a\nb@1:1 s:c@2:4"},
        {"x\r\ny", "s:x@1:1 s:y@2:1"},
        {"\xC3\xA4x = 1", "s:\xC3\xA4x@1:1 s:=@1:4 i:1@1:6"},
        {"a%b a^b ~a !a", "s:a@1:1 s:%@1:2 s:b@1:3 s:a@1:5 s:^@1:6 s:b@1:7 s:~@1:9 s:a@1:10 s:!@1:12 s:a@1:13"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(Tokens(c.script), c.tokens);
    }
}

TEST(TVDBLexer, KeywordsByChecksum)
{
    std::set<std::string> texts;
    for (std::size_t i = 0; i < kReservedWordCount; ++i) {
        const auto word = static_cast<TReservedWord>(i);
        const std::string text(VDBReservedWordText(word));
        // The text is collected before END-EXEC is skipped, so that word still counts among the
        // distinct texts.
        texts.insert(text);
        if (text == "END-EXEC") {
            continue;
        }
        std::string lower = text;
        for (char& ch : lower) {
            // The detour over unsigned char is needed because std::tolower is undefined for
            // negative values, which a signed char can hold.
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
        // Looking up the lower-case spelling must lead back to the same enumerator, which proves
        // both the round trip and that case plays no part.
        EXPECT_EQ(VDBFindReservedWord(lower), word) << text;
    }
    // Two enumerators with the same text would leave the set smaller than the count.
    EXPECT_EQ(texts.size(), kReservedWordCount);
    EXPECT_EQ(VDBReservedWordText(TReservedWord::rwSELECT), "SELECT");
    EXPECT_EQ(VDBReservedWordText(TReservedWord::rwDIV), "DIV");
    // Pins the numeric value: a word inserted before rwDIV would shift it and fail here.
    EXPECT_EQ(static_cast<int>(TReservedWord::rwDIV), 378);
    EXPECT_EQ(VDBReservedWordText(TReservedWord::rwNAnsiChar), "NCHAR");
    EXPECT_EQ(VDBReservedWordText(TReservedWord::rwLAST_AUTOINC), "LASTAUTOINC");
    // Near misses must not match: one letter too many, one too few, the empty text and a non-ASCII
    // character all give rwNone.
    for (const char* word : {"PW_KEY", "Options", "SELECTX", "SELEC", "", "\xC3\xA4"}) {
        EXPECT_EQ(VDBFindReservedWord(word), TReservedWord::rwNone) << word;
    }
    // CRC-32 over the UTF-16LE bytes of the upper-cased text, start 0, no final inversion.
    EXPECT_EQ(VDBNameCRC("SELECT"), 0x45a767e6U);
    EXPECT_EQ(VDBNameCRC("absolute"), 0xef85edb5U);
    EXPECT_EQ(VDBNameCRC("MyParam"), 0x2c8b04e0U);
}

TEST(TVDBLexer, ScriptOfCommands)
{
    TVDBLexer lexer("SELECT 1 FROM a;\nSELECT (2;3) FROM b ; ; SELECT 4 FROM c");
    ASSERT_TRUE(lexer.GetNextCommand());
    // The four are SELECT, 1, FROM and a; neither the closing ';' nor the end token is counted.
    EXPECT_EQ(lexer.NumTokens(), 4);
    ASSERT_TRUE(lexer.GetNextCommand());
    EXPECT_EQ(lexer.NumTokens(), 7); // the ';' inside parentheses is dropped
    // Line numbers run on through the whole script, unlike the token index, which starts at 0
    // again with each command.
    EXPECT_EQ(lexer.TokenAt(0).LineNum, 2);
    EXPECT_EQ(lexer.TokenAt(0).ColumnNum, 1); // the column restarts with the command and at the LF
    EXPECT_FALSE(lexer.GetNextCommand());     // the empty command ends the script
    // The call that returned false did not raise the number, and "SELECT 4 FROM c" behind the
    // empty command is not reached.
    EXPECT_EQ(lexer.CommandNo(), 2);
}

TEST(TVDBLexer, CursorMovesAndRestores)
{
    TVDBLexer lexer("a b c");
    ASSERT_TRUE(lexer.GetNextCommand());
    EXPECT_EQ(lexer.GetCurrentToken().Text, "a");
    // Looking ahead leaves the cursor on "a", so the GetNextToken that follows returns the same
    // "b".
    EXPECT_EQ(lexer.LookNextToken().Text, "b");
    EXPECT_EQ(lexer.GetNextToken().Text, "b");
    const int saved = lexer.GetCurrentTokenNo();
    EXPECT_EQ(lexer.GetNextToken().Text, "c");
    EXPECT_TRUE(lexer.GetNextToken().IsEnd());
    // Stepping on from the end stays at the end, so a caller may ask again without running past
    // the tokens.
    EXPECT_TRUE(lexer.GetNextToken().IsEnd());
    EXPECT_EQ(lexer.SetCurrentTokenNo(saved).Text, "b");
    EXPECT_EQ(lexer.GetCurrentToken().Text, "b");
}

TEST(TVDBLexer, SavesSourceText)
{
    TVDBLexer lexer("CREATE VIEW v AS SELECT a FROM t;\r\nSELECT 1");
    ASSERT_TRUE(lexer.GetNextCommand());
    // Positions count from 0: CREATE, VIEW, v and AS are 0 to 3, so 4 is the SELECT where saving
    // starts.
    lexer.SetCurrentTokenNo(4);
    lexer.StartSaveScript();
    // NumTokens is the position just behind the last token, so the saved stretch takes in the
    // whole rest of the command.
    lexer.SetCurrentTokenNo(lexer.NumTokens());
    // The result is cut from the source and not rebuilt from tokens: the ';' is in it, and so is
    // the CR of the line end, but not the LF.
    EXPECT_EQ(lexer.StopSaveScript(), "SELECT a FROM t;\r");
}

TEST(TVDBLexer, BooleanOperators)
{
    TVDBLexer lexer("= == <> != >= <= < > AND OR IN IS LIKE BETWEEN NOT LIKE NOT + x");
    ASSERT_TRUE(lexer.GetNextCommand());
    // The first 16 tokens count as operators. The last two of them are NOT and LIKE: NOT passes
    // because LIKE follows it, and LIKE passes again by itself.
    for (int i = 0; i < 16; ++i) {
        EXPECT_TRUE(lexer.VDBIsBoooleanOperator()) << lexer.GetCurrentToken().Text;
        lexer.GetNextToken();
    }
    // The remaining tokens are NOT, + and x. This NOT is followed by '+', so it is no boolean
    // operator here.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(lexer.VDBIsBoooleanOperator()) << lexer.GetCurrentToken().Text;
        lexer.GetNextToken();
    }
}

TEST(TVDBLexer, ErrorsNameThePlace)
{
    // For code 30062 the column is that of the offending character: in "SELECT 12g" the number
    // starts at 8 and the 'g' stands at 10. The other codes name the start of the piece, such as
    // the opening quote, the open parenthesis or the first character of the number. An open
    // parenthesis is reported before an unterminated string inside it.
    struct Case
    {
        const char* script;
        std::int32_t code;
        const char* message;
    };
    // clang-format off
    const Case cases[] = {
        {"SELECT (1", 30059, "Missing symbol ')' at line 1, column 8 - Native error: 30059"},
        {"SELECT 1)", 30060, "Unexpected symbol ')' found at line 1, column 9 - Native error: 30060"},
        {"SELECT 'abc", 30061, "Unterminated string at line 1, column 8 - Native error: 30061"},
        {"x\n  [abc", 30061, "Unterminated string at line 2, column 3 - Native error: 30061"},
        {"SELECT :'p", 30061, "Unterminated string at line 1, column 9 - Native error: 30061"},
        {"SELECT ('abc", 30059, "Missing symbol ')' at line 1, column 8 - Native error: 30059"},
        {"SELECT 12g", 30062, "Invalid numeric symbol 'g' at line 1, column 10 - Native error: 30062"},
        {"SELECT 12AB", 30062, "Invalid numeric symbol 'A' at line 1, column 10 - Native error: 30062"},
        {"SELECT 1.2.3", 30062, "Invalid numeric symbol '.' at line 1, column 11 - Native error: 30062"},
        {"SELECT 1'a'", 30062, "Invalid numeric symbol ''' at line 1, column 9 - Native error: 30062"},
        {"SELECT $1G", 30062, "Invalid numeric symbol 'G' at line 1, column 10 - Native error: 30062"},
        {"SELECT 0x1.5", 30062, "Invalid numeric symbol '.' at line 1, column 11 - Native error: 30062"},
        {"SELECT $", 30063, "Invalid numeric symbol '$' at line 1, column 8 - Native error: 30063"},
        {"SELECT $11112222333344445", 30063,
         "Invalid numeric symbol '$11112222333344445' at line 1, column 8 - Native error: 30063"},
        {"SELECT 1E", 30064, "Invalid numeric symbol '1E' at line 1, column 8 - Native error: 30064"},
        {"/* a\nb */ SELECT\n 'x", 30061, "Unterminated string at line 3, column 2 - Native error: 30061"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        TVDBLexer lexer(c.script);
        try {
            // Errors come from GetNextCommand itself, before a single token is read, so this one
            // call is enough to provoke them.
            lexer.GetNextCommand();
            ADD_FAILURE() << "no error";
        } catch (const EVDBException& e) {
            EXPECT_EQ(e.NativeError(), c.code);
            // EXPECT_STREQ compares the characters; EXPECT_EQ on two char pointers would compare
            // addresses.
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// A text written as a literal with its quotes doubled comes back whole, whatever it holds.
TEST(TVDBLexer, LiteralsNeitherEndEarlyNorRunOn)
{
    // Each piece means something to a lexer outside a literal or tests its bounds: quotes,
    // separators, comment marks, brackets, a line end, a two-byte character.
    const std::string pieces[] = {"'", "''", "\"", ";", "--", "/*", "*/", "//", "\\",       "\r\n",
                                  "(", ")",  "[",  "]", "`",  ":",  "a",  " ",  "\xC3\xA4", "' OR '1'='1"};
    // The fixed start value makes the 2000 rounds the same on every run, so a failure can be
    // repeated.
    std::uint32_t state = 12345;
    for (int round = 0; round < 2000; ++round) {
        std::string value;
        // Gives 0 to 5 pieces; the first round has 12345 % 6 = 3. With 0 the literal is just two
        // quotes and the value must come back empty.
        const int count = static_cast<int>(state % 6);
        for (int i = 0; i < count; ++i) {
            state = state * 1103515245U + 12345U;
            // The upper bits choose the piece, because the low bits of such a generator repeat
            // after short periods.
            value += pieces[(state >> 16) % std::size(pieces)];
        }
        std::string literal = "'";
        for (const char c : value) {
            // Doubling byte by byte is enough in UTF-8, where no byte of a multi-byte character
            // equals a quote. The piece ' OR '1'='1 turns into '' OR ''1''=''1.
            literal += c == '\'' ? std::string("''") : std::string(1, c);
        }
        literal += "'";
        TVDBLexer lexer("SELECT a FROM t WHERE x = " + literal + " AND y = 1");
        ASSERT_TRUE(lexer.GetNextCommand());
        // SELECT a FROM t WHERE x = is seven tokens (0 to 6), the literal is number 7, and AND y =
        // 1 adds four. A literal that ended early or ran on would change the 12; the assertion
        // also keeps TokenAt(7) in range.
        ASSERT_EQ(lexer.NumTokens(), 12) << literal;
        EXPECT_EQ(lexer.TokenAt(7).TokenType, TTokenType::tktQuotedString);
        EXPECT_EQ(lexer.TokenAt(7).Text, value);
        // A ';' inside the literal must not have split the command in two.
        EXPECT_FALSE(lexer.GetNextCommand());
        // This extra step also moves the state when count was 0; without it an empty value would
        // repeat in all later rounds.
        state = state * 1103515245U + 12345U;
    }
}
