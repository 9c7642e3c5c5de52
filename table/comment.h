// The directory comment that closes a cpp line: how it is written, and
// every directory it may be read back as.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Appends `text` as a line comment's text: control characters as octal
// escapes, so that no newline ends the comment early; every other byte as it is.
void appendCommentText(std::string* out, std::string_view text);

// Sets `escape` to the four bytes of the octal escape of `c`, as literals and comments write it.
void octalEscape(unsigned char c, char escape[4]);

// How a line's comment spells its directory.
enum class CommentForm {
    // Control bytes as octal escapes, and a "." after an end that would
    // splice the next line in: the form that 1.0's calls print.
    oneZero,
    // The oneZero form where its first reading (commentReadings) gives the
    // directory back, else the directory as a quoted string literal, so that
    // every directory comes back from a table exactly.
    unambiguous,
};

// Appends the text that follows "// " in formatReplacement's line for `directory`.
void appendDirectoryComment(std::string* out, std::string_view directory, CommentForm form);

// Appends the option form's error line for the file at `path`, which was not
// read whole for `reason`: "// ERROR!!!! <code> <path>: <reason>", a comment
// whose text is escaped as a directory comment's is, so that it stays one
// line and the table compiles.
void formatErrorComment(std::string* line, int code, std::string_view path, std::string_view reason);

// Every directory that the comment text `comment` (after "// ") may name,
// each once, the likeliest first: a quoted string literal read as one; the
// oneZero form's escapes undone and its added "." dropped; the comment as it
// stands; every other choice of which escapes and which "." the printer
// wrote, while the escapes are few; and the first reading without the
// white space at its ends that an editor may have left.
std::vector<std::string> commentReadings(std::string_view comment);

// Past this many escapes in a comment, commentReadings mixes them no more:
// all are undone, or none.
constexpr size_t maxMixedEscapes = 8;

// Whether `comment` is its own first reading: no quote opens a literal, and
// no escape, "\\" or "?\?/" is there for a "." to have been added after.
bool isPlainComment(std::string_view comment);

// The likeliest reading of `comment`: the first of commentReadings.
std::string firstReading(std::string_view comment);
