// The replacement line: one call of Tarvik::addReplacement per hash.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "table/table.h"

// The replacement image for the entry `name`: everything from its last "." on
// (or its end, when it has none) replaced by ".tga", then ASCII a to z upper-cased.
std::string replacementName(const char* name);

// Appends `text` as the inside of a C++ string literal: quote and backslash
// escaped, control characters and "?" (against trigraphs) as octal escapes;
// every other byte, 0x80 and above included, as it is.
void appendLiteral(std::string* out, const std::string& text);

// Appends `text` as a line comment's text: control characters as octal
// escapes, so that no newline ends the comment early; every other byte as it is.
void appendCommentText(std::string* out, const char* text);

// `hash` as the line shows it: exactly eight lowercase hexadecimal digits.
std::string hashText(uint32_t hash);

// Reads `text` as a hash: exactly eight hexadecimal digits, of either case.
bool readHashText(std::string_view text, uint32_t* hash);

// Appends the line for `hash`, `replacement` and `directory` to `line`. The
// name is escaped inside its string literal and the directory inside the
// comment, so that the line compiles as C++ and carries the exact bytes.
void formatReplacement(std::string* line, const char* directory, const std::string& replacement,
                       uint32_t hash);

// Reads `line` (no newline; one trailing CR is ignored) as a replacement line,
// with any white space a source file may hold between its tokens. A line that
// doesn't start with the call is other; one that does but isn't a whole call
// followed by its directory comment is malformed, and `why` (when not null)
// says why. The comment is ambiguous: `directory` undoes what the printer
// escapes, `literalDirectory` is the comment as it stands.
TableLine parseCppLine(std::string_view line, TableKey* key, std::string* why);
