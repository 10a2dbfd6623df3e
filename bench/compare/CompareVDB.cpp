// Comparison driver for our own engine: a placeholder until its SQL session and query layer exist.
//
// The driver to come opens the file through the engine's database component (page size 4096, and for
// --encrypt the vault's page cipher with the given password), runs Exec and INSERT/UPDATE/DELETE as SQL text
// through a session's query (ExecSQL, RowsAffected), SELECT through a query's result cursor (Open, then
// First/Next/EOF and field values as text), binds parameters through the query's ? markers, and maps
// Begin/Commit to START TRANSACTION/COMMIT.
#include "bench/compare/CompareDriver.h"

TCompareEngine MakeCompareEngine()
{
    TCompareEngine engine;
    engine.Name = "vdb";
    engine.Clear = true;
    engine.Encrypted = true;
    engine.Unavailable = "the engine's SQL session and query layer is not built yet";
    return engine;
}
