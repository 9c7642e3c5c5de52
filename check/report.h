// The report: the lines of the check and the warnings that sum it up,
// formatted from the decisions.
#pragma once

#include <cstddef>
#include <string>

#include "check/decide.h"
#include "check/images.h"
#include "check/index.h"
#include "check/scan.h"
#include "driver/options.h"
#include "driver/output.h"

// "1 line is", "2 lines are", and the like.
std::string counted(size_t count, const char* one, const char* many);

// Prints a line for each listed key of `index`, in table order, then one
// for each NEW texture, then one for each UNUSED image, as `options` asks
// (--quiet, --status).
void printReport(const KeyIndex& index, const Findings& findings, const Images& images,
                 const Decisions& decisions, const Options& options, Output* out);

// What the summary sums up.
struct SummaryInput {
    const KeyIndex& index;
    const Findings& findings;
    const Decisions& decisions;
    size_t malformed;          // the lines that are not replacement lines
    const std::string& table;  // the table as messages name it
};

// Prints the warnings that sum up what was not OK: the texels a name stands
// for twice, each hash the table keys to two names, the lines that are not
// replacement lines, and "2 of 40 keys FAILED, 1 MISSING, 3 NEW", the
// nonzero parts only.
void printSummary(const SummaryInput& input, Output* out);
