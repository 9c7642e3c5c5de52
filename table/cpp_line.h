// The replacement line: one call of Tarvik::addReplacement per hash.
#pragma once

#include <cstdint>
#include <string>

// The replacement image for the entry `name`: everything from its last "." on
// (or its end, when it has none) replaced by ".tga", then ASCII a to z upper-cased.
std::string replacementName(const char* name);

// `hash` as the line shows it: exactly eight lowercase hexadecimal digits.
std::string hashText(uint32_t hash);

// Appends the line for `hash`, `replacement` and `directory` to `line`. The
// name is escaped inside its string literal and the directory inside the
// comment, so that the line compiles as C++ and carries the exact bytes.
void formatReplacement(std::string* line, const char* directory, const std::string& replacement,
                       uint32_t hash);
