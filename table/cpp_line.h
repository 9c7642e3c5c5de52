// The replacement line: one call of the table's function per hash, with its
// directory comment. Its printing is here; the call's reading in
// table/cpp_call.h, the comment's in table/comment.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "table/comment.h"
#include "table/cpp_call.h"
#include "table/key.h"
#include "table/patch.h"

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

// Appends to `edits` the changes that give the key whose parts `spans`
// tells the hash spelled `digits` (eight hexadecimal digits): each digit
// replaced where it stands, so that literals split over lines or written
// side by side stay as they are; the whole of the hash's literals, as
// formatReplacement writes them, when an escape spells a digit.
void appendHashEdits(std::vector<TableEdit>* edits, const KeySpans& spans, std::string_view digits);
