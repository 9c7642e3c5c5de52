// Reading a printed table back, whichever form printed it: a line at a
// time, or a whole table with keys that span lines.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "table/entry.h"
#include "table/key.h"

// Reads `line` (no newline; one trailing CR is ignored) as a tsv record when
// it starts with eight hexadecimal digits and a tab, else as a cpp line. Sets
// `key` for a key, and `why` (when not null) for a malformed line. A key
// never holds a NUL byte.
TableLine parseTableLine(std::string_view line, TableKey* key, std::string* why);

// Whether `line` (one line; a CR that ends it is ignored) has the form of
// the tsv form's header: "# mipstamp ", and " tsv" at its end.
bool isTsvHeader(std::string_view line);

// Whether `line` begins as a tsv record: eight hexadecimal digits and a tab.
bool beginsAsRecord(std::string_view line);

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
// before anything but blank lines and comments is read as the tsv form reads
// it (a "#" line, no key) and makes every later line a tsv line. The lines
// of a part of a preprocessor conditional whose condition is the literal 0
// are no entries.
void readTablePiece(TableReader* reader, const char* bytes, size_t size, std::vector<TableEntry>* entries);

// Empties `entries`, which `reader` appended, and keeps their room for the
// entries it appends next.
void recycleEntries(TableReader* reader, std::vector<TableEntry>* entries);

// Ends the table in `reader`, appending what its last line completes.
void endTable(TableReader* reader, std::vector<TableEntry>* entries);

// Whether the table that `reader` has read is in the tsv form: the tsv
// form's header stands before anything but blank lines and comments, or
// there is none but lines that begin as records, and no code besides them
// and "#" lines, none of which holds a key. A table of neither is read as cpp.
bool tableIsTsv(const TableReader& reader);

// Where the first line begins in the table that `reader` has read that
// would be the tsv form's header, were the records and code before it
// gone; UINT64_MAX when there is none, or the table began with its header.
uint64_t laterTsvHeader(const TableReader& reader);
