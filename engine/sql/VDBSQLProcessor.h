// Dispatch of a command to the statement class that parses it.
#pragma once

#include <memory>
#include <string>

#include "engine/sql/VDBDDLCommand.h"
#include "engine/sql/VDBSQLCommand.h"

class TVDBBaseSQLProcessor
{
public:
    // Parses the lexer's current command into its statement object and checks that nothing follows.
    // Raises EVDBException on any syntax error; the partly built statement is freed then.
    [[nodiscard]] static std::unique_ptr<TVDBSQLCommand> ParseSQLCommand(TVDBLexer& lexer,
                                                                         const TVDBSQLDatabaseParams& params);
};

// Parses the first command of a text; "Blank SQL command" when it holds none.
[[nodiscard]] std::unique_ptr<TVDBSQLCommand> VDBParseSQL(const std::string& sql,
                                                          const TVDBSQLDatabaseParams& params = {});
