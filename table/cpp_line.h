// The replacement line: one call of Tarvik::addReplacement per hash.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "table/table.h"

// The replacement image for the entry `name`: everything from its last "." on
// (or its end, when it has none) replaced by ".tga", then ASCII a to z upper-cased.
std::string replacementName(const char* name);

// Appends `text` as the inside of a C++ string literal: quote and backslash
// escaped, control characters and "?" (against trigraphs) as octal escapes;
// every other byte, 0x80 and above included, as it is.
void appendLiteral(std::string* out, std::string_view text);

// Appends `text` as a line comment's text: control characters as octal
// escapes, so that no newline ends the comment early; every other byte as it is.
void appendCommentText(std::string* out, std::string_view text);

// Sets `escape` to the four bytes of the octal escape of `c`, as literals and comments write it.
void octalEscape(unsigned char c, char escape[4]);

// `hash` as the line shows it: exactly eight lowercase hexadecimal digits.
std::string hashText(uint32_t hash);

// Reads `text` as a hash: exactly eight hexadecimal digits, of either case.
bool readHashText(std::string_view text, uint32_t* hash);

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

// Appends the line for `hash`, `replacement` and `directory` to `line`. The
// name is escaped inside its string literal and the directory inside the
// comment, in `form`, so that the line compiles as C++ and carries the bytes.
void formatReplacement(std::string* line, std::string_view directory, std::string_view replacement,
                       uint32_t hash, CommentForm form);

// Appends the option form's error line for the file at `path`, which was not
// read whole for `reason`: "// ERROR!!!! <code> <path>: <reason>", a comment
// whose text is escaped as a directory comment's is, so that it stays one
// line and the table compiles.
void formatErrorComment(std::string* line, int code, std::string_view path, std::string_view reason);

// Appends the text that follows "// " in formatReplacement's line for `directory`.
void appendDirectoryComment(std::string* out, std::string_view directory, CommentForm form);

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

// Where the first "addReplacement" that `line` (one line, no line end) names
// outside comments and literals begins, or npos. `inComment` says whether a
// /* comment */ is open at the line's start, and is set to whether one is at its end.
size_t findCallName(std::string_view line, bool* inComment);

// Starts `scan` at a line's start, with a /* comment */ open when `inComment`.
void startCallScan(CallScan* scan, bool inComment);

// Scans the next bytes of the line.
void scanForCall(CallScan* scan, std::string_view piece);

// Ends the name being read at the line's end, or before a byte that no name holds.
void endCallWord(CallScan* scan);

// Where the qualified name of the call whose "addReplacement" begins at
// `name` in `text` begins: "Tarvik::" before it, and "::" before that or
// nothing that continues a name, any white space (line ends included)
// around each "::"; npos when it is some other function.
size_t qualifiedStart(std::string_view text, size_t name);

// Whether `line` (one line, no line end) ends, blanks aside, in code that
// may begin a call's qualified name on the next line: "::" or "Tarvik";
// `inComment` says whether a /* comment */ is open at its start.
bool endsInQualifier(std::string_view line, bool inComment);

// How a line of C++ ends, for the code that follows it.
enum class CodeEnd {
    none,       // no code: blank, or comments only
    statement,  // its last token is ";", "{" or "}", or it is a preprocessor line
    open,       // anything else: an "if (x)", an expression going on, a literal left open
    spliced,    // it ends in a backslash, which joins the next line to it
};

// How `line` (one line, no line end) ends, comments and literals passed
// over; `inComment` says whether a /* comment */ is open at its start.
CodeEnd codeEndOf(std::string_view line, bool inComment);

// Reads the call whose "addReplacement" begins at `name` in `text`, one or
// more lines with their line ends: Tarvik::addReplacement (or
// ::Tarvik::addReplacement), its two string literals (adjacent literals
// joined), ";" and, on the line of the ";", the directory comment. Any white
// space may stand between the tokens, line ends included. Sets `key` and
// `spans` for a key; sets `incomplete` when `text` ends before the call
// does, `why` saying what comes next.
TableLine readCppCall(std::string_view text, size_t name, TableKey* key, KeySpans* spans, std::string* why,
                      bool* incomplete);

// Reads `line` (no newline; one trailing CR is ignored) as a replacement line.
// A line that names no addReplacement outside comments and literals is other;
// one that does but isn't a whole call ending in its directory comment (on
// this line) is malformed, and `why` (when not null) says why.
TableLine parseCppLine(std::string_view line, TableKey* key, std::string* why);
