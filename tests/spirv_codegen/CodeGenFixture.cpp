/*
 * Plain text searches over a disassembly, without parsing it: one gathers the lines that hold all
 * the given words, the other counts a substring.
 */
#include "CodeGenFixture.h"

#include <sstream>

namespace CodeGenTest {

std::string LinesWith(const std::string& disassembly, std::initializer_list<std::string> words) {
    std::istringstream in(disassembly);
    std::string line;
    std::string result;
    while (std::getline(in, line)) {
        bool all = true;
        for (const std::string& word : words) {
            all = all && line.find(word) != std::string::npos;
        }
        if (all) {
            result += line + "\n";
        }
    }
    return result;
}

int Count(const std::string& disassembly, const std::string& text) {
    int count = 0;
    // Resuming one character further on lets overlapping matches count too.
    for (size_t at = disassembly.find(text); at != std::string::npos; at = disassembly.find(text, at + 1)) {
        count++;
    }
    return count;
}

}  // namespace CodeGenTest
