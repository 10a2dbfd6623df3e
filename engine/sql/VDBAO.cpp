// Base of the relational operators: column lookup, outer references and subqueries.
#include "engine/sql/VDBAO.h"

#include <algorithm>

#include "engine/sql/VDBRelationalAlgebra.h"

namespace {

// Passes resolution on to the outer row and notes whether the subquery used it.
class TUsageRecorder : public TVDBRowResolver
{
public:
    // Keeps a plain pointer, so the outer resolver must outlive the recorder; RunSubQuery has it
    // on the stack for one run.
    explicit TUsageRecorder(TVDBRowResolver& outer) : LOuter(&outer) {}
    bool ResolveField(const std::string& t, const std::string& f, int& c, int& n) override
    {
        const bool found = LOuter->ResolveField(t, f, c, n);
        // Once set, the flag stays set: a single field found outside is enough to tie the subquery
        // to the outer row.
        Used = Used || found;
        return found;
    }
    const TVDBVariant& GetFieldValue(int c, int n) override { return LOuter->GetFieldValue(c, n); }
    std::vector<TVDBVariant> RunSubQuery(const TVDBSQLUnion& query, bool firstRowOnly) override
    {
        return LOuter->RunSubQuery(query, firstRowOnly);
    }
    bool Used = false;

private:
    TVDBRowResolver* LOuter;
};

} // namespace

// Walks the tree depth first, a node before its children. The pointers collected still belong to
// the tree and are valid while it lives.
void VDBCollectFieldNodes(TVDBExprNode& node, std::vector<TVDBExprNodeField*>& out)
{
    if (auto* field = dynamic_cast<TVDBExprNodeField*>(&node)) {
        out.push_back(field);
    }
    for (auto& child : node.Children()) {
        VDBCollectFieldNodes(*child, out);
    }
}

// The first matching column wins when several fit; -1 means that none does.
int TVDBAO::FindField(std::string_view table, std::string_view field) const noexcept
{
    for (std::size_t i = 0; i < FFieldLinks.size(); ++i) {
        if (VDBSameName(FFieldLinks[i].FieldName, field) && FFieldLinks[i].MatchesTable(table)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Tells whether the expression can be evaluated on this operator's rows, with outer rows counted
// in. An expression without fields is covered, since all_of holds for an empty list; an all-fields
// node is not.
bool TVDBAO::Covers(TVDBExprNode& node) const
{
    std::vector<TVDBExprNodeField*> fields;
    VDBCollectFieldNodes(node, fields);
    return std::all_of(fields.begin(), fields.end(), [this](TVDBExprNodeField* f) {
        int c = 0;
        int n = 0;
        return !f->IsAllFields() && (FindField(f->TableName(), f->FieldName()) >= 0 ||
                                     (FContext.Outer != nullptr &&
                                      FContext.Outer->ResolveField(f->TableName(), f->FieldName(), c, n)));
    });
}

// cursorNo counts the levels outward. A field found two levels out comes back as 0 from its own
// operator, 1 from the next and 2 from here. The own columns are searched first and so hide outer
// ones of the same name.
bool TVDBAO::ResolveField(const std::string& tableName,
                          const std::string& fieldName,
                          int& cursorNo,
                          int& fieldNo)
{
    fieldNo = FindField(tableName, fieldName);
    cursorNo = 0;
    if (fieldNo >= 0) {
        return true;
    }
    if (FContext.Outer != nullptr && FContext.Outer->ResolveField(tableName, fieldName, cursorNo, fieldNo)) {
        ++cursorNo;
        return true;
    }
    return false;
}

std::vector<TVDBVariant> TVDBAO::RunSubQuery(const TVDBSQLUnion& query, bool firstRowOnly)
{
    // The key holds the query's address, not its content, so the query object must stay in place
    // as long as this cache is used.
    const auto cached = FUncorrelated.find({&query, firstRowOnly});
    if (cached != FUncorrelated.end()) {
        return cached->second;
    }
    // The recorder wraps this operator, so it notices fields taken from the current row as well as
    // those from rows further out.
    TUsageRecorder recorder(*this);
    TVDBQueryContext inner = FContext;
    inner.Outer = &recorder;
    std::vector<TVDBVariant> values =
        VDBRunSubQuery(query, firstRowOnly, *inner.Database, inner.Params, inner.Outer);
    // Without an outer field the result is the same for each row and can be kept. A subquery that
    // did use one must run again for the next row.
    if (!recorder.Used) {
        FUncorrelated.emplace(std::make_pair(&query, firstRowOnly), values);
    }
    return values;
}

bool TVDBAO::MarkFields(const std::vector<std::unique_ptr<TVDBExpression>>& parts,
                        std::vector<bool>& fields) const
{
    std::vector<TVDBExpression*> list;
    list.reserve(parts.size());
    for (const auto& part : parts) {
        list.push_back(part.get());
    }
    return MarkFields(list, fields);
}

// Marks are added and none is cleared, so several calls can gather into one list. On false, an
// all-fields node was met and the marks may be incomplete; the caller must then count every column
// as needed.
bool TVDBAO::MarkFields(const std::vector<TVDBExpression*>& parts, std::vector<bool>& fields) const
{
    for (TVDBExpression* part : parts) {
        std::vector<TVDBExprNodeField*> nodes;
        VDBCollectFieldNodes(*part->Root(), nodes);
        for (TVDBExprNodeField* node : nodes) {
            if (node->IsAllFields()) {
                return false;
            }
            const int no = FindField(node->TableName(), node->FieldName());
            // A field not found here gives -1 and is passed over, as one of an outer row would be.
            if (no >= 0 && static_cast<std::size_t>(no) < fields.size()) {
                fields[static_cast<std::size_t>(no)] = true;
            }
        }
    }
    return true;
}

// The parts are joined by AND: the first that fails ends the test, and an empty list lets the row
// pass. The operator itself serves as resolver for the fields.
bool TVDBAO::Passes(std::vector<std::unique_ptr<TVDBExpression>>& parts)
{
    for (auto& part : parts) {
        if (!part->GetResult(this, LParams)) {
            return false;
        }
    }
    return true;
}

bool TVDBAO::Passes(const std::vector<TVDBExpression*>& parts)
{
    for (TVDBExpression* part : parts) {
        if (!part->GetResult(this, LParams)) {
            return false;
        }
    }
    return true;
}
