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

// Mends the table as the decisions say, or prints the change with
// --dry-run; false when anything due was not done, which has been reported.
bool mendTable(const MendInput& input, const Options& options, Output* out);
