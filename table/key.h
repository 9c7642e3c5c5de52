// What a line of a printed table holds, whichever form printed it: a key,
// where its parts lie, and the hash as every form spells it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The form a key was read in: its row of functions is formRow's (table/form.h).
enum class KeyForm : uint8_t { cpp, tsv };

// One key of a printed table: where the texture was, its replacement name and its hash.
struct TableKey {
    std::string directory;         // the directory's first reading: cpp escapes undone
    std::string literalDirectory;  // the directory as the line spells it; equal to directory in tsv
    std::string file;              // the texture's file name; empty where the form doesn't carry it (cpp)
    std::string replacement;       // exact bytes of the replacement name
    uint32_t hash;
    int level;  // 0 or 16 where the form says it (tsv); -1 for cpp
    KeyForm form = KeyForm::cpp;
};

// What a line of a table is: a key, anything else a table may hold (blank
// lines, comments, other code), or a key line that can't be read.
enum class TableLine { key, other, malformed };

// Lines longer than this (not counting the line end) are malformed when
// they hold a call name outside comments and literals, and other text when
// they do not. Lines that a backslash joins count as one.
constexpr size_t maxTableLine = 64 * 1024;

// True for the bytes that a line may not show as they are: those below 0x20, and 0x7f.
inline bool isControlByte(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

// Sets `*why` to `reason`, when `why` is not null, for a line that can't be
// read; returns false.
bool failBecause(std::string* why, const char* reason);

// A run of bytes of a table.
struct Span {
    uint64_t start = 0;
    uint64_t size = 0;
};

// Where the digits of a key's hash stand: a run for each piece of the
// hash (a string literal, or a part of one that a backslash and a line end
// cut), in order, with digits in it. No runs when an escape spells a digit:
// the hash can then be mended only whole.
struct DigitRuns {
    Span runs[8];
    uint8_t count = 0;
};

// Where the parts of a key lie, counted from the start of the text it was read from.
struct KeySpans {
    Span hash;       // cpp: the hash's string literal, quotes included; tsv: the hash field
    Span name;       // cpp: the name's string literals, quotes included; tsv: the replacement field
    Span directory;  // cpp: the comment's text after "// "; tsv: the directory field
    Span file;       // tsv: the file field; empty in cpp
    uint64_t start;  // where the call (its qualified name) or the record begins
    DigitRuns digits = {};
};

// The value of the hexadecimal digit `c`, of either case; -1 for any other byte.
int hexValue(char c);

// `hash` as the line shows it: exactly eight lowercase hexadecimal digits.
std::string hashText(uint32_t hash);

// Reads `text` as a hash: exactly eight hexadecimal digits, of either case.
bool readHashText(std::string_view text, uint32_t* hash);
