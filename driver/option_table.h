// The options of the option form, one row each: the parser reads them from
// here, and so do the help, the manual page's OPTIONS and the completions.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "driver/options.h"

// The options, in the order of the table (and of --help).
enum class OptionId {
    mip16,
    recursive,
    follow,
    format,
    jobs,
    progress,
    noProgress,
    check,
    root,
    quiet,
    status,
    warn,
    strict,
    ignoreMissing,
    noNew,
    replacements,
    update,
    dryRun,
    prune,
    rename,
    help,
    version,
    count,  // not an option: the number of them, and "none" where a row names another
};

// What an option's value is, as the completions offer it.
enum class ValueKind { none, choice, number, file, directory };

// One of the words an option with a choice takes.
struct OptionChoice {
    const char* word;
    const char* summary;  // what the completions say of it
};

// The words of --format, in the order of the parser's printers.
inline constexpr OptionChoice formatChoices[] = {
    {.word = "cpp", .summary = "C++ lines, the default"},
    {.word = "tsv", .summary = "tab-separated values"},
    {.word = "json", .summary = "one JSON object"},
};

// One option of the option form. One that only turns a setting on names it
// in `flag`; one that takes a path names it in `path`, with what the path is
// to be; the parser reads the rest by `id`.
struct OptionSpec {
    const char* name;                            // the long name, without "--"
    char letter = 0;                             // the short name, or 0
    OptionId id;                                 // the row's own place in the table
    const char* valueName = nullptr;             // the value as --help names it (FORMAT, N); nullptr: none
    ValueKind value = ValueKind::none;           // what the completions offer for the value
    std::span<const OptionChoice> choices = {};  // the words of a choice
    OptionId needs = OptionId::count;            // goes only with this option given too
    bool scanOnly = false;                       // refused with --check
    OptionId undoes = OptionId::count;           // the option whose setting this one replaces
    bool alone = false;                          // prints and exits: nothing else on the line counts
    bool Options::*flag = nullptr;
    std::string Options::*path = nullptr;
    const char* pathIs = nullptr;  // what the path must be, for the message when it is empty
    const char* help;              // --help's description, '\n' between its lines
    const char* summary;           // the completions' one-line description, lower case
    const char* manual;            // the manual page's paragraph, in roff
};

// Every option, the row of each at the index of its id.
extern const OptionSpec optionTable[size_t(OptionId::count)];

// The row of `id`.
inline const OptionSpec& optionSpec(OptionId id) {
    return optionTable[size_t(id)];
}

// True when `option` takes a value.
inline bool takesValue(const OptionSpec& option) {
    return option.valueName != nullptr;
}

// The help text of the option form: the usage, each option of the table,
// the 1.0 form, the check lines and the exit status.
std::string helpText();
