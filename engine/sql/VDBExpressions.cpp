// Expression trees of conditions and computed values, and the parser that builds them.
#include "engine/sql/VDBExpressions.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <map>

#include "engine/sql/VDBExcept.h"
#include "engine/sql/VDBLexer.h"
#include "engine/sql/VDBLocale.h"
#include "engine/sql/VDBSQLCommand.h"

namespace {

// Each code stands for one kind of failure, while the message texts repeat: "Expression expected"
// is raised under kErrExpressionExpected, kErrUnknownFunction, kErrCountStar, kErrDatePart and
// kErrFilterEmpty. The code is therefore what tells such failures apart, so give a new check its
// own number.
constexpr std::int32_t kErrExpressionExpected = 30300;
constexpr std::int32_t kErrCloseExpected = 30301;
constexpr std::int32_t kErrParameterName = 30302;
constexpr std::int32_t kErrFieldNameExpected = 30303;
constexpr std::int32_t kErrUnknownFunction = 30304;
constexpr std::int32_t kErrFunctionOpen = 30305;
constexpr std::int32_t kErrArgumentExpected = 30306;
constexpr std::int32_t kErrArgumentClose = 30307;
constexpr std::int32_t kErrDateFormat = 30308;
constexpr std::int32_t kErrBlobText = 30309;
constexpr std::int32_t kErrBlobFormat = 30310;
constexpr std::int32_t kErrIsOperand = 30311;
constexpr std::int32_t kErrInOpen = 30312;
constexpr std::int32_t kErrInClose = 30313;
constexpr std::int32_t kErrBetweenAnd = 30314;
constexpr std::int32_t kErrSubQuerySelect = 30316;
constexpr std::int32_t kErrSubQueryClose = 30317;
constexpr std::int32_t kErrCaseWhen = 30318;
constexpr std::int32_t kErrCaseThen = 30319;
constexpr std::int32_t kErrCaseEnd = 30320;
constexpr std::int32_t kErrCastAs = 30321;
constexpr std::int32_t kErrDatePart = 30322;
constexpr std::int32_t kErrFromExpected = 30323;
constexpr std::int32_t kErrCountStar = 30324;
constexpr std::int32_t kErrTableName = 30325;
constexpr std::int32_t kErrExistsOpen = 30326;
constexpr std::int32_t kErrExistsSelect = 30327;
constexpr std::int32_t kErrExistsClose = 30328;
constexpr std::int32_t kErrTrimFrom = 30329;
constexpr std::int32_t kErrPositionIn = 30330;
constexpr std::int32_t kErrSubstringStart = 30331;
constexpr std::int32_t kErrSubQueryAnyOpen = 30332;
constexpr std::int32_t kErrFilterEmpty = 30333;
constexpr std::int32_t kErrFilterRest = 30334;
constexpr std::int32_t kErrLocateCount = 30335;
constexpr std::int32_t kErrEmptyExpression = 30336;

using TNodePtr = std::unique_ptr<TVDBExprNode>;
using TRW = TReservedWord;
using TOp = TVDBDataOperator;

// The kind selects the node class that ParseFunction builds: string node, date node, or the
// arithmetic node for the rest.
enum class TFuncKind : std::uint8_t
{
    fkNumeric,
    fkString,
    fkDate,
    fkAggregate
};

// One row of the function table: the keyword, the operator it evaluates as, and the argument
// counts ParseArguments enforces. Several words may share an operator, as CEIL and CEILING do.
struct TFunction
{
    TRW Word;
    TOp Operator;
    TFuncKind Kind;
    // With 0 here the call may have empty parentheses, as in RAND(); with 1 or more OpenFunction
    // already rejects "()".
    int MinArgs;
    // Inclusive limit. ParseArguments tests it before reading a further argument, so 0 means that
    // nothing but ")" may follow "(".
    int MaxArgs;
};

// Functions written as name ( arguments ) with commas; the special forms are parsed on their own.
// clang-format off
constexpr std::array<TFunction, 61> kFunctions = {{
    {TRW::rwUPPER, TOp::doUPPER, TFuncKind::fkString, 1, 1},
    {TRW::rwLOWER, TOp::doLOWER, TFuncKind::fkString, 1, 1},
    {TRW::rwLTRIM, TOp::doLTRIM, TFuncKind::fkString, 1, 2},
    {TRW::rwRTRIM, TOp::doRTRIM, TFuncKind::fkString, 1, 2},
    {TRW::rwLENGTH, TOp::doLENGTH, TFuncKind::fkString, 1, 1},
    {TRW::rwCONCAT, TOp::doCONCAT, TFuncKind::fkString, 1, 255},
    {TRW::rwASCII, TOp::doASCII, TFuncKind::fkString, 1, 1},
    {TRW::rwCHR, TOp::doCHR, TFuncKind::fkString, 1, 1},
    {TRW::rwCHAR, TOp::doCHR, TFuncKind::fkString, 1, 1},
    {TRW::rwREPEAT, TOp::doREPEAT, TFuncKind::fkString, 2, 2},
    {TRW::rwREPLACE, TOp::doREPLACE, TFuncKind::fkString, 3, 3},
    {TRW::rwYEAR, TOp::doYEAR, TFuncKind::fkDate, 1, 1},
    {TRW::rwQUARTER, TOp::doQUARTER, TFuncKind::fkDate, 1, 1},
    {TRW::rwMONTH, TOp::doMONTH, TFuncKind::fkDate, 1, 1},
    {TRW::rwDAY, TOp::doDAY, TFuncKind::fkDate, 1, 1},
    {TRW::rwWEEKDAY, TOp::doWEEKDAY, TFuncKind::fkDate, 1, 1},
    {TRW::rwDAYOFWEEK, TOp::doDAYOFWEEK, TFuncKind::fkDate, 1, 1},
    {TRW::rwDAYNAME, TOp::doDAYNAME, TFuncKind::fkDate, 1, 1},
    {TRW::rwMONTHNAME, TOp::doMONTHNAME, TFuncKind::fkDate, 1, 1},
    {TRW::rwHOUR, TOp::doHOUR, TFuncKind::fkDate, 1, 1},
    {TRW::rwMINUTE, TOp::doMINUTE, TFuncKind::fkDate, 1, 1},
    {TRW::rwSECOND, TOp::doSECOND, TFuncKind::fkDate, 1, 1},
    {TRW::rwMSECOND, TOp::doMSECOND, TFuncKind::fkDate, 1, 1},
    {TRW::rwDAYOFYEAR, TOp::doDAYOFYEAR, TFuncKind::fkDate, 1, 1},
    {TRW::rwWEEK, TOp::doWEEK, TFuncKind::fkDate, 1, 1},
    {TRW::rwISOWEEK, TOp::doISOWEEK, TFuncKind::fkDate, 1, 1},
    {TRW::rwABS, TOp::doABS, TFuncKind::fkNumeric, 1, 1},
    {TRW::rwCEILING, TOp::doCEILING, TFuncKind::fkNumeric, 1, 1},
    {TRW::rwCEIL, TOp::doCEILING, TFuncKind::fkNumeric, 1, 1},
    {TRW::rwFLOOR, TOp::doFLOOR, TFuncKind::fkNumeric, 1, 1},
    {TRW::rwMOD, TOp::doMOD, TFuncKind::fkNumeric, 2, 2},
    {TRW::rwPOWER, TOp::doPOWER, TFuncKind::fkNumeric, 2, 2},
    {TRW::rwPOW, TOp::doPOWER, TFuncKind::fkNumeric, 2, 2},
    {TRW::rwRANDOM, TOp::doRANDOM, TFuncKind::fkNumeric, 0, 1},
    {TRW::rwRAND, TOp::doRANDOM, TFuncKind::fkNumeric, 0, 1},
    {TRW::rwROUND, TOp::doROUND, TFuncKind::fkNumeric, 1, 2},
    {TRW::rwSIGN, TOp::doSIGN, TFuncKind::fkNumeric, 1, 1},
    {TRW::rwTRUNCATE, TOp::doTRUNCATE, TFuncKind::fkNumeric, 1, 2},
    {TRW::rwTRUNC, TOp::doTRUNCATE, TFuncKind::fkNumeric, 1, 2},
    {TRW::rwEXP, TOp::doEXP, TFuncKind::fkNumeric, 1, 1},
    {TRW::rwLOG, TOp::doLOG, TFuncKind::fkNumeric, 1, 1},
    {TRW::rwLN, TOp::doLOG, TFuncKind::fkNumeric, 1, 1},
    {TRW::rwLOG10, TOp::doLOG10, TFuncKind::fkNumeric, 1, 1},
    {TRW::rwCOS, TOp::doCOS, TFuncKind::fkNumeric, 1, 1},
    {TRW::rwSIN, TOp::doSIN, TFuncKind::fkNumeric, 1, 1},
    {TRW::rwACOS, TOp::doACOS, TFuncKind::fkNumeric, 1, 1},
    {TRW::rwASIN, TOp::doASIN, TFuncKind::fkNumeric, 1, 1},
    {TRW::rwATAN, TOp::doATAN, TFuncKind::fkNumeric, 1, 1},
    {TRW::rwATAN2, TOp::doATAN2, TFuncKind::fkNumeric, 2, 2},
    {TRW::rwCOT, TOp::doCOT, TFuncKind::fkNumeric, 1, 1},
    {TRW::rwTAN, TOp::doTAN, TFuncKind::fkNumeric, 1, 1},
    {TRW::rwSQR, TOp::doSQR, TFuncKind::fkNumeric, 1, 1},
    {TRW::rwSQUARE, TOp::doSQR, TFuncKind::fkNumeric, 1, 1},
    {TRW::rwSQRT, TOp::doSQRT, TFuncKind::fkNumeric, 1, 1},
    {TRW::rwDEGREES, TOp::doDEGREES, TFuncKind::fkNumeric, 1, 1},
    {TRW::rwRADIANS, TOp::doRADIANS, TFuncKind::fkNumeric, 1, 1},
    {TRW::rwPI, TOp::doPI, TFuncKind::fkNumeric, 0, 0},
    {TRW::rwHEX, TOp::doHEX, TFuncKind::fkNumeric, 1, 1},
    {TRW::rwCUMSUM, TOp::doCUMSUM, TFuncKind::fkNumeric, 1, 1},
    {TRW::rwCUMPROD, TOp::doCUMPROD, TFuncKind::fkNumeric, 1, 1},
    {TRW::rwSHL, TOp::doSHL, TFuncKind::fkNumeric, 2, 2},
}};

// COUNT is not in this table: it is dispatched by ParseKeywordPrimary itself and has the extra
// form COUNT(*), which ParseAggregate turns into doCOUNTALL.
struct TAggregate
{
    TRW Word;
    TOp Operator;
};

constexpr std::array<TAggregate, 7> kAggregates = {{
    {TRW::rwSUM, TOp::doSUM}, {TRW::rwAVG, TOp::doAVG}, {TRW::rwMIN, TOp::doMIN}, {TRW::rwMAX, TOp::doMAX},
    {TRW::rwSTDDEV, TOp::doSTDDEV}, {TRW::rwSTDEV, TOp::doSTDDEV}, {TRW::rwGROUP_CONCAT, TOp::doGROUP_CONCAT},
}};

// Serves two grammars. EXTRACT takes any row and uses Extract, while DATEADD and DATEDIFF take a
// subset and use Part.
struct TDatePartName
{
    TRW Word;
    TVDBDatePart Part;
    TOp Extract;  // the function EXTRACT gives for the part
};

// The last four rows reuse the Part of a coarser word (WEEKDAY has dpDAY like DAY), so Part alone
// does not identify a row. ParseDatePart filters by Extract for that reason, and a new row of this
// sort must be added to its filter too.
constexpr std::array<TDatePartName, 14> kDateParts = {{
    {TRW::rwYEAR, TVDBDatePart::dpYEAR, TOp::doYEAR},
    {TRW::rwQUARTER, TVDBDatePart::dpQUARTER, TOp::doQUARTER},
    {TRW::rwMONTH, TVDBDatePart::dpMONTH, TOp::doMONTH},
    {TRW::rwDAY, TVDBDatePart::dpDAY, TOp::doDAY},
    {TRW::rwWEEK, TVDBDatePart::dpWEEK, TOp::doWEEK},
    {TRW::rwHOUR, TVDBDatePart::dpHOUR, TOp::doHOUR},
    {TRW::rwMINUTE, TVDBDatePart::dpMINUTE, TOp::doMINUTE},
    {TRW::rwSECOND, TVDBDatePart::dpSECOND, TOp::doSECOND},
    {TRW::rwMILLISECOND, TVDBDatePart::dpMILLISECOND, TOp::doMSECOND},
    {TRW::rwMSECOND, TVDBDatePart::dpMILLISECOND, TOp::doMSECOND},
    {TRW::rwWEEKDAY, TVDBDatePart::dpDAY, TOp::doWEEKDAY},
    {TRW::rwDAYOFWEEK, TVDBDatePart::dpDAY, TOp::doDAYOFWEEK},
    {TRW::rwDAYOFYEAR, TVDBDatePart::dpDAY, TOp::doDAYOFYEAR},
    {TRW::rwISOWEEK, TVDBDatePart::dpWEEK, TOp::doISOWEEK},
}};
// clang-format on

class TExprParser
{
public:
    // Recursive descent over the token list: expression, comparison, additive, multiplicative,
    // unary, primary, each level calling the next tighter one. A parse method starts with the
    // cursor on the first token of its piece and leaves it on the first token after it. Both
    // arguments are held by reference and must outlive the parser.
    TExprParser(TVDBLexer& lexer, const TVDBSQLDatabaseParams& params) : L(lexer), FParams(params) {}

