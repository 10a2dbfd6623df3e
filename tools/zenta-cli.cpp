// zenta-cli: a user's entries from a terminal (zenta-cli --help).
#include "tools/cli/uCli.h"

int main(int argc, char** argv)
{
    return CliMain(argc, argv);
}
