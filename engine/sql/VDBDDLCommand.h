// Statement objects of the definition and transaction statements.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/sql/VDBSQLCommand.h"

// A column of CREATE TABLE or ALTER TABLE. The new... flags tell what the statement wrote, so that
// ALTER TABLE changes only that.
struct TSQLFieldDef
{
    std::string FieldName;
    TVDBSQLType FieldType;
    TVDBVariant DefaultValue; // evaluated while parsing, in the column's value type
    std::optional<std::int64_t> MinValue;
    std::optional<std::int64_t> MaxValue;
    bool Required = false;
    bool PrimaryKey = false;
    bool Unique = false;
    std::int64_t BlobBlockSize = 0;
    std::int64_t BlobCompressionMode = 0;
    std::string BlobCompressionAlgorithm;
    std::int64_t AutoincIncrement = 1;
    std::optional<std::int64_t> AutoincMinValue;
    std::optional<std::int64_t> AutoincMaxValue;
    bool AutoincCycled = false;
    std::optional<std::int64_t> AutoincLastValue;

    bool newFieldType = false;
    bool newDefaultValue = false;
    bool newMinValue = false;
    bool newMaxValue = false;
    bool newRequired = false;
    bool newBlobBlockSize = false;
    bool newBlobCompressionMode = false;
    bool newBlobCompressionAlgorithm = false;
    bool newAutoinc = false;

    void Print(std::string& out) const;
};

struct TSQLKeyField
{
    std::string FieldName;
    bool Descending = false;
    bool CaseInsensitive = false;
};

struct TSQLForeignKey
{
    std::string ConstraintName;
    std::vector<std::string> Fields;
    std::string ReferencedTable;
    std::vector<std::string> ReferencedFields;
    std::string Match;    // FULL, PARTIAL or empty
    std::string OnDelete; // CASCADE, SET NULL, SET DEFAULT, NO ACTION or empty
    std::string OnUpdate;
};

class TVDBDDLTableManipulation : public TVDBSQLCommand
{
public:
    using TVDBSQLCommand::TVDBSQLCommand;
    TVDBTableReference Target;
    std::vector<TSQLFieldDef> FieldDefs;
    std::vector<TSQLKeyField> PrimaryKeyFields;
    std::string PrimaryIndexName;
    std::vector<std::string> UniqueFields;
    std::vector<TSQLForeignKey> ForeignKeys;
    std::optional<std::string> TableComment;

protected:
    void ParseTarget();
    // column-def, from the column name on. modify: the type may be left out.
    void ParseFieldDef(bool modify);
    // ( column-def { , column-def } ), from "(" on.
    void ParseFieldDefList(bool modify);
    // [index-name] ( key-column { , key-column } ), after PRIMARY [KEY].
    void ParsePrimaryKey(std::string constraintName);
    // FOREIGN KEY ( columns ) REFERENCES table ( columns ) [...], from FOREIGN on.
    void ParseForeignKey(std::string constraintName);
    [[nodiscard]] std::string PrintElements() const;
};

class TVDBDDLCreateTable : public TVDBDDLTableManipulation
{
public:
    using TVDBDDLTableManipulation::TVDBDDLTableManipulation;
    void Parse() override;
    [[nodiscard]] std::string Print() const override;
    bool IfNotExists = false;
};

enum class TAlterType : std::uint8_t
{
    atAdd,
    atAddConstraintPrimaryKey,
    atAddConstraintForeignKey,
    atModify,
    atDrop,
    atDropConstraint,
    atRenameTable,
    atRenameColumn
};

class TVDBDDLAlterTable : public TVDBDDLTableManipulation
{
public:
    using TVDBDDLTableManipulation::TVDBDDLTableManipulation;
    void Parse() override;
    [[nodiscard]] std::string Print() const override;
    TAlterType AlterType = TAlterType::atAdd;
    std::vector<std::string> DropFields;
    std::string ConstraintName;
    bool Cascade = false;
    std::string OldName;
    std::string NewName;
};