    TNodePtr ParseExpression();

private:
    TVDBLexer& L;
    // The expression grammar does not read the parameters itself; they are handed on to the
    // TVDBSQLUnion of a subquery.
    const TVDBSQLDatabaseParams& FParams;
    // Operands read after a || that turned out to be an OR: token number -> node and end.
    std::map<int, std::pair<TNodePtr, int>> FReparsed;

    [[nodiscard]] const TToken& Cur() const noexcept { return L.GetCurrentToken(); }
    void Next() noexcept { L.GetNextToken(); }
    // Moves on only when the type matches; otherwise the error names the token still under the
    // cursor.
    void Expect(TTokenType type, std::int32_t code, std::string_view message)
    {
        if (Cur().TokenType != type) {
            VDBRaiseAtToken(code, message, Cur());
        }
        Next();
    }

    TNodePtr ParseComparison();
    TNodePtr ParseAdditive();
    TNodePtr ParseMultiplicative();
    TNodePtr ParseUnary();
    TNodePtr ParsePrimary();
    TNodePtr ParseColumnReference();
    TNodePtr ParseKeywordPrimary();
    TNodePtr ParseCase();
    TNodePtr ParseFunction(const TFunction& function);
    TNodePtr ParseAggregate(TOp op);
    TNodePtr ParseSpecialFunction();
    std::shared_ptr<const TVDBSQLUnion> ParseSubQueryBody(std::int32_t selectCode, std::int32_t closeCode);
    void ParseArguments(TVDBExprNode& node, std::string_view name, int minArgs, int maxArgs);
    void OpenFunction(std::string_view name);
    void CloseFunction();
    TVDBDatePart ParseDatePart();
};

// Takes ownership of all three nodes. The order of children is the order of operands, which
// matters for operators such as doSUB and doLT.
TNodePtr MakeBinary(TNodePtr node, TNodePtr left, TNodePtr right)
{
    node->AddChild(std::move(left));
    node->AddChild(std::move(right));
    return node;
}

// TNode must be constructible from an operator alone.
template <class TNode> TNodePtr MakeUnary(TOp op, TNodePtr child)
{
    auto node = std::make_unique<TNode>(op);
    node->AddChild(std::move(child));
    return node;
}

// Reads comparisons joined by AND, OR, && or ||. It stops without an error at the first token that
// is no such connector, so the caller must check that what follows is what it expects, for example
// ")" or the end of the text.
TNodePtr TExprParser::ParseExpression()
{
    // Held for the whole call, so nested expressions add up across the recursion.
    TVDBParseDepthGuard depth;
    TNodePtr left = ParseComparison();
    for (;;) {
        const TToken& t = Cur();
        TOp op;
        if (t.Is(TRW::rwAND) || t.IsSymbol("&&")) {
            op = TOp::doAND;
        } else if (t.Is(TRW::rwOR) || t.IsSymbol("||")) {
            op = TOp::doOR;
        } else {
            return left;
        }
        Next();
        TNodePtr right = ParseComparison();
        // A run of one connector widens the node on the left instead of nesting: a AND b AND c
        // becomes one doAND node with three children. Operator and class must both match before
        // the node is extended.
        if (left->Operator() == op && dynamic_cast<TVDBExprNodeBoolean*>(left.get()) != nullptr) {
            left->AddChild(std::move(right));
        } else {
            // Wrapping makes the tree one level deeper although the parser does not recurse here,
            // so the guard is told about it. Adding a child above does not deepen the tree and is
            // not counted.
            depth.Add(t);
            left = MakeBinary(std::make_unique<TVDBExprNodeBoolean>(op), std::move(left), std::move(right));
        }
    }
}

// Returns doUNDEFINED for any token that is not a comparison sign; ParseComparison takes that as
// the end of its loop.
TOp ComparisonOperator(const TToken& t)
{
    // Symbols arrive as tktString. The check keeps a quoted text such as '=' from being read as an
    // operator, since its token has another type but the same Text.
    if (t.TokenType != TTokenType::tktString) {
        return TOp::doUNDEFINED;
    }
    if (t.Text == "=" || t.Text == "==") {
        return TOp::doEQ;
    }
    if (t.Text == "<>" || t.Text == "!=") {
        return TOp::doNE;
    }
    if (t.Text == "<") {
        return TOp::doLT;
    }
    if (t.Text == ">") {
        return TOp::doGT;
    }
    if (t.Text == "<=") {
        return TOp::doLE;
    }
    if (t.Text == ">=") {
        return TOp::doGE;
    }
    return TOp::doUNDEFINED;
}

TNodePtr Negate(TNodePtr node)
{
    return MakeUnary<TVDBExprNodeBoolean>(TOp::doNOT, std::move(node));
}

// Reads an additive operand and then any number of IS, IN, BETWEEN, LIKE and comparison suffixes.
// The result of one suffix becomes the left operand of the next, so a = b = c gives (a = b) = c.
TNodePtr TExprParser::ParseComparison()
{
    TVDBParseDepthGuard depth;
    TNodePtr left = ParseAdditive();
    for (;;) {
        const TToken& t = Cur();
        // Every further round may wrap the left side once more, so each token looked at counts
        // towards the depth; the end of the text does not.
        if (!t.IsEnd()) {
            depth.Add(t);
        }
        bool negated = false;
        // A NOT after an operand belongs here only when IN, BETWEEN or LIKE follows. The lookahead
        // decides this before the cursor moves, so on any other word the caller finds the cursor
        // still on NOT.
        if (t.Is(TRW::rwNOT)) {
            const TToken& n = L.LookNextToken();
            if (!(n.Is(TRW::rwIN) || n.Is(TRW::rwBETWEEN) || n.Is(TRW::rwLIKE))) {
                return left;
            }
            negated = true;
            Next();
        }
        // Read again because the cursor may just have passed NOT; t would still refer to the NOT
        // token.
        const TToken& k = Cur();
        if (k.Is(TRW::rwIS)) {
            Next();
            bool isNot = false;
            if (Cur().Is(TRW::rwNOT)) {
                isNot = true;
                Next();
            }
            const TToken& what = Cur();
            if (what.Is(TRW::rwNULL) || what.Is(TRW::rwUNKNOWN)) {
                // IS UNKNOWN gives the same node as IS NULL.
                left = MakeUnary<TVDBExprNodeComparison>(isNot ? TOp::doISNOTNULL : TOp::doISNULL,
                                                         std::move(left));
            } else if (what.Is(TRW::rwTRUE)) {
                left = isNot ? Negate(std::move(left)) : std::move(left);
            } else if (what.Is(TRW::rwFALSE)) {
                left = isNot ? std::move(left) : Negate(std::move(left));
            } else {
                VDBRaiseExpected(kErrIsOperand, "Token '%s' expected, but '%s' found at line %d, column %d",
                                 "NULL", what);
            }
            Next();
        } else if (k.Is(TRW::rwIN)) {
            Next();
            if (Cur().TokenType != TTokenType::tktLeftParenthesis) {
                VDBRaiseExpected(kErrInOpen, "Token '%s' expected, but '%s' found at line %d, column %d", "(",
                                 Cur());
            }
            // Only a lookahead: the cursor has to stay on "(", where ParseSubQueryBody starts.
            if (L.LookNextToken().Is(TRW::rwSELECT)) {
                auto query = ParseSubQueryBody(kErrSubQuerySelect, kErrSubQueryClose);
                auto node = std::make_unique<TVDBExprNodeSubQuery>(TOp::doSubQueryIN, std::move(query));
                node->AddChild(std::move(left));
                // The subquery form has no negated operator of its own here, so NOT IN (SELECT
                // ...) becomes a doNOT node around doSubQueryIN. The list form below uses doNOTIN
                // instead.
                left = negated ? Negate(std::move(node)) : std::move(node);
            } else {
                Next();
                auto node = std::make_unique<TVDBExprNodeBoolean>(negated ? TOp::doNOTIN : TOp::doIN);
                // The tested value is child 0 and the list items follow: x NOT IN (1, 2) is a
                // doNOTIN node with the children x, 1 and 2.
                node->AddChild(std::move(left));
                for (;;) {
                    // At least one item is needed: for IN () this call meets ")" and raises.
                    node->AddChild(ParseExpression());
                    if (Cur().TokenType == TTokenType::tktComma) {
                        Next();
                        continue;
                    }
                    Expect(TTokenType::tktRightParenthesis, kErrInClose,
                           "')' or ',' symbol expected, but '%s' found at line %d, column %d");
                    break;
                }
                left = std::move(node);
            }
        } else if (k.Is(TRW::rwBETWEEN)) {
            Next();
            auto node = std::make_unique<TVDBExprNodeBoolean>(negated ? TOp::doNOTBETWEEN : TOp::doBETWEEN);
            node->AddChild(std::move(left));
            // The bounds are read at the additive level because ParseExpression would take the AND
            // between them as a connector. In x BETWEEN 1 AND 5 AND y = 2 the node gets x, 1 and
            // 5, and the second AND is left for ParseExpression.
            node->AddChild(ParseAdditive());
            if (!Cur().Is(TRW::rwAND)) {
                VDBRaiseExpected(kErrBetweenAnd, "Token '%s' expected, but '%s' found at line %d, column %d",
                                 "AND", Cur());
            }
            Next();
            node->AddChild(ParseAdditive());
            left = std::move(node);
        } else if (k.Is(TRW::rwLIKE)) {
            Next();
            auto node = std::make_unique<TVDBExprNodeBoolean>(negated ? TOp::doNOTLIKE : TOp::doLIKE);
            node->AddChild(std::move(left));
            node->AddChild(ParseAdditive());
            // ESCAPE adds a third child, so a LIKE node has two children without it and three with
            // it.
            if (Cur().Is(TRW::rwESCAPE)) {
                Next();
                node->AddChild(ParseAdditive());
            }
            left = std::move(node);
        } else if (const TOp op = ComparisonOperator(k); op != TOp::doUNDEFINED) {
            Next();
            const TToken& r = Cur();
            // The comparison sign is already passed here and lives on in op. For x > ALL (SELECT
            // ...) the node gets kind doSubQueryALL, comparison doGT and x as its child; SOME is
            // the same as ANY.
            if (r.Is(TRW::rwANY) || r.Is(TRW::rwSOME) || r.Is(TRW::rwALL)) {
                const TOp kind = r.Is(TRW::rwALL) ? TOp::doSubQueryALL : TOp::doSubQueryANY;
                Next();
                if (Cur().TokenType != TTokenType::tktLeftParenthesis) {
                    VDBRaiseExpected(kErrSubQueryAnyOpen,
                                     "Token '%s' expected, but '%s' found at line %d, column %d", "(", Cur());
                }
                auto query = ParseSubQueryBody(kErrSubQuerySelect, kErrSubQueryClose);
                auto node = std::make_unique<TVDBExprNodeSubQuery>(kind, std::move(query), op);
                node->AddChild(std::move(left));
                left = std::move(node);
            } else if ((op == TOp::doEQ || op == TOp::doNE) &&
                       (r.Is(TRW::rwNULL) ||
                        (r.TokenType == TTokenType::tktQuotedString && r.Text.empty()))) {
                // The engine keeps no empty texts: = '' and = NULL test for NULL.
                Next();
                // The constant is dropped and a one-child node remains: a <> '' becomes a
                // doISNOTNULL node over a.
                left = MakeUnary<TVDBExprNodeComparison>(op == TOp::doEQ ? TOp::doISNULL : TOp::doISNOTNULL,
                                                         std::move(left));
            } else {
                left = MakeBinary(std::make_unique<TVDBExprNodeComparison>(op), std::move(left),
                                  ParseAdditive());
            }
        } else {
            if (negated) {
                VDBRaiseAtToken(kErrExpressionExpected,
                                "Expression expected, but '%s' found at line %d, column %d", Cur());
            }
            return left;
        }
    }
}

// Handles +, -, |, ^, XOR and the text form of ||, all at one level and from left to right.
// Whether + and || join texts is decided by IsStringResult of the operands, so the operands must
// be parsed before the operator is known.
TNodePtr TExprParser::ParseAdditive()
{
    TVDBParseDepthGuard depth;
    TNodePtr left = ParseMultiplicative();
    for (;;) {
        const TToken& t = Cur();
        if (t.IsSymbol("||")) {
            // || concatenates texts and is the Boolean OR otherwise, which the lowest level reads.
            const int saved = L.GetCurrentTokenNo();
            Next();
            // The number of the operand's first token is the key under which ParseMultiplicative
            // finds the operand again.
            const int rightStart = L.GetCurrentTokenNo();
            TNodePtr right = ParseMultiplicative();
            // One text operand is enough for a concatenation. With none, || is left for
            // ParseExpression. In x = 1 || y = 2 with y not a text, and || as token 4, the field y
            // is stored under 5 with end 6 and the cursor returns to 4; ParseExpression then reads
            // OR, steps to 5, and the descent takes y from the map.
            if (!left->IsStringResult() && !right->IsStringResult()) {
                // The operand is kept for the OR that reads it next, so that nested || stay linear.
                FReparsed[rightStart] = {std::move(right), L.GetCurrentTokenNo()};
                // Must come after the entry has been stored, since the entry takes its end
                // position from the current cursor.
                L.SetCurrentTokenNo(saved);
                return left;
            }
            // 'a' || b || c becomes one doCONCAT node with three children.
            if (left->Operator() == TOp::doCONCAT && left->IsStringResult()) {
                left->AddChild(std::move(right));
            } else {
                left = MakeBinary(std::make_unique<TVDBExprNodeStringFunction>(TOp::doCONCAT),
                                  std::move(left), std::move(right));
            }
            continue;
        }
        TOp op;
        if (t.IsSymbol("+")) {
            op = TOp::doADD;
        } else if (t.IsSymbol("-")) {
            op = TOp::doSUB;
        } else if (t.IsSymbol("|")) {
            op = TOp::doBitwiseOR;
        } else if (t.IsSymbol("^") || t.Is(TRW::rwXOR)) {
            op = TOp::doXOR;
        } else {
            return left;
        }
        Next();
        TNodePtr right = ParseMultiplicative();
        // Adding to a text concatenates. The types are looked at step by step: 1 + 2 + 'a' first
        // builds doADD over 1 and 2, then doCONCAT over that sum and 'a'.
        if (op == TOp::doADD && (left->IsStringResult() || right->IsStringResult())) {
            op = TOp::doCONCAT;
        }
        // Runs of + or of concatenation go into one node, so a + b + c is a single doADD with
        // three children. doSUB is never collected: a - b - c nests as (a - b) - c, which keeps
        // its meaning by position.
        const bool collect =
            (op == TOp::doADD || op == TOp::doCONCAT) && left->Operator() == op &&
            (op == TOp::doCONCAT ? left->IsStringResult()
                                 : dynamic_cast<TVDBExprNodeArithmetic*>(left.get()) != nullptr);
        if (collect) {
            left->AddChild(std::move(right));
            continue;
        }
        // Reached only when a new node is put around the left side; a collected operand has
        // already gone round the loop.
        depth.Add(t);
        if (op == TOp::doCONCAT) {
            left = MakeBinary(std::make_unique<TVDBExprNodeStringFunction>(op), std::move(left),
                              std::move(right));
        } else {
            left =
                MakeBinary(std::make_unique<TVDBExprNodeArithmetic>(op), std::move(left), std::move(right));
        }
    }
}

// Handles *, /, DIV, %, MOD, &, <<, SHL, >> and SHR from left to right. Every operator makes a new
// two-child node, so a / b * c is (a / b) * c.
TNodePtr TExprParser::ParseMultiplicative()
{
    TVDBParseDepthGuard depth;
    TNodePtr left;
    // ParseAdditive may have read this operand already and stepped back. Parsing it again would
    // give the same node, but with nested || such as a || (b || (c || d)) the work would double at
    // each level.
    if (const auto it = FReparsed.find(L.GetCurrentTokenNo()); it != FReparsed.end()) {
        left = std::move(it->second.first);
        L.SetCurrentTokenNo(it->second.second);
        FReparsed.erase(it);
        // No loop is needed here: the first reading ran through this method to its end, so the
        // token at the stored position continues no multiplication.
        return left;
    }
    left = ParseUnary();
    for (;;) {
        const TToken& t = Cur();
        TOp op;
        if (t.IsSymbol("*")) {
            op = TOp::doMUL;
        } else if (t.IsSymbol("/") || t.Is(TRW::rwDIV)) {
            op = TOp::doDIV;
        } else if (t.IsSymbol("%") || t.Is(TRW::rwMOD)) {
            op = TOp::doMOD;
        } else if (t.IsSymbol("&")) {
            op = TOp::doBitwiseAND;
        } else if (t.IsSymbol("<<") || t.Is(TRW::rwSHL)) {
            op = TOp::doSHL;
        } else if (t.IsSymbol(">>") || t.Is(TRW::rwSHR)) {
            op = TOp::doSHR;
        } else {
            return left;
        }
        // Charged for every operator, because each one nests the left side a level deeper.
        depth.Add(t);
        Next();
        // The right operand is a unary one, so a further * or / is left to this loop and binds to
        // the left.
        left = MakeBinary(std::make_unique<TVDBExprNodeArithmetic>(op), std::move(left), ParseUnary());
    }
}

// Prefix operators. The guard takes the token because a long run of signs such as - - - x recurses
// once per sign.
TNodePtr TExprParser::ParseUnary()
{
    const TToken& t = Cur();
    const TVDBParseDepthGuard depth(t);
    if (t.Is(TRW::rwNOT) || t.IsSymbol("!")) {
        Next();
        if (Cur().Is(TRW::rwEXISTS)) {
            return Negate(ParsePrimary());
        }
        return Negate(ParseExpression());
    }
    if (t.IsSymbol("~")) {
        Next();
        return MakeUnary<TVDBExprNodeArithmetic>(TOp::doBitwiseNOT, ParseExpression());
    }
    if (t.IsSymbol("+")) {
        // A unary plus leaves no node: +x is simply x.
        Next();
        return ParseUnary();
    }
    if (t.IsSymbol("-")) {
        Next();
        // Negation shares doSUB with subtraction; the node has one child instead of two.
        return MakeUnary<TVDBExprNodeArithmetic>(TOp::doSUB, ParseUnary());
    }
    return ParsePrimary();
}

// Called from IN, ANY, ALL, EXISTS and a plain subquery, with the cursor on "(". The callers make
// sure of the parenthesis, since the first step passes it unchecked. The two codes let EXISTS
// report failures under its own numbers.
std::shared_ptr<const TVDBSQLUnion> TExprParser::ParseSubQueryBody(std::int32_t selectCode,
                                                                   std::int32_t closeCode)
{
    // The cursor is on "("; a SELECT must follow.
    Next();
    if (!Cur().Is(TRW::rwSELECT)) {
        VDBRaiseExpected(selectCode, "Token '%s' expected, but '%s' found at line %d, column %d", "SELECT",
                         Cur());
    }
    // The subquery is parsed from the same lexer, so the cursor moves on through it and should
    // stand on the closing ")" afterwards.
    auto query = std::make_shared<TVDBSQLUnion>(L, FParams);
    query->Parse();
    Expect(TTokenType::tktRightParenthesis, closeCode,
           "')' symbol expected, but '%s' found at line %d, column %d");
    return query;
}

// Reads one operand: a parenthesis, a constant, a parameter, a column or whatever begins with a
// keyword. A case that breaks out of the switch ends in the error at the bottom, which names the
// token the operand began with.
TNodePtr TExprParser::ParsePrimary()
{
    const TToken& t = Cur();
    switch (t.TokenType) {
    case TTokenType::tktLeftParenthesis: {
        // "(SELECT" is a scalar subquery. Any other parenthesis yields the inner node itself, so
        // no trace of the parentheses stays in the tree.
        if (L.LookNextToken().Is(TRW::rwSELECT)) {
            return std::make_unique<TVDBExprNodeSubQuery>(
                TOp::doSubQuery, ParseSubQueryBody(kErrSubQuerySelect, kErrSubQueryClose));
        }
        Next();
        TNodePtr inner = ParseExpression();
        Expect(TTokenType::tktRightParenthesis, kErrCloseExpected,
               "')' symbol expected, but '%s' found at line %d, column %d");
        return inner;
    }
    case TTokenType::tktInt: {
        // A decimal integer beyond 64 bits is kept as a float constant.
        std::int64_t value = 0;
        // The whole text must be used up, not just a leading part, for the value to count as an
        // integer. 9223372036854775807 fits; 9223372036854775808 is out of range and becomes a
        // ckFloat constant with its original text.
        const auto [end, error] = std::from_chars(t.Text.data(), t.Text.data() + t.Text.size(), value);
        const bool fits = error == std::errc() && end == t.Text.data() + t.Text.size();
        // An integer is stored in the form std::to_string gives, so 007 is kept as 7.
        auto node = fits
                        ? std::make_unique<TVDBExprNodeConst>(TVDBConstKind::ckInteger, std::to_string(value))
                        : std::make_unique<TVDBExprNodeConst>(TVDBConstKind::ckFloat, t.Text);
        Next();
        return node;
    }
    case TTokenType::tktFloat: {
        auto node = std::make_unique<TVDBExprNodeConst>(TVDBConstKind::ckFloat, t.Text);
        Next();
        return node;
    }
    case TTokenType::tktQuotedString: {
        auto node = std::make_unique<TVDBExprNodeConst>(TVDBConstKind::ckString, t.Text);
        Next();
        return node;
    }
    case TTokenType::tktParameter: {
        if (t.Text.empty()) {
            VDBRaise(kErrParameterName, "Error parsing parameter '%s' at line %d, column %d",
                     {t.Text, t.LineNum, t.ColumnNum});
        }
        auto node = std::make_unique<TVDBExprNodeConst>(TVDBConstKind::ckParameter, t.Text);
        // The lexer may already have a value on the token; otherwise the parameter is left for
        // UpdateExpressionParams, which looks it up by the name stored here.
        if (t.ParamValue) {
            node->SetParamValue(*t.ParamValue);
        }
        Next();
        return node;
    }
    case TTokenType::tktString:
    case TTokenType::tktBracketedString:
    case TTokenType::tktBackQuotedString:
        if (!VDBIsIdentifier(t, false)) {
            break;
        }
        // A plain name before "(" can only be a call, and known functions are reserved words that
        // never reach this case. Bracketed and back-quoted names are not tested, as they are taken
        // as columns.
        if (t.TokenType == TTokenType::tktString &&
            L.LookNextToken().TokenType == TTokenType::tktLeftParenthesis) {
            VDBRaiseAtToken(kErrUnknownFunction, "Expression expected, but '%s' found at line %d, column %d",
                            t);
        }
        return ParseColumnReference();
    case TTokenType::tktReservedWord:
        return ParseKeywordPrimary();
    default:
        break;
    }
    // The method has no return after this, so it relies on the raise not coming back.
    VDBRaiseAtToken(kErrExpressionExpected, "Expression expected, but '%s' found at line %d, column %d", t);
}

// Reads name, table.name or table.*. The first part is not checked here: callers pass either an
// identifier or, from ParseKeywordPrimary, a keyword followed by a dot.
TNodePtr TExprParser::ParseColumnReference()
{
    std::string first = Cur().Text;
    Next();
    if (Cur().TokenType != TTokenType::tktDot) {
        // An empty table name marks an unqualified column; GetFieldInfo passes it on like that.
        return std::make_unique<TVDBExprNodeField>(std::string(), std::move(first));
    }
    Next();
    const TToken& column = Cur();
    // The star is kept as a field named "*".
    if (column.IsSymbol("*")) {
        Next();
        return std::make_unique<TVDBExprNodeField>(std::move(first), "*");
    }
    if (!VDBIsIdentifier(column, false)) {
        VDBRaiseAtToken(kErrFieldNameExpected, "Field name expected, but '%s' found at line %d, column %d",
                        column);
    }
    auto node = std::make_unique<TVDBExprNodeField>(std::move(first), column.Text);
    Next();
    return node;
}

// Moves from the function word past "(". A non-empty name also means that at least one argument is
// required, so "()" is reported at once; pass an empty name to allow it.
void TExprParser::OpenFunction(std::string_view name)
{
    Next();
    if (Cur().TokenType != TTokenType::tktLeftParenthesis) {
        VDBRaiseExpected(kErrFunctionOpen, "Token '%s' expected, but '%s' found at line %d, column %d", "(",
                         Cur());
    }
    Next();
    if (Cur().TokenType == TTokenType::tktRightParenthesis && !name.empty()) {
        VDBRaise(kErrArgumentExpected, "Argument expected for function '%s' at line %d, column %d",
                 {name, Cur().LineNum, Cur().ColumnNum});
    }
}

void TExprParser::CloseFunction()
{
    Expect(TTokenType::tktRightParenthesis, kErrArgumentClose,
           "')' symbol expected, but '%s' found at line %d, column %d");
}

// Reads the whole "(a, b, ...)" including both parentheses and adds the arguments as children in
// written order. The cursor must be on the function word.
void TExprParser::ParseArguments(TVDBExprNode& node, std::string_view name, int minArgs, int maxArgs)
{
    OpenFunction(minArgs > 0 ? name : std::string_view{});
    int count = 0;
    if (Cur().TokenType != TTokenType::tktRightParenthesis) {
        for (;;) {
            // Tested before the next argument is parsed, so the error points at its first token:
            // in UPPER(a, b) it names b, where ")" was due.
            if (count == maxArgs) {
                VDBRaiseAtToken(kErrArgumentClose,
                                "')' symbol expected, but '%s' found at line %d, column %d", Cur());
            }
            node.AddChild(ParseExpression());
            ++count;
            if (Cur().TokenType != TTokenType::tktComma) {
                break;
            }
            Next();
        }
    }
    // Catches lists that are not empty but too short, such as REPLACE(a, b) with 3 required.
    if (count < minArgs) {
        VDBRaise(kErrArgumentExpected, "Argument expected for function '%s' at line %d, column %d",
                 {name, Cur().LineNum, Cur().ColumnNum});
    }
    CloseFunction();
}

// The node class comes from the kind and the operator from the table row; the arguments are then
// added to the finished node.
TNodePtr TExprParser::ParseFunction(const TFunction& function)
{
    const std::string_view name = VDBReservedWordText(function.Word);
    TNodePtr node;
    switch (function.Kind) {
    case TFuncKind::fkString:
        node = std::make_unique<TVDBExprNodeStringFunction>(function.Operator);
        break;
    case TFuncKind::fkDate:
        node = std::make_unique<TVDBExprNodeDateFunction>(function.Operator);
        break;
    default:
        node = std::make_unique<TVDBExprNodeArithmetic>(function.Operator);
        break;
    }
    ParseArguments(*node, name, function.MinArgs, function.MaxArgs);
    return node;
}

// Reads SUM, COUNT and their like, with an optional DISTINCT or ALL in front of the argument. ALL
// changes nothing and is just passed over.
TNodePtr TExprParser::ParseAggregate(TOp op)
{
    // Taken before OpenFunction moves the cursor off the function word.
    const std::string name(VDBReservedWordText(Cur().ReservedWord));
    OpenFunction(name);
    bool distinct = false;
    if (Cur().Is(TRW::rwDISTINCT)) {
        distinct = true;
        Next();
    } else if (Cur().Is(TRW::rwALL)) {
        Next();
    }
    // COUNT(*) has no argument to evaluate, so it becomes doCOUNTALL without children.
    // COUNT(DISTINCT *) is refused.
    if (op == TOp::doCOUNT && Cur().IsSymbol("*")) {
        if (distinct) {
            VDBRaiseAtToken(kErrCountStar, "Expression expected, but '%s' found at line %d, column %d",
                            Cur());
        }
        Next();
        CloseFunction();
        return std::make_unique<TVDBExprNodeAggregated>(TOp::doCOUNTALL, false);
    }
    auto node = std::make_unique<TVDBExprNodeAggregated>(op, distinct);
    node->AddChild(ParseExpression());
    // Only GROUP_CONCAT accepts a second argument, kept as child 1. For the other aggregates a
    // comma fails in CloseFunction.
    if (op == TOp::doGROUP_CONCAT && Cur().TokenType == TTokenType::tktComma) {
        Next();
        node->AddChild(ParseExpression());
    }
    CloseFunction();
    return node;
}

// Reads the first argument of DATEADD and DATEDIFF. It accepts fewer words than EXTRACT: YEAR or
// MSECOND pass, WEEKDAY and ISOWEEK raise.
TVDBDatePart TExprParser::ParseDatePart()
{
    for (const TDatePartName& p : kDateParts) {
        // The test is on Extract because the refused rows have the same Part as DAY or WEEK.
        if (Cur().Is(p.Word) && p.Extract != TOp::doWEEKDAY && p.Extract != TOp::doDAYOFWEEK &&
            p.Extract != TOp::doDAYOFYEAR && p.Extract != TOp::doISOWEEK) {
            Next();
            return p.Part;
        }
    }
    VDBRaiseAtToken(kErrDatePart, "Expression expected, but '%s' found at line %d, column %d", Cur());
}

// The children are laid out by position: the value if there is one, then WHEN and THEN in pairs,
// then ELSE. CASE x WHEN 1 THEN 'a' ELSE 'b' END gives x, 1, 'a', 'b'. The two flags on the node
// tell a reader whether the first and last children are there.
TNodePtr TExprParser::ParseCase()
{
    Next();
    // Anything but WHEN directly after CASE starts the value to compare with; without it each WHEN
    // holds an expression of its own.
    const bool hasValue = !Cur().Is(TRW::rwWHEN);
    auto node = std::make_unique<TVDBExprNodeCase>(hasValue, false);
    if (hasValue) {
        node->AddChild(ParseExpression());
    }
    // At least one WHEN is required; after this check the loop runs once or more.
    if (!Cur().Is(TRW::rwWHEN)) {
        VDBRaiseExpected(kErrCaseWhen, "Token '%s' expected, but '%s' found at line %d, column %d", "WHEN",
                         Cur());
    }
    while (Cur().Is(TRW::rwWHEN)) {
        Next();
        node->AddChild(ParseExpression());
        if (!Cur().Is(TRW::rwTHEN)) {
            VDBRaiseExpected(kErrCaseThen, "Token '%s' expected, but '%s' found at line %d, column %d",
                             "THEN", Cur());
        }
        Next();
        node->AddChild(ParseExpression());
    }
    if (Cur().Is(TRW::rwELSE)) {
        Next();
        node->AddChild(ParseExpression());
        // Without the flag the last child could not be told from a WHEN or THEN by its position
        // alone.
        node->SetHasElse(true);
    }
    if (!Cur().Is(TRW::rwEND)) {
        VDBRaiseExpected(kErrCaseEnd, "Token '%s' expected, but '%s' found at line %d, column %d", "END",
                         Cur());
    }
    Next();
    return node;
}

// Parses the functions whose arguments are not a plain comma list or need a node class of their
// own. It returns null, with the cursor unmoved, when the word is none of them.
TNodePtr TExprParser::ParseSpecialFunction()
{
    // t is read again after the cursor has gone on (for TODATE and DATEADD), so the code counts on
    // the lexer keeping its tokens in place.
    const TToken& t = Cur();
    const std::string name(VDBReservedWordText(t.ReservedWord));
    switch (t.ReservedWord) {
    case TRW::rwTRIM: {
        OpenFunction(name);
        TOp op = TOp::doTRIM;
        bool mode = false;
        // LEADING and TRAILING select the operators that LTRIM and RTRIM also use.
        if (Cur().Is(TRW::rwLEADING) || Cur().Is(TRW::rwTRAILING) || Cur().Is(TRW::rwBOTH)) {
            op = Cur().Is(TRW::rwLEADING)    ? TOp::doLTRIM
                 : Cur().Is(TRW::rwTRAILING) ? TOp::doRTRIM
                                             : TOp::doTRIM;
            mode = true;
            Next();
        }
        auto node = std::make_unique<TVDBExprNodeStringFunction>(op);
        // TRIM(LEADING FROM s): no characters are named, so the node gets s alone.
        if (mode && Cur().Is(TRW::rwFROM)) {
            Next();
            node->AddChild(ParseExpression());
        } else {
            TNodePtr first = ParseExpression();
            if (Cur().Is(TRW::rwFROM)) {
                Next();
                // The text is always child 0 and the characters child 1, although SQL writes them
                // the other way round: TRIM('x' FROM s) gives s, 'x'.
                node->AddChild(ParseExpression());
                node->AddChild(std::move(first));
            } else if (mode) {
                VDBRaiseExpected(kErrTrimFrom, "Token '%s' expected, but '%s' found at line %d, column %d",
                                 "FROM", Cur());
            } else {
                node->AddChild(std::move(first));
            }
        }
        CloseFunction();
        return node;
    }
    case TRW::rwSUBSTRING: {
        OpenFunction(name);
        auto node = std::make_unique<TVDBExprNodeStringFunction>(TOp::doSUBString);
        node->AddChild(ParseExpression());
        // The separator after the text fixes the form for the rest of the call. SUBSTRING(s FROM 2
        // FOR 3) and SUBSTRING(s, 2, 3) give the same three children, but a mix such as
        // SUBSTRING(s FROM 2, 3) fails at the comma.
        const bool sqlForm = Cur().Is(TRW::rwFROM);
        if (!sqlForm && Cur().TokenType != TTokenType::tktComma) {
            VDBRaiseExpected(kErrSubstringStart, "Token '%s' expected, but '%s' found at line %d, column %d",
                             "FROM", Cur());
        }
        Next();
        node->AddChild(ParseExpression());
        if (sqlForm ? Cur().Is(TRW::rwFOR) : Cur().TokenType == TTokenType::tktComma) {
            Next();
            node->AddChild(ParseExpression());
        }
        CloseFunction();
        return node;
    }
    case TRW::rwPOS:
    case TRW::rwPOSITION: {
        OpenFunction(name);
        auto node = std::make_unique<TVDBExprNodeStringFunction>(TOp::doPOS);
        // Read at the additive level so that the IN of POSITION(a IN b) stays a separator;
        // ParseExpression would start an IN list with it.
        node->AddChild(ParseAdditive());
        if (!Cur().Is(TRW::rwIN) && Cur().TokenType != TTokenType::tktComma) {
            VDBRaiseExpected(kErrPositionIn, "Token '%s' expected, but '%s' found at line %d, column %d",
                             "IN", Cur());
        }
        Next();
        node->AddChild(ParseExpression());
        CloseFunction();
        return node;
    }
    case TRW::rwEXTRACT: {
        OpenFunction(name);
        TOp op = TOp::doUNDEFINED;
        // Every row is allowed here, including WEEKDAY and ISOWEEK. The chosen operator is the one
        // the function of that name uses, so EXTRACT(YEAR FROM d) builds the same node as YEAR(d).
        for (const TDatePartName& p : kDateParts) {
            if (Cur().Is(p.Word)) {
                op = p.Extract;
            }
        }
        if (op == TOp::doUNDEFINED) {
            VDBRaiseAtToken(kErrDatePart, "Expression expected, but '%s' found at line %d, column %d", Cur());
        }
        Next();
        if (!Cur().Is(TRW::rwFROM)) {
            VDBRaiseExpected(kErrFromExpected, "Token '%s' expected, but '%s' found at line %d, column %d",
                             "FROM", Cur());
        }
        Next();
        auto node = std::make_unique<TVDBExprNodeDateFunction>(op);
        node->AddChild(ParseExpression());
        CloseFunction();
        return node;
    }
    case TRW::rwCAST: {
        OpenFunction(name);
        // Held back until the type is known, because the node is constructed from the type and
        // gets the value as its child afterwards.
        TNodePtr value = ParseExpression();
        if (!Cur().Is(TRW::rwAS)) {
            VDBRaiseExpected(kErrCastAs, "Token '%s' expected, but '%s' found at line %d, column %d", "AS",
                             Cur());
        }
        Next();
        // The type is read from the lexer directly, which is expected to leave the cursor on ")".
        auto node = std::make_unique<TVDBExprNodeCast>(VDBParseSQLType(L));
        node->AddChild(std::move(value));
        CloseFunction();
        return node;
    }
    case TRW::rwTOSTRING:
    case TRW::rwTODATE: {
        OpenFunction(name);
        TNodePtr value = ParseExpression();
        std::string format;
        const bool needsFormat = t.Is(TRW::rwTODATE);
        // TODATE cannot do without a format, while TOSTRING may leave it out and then gets an
        // empty one.
        if (Cur().TokenType == TTokenType::tktComma || needsFormat) {
            if (Cur().TokenType != TTokenType::tktComma) {
                VDBRaiseAtToken(kErrDateFormat,
                                "Const DateFormat string expected, but '%s' found at line %d, column %d",
                                Cur());
            }
            Next();
            // The format must be a literal, since it is stored in the node at parse time and not
            // evaluated per row. An empty literal is refused, so an empty format can only mean
            // that none was given.
            if (Cur().TokenType != TTokenType::tktQuotedString || Cur().Text.empty()) {
                VDBRaiseAtToken(kErrDateFormat,
                                "Const DateFormat string expected, but '%s' found at line %d, column %d",
                                Cur());
            }
            format = Cur().Text;
            Next();
        }
        auto node = std::make_unique<TVDBExprNodeDateFunction>(
            t.Is(TRW::rwTODATE) ? TOp::doTODATE : TOp::doTOString, std::move(format));
        node->AddChild(std::move(value));
        CloseFunction();
        return node;
    }
    case TRW::rwTOBLOB: {
        OpenFunction(name);
        // Only a literal is taken, not an expression or a parameter.
        if (Cur().TokenType != TTokenType::tktQuotedString) {
            VDBRaise(kErrBlobText,
                     "String argument expected for function '%s', but '%s' found at line %d, column %d",
                     {name, Cur().Text, Cur().LineNum, Cur().ColumnNum});
        }
        auto text = std::make_unique<TVDBExprNodeConst>(TVDBConstKind::ckString, Cur().Text);
        Next();
        // Used when the second argument is missing; HEX has to be asked for.
        TVDBBlobValueFormat format = TVDBBlobValueFormat::bvfMIME64;
        if (Cur().TokenType == TTokenType::tktComma) {
            Next();
            if (Cur().Is(TRW::rwHEX)) {
                format = TVDBBlobValueFormat::bvfHEX;
            } else if (!Cur().Is(TRW::rwMIME64)) {
                VDBRaiseExpected(kErrBlobFormat, "Token '%s' expected, but '%s' found at line %d, column %d",
                                 "MIME64", Cur());
            }
            Next();
        }
        auto node = std::make_unique<TVDBExprNodeBLOBFunction>(format);
        node->AddChild(std::move(text));
        CloseFunction();
        return node;
    }
    case TRW::rwLAST_AUTOINC: {
        OpenFunction(name);
        if (!VDBIsIdentifier(Cur(), true)) {
            VDBRaiseAtToken(kErrTableName, "Table name expected, but '%s' found at line %d, column %d",
                            Cur());
        }
        // The table name goes into the node as plain text, not as a child expression.
        auto node = std::make_unique<TVDBExprNodeSystem>(Cur().Text);
        Next();
        CloseFunction();
        return node;
    }
    case TRW::rwDATEADD:
    case TRW::rwDATEDIFF: {
        OpenFunction(name);
        const TVDBDatePart part = ParseDatePart();
        // The casts to TNodePtr are needed: the two branches make unrelated unique_ptr types,
        // which the conditional operator could not bring together.
        TNodePtr node = t.Is(TRW::rwDATEADD) ? TNodePtr(std::make_unique<TVDBExprNodeDateAddFunction>(part))
                                             : TNodePtr(std::make_unique<TVDBExprNodeDateDiffFunction>(part));
        // Exactly two expressions follow the date part, each with its comma in front: DATEADD(DAY,
        // 3, d) gives the children 3 and d.
        for (int i = 0; i < 2; ++i) {
            if (Cur().TokenType != TTokenType::tktComma) {
                VDBRaiseExpected(kErrArgumentClose,
                                 "Token '%s' expected, but '%s' found at line %d, column %d", ",", Cur());
            }
            Next();
            node->AddChild(ParseExpression());
        }
        CloseFunction();
        return node;
    }
    case TRW::rwISNULL: {
        auto node = std::make_unique<TVDBExprNodeIsNullFunction>();
        // The second argument is optional, in contrast to NULLIF, which needs both.
        ParseArguments(*node, name, 1, 2);
        return node;
    }
    case TRW::rwNULLIF: {
        auto node = std::make_unique<TVDBExprNodeNullIfFunction>();
        ParseArguments(*node, name, 2, 2);
        return node;
    }
    case TRW::rwCOALESCE:
    case TRW::rwIFNULL: {
        auto node = std::make_unique<TVDBExprNodeCoalesceFunction>();
        // IFNULL is taken as another word for COALESCE and so accepts the same 1 to 255 arguments.
        ParseArguments(*node, name, 1, 255);
        return node;
    }
    default:
        // Not an error: ParseKeywordPrimary goes on to the function table and to table names.
        return nullptr;
    }
}

// The order of the attempts matters: constants and fixed words, aggregates, special forms, table
// functions before "(", and last a table name before ".". A word handled early never reaches the
// later steps.
TNodePtr TExprParser::ParseKeywordPrimary()
{
    const TToken& t = Cur();
    switch (t.ReservedWord) {
    case TRW::rwNULL:
        Next();
        return std::make_unique<TVDBExprNodeConst>(TVDBConstKind::ckNull, std::string());
    case TRW::rwTRUE:
    case TRW::rwFALSE: {
        auto node = std::make_unique<TVDBExprNodeConst>(TVDBConstKind::ckBoolean,
                                                        t.Is(TRW::rwTRUE) ? "TRUE" : "FALSE");
        Next();
        return node;
    }
    case TRW::rwEXISTS: {
        Next();
        // Checked here because ParseSubQueryBody steps over this token without looking at it.
        if (Cur().TokenType != TTokenType::tktLeftParenthesis) {
            VDBRaiseExpected(kErrExistsOpen, "Token '%s' expected, but '%s' found at line %d, column %d", "(",
                             Cur());
        }
        return std::make_unique<TVDBExprNodeSubQuery>(TOp::doSubQueryEXISTS,
                                                      ParseSubQueryBody(kErrExistsSelect, kErrExistsClose));
    }
    case TRW::rwCASE:
        return ParseCase();
    case TRW::rwSYSDATE:
    case TRW::rwNOW:
    case TRW::rwCURRENT_TIMESTAMP:
        // These words stand without parentheses and give nodes without children; all three
        // spellings share doSYSDATE.
        Next();
        return std::make_unique<TVDBExprNodeDateFunction>(TOp::doSYSDATE);
    case TRW::rwCURRENT_DATE:
        Next();
        return std::make_unique<TVDBExprNodeDateFunction>(TOp::doCURRENT_DATE);
    case TRW::rwCURRENT_TIME:
        Next();
        return std::make_unique<TVDBExprNodeDateFunction>(TOp::doCURRENT_TIME);
    case TRW::rwCOUNT:
        return ParseAggregate(TOp::doCOUNT);
    default:
        break;
    }
    for (const TAggregate& a : kAggregates) {
        if (t.Is(a.Word)) {
            return ParseAggregate(a.Operator);
        }
    }
    if (TNodePtr special = ParseSpecialFunction()) {
        return special;
    }
    // Some function words have other uses, such as MOD and SHL as infix operators or YEAR as a
    // date part. Without "(" behind it the word is not treated as a call.
    if (L.LookNextToken().TokenType == TTokenType::tktLeftParenthesis) {
        for (const TFunction& f : kFunctions) {
            if (t.Is(f.Word)) {
                return ParseFunction(f);
            }
        }
    }
    if (L.LookNextToken().TokenType == TTokenType::tktDot) {
        return ParseColumnReference(); // a keyword may name the table
    }
    VDBRaiseAtToken(kErrExpressionExpected, "Expression expected, but '%s' found at line %d, column %d", t);
}

} // namespace

