// The call that makes a cpp table's key, "Tarvik::addReplacement( HASH,
// NAME ); // DIRECTORY": its spelling, where it stands in code, and reading it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "table/key.h"
#include "table/lexer.h"

// The scope of the called function, and its name: the call is spelled
// from these two and nowhere else.
constexpr std::string_view callScope = "Tarvik";
constexpr std::string_view callName = "addReplacement";

// The called function's qualified name: "<scope>::<name>".
const std::string& qualifiedCallName();

// A scan of a line for a call name, a piece at a time.
struct CallScan {
    Lexer lexer;
    size_t at = 0;                          // the bytes scanned
    size_t word = 0;                        // the bytes so far of the name being read
    bool matches = true;                    // they begin the call name
    size_t found = std::string_view::npos;  // where the first call name outside comments and literals begins
    CodeEnds code;                          // the line's code so far
};

// Starts `scan` at a line's start, the lexer as `start` says.
void startCallScan(CallScan* scan, const Lexer& start);

// Scans the next bytes of the line.
void scanForCall(CallScan* scan, std::string_view piece);

// Ends the name being read at the line's end, or before a byte that no name holds.
void endCallWord(CallScan* scan);

// What a line's code holds, for the lines that follow it.
struct LineCode {
    size_t name;     // where the first call name outside comments and literals begins, or npos
    CodeEnd end;     // how the line ends
    bool directive;  // its code begins with "#": a preprocessor line
};

// Reads the code of `line` (one line, no line end). `lexer` says how the
// line starts, and is set to how the line after it starts.
LineCode readLineCode(std::string_view line, Lexer* lexer);

// Ends `scan` of the line `kept` (its first bytes, when it was cut): what
// its code holds; `lexer` is set to how the line after it starts.
LineCode endCallScan(CallScan* scan, std::string_view kept, Lexer* lexer);

// Where the qualified name of the call whose name begins at `name` in
// `text` begins: the scope and "::" before it, and "::" before that or
// nothing that continues a name, any white space (line ends included)
// around each "::"; npos when it is some other function.
size_t qualifiedStart(std::string_view text, size_t name);

// Whether `line` (one line, no line end) ends, blanks aside, in code that
// may begin a call's qualified name on the next line: "::" or the scope;
// the line starting as `start` says.
bool endsInQualifier(std::string_view line, const Lexer& start);

// Whether `line` (one line, no line end) may go on with the lines before it
// that may begin a call's qualified name: blank, or nothing but the bytes of
// "::" and the scope, ending in one of them as code.
bool continuesQualifier(std::string_view line, const Lexer& start);

// Reads the call whose name begins at `name` in `text`, one or more lines
// with their line ends: the qualified name (or "::" and it), its two string
// literals (adjacent literals joined), ";" and, on the line of the ";", the
// directory comment. Any white space may stand between the tokens, line
// ends included. Sets `key` and `spans` for a key; sets `incomplete` when
// `text` ends before the call does, `why` saying what comes next.
TableLine readCppCall(std::string_view text, size_t name, TableKey* key, KeySpans* spans, std::string* why,
                      bool* incomplete);

// Reads `line` (one line, no line end) when it is a key spelled exactly as
// the printer writes one, its name and its directory comment holding
// nothing that a literal escapes or that a comment reads another way:
// sets `key` and `spans` as readCppCall sets them, and gives what
// readLineCode would give. False, with nothing set, for any other line,
// which is read the long way. Most lines of most tables are such keys.
bool readPrintedCall(std::string_view line, TableKey* key, KeySpans* spans, LineCode* code);

// Reads `line` (no newline; one trailing CR is ignored) as a replacement line.
// A line that names no call outside comments and literals is other; one
// that does but isn't a whole call ending in its directory comment (on this
// line) is malformed, and `why` (when not null) says why.
TableLine parseCppLine(std::string_view line, TableKey* key, std::string* why);
