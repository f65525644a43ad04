#pragma once
// The qarn_xlate program: batch mode (a jobs file and an output directory) or serve mode (one
// JSON request per standard-input line, one reply line each).
#include <iosfwd>
#include <string>
#include <vector>

#include "tools/qarn_xlate/Translate.h"

namespace DorlXlate {

// Runs the program over arguments (without the program name) and returns the exit code: batch
// mode 0 when every job succeeded, 1 when one failed, 2 for bad arguments or an unusable jobs file
// or output directory; serve mode 0 at the end of input.
int Main(const std::vector<std::string>& arguments);
int Main(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out, std::ostream& err,
         const TranslateStep& step);

// text with every carriage return and line feed replaced by a blank, for one-line replies.
std::string OneLine(std::string text);

}  // namespace DorlXlate