// The tree is cloned, so the copy can be changed or evaluated apart from the source. The LIKE
// pointers FLikeOf and FLike are not taken over, as they would point into the tree of the other
// object.
TVDBExpression::TVDBExpression(const TVDBExpression& other)
    : CaseInsensitive(other.CaseInsensitive), PartialKey(other.PartialKey),
      ThreeValueLogic(other.ThreeValueLogic), FRoot(other.FRoot ? other.FRoot->Clone() : nullptr)
{
}

TVDBExpression::~TVDBExpression() = default;

// The grammar is the same for conditions and values. The difference appears at evaluation:
// GetResult asks the root for a Boolean, GetValue for a value.
std::unique_ptr<TVDBExpression> TVDBExpression::ParseForBooleanExpression(TVDBLexer& lexer,
                                                                          const TVDBSQLDatabaseParams& params)
{
    return ParseForValueExpression(lexer, params);
}

// Leaves the lexer on the first token after the expression and does not object to it; a caller
// that expects the end must test for it, as ParseForFilter does.
std::unique_ptr<TVDBExpression> TVDBExpression::ParseForValueExpression(TVDBLexer& lexer,
                                                                        const TVDBSQLDatabaseParams& params)
{
    TExprParser parser(lexer, params);
    auto expression = std::make_unique<TVDBExpression>(parser.ParseExpression());
    expression->CaseInsensitive = params.CaseInsensitive;
    return expression;
}

