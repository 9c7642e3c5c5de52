// Reading a printed table back, whichever form printed it: a line at a
// time, or a whole table with keys that span lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One key of a printed table: where the texture was, its replacement name and its hash.
struct TableKey {
    std::string directory;         // the directory's first reading: cpp escapes undone
    std::string literalDirectory;  // the directory as the line spells it; equal to directory in tsv
    std::string file;              // the texture's file name; empty where the form doesn't carry it (cpp)
    std::string replacement;       // exact bytes of the replacement name
    uint32_t hash;
    int level;  // 0 or 16 where the form says it (tsv); -1 for cpp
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

// Where the parts of a key lie, counted from the start of the text it was read from.
struct KeySpans {
    Span hash;       // cpp: the hash's string literal, quotes included; tsv: the hash field
    Span name;       // cpp: the name's string literals, quotes included; tsv: the replacement field
    Span directory;  // cpp: the comment's text after "// "; tsv: the directory field
    Span file;       // tsv: the file field; empty in cpp
    uint64_t start;  // where the call (its qualified name) or the record begins
};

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

// A scan of a line for a call name, a piece at a time, that reads the line
// as findCallName does.
struct CallScan {
    enum class Mode { code, slash, block, blockStar, lineComment, literal, escape };
    Mode mode = Mode::code;
    char quote = '\0';             // the quote of the literal open
    bool afterIdentifier = false;  // the byte before, in code, continues a name
    size_t word = 0;               // the bytes so far of the name being read
    bool matches = true;           // they begin "addReplacement"
    bool found = false;            // an "addReplacement" has been read outside comments and literals
};

// Where a backslash and the line end after it were taken out of a line,
// joining the next line to it as C++ does, and how many bytes they were.
struct Join {
    size_t at;
    uint64_t removed;
};

// How a line ends.
enum class LineEnd { none, lf, crlf, cr };

// A table being read a piece at a time, whichever form it has. Its lines
// end in LF, CR LF or a CR alone; in cpp, lines that a backslash joins are
// read as one.
struct TableReader {
    uint64_t offset = 0;  // bytes taken so far
    size_t number = 0;    // lines completed so far
    bool tsv = false;     // it began with the tsv form's header: every record is read as one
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
    // The cpp call that began on an earlier line and has not ended yet; or,
    // with pendingName npos, the lines that may begin its qualified name.
    std::string pending;
    std::vector<Join> pendingJoins;
    uint64_t pendingStart = 0;
    size_t pendingLine = 0;
    size_t pendingLines = 0;
    size_t pendingName = 0;  // where its "addReplacement" begins in `pending`
    std::string pendingWhy;  // what it lacks so far
    bool pendingAfterStatement = true;
    bool statementEnded = true;  // the lines taken leave no statement open
    bool inComment = false;      // a /* comment */ is open at the end of the lines taken
    // The key being read, and the entries handed back: room kept from line to line.
    TableKey key;
    std::vector<TableEntry> spare;
};

// A cpp call spans at most this many lines.
constexpr size_t maxCallLines = 16;

// Takes the next `size` bytes of the table in `reader`, and appends to
// `entries` the keys and malformed lines that they complete. A UTF-8
// byte-order mark at the start is passed over; a first line
// "# mipstamp ... tsv" makes every later line a tsv line.
void readTablePiece(TableReader* reader, const char* bytes, size_t size, std::vector<TableEntry>* entries);

// Empties `entries`, which `reader` appended, and keeps their room for the
// entries it appends next.
void recycleEntries(TableReader* reader, std::vector<TableEntry>* entries);

// Ends the table in `reader`, appending what its last line completes.
void endTable(TableReader* reader, std::vector<TableEntry>* entries);
