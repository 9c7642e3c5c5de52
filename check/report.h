// The report: the lines of the check and the warnings that sum it up,
// formatted from the decisions.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "check/decide.h"
#include "check/images.h"
#include "check/index.h"
#include "check/scan.h"
#include "driver/options.h"
#include "driver/output.h"

// "1 line is", "2 lines are", and the like.
std::string counted(size_t count, const char* one, const char* many);

// What the keys' lines are formatted from.
struct KeyLines {
    const KeyIndex& index;
    const Findings& findings;
    const std::vector<KeyDecision>& keys;  // the decisions, one a key
    const Options& options;                // --quiet, --status
};

// Appends the lines of the listed keys from `first` to `end`, in table
// order, to `text`; `moved` holds the MOVED keys among them, in table
// order. It changes nothing else, so that ranges may be formatted on
// several threads at once.
void appendKeyLines(const KeyLines& lines, uint32_t first, uint32_t end, const std::vector<MovedKey>& moved,
                    std::string* text);

// What follows the keys' lines.
struct TextureLinesInput {
    const KeyIndex& index;
    const Findings& findings;
    const Images& images;
    const Decisions& decisions;
    const Options& options;
};

// Prints, after the keys' lines, a line for each NEW texture, then one for
// each UNUSED image, none with --status.
void printTextureLines(const TextureLinesInput& input, Output* out);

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
