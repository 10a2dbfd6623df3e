// Nodes of expression trees: operators, functions, constants and columns, and their evaluation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/VDBSQLTypes.h"
#include "engine/sql/VDBVariant.h"

class TVDBSQLUnion;

enum class TVDBDataOperator : std::uint8_t
{
    doUNDEFINED = 0,
    doEQ = 1,
    doNE = 2,
    doGT = 3,
    doLT = 4,
    doGE = 5,
    doLE = 6,
    doNOT = 7,
    doAND = 8,
    doOR = 9,
    doIN = 10,
    doNOTIN = 11,
    doBETWEEN = 12,
    doNOTBETWEEN = 13,
    doLIKE = 14,
    doNOTLIKE = 15,
    doISNULLFUNCTION = 16,
    doISNULL = 17,
    doISNOTNULL = 18,
    doTRUE = 19,
    doFALSE = 20,
    doADD = 21,
    doSUB = 22,
    doMUL = 23,
    doDIV = 24,
    doCONCAT = 25,
    doUPPER = 26,
    doLOWER = 27,
    doTRIM = 28,
    doLTRIM = 29,
    doRTRIM = 30,
    doLENGTH = 31,
    doPOS = 32,
    doSUBString = 33,
    doSUM = 34,
    doAVG = 35,
    doMIN = 36,
    doMAX = 37,
    doCOUNT = 38,
    doCOUNTALL = 39,
    doSYSDATE = 40,
    doCURRENT_DATE = 41,
    doCURRENT_TIME = 42,
    doTODATE = 43,
    doTOString = 44,
    doYEAR = 45,
    doQUARTER = 46,
    doMONTH = 47,
    doDAY = 48,
    doWEEKDAY = 49,
    doDAYOFWEEK = 50,
    doDAYNAME = 51,
    doMONTHNAME = 52,
    doHOUR = 53,
    doMINUTE = 54,
    doSECOND = 55,
    doMSECOND = 56,
    doABS = 57,
    doCEILING = 58,
    doFLOOR = 59,
    doMOD = 60,
    doPOWER = 61,
    doRANDOM = 62,
    doROUND = 63,
    doSIGN = 64,
    doTRUNCATE = 65,
    doBitwiseNOT = 66,
    doBitwiseAND = 67,
    doBitwiseOR = 68,
    doSHL = 69,
    doSHR = 70,
    doXOR = 71,
    doHEX = 72,
    doCAST = 73,
    doLASTAUTOINC = 74,
    doTOBLOB = 75,
    doCUMSUM = 76,
    doCUMPROD = 77,
    doGROUP_CONCAT = 78,
    doNULLIFFUNCTION = 79,
    doSubQuery = 80,
    doSubQueryIN = 81,
    doSubQueryEXISTS = 82,
    doSubQueryANY = 83,
    doSubQueryALL = 84,
    doDAYOFYEAR = 85,
    doISOWEEK = 86,
    doWEEK = 87,
    doSTDDEV = 88,
    doASCII = 89,
    doCHR = 90,
    doREPEAT = 91,
    doREPLACE = 92,
    doEXP = 93,
    doLOG = 94,
    doLOG10 = 95,
    doCOS = 96,
    doSIN = 97,
    doACOS = 98,
    doASIN = 99,
    doATAN = 100,
    doATAN2 = 101,
    doCOT = 102,
    doTAN = 103,
    doSQR = 104,
    doSQRT = 105,
    doDEGREES = 106,
    doRADIANS = 107,
    doPI = 108
};

// The operator's name as shown in messages and parse trees: "EQ" for doEQ.
[[nodiscard]] std::string_view VDBOperatorName(TVDBDataOperator op) noexcept;

enum class TVDBConstKind : std::uint8_t
{
    ckNull,
    ckBoolean,
    ckInteger,
    ckFloat,
    ckString,
    ckParameter,
    ckValue // a value handed in, as the key values of a locate
};

