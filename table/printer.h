// The printers: one per form of the table, each writing a scan's output a
// file at a time through the same four calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "table/file.h"

// Where a printer's lines go: the stream behind it, which takes whole lines only.
struct TableWriter {
    void* stream;
    // Writes `text` to `stream`; false once the stream has failed.
    bool (*write)(void* stream, const std::string& text);
    std::string lines;   // scratch space for the lines of one call, reused
    size_t records = 0;  // records printed so far: files, and directories not listed
};

// One form of the table. A row of plain functions rather than a class
// hierarchy: a printer holds no state of its own (what the json commas need,
// the writer counts), so each form is four functions and one constant, and
// choosing a form is taking the address of its row. Each call writes whole
// lines with one write and returns false once the stream has failed.
struct TablePrinter {
    bool (*begin)(TableWriter* writer, const char* version);                  // before anything else
    bool (*directoryFailed)(TableWriter* writer, std::string_view directory,  // a directory not listed
                            std::string_view reason);
    bool (*file)(TableWriter* writer, const TableFile& file);  // every file read, or that failed, in order
    bool (*end)(TableWriter* writer);                          // after everything else
};

// The C++ table as 1.0 printed it: one Tarvik::addReplacement call per key,
// and the error line of a file not read whole before its keys.
extern const TablePrinter oneZeroCppPrinter;

// The C++ table of the option form, which always compiles: as
// oneZeroCppPrinter, but the error line is a comment that names the file and
// its problem, the keys of a file not read whole are commented out, as no
// key computed from missing bytes is to enter the game, and each directory
// comment is spelled so that it reads back exactly.
extern const TablePrinter cppPrinter;

// The tsv table: a header line, a record per key, "#error" records for what failed.
extern const TablePrinter tsvPrinter;

// The json document: a record per file, and one for each directory that
// could not be listed.
extern const TablePrinter jsonPrinter;
