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
// Of the key, its hash, level, replacement name, directory (its first
// reading) and file count; how its directory is spelled does not.
struct PlannedKey {
    uint64_t at;
    bool added;
    TableKey key;
};

// The whole mend: edits to make in one pass, and the keys they leave.
struct TablePlan {
    std::vector<TableEdit> edits;
    std::vector<PlannedKey> keys;
};

// The PlannedKey of `key`, kept where `entry` lies.
PlannedKey keptKey(const TableEntry& entry);

// Why `edits` can't be made in one pass over `bytes`, or empty: each must
// lie within them, sorted by start and apart from the one before (an
// insertion may share its start with the change after it).
std::string editsFault(const std::string& bytes, const std::vector<TableEdit>& edits);

// Why the plan can't be trusted, or empty when it can: its edits must pass
// editsFault, `mended` must be `bytes` with them made and every other byte
// kept, and reading `mended` back must give exactly the planned keys in
// table order, in the table's form while a key of that form is planned,
// with as many malformed lines as `bytes`; and in a table that is not tsv,
// each edit, read as a compiler reads C++, must leave what follows it
// reading as it did.
std::string planFault(const std::string& bytes, const TablePlan& plan, const std::string& mended);