enum class TVDBDatePart : std::uint8_t
{
    dpYEAR,
    dpQUARTER,
    dpMONTH,
    dpDAY,
    dpWEEK,
    dpHOUR,
    dpMINUTE,
    dpSECOND,
    dpMILLISECOND
};

enum class TVDBBlobValueFormat : std::uint8_t
{
    bvfMIME64,
    bvfHEX
};

// What evaluation needs from the query: the columns of the current row, and the session services
// behind LASTAUTOINC and subqueries. Query evaluation implements it over its cursors.
class TVDBRowResolver
{
public:
    virtual ~TVDBRowResolver() = default;
    // Finds a column of the row; false when no table of the row has it.
    virtual bool
    ResolveField(const std::string& tableName, const std::string& fieldName, int& cursorNo, int& fieldNo) = 0;
    // The value of a resolved column in the current row; valid until the row moves.
    [[nodiscard]] virtual const TVDBVariant& GetFieldValue(int cursorNo, int fieldNo) = 0;
    // LASTAUTOINC (table): the last autoincrement value of the session for the table; NULL here.
    [[nodiscard]] virtual TVDBVariant LastAutoIncValue(const std::string& tableName);
    // Runs a subquery for the current row: the values of its first column (only the first row when
    // firstRowOnly). Raises here: a resolver without a query evaluator runs no subqueries.
    [[nodiscard]] virtual std::vector<TVDBVariant> RunSubQuery(const TVDBSQLUnion& query, bool firstRowOnly);
};

// The state of one evaluation: the row, the parameter values and the flags of the expression.
struct TVDBEvalContext
{
    TVDBRowResolver* Row = nullptr;
    const TVDBSQLParams* Params = nullptr;
    bool CaseInsensitive = false;
    bool PartialKey = false;
    bool ThreeValueLogic = true;
};

// A node of an expression tree. A node owns its children; copies are deep. Each node computes into
// its own Value, which it reuses at every evaluation.
class TVDBExprNode
{
public:
    explicit TVDBExprNode(TVDBDataOperator op) : FOperator(op) {}
    TVDBExprNode(const TVDBExprNode& other);
    TVDBExprNode& operator=(const TVDBExprNode&) = delete;
    virtual ~TVDBExprNode();

    [[nodiscard]] TVDBDataOperator Operator() const noexcept { return FOperator; }
    [[nodiscard]] const std::vector<std::unique_ptr<TVDBExprNode>>& Children() const noexcept
    {
        return FChildren;
    }
    [[nodiscard]] std::vector<std::unique_ptr<TVDBExprNode>>& Children() noexcept { return FChildren; }
    void AddChild(std::unique_ptr<TVDBExprNode> child) { FChildren.push_back(std::move(child)); }

    [[nodiscard]] virtual std::unique_ptr<TVDBExprNode> Clone() const = 0;
    // Compact text form: constants and columns as written, every other node as (NAME child ...).
    virtual void Print(std::string& out) const;
    // The node yields a truth value (comparison, Boolean operator, IS TRUE, EXISTS).
    [[nodiscard]] virtual bool IsCondition() const noexcept { return false; }
    // The node is known at parse time to give a text (a string constant or a text function).
    [[nodiscard]] virtual bool IsStringResult() const noexcept { return false; }
    [[nodiscard]] virtual bool IsAggregated() const noexcept;
    [[nodiscard]] virtual bool IsCountAll() const noexcept { return false; }

