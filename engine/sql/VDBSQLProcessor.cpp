// Dispatch of a command to the statement class that parses it.
#include "engine/sql/VDBSQLProcessor.h"

#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBLexer.h"

namespace {

constexpr std::int32_t kErrUnknownKeyword = 30153;
constexpr std::int32_t kErrUnknownWord = 30154;
constexpr std::int32_t kErrBlankCommand = 30155;
constexpr std::int32_t kErrObjectType = 30156;
constexpr std::int32_t kErrUnexpectedEnd = 30157;
constexpr std::int32_t kErrUnexpectedToken = 30158;
constexpr std::int32_t kErrUnexpectedParenthesis = 30159;
constexpr std::int32_t kErrNotImplemented = 30168;
constexpr std::int32_t kErrTransaction = 30169;
constexpr std::int32_t kErrIndexWord = 30170;

using TRW = TReservedWord;
using TCommandPtr = std::unique_ptr<TVDBSQLCommand>;

// Checks the word after CREATE, DROP, ALTER, EXECUTE or EMPTY.
const TToken& ObjectWord(TVDBLexer& lexer)
{
    const TToken& t = lexer.LookNextToken();
    if (t.IsEnd()) {
        VDBRaise(kErrUnexpectedEnd, "Unexpected end of SQL command found at line %d, column %d",
                 {t.LineNum, t.ColumnNum});
    }
    return t;
}

[[noreturn]] void RaiseObjectType(const TToken& t)
{
    VDBRaiseAtToken(kErrObjectType, "Object type keyword expected, but '%s' found at line %d, column %d", t);
}

[[noreturn]] void RaiseNotImplemented()
{
    VDBRaise(kErrNotImplemented, "Not implemented yet");
}

TCommandPtr MakeCommand(TVDBLexer& lexer, const TVDBSQLDatabaseParams& params)
{
    const TToken& t = lexer.GetCurrentToken();
    if (t.IsEnd()) {
        VDBRaise(kErrBlankCommand, "Blank SQL command");
    }
    if (t.TokenType == TTokenType::tktLeftParenthesis) {
        return std::make_unique<TVDBSQLUnion>(lexer, params);
    }
    if ((t.TokenType == TTokenType::tktString || t.Is(TRW::rwRESULT)) &&
        lexer.LookNextToken().TokenType == TTokenType::tktAssign) {
        RaiseNotImplemented(); // assignment of a stored-function variable
    }
    if (t.TokenType != TTokenType::tktReservedWord) {
        VDBRaiseAtToken(kErrUnknownWord, "SQL token expected, but '%s' found at line %d, column %d", t);
    }
    switch (t.ReservedWord) {
    case TRW::rwSELECT:
    case TRW::rwGET:
        return std::make_unique<TVDBSQLUnion>(lexer, params);
    case TRW::rwINSERT:
        return std::make_unique<TVDBSQLInsert>(lexer, params);
    case TRW::rwUPDATE:
        return std::make_unique<TVDBSQLUpdate>(lexer, params);
    case TRW::rwDELETE:
        return std::make_unique<TVDBSQLDelete>(lexer, params);
    case TRW::rwCREATE: {
        const TToken& o = ObjectWord(lexer);
        lexer.GetNextToken();
        switch (o.ReservedWord) {
        case TRW::rwTABLE:
            return std::make_unique<TVDBDDLCreateTable>(lexer, params);
        case TRW::rwINDEX:
            lexer.SetCurrentTokenNo(lexer.GetCurrentTokenNo() - 1);
            return std::make_unique<TVDBDDLCreateIndex>(lexer, params);
        case TRW::rwUNIQUE:
            if (!lexer.LookNextToken().Is(TRW::rwINDEX)) {
                VDBRaiseExpected(kErrIndexWord, "Token '%s' expected, but '%s' found at line %d, column %d",
                                 "INDEX", lexer.LookNextToken());
            }
            lexer.SetCurrentTokenNo(lexer.GetCurrentTokenNo() - 1);
            return std::make_unique<TVDBDDLCreateIndex>(lexer, params);
        case TRW::rwVIEW:
            return std::make_unique<TVDBDDLCreateView>(lexer, params);
        case TRW::rwDATABASE:
            return std::make_unique<TVDBCreateDatabase>(lexer, params);
        case TRW::rwPROCEDURE:
        case TRW::rwFUNCTION:
            RaiseNotImplemented();
        default:
            RaiseObjectType(o);
        }
    }
    case TRW::rwALTER: {
        const TToken& o = ObjectWord(lexer);
        lexer.GetNextToken();
        if (o.Is(TRW::rwTABLE)) {
            return std::make_unique<TVDBDDLAlterTable>(lexer, params);
        }
        if (o.Is(TRW::rwPROCEDURE) || o.Is(TRW::rwFUNCTION)) {
            RaiseNotImplemented();
        }
        RaiseObjectType(o);
    }
    case TRW::rwDROP: {
        const TToken& o = ObjectWord(lexer);
        lexer.GetNextToken();
        switch (o.ReservedWord) {
        case TRW::rwTABLE:
            return std::make_unique<TVDBDDLDropTable>(lexer, params);
        case TRW::rwINDEX:
            return std::make_unique<TVDBDDLDropIndex>(lexer, params);
        case TRW::rwVIEW:
            return std::make_unique<TVDBDDLDropView>(lexer, params);
        case TRW::rwDATABASE:
            return std::make_unique<TVDBDropDatabase>(lexer, params);
        case TRW::rwPROCEDURE:
        case TRW::rwFUNCTION:
            RaiseNotImplemented();
        default:
            RaiseObjectType(o);
        }
    }
    case TRW::rwEXECUTE: {
        const TToken& o = ObjectWord(lexer);
        if (o.Is(TRW::rwPROCEDURE) || o.Is(TRW::rwFUNCTION)) {
            RaiseNotImplemented();
        }
        RaiseObjectType(o);
    }
    case TRW::rwEMPTY: {
        const TToken& o = ObjectWord(lexer);
        if (!o.Is(TRW::rwTABLE)) {
            RaiseObjectType(o);
        }
        lexer.GetNextToken();
        return std::make_unique<TVDBDDLEmptyTable>(lexer, params);
    }
    case TRW::rwRENAME:
        return std::make_unique<TVDBDDLRenameTable>(lexer, params);
    case TRW::rwSTART:
        if (!lexer.LookNextToken().Is(TRW::rwTRANSACTION)) {
            VDBRaiseExpected(kErrTransaction, "Token '%s' expected, but '%s' found at line %d, column %d",
                             "TRANSACTION", lexer.LookNextToken());
        }
        return std::make_unique<TVDBStartTransaction>(lexer, params);
    case TRW::rwCOMMIT:
        return std::make_unique<TVDBCommit>(lexer, params);
    case TRW::rwROLLBACK:
        return std::make_unique<TVDBRollback>(lexer, params);
    case TRW::rwIF:
    case TRW::rwBEGIN:
        RaiseNotImplemented(); // stored-function blocks
    default:
        VDBRaiseAtToken(kErrUnknownKeyword, "SQL token expected, but '%s' found at line %d, column %d", t);
    }
}

} // namespace

std::unique_ptr<TVDBSQLCommand> TVDBBaseSQLProcessor::ParseSQLCommand(TVDBLexer& lexer,
                                                                      const TVDBSQLDatabaseParams& params)
{
    TCommandPtr command = MakeCommand(lexer, params);
    command->Parse();
    const TToken& rest = lexer.GetCurrentToken();
    if (rest.TokenType == TTokenType::tktRightParenthesis) {
        VDBRaise(kErrUnexpectedParenthesis, "Unexpected symbol ')' found at line %d, column %d",
                 {rest.LineNum, rest.ColumnNum});
    }
    if (!rest.IsEnd()) {
        VDBRaiseAtToken(kErrUnexpectedToken, "Unexpected token '%s' found at line %d, column %d", rest);
    }
    return command;
}

std::unique_ptr<TVDBSQLCommand> VDBParseSQL(const std::string& sql, const TVDBSQLDatabaseParams& params)
{
    TVDBLexer lexer(sql);
    if (!lexer.GetNextCommand()) {
        VDBRaise(kErrBlankCommand, "Blank SQL command");
    }
    return TVDBBaseSQLProcessor::ParseSQLCommand(lexer, params);
}