// Parses a text that holds nothing but a condition. Parameters in it have no values from here;
// they come through UpdateExpressionParams or at evaluation.
std::unique_ptr<TVDBExpression> TVDBExpression::ParseForFilter(const std::string& text, bool caseInsensitive)
{
    TVDBLexer lexer(text);
    if (!lexer.GetNextCommand()) {
        VDBRaise(kErrFilterEmpty, "Expression expected, but '%s' found at line %d, column %d", {"", 1, 1});
    }
    TVDBSQLDatabaseParams params;
    params.CaseInsensitive = caseInsensitive;
    auto expression = ParseForBooleanExpression(lexer, params);
    // Rejects a text such as "a = 1 b", where the parser would stop quietly at b.
    if (!lexer.GetCurrentToken().IsEnd()) {
        VDBRaiseAtToken(kErrFilterRest, "Unexpected token '%s' found at line %d, column %d",
                        lexer.GetCurrentToken());
    }
    // Set after parsing because the flag does not affect the tree; Context hands it to the nodes
    // at each evaluation.
    expression->ThreeValueLogic = false;
    return expression;
}

// Builds the condition field1 = value1 AND field2 = value2 ... straight as nodes. Neither names
// nor values pass through the lexer, so they need no quoting.
std::unique_ptr<TVDBExpression> TVDBExpression::ParseForLocate(const std::vector<std::string>& fieldNames,
                                                               const std::vector<TVDBVariant>& keyValues,
                                                               bool caseInsensitive,
                                                               bool partialKey)
{
    // The lists are paired by index, so their sizes must agree. Two empty lists agree as well but
    // are refused, since the AND would have no children.
    if (fieldNames.size() != keyValues.size() || fieldNames.empty()) {
        VDBRaise(kErrLocateCount, "Count of FieldNames (%d) not equal counts of KeyValues (%d)",
                 {static_cast<long long>(fieldNames.size()), static_cast<long long>(keyValues.size())});
    }
    // The AND is there even for one field, so the root has the same shape for any number of them.
    auto root = std::make_unique<TVDBExprNodeBoolean>(TVDBDataOperator::doAND);
    for (std::size_t i = 0; i < fieldNames.size(); ++i) {
        auto comparison = std::make_unique<TVDBExprNodeComparison>(TVDBDataOperator::doEQ);
        comparison->AddChild(std::make_unique<TVDBExprNodeField>(std::string(), fieldNames[i]));
        comparison->AddChild(std::make_unique<TVDBExprNodeConst>(keyValues[i]));
        root->AddChild(std::move(comparison));
    }
    auto expression = std::make_unique<TVDBExpression>(std::move(root));
    expression->CaseInsensitive = caseInsensitive;
    expression->PartialKey = partialKey;
    expression->ThreeValueLogic = false;
    return expression;
}