    // The node's value for the context's row. Raises EVDBException on a failed operation.
    virtual const TVDBVariant& GetDataValue(TVDBEvalContext& context);
    // The truth value of the node: a condition's result, else the value as a Boolean (NULL is false).
    virtual bool GetBooleanValue(TVDBEvalContext& context);
    // Aggregates: reset the accumulators of a group, add the context's row to them.
    virtual void Init();
    virtual void Accumulate(TVDBEvalContext& context);

protected:
    void PrintChildren(std::string& out) const;
    [[nodiscard]] TVDBExprNode& Child(std::size_t i) const { return *FChildren[i]; }
    [[nodiscard]] std::size_t ChildCount() const noexcept { return FChildren.size(); }
    TVDBVariant FValue;

private:
    TVDBDataOperator FOperator;
    std::vector<std::unique_ptr<TVDBExprNode>> FChildren;
};

template <class TDerived, class TBase = TVDBExprNode> class TVDBExprNodeOf : public TBase
{
public:
    using TBase::TBase;
    [[nodiscard]] std::unique_ptr<TVDBExprNode> Clone() const override
    {
        return std::make_unique<TDerived>(static_cast<const TDerived&>(*this));
    }
};

// A constant or a parameter. Constants keep their literal text: the digits of a number, the text of a
// string without quotes (an empty string is NULL), the name of a parameter with its CRC.
class TVDBExprNodeConst : public TVDBExprNodeOf<TVDBExprNodeConst>
{
public:
    TVDBExprNodeConst(TVDBConstKind kind, std::string text);
    explicit TVDBExprNodeConst(const TVDBVariant& value);
    // The value a parameter has until the evaluation's parameter list gives it another.
    void SetParamValue(const TVDBVariant& value);
    void Print(std::string& out) const override;
    [[nodiscard]] bool IsStringResult() const noexcept override { return FKind == TVDBConstKind::ckString; }
    [[nodiscard]] TVDBConstKind Kind() const noexcept { return FKind; }
    [[nodiscard]] const std::string& Text() const noexcept { return FText; }
    [[nodiscard]] bool IsParameter() const noexcept { return FKind == TVDBConstKind::ckParameter; }
    [[nodiscard]] std::uint32_t ParamCRC() const noexcept { return FParamCRC; }
    [[nodiscard]] bool IsNullConst() const noexcept;
    const TVDBVariant& GetDataValue(TVDBEvalContext& context) override;

private:
    TVDBConstKind FKind;
    std::string FText;
    std::uint32_t FParamCRC = 0;
    bool FReady = false;
    std::u16string FParamName;
    std::size_t FParamHint = 0; // where the parameter was found last
};

// A column reference; TableName is empty when the column is not qualified. FieldName is "*" for t.*.
class TVDBExprNodeField : public TVDBExprNodeOf<TVDBExprNodeField>
{
public:
    TVDBExprNodeField(std::string tableName, std::string fieldName);
    void Print(std::string& out) const override;
    [[nodiscard]] const std::string& TableName() const noexcept { return FTableName; }
    [[nodiscard]] const std::string& FieldName() const noexcept { return FFieldName; }
    [[nodiscard]] bool IsAllFields() const noexcept { return FFieldName == "*"; }
    const TVDBVariant& GetDataValue(TVDBEvalContext& context) override;
    // Binding made by query evaluation: the cursor and the column number the node reads.
    int CursorNo = -1;
    int FieldNo = -1;

private:
    std::string FTableName;
    std::string FFieldName;
};

class TVDBExprNodeComparison : public TVDBExprNodeOf<TVDBExprNodeComparison>
{
public:
    using TVDBExprNodeOf::TVDBExprNodeOf;
    [[nodiscard]] bool IsCondition() const noexcept override { return true; }
    const TVDBVariant& GetDataValue(TVDBEvalContext& context) override;
    bool GetBooleanValue(TVDBEvalContext& context) override;
};

// A compiled LIKE pattern with what it was compiled from: its text (8-bit or UTF-16), escape, case rule
// and whether it is matched on ASCII bytes.
struct TVDBLikePattern
{
    struct TItem
    {
        enum TKind : std::uint8_t
        {
            pkChar,
            pkOne,
            pkAny
        } Kind;
        char16_t Char;
    };
    bool Valid = false;
    bool Ascii = false;
    bool CaseInsensitive = false;
    std::optional<char16_t> Escape;
    TVDBBaseFieldType SourceType = TVDBBaseFieldType::bftUnknown;
    std::string AnsiSource;
    std::u16string WideSource;
    std::vector<TItem> Items;
};

