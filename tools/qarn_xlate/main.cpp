/*
 * Passes the arguments after the program name to Main and returns its result as exit status.
 */
#include <string>
#include <vector>

#include "tools/qarn_xlate/Main.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return DorlXlate::Main(arguments);
}