// Walks the tree with a stack of its own instead of recursion. The pointers returned belong to the
// tree and are valid only as long as it is kept; a null root gives an empty list.
std::vector<TVDBExprNodeConst*> TVDBExpression::ExtractAllParameterNodes() const
{
    std::vector<TVDBExprNodeConst*> nodes;
    std::vector<TVDBExprNode*> pending;
    if (FRoot) {
        pending.push_back(FRoot.get());
    }
    while (!pending.empty()) {
        TVDBExprNode* node = pending.back();
        pending.pop_back();
        if (auto* constant = dynamic_cast<TVDBExprNodeConst*>(node);
            constant != nullptr && constant->IsParameter()) {
            nodes.push_back(constant);
        }
        // Pushed in reverse so that the leftmost child is popped first. The parameters of a = :x
        // AND b = :y therefore come out as x, y, in the order of the text.
        for (auto it = node->Children().rbegin(); it != node->Children().rend(); ++it) {
            pending.push_back(it->get());
        }
    }
    return nodes;
}

void TVDBExpression::UpdateExpressionParams(const TVDBSQLParams& params)
{
    for (TVDBExprNodeConst* node : ExtractAllParameterNodes()) {
        // A parameter that is not found in params keeps the value it had.
        if (const TVDBSQLParam* param = params.Find(VDBUTF8ToUTF16(node->Text())); param != nullptr) {
            node->SetParamValue(param->Value());
        }
    }
}

