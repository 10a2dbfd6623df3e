// Expression trees of conditions and computed values, and the parser that builds them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/VDBExprNodes.h"

class TVDBLexer;
class TVDBSQLUnion;
struct TToken;
struct TVDBSQLDatabaseParams;

// An expression owns the tree of one condition or computed value.
class TVDBExpression
{
public:
    TVDBExpression() = default;
    explicit TVDBExpression(std::unique_ptr<TVDBExprNode> root) : FRoot(std::move(root)) {}
    TVDBExpression(const TVDBExpression& other);
    TVDBExpression& operator=(const TVDBExpression&) = delete;
    ~TVDBExpression();

    // Both parse from the lexer's current token and stop at the first token that cannot continue the
    // expression. They raise EVDBException on a syntax error; nothing is left allocated then.
    [[nodiscard]] static std::unique_ptr<TVDBExpression>
    ParseForBooleanExpression(TVDBLexer& lexer, const TVDBSQLDatabaseParams& params);
    [[nodiscard]] static std::unique_ptr<TVDBExpression>
    ParseForValueExpression(TVDBLexer& lexer, const TVDBSQLDatabaseParams& params);
    // A dataset filter: the whole text is one condition; NULL equals NULL (three-valued logic off).
    [[nodiscard]] static std::unique_ptr<TVDBExpression> ParseForFilter(const std::string& text,
                                                                        bool caseInsensitive = false);
    // A locate request: the AND of field = value, one per field, with three-valued logic off.
    [[nodiscard]] static std::unique_ptr<TVDBExpression>
    ParseForLocate(const std::vector<std::string>& fieldNames,
                   const std::vector<TVDBVariant>& keyValues,
                   bool caseInsensitive,
                   bool partialKey);

    [[nodiscard]] TVDBExprNode* Root() const noexcept { return FRoot.get(); }
    void SetRoot(std::unique_ptr<TVDBExprNode> root) noexcept
    {
        FRoot = std::move(root);
        FLikeOf = nullptr;
    }
    [[nodiscard]] std::unique_ptr<TVDBExprNode> ReleaseRoot() noexcept
    {
        FLikeOf = nullptr;
        return std::move(FRoot);
    }
    [[nodiscard]] std::string Print() const;

    [[nodiscard]] bool IsEmpty() const noexcept { return FRoot == nullptr; }
    [[nodiscard]] bool IsField() const noexcept;
    [[nodiscard]] bool IsConst() const noexcept;
    [[nodiscard]] bool IsNullConst() const noexcept;
    [[nodiscard]] bool IsAggregated() const noexcept { return FRoot != nullptr && FRoot->IsAggregated(); }
    [[nodiscard]] bool IsCountAll() const noexcept { return FRoot != nullptr && FRoot->IsCountAll(); }
    // Table and column of a plain column reference; false for any other expression.
    bool GetFieldInfo(std::string& tableName, std::string& fieldName) const;

    // Evaluates for the resolver's current row (none for an expression without columns) with the
    // given parameter values. The value stays valid until the next evaluation.
    const TVDBVariant& GetValue(TVDBRowResolver* row = nullptr, const TVDBSQLParams* params = nullptr);
    bool GetResult(TVDBRowResolver* row = nullptr, const TVDBSQLParams* params = nullptr);
    // A condition that is one LIKE or NOT LIKE of a column and a constant or parameter pattern, without
    // ESCAPE: the column; null for any other.
    [[nodiscard]] const TVDBExprNodeField* LikeField() const noexcept;
    // For such a condition, GetResult for a row whose column holds the 8-bit text value of type made
    // from text (none: NULL), where the bytes alone tell it; nullopt otherwise.
    [[nodiscard]] std::optional<bool>
    LikeOfText(std::optional<std::string_view> text, TVDBBaseFieldType type, const TVDBSQLParams* params);
    // LikeOfText for many rows of the column while the pattern stays (TVDBExprNodeBoolean's): after
    // PrepareLikeOfText, LikeRejects is true only for texts LikeOfText gives false for.
    void PrepareLikeOfText(TVDBBaseFieldType type, const TVDBSQLParams* params);
    [[nodiscard]] bool LikeRejects(std::optional<std::string_view> text) const noexcept
    {
        return FLike != nullptr && FLike->LikeRejects(text);
    }
    // The parameter nodes of the tree, in order (owned by the tree).
    [[nodiscard]] std::vector<TVDBExprNodeConst*> ExtractAllParameterNodes() const;
    // Gives every parameter node the value of the parameter of its name, so that a prepared
    // statement runs again without parsing; names without a parameter keep their value.
    void UpdateExpressionParams(const TVDBSQLParams& params);
    // Flattens nested ANDs at the top into one AND at the root (a single condition stays as it is).
    void MoveAndNodesToRoot();

    // Aggregates: Init starts a group, Accumulate adds the current row.
    void Init();
    void Accumulate(TVDBRowResolver* row = nullptr, const TVDBSQLParams* params = nullptr);

    bool CaseInsensitive = false;
    bool PartialKey = false;
    bool ThreeValueLogic = true;

private:
    [[nodiscard]] TVDBEvalContext Context(TVDBRowResolver* row, const TVDBSQLParams* params) const;
    // The root as a LIKE of a column (LikeField), or null.
    [[nodiscard]] TVDBExprNodeBoolean* RootLike();
    std::unique_ptr<TVDBExprNode> FRoot;
    const TVDBExprNode* FLikeOf = nullptr; // the root LikeOfText last looked at
    TVDBExprNodeBoolean* FLike = nullptr;  // that root as a LIKE of a column, or null
};
