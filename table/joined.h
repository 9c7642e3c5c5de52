// Lines that a backslash joins, as C++ joins them before it reads them,
// and where what was read from them lies in the table.
#pragma once

#include <cstdint>
#include <vector>

#include "table/entry.h"
#include "table/key.h"

// Where a backslash and the line end after it were taken out of a line,
// joining the next line to it as C++ does, and how many bytes they were.
struct Join {
    size_t at;
    uint64_t removed;
};

// Places `entry`, a key read with `spans` and `key` from lines that begin
// at `start` in the table, with `joins` taken out of them: the
// call begins on the line after each backslash before it, and a comment
// that a backslash takes on into the next line names its directory on its
// own line, the backslash kept, as a name may end in one.
void placeJoined(TableEntry* entry, const KeySpans& spans, TableKey* key, uint64_t start,
                 const std::vector<Join>& joins);