// DROP TABLE, EMPTY TABLE, DROP VIEW, DROP DATABASE: one object name.
class TVDBDDLObjectCommand : public TVDBSQLCommand
{
public:
    TVDBDDLObjectCommand(TVDBLexer& lexer, const TVDBSQLDatabaseParams& params, std::string verb)
        : TVDBSQLCommand(lexer, params), FVerb(std::move(verb))
    {
    }
    void Parse() override;
    [[nodiscard]] std::string Print() const override;
    bool IfExists = false;
    bool Cascade = false;
    bool Restrict = false;
    std::string ObjectName;

private:
    std::string FVerb;
};

// A statement class of its own for each verb, as the dispatcher and the executor tell them apart.
template <const char* Verb, class TBase> class TVDBVerbCommand : public TBase
{
public:
    TVDBVerbCommand(TVDBLexer& lexer, const TVDBSQLDatabaseParams& params) : TBase(lexer, params, Verb) {}
};

inline constexpr char kVerbDropTable[] = "DROP TABLE";
inline constexpr char kVerbEmptyTable[] = "EMPTY TABLE";
inline constexpr char kVerbDropView[] = "DROP VIEW";
inline constexpr char kVerbDropDatabase[] = "DROP DATABASE";
inline constexpr char kVerbCreateDatabase[] = "CREATE DATABASE";
inline constexpr char kVerbStartTransaction[] = "START TRANSACTION";
inline constexpr char kVerbCommit[] = "COMMIT";
inline constexpr char kVerbRollback[] = "ROLLBACK";

using TVDBDDLDropTable = TVDBVerbCommand<kVerbDropTable, TVDBDDLObjectCommand>;
using TVDBDDLEmptyTable = TVDBVerbCommand<kVerbEmptyTable, TVDBDDLObjectCommand>;
using TVDBDDLDropView = TVDBVerbCommand<kVerbDropView, TVDBDDLObjectCommand>;
using TVDBDropDatabase = TVDBVerbCommand<kVerbDropDatabase, TVDBDDLObjectCommand>;
using TVDBCreateDatabase = TVDBVerbCommand<kVerbCreateDatabase, TVDBDDLObjectCommand>;

class TVDBDDLRenameTable : public TVDBSQLCommand
{
public:
    using TVDBSQLCommand::TVDBSQLCommand;
    void Parse() override;
    [[nodiscard]] std::string Print() const override;
    std::string NewName;
};

class TVDBDDLCreateIndex : public TVDBSQLCommand
{
public:
    using TVDBSQLCommand::TVDBSQLCommand;
    void Parse() override;
    [[nodiscard]] std::string Print() const override;
    bool Unique = false;
    std::string IndexName;
    std::vector<TSQLKeyField> Fields;
};

class TVDBDDLDropIndex : public TVDBSQLCommand
{
public:
    using TVDBSQLCommand::TVDBSQLCommand;
    void Parse() override;
    [[nodiscard]] std::string Print() const override;
    std::string IndexName;
};

// CREATE VIEW name AS query: keeps the query's text, which is checked by parsing it.
class TVDBDDLCreateView : public TVDBSQLCommand
{
public:
    using TVDBSQLCommand::TVDBSQLCommand;
    void Parse() override;
    [[nodiscard]] std::string Print() const override;
    std::string ViewName;
    std::string ViewSQL;
};

// START TRANSACTION, COMMIT [WORK], ROLLBACK [WORK].
class TVDBTransactionCommand : public TVDBSQLCommand
{
public:
    TVDBTransactionCommand(TVDBLexer& lexer, const TVDBSQLDatabaseParams& params, std::string verb)
        : TVDBSQLCommand(lexer, params), FVerb(std::move(verb))
    {
    }
    void Parse() override;
    [[nodiscard]] std::string Print() const override { return FVerb; }

private:
    std::string FVerb;
};

using TVDBStartTransaction = TVDBVerbCommand<kVerbStartTransaction, TVDBTransactionCommand>;
using TVDBCommit = TVDBVerbCommand<kVerbCommit, TVDBTransactionCommand>;
using TVDBRollback = TVDBVerbCommand<kVerbRollback, TVDBTransactionCommand>;
