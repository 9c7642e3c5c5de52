/*
 * Replaces each "\n" in a text with toolNewline and copies other characters unchanged.
 */
#include "tests/support/run_tool.h"

std::string toolPath;

std::string withNewlines(const std::string& text) {
    std::string result;
    for (char c : text) {
        if (c == '\n') {
            result += toolNewline;
        } else {
            result.push_back(c);
        }
    }
    return result;
}
