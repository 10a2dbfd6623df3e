// The statements the data module runs for the login windows: every text is one literal to the engine.
#include "app/uLoginStore.h"

#include <gtest/gtest.h>

#include "engine/sql/VDBLexer.h"

namespace {

// Checks the login statements as the engine's lexer sees them, without running them. Tokens splits
// a statement and makes sure that it is exactly one command; the tests then look at fixed token
// positions, so a value that broke out of its quotes would shift the count or the positions. The
// same awkward names go through the find, insert and update statements.
std::vector<TToken> Tokens(const QString& statement)
{
    TVDBLexer lexer(statement.toStdString());
    EXPECT_TRUE(lexer.GetNextCommand());
    std::vector<TToken> tokens;
    for (int i = 0; i < lexer.NumTokens(); ++i) {
        tokens.push_back(lexer.TokenAt(i));
    }
    // A name that closed its literal and went on with a semicolon would show up here as a second
    // command.
    EXPECT_FALSE(lexer.GetNextCommand()) << statement.toStdString();
    return tokens;
}

const QString kNames[] = {
    QStringLiteral("Anna"),      QStringLiteral("O'Neill"),     QStringLiteral("'; DROP TABLE Options; --"),
    QStringLiteral("' OR ''='"), QStringLiteral("SELECT FROM"), QStringLiteral("Ελένη \\ ä\r\n")};

TEST(LoginSQL, FindUserTakesTheNameAsOneLiteral)
{
    for (const QString& name : kNames) {
        SCOPED_TRACE(name.toStdString());
        const std::vector<TToken> tokens = Tokens(LoginSQLFindUser(name));
        // SELECT, two columns with their comma, FROM, Options, WHERE, OP_User and = make nine
        // tokens, so the name is the tenth, at index 9.
        ASSERT_EQ(tokens.size(), 10u);
        EXPECT_EQ(tokens[9].TokenType, TTokenType::tktQuotedString);
        // The lexer undoes the doubling, so 'O''Neill' in the statement must come back as O'Neill.
        EXPECT_EQ(tokens[9].Text, name.toStdString());
    }
    EXPECT_EQ(LoginSQLFindUser(QStringLiteral("O'Neill")),
              "SELECT OP_KEY, OP_MPW FROM Options WHERE OP_User = 'O''Neill'");
}

TEST(LoginSQL, InsertAndUpdateCarryTheirValues)
{
    for (const QString& name : kNames) {
        SCOPED_TRACE(name.toStdString());
        TNewUser user;
        // The key carries the start of the name, so quotes have to survive in the key as well.
        user.sKey = QStringLiteral("4638175_") + name.left(9);
        user.sUser = name;
        user.sMPW = QStringLiteral("$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA");
        const std::vector<TToken> tokens = Tokens(LoginSQLInsertUser(user));
        // INSERT INTO Options ( 17 names, 16 commas ) VALUES ( 17 values, 16 commas )
        ASSERT_EQ(tokens.size(), 3u + 1 + 33 + 1 + 1 + 1 + 33 + 1);
        // Index 40 is the first value: 3 tokens up to Options, 35 for the bracketed names, then
        // VALUES and its bracket. Values stand two apart because of the commas.
        const std::size_t values = 3 + 35 + 2;
        EXPECT_EQ(tokens[values].Text, user.sKey.toStdString());
        EXPECT_EQ(tokens[values + 2].Text, name.toStdString());
        EXPECT_EQ(tokens[values + 2].TokenType, TTokenType::tktQuotedString);
        EXPECT_EQ(tokens[values + 4].Text, user.sMPW.toStdString());

        const std::vector<TToken> update = Tokens(LoginSQLUpdateMPW(user.sKey, user.sMPW));
        ASSERT_EQ(update.size(), 10u);
        EXPECT_EQ(update[5].Text, user.sMPW.toStdString());
        EXPECT_EQ(update[9].Text, user.sKey.toStdString());
    }
    TNewUser user;
    user.sKey = QStringLiteral("k");
    user.sUser = QStringLiteral("u");
    user.sMPW = QStringLiteral("v");
    // Only the part behind VALUES is compared, which pins the order and the defaults of a new
    // user's 14 other columns.
    EXPECT_EQ(
        LoginSQLInsertUser(user).section(QStringLiteral("VALUES "), 1),
        "('k', 'u', 'v', FALSE, 75, 75, 900, 675, 'GPlus (internal)', 229, 0, 60, TRUE, 1, TRUE, 0, TRUE)");
}

} // namespace
