// A mend of a table planned in full before anything is written: the changes
// to its bytes, and every key the table is to hold once they are made. The
// new text is read back by the table's own reader and must give exactly
// those keys, every byte outside the changes as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "table/patch.h"
#include "table/table.h"

// One key the mended table is to hold, and where it stands: a key the table
// kept at the offset of its first byte in the old table, a key an edit adds
// at the edit's start. Keys added at one offset stand before an old key
// that begins there, in the order they were planned.
struct PlannedKey {
    uint64_t at;
    bool added;
    uint32_t hash;
    std::string replacement;  // exact bytes
    std::string directory;    // as the reader reads it back (cpp: its first reading)
    std::string file;         // tsv: the texture's file name; empty in cpp
    int level;                // as TableKey::level
};

// The whole mend: edits to make in one pass, and the keys they leave.
struct TablePlan {
    std::vector<TableEdit> edits;
    std::vector<PlannedKey> keys;
};

// The PlannedKey of `key`, kept where `entry` lies.
PlannedKey keptKey(const TableEntry& entry);

// Why the plan can't be trusted, or empty when it can: its edits must lie
// within `bytes`, sorted and apart (an insertion may share its offset with
// another edit's start only when it comes first), `mended` must be `bytes`
// with them made and every other byte kept, and reading `mended` back must
// give exactly the planned keys in table order, in the table's form, with as
// many malformed lines as `bytes` has.
std::string planFault(const std::string& bytes, const TablePlan& plan, const std::string& mended);