// Makes every condition joined by AND a direct child of the root. The parser already merges runs
// on the left, but a AND (b AND c) still nests; it becomes one node over a, b and c. An OR below
// the root is moved as a whole and not opened.
void TVDBExpression::MoveAndNodesToRoot()
{
    if (!FRoot || FRoot->Operator() != TVDBDataOperator::doAND ||
        dynamic_cast<TVDBExprNodeBoolean*>(FRoot.get()) == nullptr) {
        return;
    }
    std::vector<std::unique_ptr<TVDBExprNode>> flat;
    std::vector<std::unique_ptr<TVDBExprNode>> pending;
    for (auto& child : FRoot->Children()) {
        pending.push_back(std::move(child));
    }
    // The stack is popped from the back, so it starts reversed to keep the written order. For the
    // children a, (b AND c), d it holds d, AND, a; popping a and then the AND pushes c and b, and
    // the result is a, b, c, d.
    std::reverse(pending.begin(), pending.end());
    while (!pending.empty()) {
        std::unique_ptr<TVDBExprNode> node = std::move(pending.back());
        pending.pop_back();
        if (node->Operator() == TVDBDataOperator::doAND &&
            dynamic_cast<TVDBExprNodeBoolean*>(node.get()) != nullptr) {
            // The children are moved out before node goes out of scope, so only the emptied AND
            // node is destroyed.
            for (auto it = node->Children().rbegin(); it != node->Children().rend(); ++it) {
                pending.push_back(std::move(*it));
            }
        } else {
            flat.push_back(std::move(node));
        }
    }
    // Replaces the old list, whose pointers are all null after the moves above. The root node
    // itself stays the same object.
    FRoot->Children() = std::move(flat);
}

