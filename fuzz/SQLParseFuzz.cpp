// SQL text through the lexer and parser: every command parses and prints, or raises EVDBException.
#include <string>

#include "FuzzInput.h"
#include "engine/sql/VDBLexer.h"
#include "engine/sql/VDBSQLCommand.h"
#include "engine/sql/VDBSQLProcessor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string script(reinterpret_cast<const char*>(data), size);
    FuzzAttempt([&] {
        TVDBLexer lexer(script);
        while (lexer.GetNextCommand()) {
            FuzzAttempt([&] { (void)TVDBBaseSQLProcessor::ParseSQLCommand(lexer, {})->Print(); });
        }
    });
    return 0;
}
