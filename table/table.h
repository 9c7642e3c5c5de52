// Reading a printed table back, whichever form printed it: a line at a
// time, or a whole table with keys that span lines.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "table/key.h"

// Reads `line` (no newline; one trailing CR is ignored) as a tsv record when
// it starts with eight hexadecimal digits and a tab, else as a cpp line. Sets
// `key` for a key, and `why` (when not null) for a malformed line. A key
// never holds a NUL byte.
TableLine parseTableLine(std::string_view line, TableKey* key, std::string* why);

// A key or a malformed line that a table holds, where it lies, and how
// its lines end.
struct TableEntry {
    TableLine kind;  // key or malformed: other lines are not entries
    size_t line;     // the number of its first line, from 1
    size_t lines;    // how many lines it spans
    uint64_t start;  // where its first line begins
    uint64_t end;    // past its last line's line end
    TableKey key;    // for a key
    KeySpans spans;  // for a key, counted from the start of the table
    std::string why;
    std::string indent;  // the blanks before the call or record on its first line
    bool ownsLines;      // nothing but blanks precede it on its first line
    std::string_view
        newline;  // how its last line ends: "\n", "\r\n" or "\r"; the line before's when it has no end
    // The code before it leaves no statement open (as an "if (x)" on the
    // line before would, or a backslash that joins it to this one), as far
    // as the last line of code before tells, comments passed over.
    bool afterStatement;
    // cpp: a backslash after its name joins a line to it, or ends the table:
    // the line its comment takes in, or the one inserted after it.
    bool spliced = false;
};

// A table being read a piece at a time, whichever form it has. Its lines
// end in LF, CR LF or a CR alone; in cpp, lines that a backslash joins are
// read as one. What it keeps from piece to piece is its own.
struct TableReader {
    TableReader();
    ~TableReader();
    TableReader(TableReader&&) noexcept;
    TableReader& operator=(TableReader&&) noexcept;
    std::unique_ptr<struct TableReaderState> state;
};

// A cpp call spans at most this many lines.
constexpr size_t maxCallLines = 16;

// Takes the next `size` bytes of the table in `reader`, and appends to
// `entries` the keys and malformed lines that they complete. A UTF-8
// byte-order mark at the start is passed over; a line "# mipstamp ... tsv"
// before anything but blank lines and comments makes every later line a
// tsv line. The lines of a part of a preprocessor conditional whose
// condition is the literal 0 are no entries.
void readTablePiece(TableReader* reader, const char* bytes, size_t size, std::vector<TableEntry>* entries);

// Empties `entries`, which `reader` appended, and keeps their room for the
// entries it appends next.
void recycleEntries(TableReader* reader, std::vector<TableEntry>* entries);

// Ends the table in `reader`, appending what its last line completes.
void endTable(TableReader* reader, std::vector<TableEntry>* entries);

// Whether the table that `reader` has read is in the tsv form: the tsv
// form's header stands before anything but blank lines and comments, or
// there is none but lines that begin as records, and no code besides them
// and "#" lines. A table of neither is read as cpp.
bool tableIsTsv(const TableReader& reader);
