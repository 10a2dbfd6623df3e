// vdbsql: runs SQL statements on a database file (see kVDBShellUsage).
#include "engine/storage/VDBSecure.h"
#include "tools/shell/VDBShell.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <unistd.h>

int main(int argc, char** argv)
{
    char* env = std::getenv("VDBSQL_PASSWORD");
    std::string password = env != nullptr ? env : "";
    if (env != nullptr) {
        // Neither the environment block nor child processes keep it.
        VDBSecureZero(env, std::strlen(env));
        ::unsetenv("VDBSQL_PASSWORD");
    }
    const int rc = VDBShellMain(argc - 1, argv + 1, env != nullptr ? password.c_str() : nullptr, std::cin,
                                std::cout, std::cerr, ::isatty(0) != 0, ::isatty(1) != 0);
    VDBSecureClear(password);
    return rc;
}