class TVDBExprNodeBoolean : public TVDBExprNodeOf<TVDBExprNodeBoolean>
{
public:
    using TVDBExprNodeOf::TVDBExprNodeOf;
    [[nodiscard]] bool IsCondition() const noexcept override { return true; }
    const TVDBVariant& GetDataValue(TVDBEvalContext& context) override;
    bool GetBooleanValue(TVDBEvalContext& context) override;
    // A LIKE or NOT LIKE of a column and a constant or parameter pattern, without ESCAPE: the column.
    [[nodiscard]] const TVDBExprNodeField* LikeField() const noexcept;
    // For such a LIKE (LikeField not null), what GetBooleanValue gives when the column holds the 8-bit
    // text value of type made from text (none, or an empty text: NULL), where the text's bytes alone
    // tell it (ASCII texts); nullopt otherwise.
    [[nodiscard]] std::optional<bool>
    LikeOfText(std::optional<std::string_view> text, TVDBBaseFieldType type, TVDBEvalContext& context);
    // LikeOfText for many rows of one column while the pattern stays: PrepareLikeOfText reads the pattern
    // (and compiles it) once, then LikeRejects is true for a text only where LikeOfText gives false: the
    // NULL and empty texts, every text for a NULL pattern, and the ASCII texts that the bytes decide for.
    // Valid until the node is evaluated with another pattern.
    void PrepareLikeOfText(TVDBBaseFieldType type, TVDBEvalContext& context);
    [[nodiscard]] bool LikeRejects(std::optional<std::string_view> text) const noexcept;

private:
    // LIKE of an 8-bit text of ASCII alone and an ASCII pattern (with an ASCII escape); nullopt for others.
    [[nodiscard]] std::optional<bool> AsciiLikeMatch(std::string_view text,
                                                     const TVDBVariant& pattern,
                                                     std::optional<char16_t> escape,
                                                     bool caseInsensitive);
    TVDBLikePattern FLike; // LIKE: the pattern of the last row, compiled again only when it changes
    // PrepareLikeOfText's answers: for a NULL or empty text, and whether other texts are matched (ASCII
    // ones against FLike, as compiled then).
    bool FRejectsEmpty = false;
    bool FRejectsAll = false; // a NULL pattern
    bool FMatchesText = false;
    bool FTextCaseInsensitive = false;
};

class TVDBExprNodeArithmetic : public TVDBExprNodeOf<TVDBExprNodeArithmetic>
{
public:
    using TVDBExprNodeOf::TVDBExprNodeOf;
    const TVDBVariant& GetDataValue(TVDBEvalContext& context) override;
    void Init() override;

private:
    long double FCumulative = 0; // CUMSUM and CUMPROD: the running result over the rows
    bool FCumulativeStarted = false;
};

class TVDBExprNodeStringFunction : public TVDBExprNodeOf<TVDBExprNodeStringFunction>
{
public:
    using TVDBExprNodeOf::TVDBExprNodeOf;
    [[nodiscard]] bool IsStringResult() const noexcept override;
    const TVDBVariant& GetDataValue(TVDBEvalContext& context) override;
};

// Date functions; TODATE and TOSTRING keep their format text.
class TVDBExprNodeDateFunction : public TVDBExprNodeOf<TVDBExprNodeDateFunction>
{
public:
    TVDBExprNodeDateFunction(TVDBDataOperator op, std::string format = {});
    void Print(std::string& out) const override;
    [[nodiscard]] bool IsStringResult() const noexcept override;
    [[nodiscard]] const std::string& Format() const noexcept { return FFormat; }
    const TVDBVariant& GetDataValue(TVDBEvalContext& context) override;

private:
    std::string FFormat;
};

