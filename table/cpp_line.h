// The replacement line: one call of the table's function per hash, with its
// directory comment. Its printing is here; the call's reading in
// table/cpp_call.h, the comment's in table/comment.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "table/comment.h"
#include "table/cpp_call.h"
#include "table/key.h"

// The replacement image for the entry `name`: everything from its last "." on
// (or its end, when it has none) replaced by ".tga", then ASCII a to z upper-cased.
std::string replacementName(const char* name);

// Appends `text` as the inside of a C++ string literal: quote and backslash
// escaped, control characters and "?" (against trigraphs) as octal escapes;
// every other byte, 0x80 and above included, as it is.
void appendLiteral(std::string* out, std::string_view text);

// Appends the line for `hash`, `replacement` and `directory` to `line`. The
// name is escaped inside its string literal and the directory inside the
// comment, in `form`, so that the line compiles as C++ and carries the bytes.
void formatReplacement(std::string* line, std::string_view directory, std::string_view replacement,
                       uint32_t hash, CommentForm form);
