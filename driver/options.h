// What the command line says, in the form that 1.0 took or the option form.
#pragma once

#include <string>
#include <vector>

#include "driver/form.h"

// When the progress line is shown.
enum class ProgressMode { automatic, always, never };

// Everything the command line says.
struct Options {
    Form form = oneZeroForm;               // optionForm when some argument begins with "-"
    bool banner = false;                   // print the four-line usage banner first (a call with no argument)
    std::vector<std::string> directories;  // in the order given; "." when none (none with --check)
    bool with16 = false;
    bool recursive = false;
    bool follow = false;
    ProgressMode progress = ProgressMode::automatic;
    unsigned jobs = 0;  // 0: the cores available, at most maxJobs
    // Check mode: the table to check ("-" for standard input); empty for a scan.
    std::string check;
    std::string root;          // resolve the table's directories against this one; empty: as they stand
    std::string replacements;  // also look for each name as an image in this directory; empty: don't
    bool quiet = false;        // no warnings; with --check, no OK lines
    bool status = false;
    bool warn = false;
    bool strict = false;
    bool ignoreMissing = false;
    bool noNew = false;
    bool update = false;  // mend the table in place
    bool dryRun = false;  // with update: print the change as a unified diff, change nothing
    bool prune = false;   // with update: remove MISSING keys
    bool rename = false;  // with update: MOVED keys take their texture's new name and directory
};

// The most threads that read and hash by default.
constexpr unsigned maxJobs = 16;