// DATEADD (part, amount, date) and DATEDIFF (part, date1, date2); the children are the two values.
class TVDBExprNodeDateAddFunction : public TVDBExprNodeOf<TVDBExprNodeDateAddFunction>
{
public:
    explicit TVDBExprNodeDateAddFunction(TVDBDatePart part);
    void Print(std::string& out) const override;
    [[nodiscard]] TVDBDatePart Part() const noexcept { return FPart; }
    const TVDBVariant& GetDataValue(TVDBEvalContext& context) override;

private:
    TVDBDatePart FPart;
};

class TVDBExprNodeDateDiffFunction : public TVDBExprNodeOf<TVDBExprNodeDateDiffFunction>
{
public:
    explicit TVDBExprNodeDateDiffFunction(TVDBDatePart part);
    void Print(std::string& out) const override;
    [[nodiscard]] TVDBDatePart Part() const noexcept { return FPart; }
    const TVDBVariant& GetDataValue(TVDBEvalContext& context) override;

private:
    TVDBDatePart FPart;
};

class TVDBExprNodeIsNullFunction : public TVDBExprNodeOf<TVDBExprNodeIsNullFunction>
{
public:
    TVDBExprNodeIsNullFunction() : TVDBExprNodeOf(TVDBDataOperator::doISNULLFUNCTION) {}
    const TVDBVariant& GetDataValue(TVDBEvalContext& context) override;
};

class TVDBExprNodeNullIfFunction : public TVDBExprNodeOf<TVDBExprNodeNullIfFunction>
{
public:
    TVDBExprNodeNullIfFunction() : TVDBExprNodeOf(TVDBDataOperator::doNULLIFFUNCTION) {}
    const TVDBVariant& GetDataValue(TVDBEvalContext& context) override;
};

// Base of COALESCE and CASE: one result type for all branches.
class TVDBExprNodeVarcharResultFunction : public TVDBExprNode
{
public:
    using TVDBExprNode::TVDBExprNode;
};

class TVDBExprNodeCoalesceFunction
    : public TVDBExprNodeOf<TVDBExprNodeCoalesceFunction, TVDBExprNodeVarcharResultFunction>
{
public:
    TVDBExprNodeCoalesceFunction() : TVDBExprNodeOf(TVDBDataOperator::doUNDEFINED) {}
    void Print(std::string& out) const override;
    const TVDBVariant& GetDataValue(TVDBEvalContext& context) override;
};

// CASE [value] WHEN a THEN b ... [ELSE c] END. Children: the value (when written), the WHEN/THEN pairs,
// then the ELSE value (when written).
class TVDBExprNodeCase : public TVDBExprNodeOf<TVDBExprNodeCase, TVDBExprNodeVarcharResultFunction>
{
public:
    TVDBExprNodeCase(bool hasValue, bool hasElse)
        : TVDBExprNodeOf(TVDBDataOperator::doUNDEFINED), FHasValue(hasValue), FHasElse(hasElse)
    {
    }
    void Print(std::string& out) const override;
    [[nodiscard]] bool HasValue() const noexcept { return FHasValue; }
    [[nodiscard]] bool HasElse() const noexcept { return FHasElse; }
    void SetHasElse(bool value) noexcept { FHasElse = value; }
    const TVDBVariant& GetDataValue(TVDBEvalContext& context) override;

private:
    bool FHasValue;
    bool FHasElse;
};

class TVDBExprNodeCast : public TVDBExprNodeOf<TVDBExprNodeCast>
{
public:
    explicit TVDBExprNodeCast(TVDBSQLType type)
        : TVDBExprNodeOf(TVDBDataOperator::doCAST), FType(std::move(type))
    {
    }
    void Print(std::string& out) const override;
    [[nodiscard]] const TVDBSQLType& TargetType() const noexcept { return FType; }
    const TVDBVariant& GetDataValue(TVDBEvalContext& context) override;

private:
    TVDBSQLType FType;
};