std::string TVDBExpression::Print() const
{
    std::string out;
    if (FRoot) {
        FRoot->Print(out);
    }
    return out;
}

// True only if the whole expression is a column; a column inside a function does not count.
bool TVDBExpression::IsField() const noexcept
{
    return dynamic_cast<const TVDBExprNodeField*>(FRoot.get()) != nullptr;
}

bool TVDBExpression::IsConst() const noexcept
{
    return dynamic_cast<const TVDBExprNodeConst*>(FRoot.get()) != nullptr;
}

bool TVDBExpression::IsNullConst() const noexcept
{
    const auto* node = dynamic_cast<const TVDBExprNodeConst*>(FRoot.get());
    return node != nullptr && node->IsNullConst();
}

// On false both strings are left as they were. On true tableName is empty for a column written
// without a table.
bool TVDBExpression::GetFieldInfo(std::string& tableName, std::string& fieldName) const
{
    const auto* node = dynamic_cast<const TVDBExprNodeField*>(FRoot.get());
    if (node == nullptr) {
        return false;
    }
    tableName = node->TableName();
    fieldName = node->FieldName();
    return true;
}

// ---- Expression ----

TVDBEvalContext TVDBExpression::Context(TVDBRowResolver* row, const TVDBSQLParams* params) const
{
    // Built anew for every evaluation from the current fields, so a change to CaseInsensitive,
    // PartialKey or ThreeValueLogic takes effect at the next call without parsing again.
    TVDBEvalContext context;
    context.Row = row;
    context.Params = params;
    context.CaseInsensitive = CaseInsensitive;
    context.PartialKey = PartialKey;
    context.ThreeValueLogic = ThreeValueLogic;
    return context;
}

