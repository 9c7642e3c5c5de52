// The table reader's own state and the entries it hands back, shared by
// the reader's two files (table.cpp, reader_entries.cpp) and by nothing
// else: callers see only TableReader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "table/blocks.h"
#include "table/cpp_call.h"
#include "table/entry.h"
#include "table/joined.h"
#include "table/key.h"
#include "table/lexer.h"

// How a line ends.
enum class LineEnd { none, lf, crlf, cr };

// The cpp call that began on an earlier line and has not ended yet; or,
// with `name` npos, the lines that may begin its qualified name.
struct Pending {
    std::string text;  // its lines, with their line ends; empty when nothing is pending
    std::vector<Join> joins;
    uint64_t start = 0;
    size_t line = 0;
    size_t lines = 0;
    size_t name = 0;  // where its call name begins in `text`
    std::string why;  // what it lacks so far
    bool afterStatement = true;
    bool statementFree = true;
};

struct TableReaderState {
    uint64_t offset = 0;  // bytes taken so far
    size_t number = 0;    // lines completed so far
    bool tsv = false;     // it began with the tsv form's header: every record is read as one
    // What the lines taken hold, for the form of a table that has no header
    // where the tsv form's header is due: code of any line that is no record
    // and no "#" line, and any key read as C++; a line that begins as a record.
    bool codeSeen = false;
    bool recordSeen = false;
    // Where the first line begins that would have been the tsv form's header
    // but for the records or code before it; UINT64_MAX when there is none.
    uint64_t laterHeader = UINT64_MAX;
    // Inside a part of a preprocessor conditional whose condition is the
    // literal 0: the conditionals open in it, that part's own included; 0 outside.
    unsigned disabledDepth = 0;
    // The line being taken, without line ends and joining backslashes: its
    // first maxTableLine bytes at most.
    std::string line;
    uint64_t lineStart = 0;  // where it begins
    size_t firstLine = 1;    // the number of its first line
    std::vector<Join> joins;
    char lastMark = '\0';             // the last byte, blanks aside, of the line being taken
    bool crHeld = false;              // a CR ended the last piece: whether an LF follows is not known yet
    std::string_view newline = "\n";  // how the last line that ended ended
    std::string text;  // the line being read, with its line end (a CR as LF): room kept from line to line
    bool cut = false;  // longer than what `line` keeps
    CallScan cutScan;  // for a line cut: the scan of all of it for a call name
    Pending pending;
    bool statementEnded = true;  // the lines taken leave no statement open
    // As statementEnded, preprocessor lines passed over: no control
    // statement governs a statement that starts here.
    bool statementFree = true;
    // The preprocessor conditionals open, whatever their conditions.
    unsigned openConditionals = 0;
    // The blocks that braces open where the lines taken end: a statement
    // in one that a control statement governs is not statementFree.
    Blocks blocks;
    // A key whose statementMayFollow waits for the next line of code: it is
    // handed back once that line is seen, or the table ends. It stays among
    // the entries being appended, at `heldAt`, until the piece ends; then it
    // and the entries after it are kept here, in table order, and the
    // entries made meanwhile join them.
    enum class Held : uint8_t { none, inEntries, kept } holding = Held::none;
    size_t heldAt = 0;
    std::vector<TableEntry> heldTail;
    uint64_t keysRead = 0;  // the keys read so far
    Lexer lexer;            // how the line being taken starts: in a /* comment */ or not
    // The key being read, and the entries handed back: room kept from line to line.
    TableKey key;
    std::vector<TableEntry> spare;
};

using Reader = TableReaderState;

// An entry as it was read: from `text`, with `joins` taken out of it, which
// begins at `start` in the table on line `line` and spans `lines` lines up to `end`.
struct EntryRead {
    TableLine kind;
    std::string_view text;
    const std::vector<Join>& joins;
    uint64_t start;
    uint64_t end;
    size_t line;
    size_t lines;
    TableKey* key = nullptr;  // for a key: taken into the entry
    KeySpans spans = {};      // for a key, counted from the start of `text`
    std::string why = {};
    bool afterStatement;
    bool statementFree;   // the code before leaves a statement that no control statement governs
    bool record = false;  // a tsv record
};

// Appends the entry `read`; a key that a statement may follow is held
// until the next line of code says whether one may.
void addEntry(Reader* reader, std::vector<TableEntry>* entries, EntryRead&& read);

// Hands back the key held, which a statement may follow when `follows`.
void releaseHeld(Reader* reader, bool follows, std::vector<TableEntry>* entries);

// Keeps the key held, at the end of a piece, out of the entries handed back.
void keepHeld(Reader* reader, std::vector<TableEntry>* entries);

// Ends the pending call as a malformed line that ends at `end`; a pending
// qualified name that no call followed is no entry.
void dropPending(Reader* reader, const char* why, uint64_t end, std::vector<TableEntry>* entries);

// Makes the line in `reader` the pending call, or with `name` npos the
// lines that may begin its qualified name.
void holdLine(Reader* reader, size_t name, size_t lines, std::string&& why);

// Appends the joins of the line in `reader` to the pending call's, past `at`.
void joinPending(Reader* reader, size_t at);
