// Reading a printed table back, one line at a time, whichever form printed it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// One key of a printed table: where the texture was, its replacement name and its hash.
struct TableKey {
    std::string directory;         // the printer's reading of the directory: escapes undone
    std::string literalDirectory;  // the directory as the line spells it; equal to directory in tsv
    std::string file;              // the texture's file name; empty where the form doesn't carry it (cpp)
    std::string replacement;       // exact bytes of the replacement name
    uint32_t hash;
    int level;  // 0 or 16 where the form says it (tsv); -1 for cpp
};

// What a line of a table is: a key, anything else a table may hold (blank
// lines, comments, other code), or a key line that can't be read.
enum class TableLine { key, other, malformed };

// Lines longer than this (not counting the line end) are malformed.
constexpr size_t maxTableLine = 64 * 1024;

// Reads `line` (no newline; one trailing CR is ignored) as a tsv record when
// it starts with eight hexadecimal digits and a tab, else as a cpp line. Sets
// `key` for a key, and `why` (when not null) for a malformed line. A key
// never holds a NUL byte.
TableLine parseTableLine(std::string_view line, TableKey* key, std::string* why);
