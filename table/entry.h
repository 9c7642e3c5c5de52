// A key or a malformed line as the reader hands it back: what it holds,
// where it lies in the table, and what the code around it leaves open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "table/key.h"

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
    // A statement may start where its first line begins without changing
    // what the program means: it owns its lines, no preprocessor
    // conditional holds it, the code before (directives passed over)
    // leaves no statement open, so that no unbraced if, else, for, while or
    // do governs it, and it stands in no braced block that a control
    // statement opens ("if (x) {", "} else {", "do {", "switch (x) {" ...)
    // nor in one nested in such a block. A tsv record always may. When
    // unsure (braces that can't be paired, a macro's brace), false.
    bool statementMayPrecede = false;
    // As statementMayPrecede, where its last line ends: it may precede, and
    // the code after it (comments, directives and disabled parts passed
    // over) does not go on with a control statement ("else", or the
    // "while" of a do).
    bool statementMayFollow = false;
};