const TVDBVariant& TVDBExpression::GetValue(TVDBRowResolver* row, const TVDBSQLParams* params)
{
    // An expression without a root raises here and in GetResult, while Init and Accumulate pass
    // over it.
    if (!FRoot) {
        VDBRaise(kErrEmptyExpression, "Error - no children in expression node");
    }
    TVDBEvalContext context = Context(row, params);
    return FRoot->GetDataValue(context);
}

bool TVDBExpression::GetResult(TVDBRowResolver* row, const TVDBSQLParams* params)
{
    if (!FRoot) {
        VDBRaise(kErrEmptyExpression, "Error - no children in expression node");
    }
    TVDBEvalContext context = Context(row, params);
    return FRoot->GetBooleanValue(context);
}

// Null unless the root is a Boolean node and that node reports a LIKE field. A LIKE deeper in the
// tree, say under an AND, is not searched for here.
const TVDBExprNodeField* TVDBExpression::LikeField() const noexcept
{
    const auto* like = dynamic_cast<const TVDBExprNodeBoolean*>(FRoot.get());
    return like == nullptr ? nullptr : like->LikeField();
}

// Remembers the answer together with the root it was worked out for, so the casts run again only
// when FRoot points to another node. Changing the kind of the root in place would go unnoticed.
TVDBExprNodeBoolean* TVDBExpression::RootLike()
{
    if (FLikeOf != FRoot.get()) { // the root's kind, found once
        FLikeOf = FRoot.get();
        // The static cast is sound because LikeField returns non-null only after its dynamic cast
        // of the same root to this class has succeeded.
        FLike = LikeField() != nullptr ? static_cast<TVDBExprNodeBoolean*>(FRoot.get()) : nullptr;
    }
    return FLike;
}

// Evaluates a LIKE at the root on a text the caller already has, without a row. nullopt tells that
// the shortcut gave no answer, which is the case for any root that is not such a LIKE.
std::optional<bool> TVDBExpression::LikeOfText(std::optional<std::string_view> text,
                                               TVDBBaseFieldType type,
                                               const TVDBSQLParams* params)
{
    if (RootLike() == nullptr) {
        return std::nullopt;
    }
    // The row is null here, so what the node evaluates on this path must not need one.
    TVDBEvalContext context = Context(nullptr, params);
    return FLike->LikeOfText(text, type, context);
}

// Does nothing when the root is no LIKE over a field, so it can be called for any expression.
void TVDBExpression::PrepareLikeOfText(TVDBBaseFieldType type, const TVDBSQLParams* params)
{
    if (RootLike() != nullptr) {
        TVDBEvalContext context = Context(nullptr, params);
        FLike->PrepareLikeOfText(type, context);
    }
}

void TVDBExpression::Init()
{
    if (FRoot) {
        FRoot->Init();
    }
}

// Takes one row per call and returns nothing; a result is fetched separately through GetValue or
// GetResult.
void TVDBExpression::Accumulate(TVDBRowResolver* row, const TVDBSQLParams* params)
{
    if (FRoot) {
        TVDBEvalContext context = Context(row, params);
        FRoot->Accumulate(context);
    }
}
