// The mend of --update: the table's keys given what the check decided,
// shown as a diff with --dry-run, else the table replaced whole.
#pragma once

#include "check/decide.h"
#include "check/index.h"
#include "check/read.h"
#include "check/scan.h"
#include "driver/options.h"
#include "driver/output.h"

// What the mend works from: the table as read and what the check decided.
struct MendInput {
    const KeyIndex& index;
    const TableText& text;
    const Findings& findings;
    const Decisions& decisions;
};

// What the mend did.
struct MendOutcome {
    bool done = false;      // everything due was done: the table replaced, or the diff shown with --dry-run
    bool replaced = false;  // the table on disk is the mended one (or needed no change)
    size_t keysMended = 0;  // listed keys that were not OK and that the mended table makes OK or removes
};

// Mends the table as the decisions say, planned in full and read back
// before anything is written, or prints the change with --dry-run; says
// what it changed, or why it left a key or the whole table as it was.
MendOutcome mendTable(const MendInput& input, const Options& options, Output* out);