class TVDBExprNodeAggregated : public TVDBExprNodeOf<TVDBExprNodeAggregated>
{
public:
    TVDBExprNodeAggregated(TVDBDataOperator op, bool distinct) : TVDBExprNodeOf(op), FDistinct(distinct) {}
    void Print(std::string& out) const override;
    [[nodiscard]] bool IsAggregated() const noexcept override { return true; }
    [[nodiscard]] bool IsCountAll() const noexcept override
    {
        return Operator() == TVDBDataOperator::doCOUNTALL;
    }
    [[nodiscard]] bool IsStringResult() const noexcept override
    {
        return Operator() == TVDBDataOperator::doGROUP_CONCAT;
    }
    [[nodiscard]] bool Distinct() const noexcept { return FDistinct; }
    const TVDBVariant& GetDataValue(TVDBEvalContext& context) override;
    void Init() override;
    void Accumulate(TVDBEvalContext& context) override;

private:
    bool FDistinct;
    std::int64_t FCount = 0;
    std::int64_t FIntSum = 0;
    long double FFloatSum = 0;
    long double FSquareSum = 0;
    bool FFloat = false;
    TVDBVariant FBest;              // MIN and MAX
    std::string FText;              // GROUP_CONCAT
    std::vector<TVDBVariant> FSeen; // DISTINCT
};

class TVDBExprNodeBLOBFunction : public TVDBExprNodeOf<TVDBExprNodeBLOBFunction>
{
public:
    explicit TVDBExprNodeBLOBFunction(TVDBBlobValueFormat format)
        : TVDBExprNodeOf(TVDBDataOperator::doTOBLOB), FFormat(format)
    {
    }
    void Print(std::string& out) const override;
    [[nodiscard]] TVDBBlobValueFormat Format() const noexcept { return FFormat; }
    const TVDBVariant& GetDataValue(TVDBEvalContext& context) override;

private:
    TVDBBlobValueFormat FFormat;
};

class TVDBExprNodeSystem : public TVDBExprNodeOf<TVDBExprNodeSystem>
{
public:
    explicit TVDBExprNodeSystem(std::string tableName)
        : TVDBExprNodeOf(TVDBDataOperator::doLASTAUTOINC), FTableName(std::move(tableName))
    {
    }
    void Print(std::string& out) const override;
    [[nodiscard]] const std::string& TableName() const noexcept { return FTableName; }
    const TVDBVariant& GetDataValue(TVDBEvalContext& context) override;

private:
    std::string FTableName;
};

// A subquery: scalar, EXISTS, IN, or a comparison with ANY or ALL (ComparisonOperator). The child is the
// outer operand where there is one. Copies share the parsed subquery, which is read-only.
class TVDBExprNodeSubQuery : public TVDBExprNodeOf<TVDBExprNodeSubQuery>
{
public:
    TVDBExprNodeSubQuery(TVDBDataOperator op,
                         std::shared_ptr<const TVDBSQLUnion> query,
                         TVDBDataOperator comparison = TVDBDataOperator::doUNDEFINED);
    void Print(std::string& out) const override;
    [[nodiscard]] bool IsCondition() const noexcept override
    {
        return Operator() != TVDBDataOperator::doSubQuery;
    }
    [[nodiscard]] const TVDBSQLUnion& Query() const noexcept { return *FQuery; }
    [[nodiscard]] TVDBDataOperator ComparisonOperator() const noexcept { return FComparison; }
    const TVDBVariant& GetDataValue(TVDBEvalContext& context) override;
    bool GetBooleanValue(TVDBEvalContext& context) override;

private:
    std::shared_ptr<const TVDBSQLUnion> FQuery;
    TVDBDataOperator FComparison;
};
