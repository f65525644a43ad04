/*
 * Passes the command-line operands, without the program name, to cli::run.
 */
#include <string>
#include <vector>

#include "lift_tool/cli.h"

int main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int k = 1; k < argc; ++k) args.emplace_back(argv[k]);
    return cli::run(args);
}
