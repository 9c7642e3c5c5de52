/*
 * Turns the command line into an Options value and a Command that says whether to run, show help,
 * show the version or report a usage error. One scan over the arguments picks the grammar: a
 * single option anywhere sends the whole line to the option form, and otherwise the positional 1.0
 * form is read, which can't fail. In the option form each argument is looked up in one table,
 * applied to the Options and marked as given. Once all are read, the marks are used to refuse
 * combinations that don't belong together. The table is indexed by option id, so its order is
 * checked at compile time.
 */
#include "driver/options.h"

#include <cstring>

// Kept as one line per option, status and case, so that each new one is a
// line of its own.
const char helpText[] =
    "Usage: mipstamp [OPTION]... [DIRECTORY]...\n"
    "  or:  mipstamp --check=TABLE [OPTION]...\n"
    "Print a texture-replacement line for the SuperFastHash of every \"*.bmp\"\n"
    "texture in each DIRECTORY (the current directory by default).\n"
    "\n"
    "  -Y, --mip16             also report the level 16 texels wide of each mip chain\n"
    "  -r, --recursive         descend into subdirectories\n"
    "      --follow            with -r, follow links to directories too\n"
    "      --format=FORMAT     cpp (the default), tsv or json\n"
    "  -j, --jobs=N            read and hash with N threads (default: the cores\n"
    "                            available, at most 16)\n"
    "      --progress          show a progress line on standard error even when it\n"
    "                            is not a terminal\n"
    "      --no-progress       never show the progress line\n"
    "  -c, --check=TABLE       check TABLE, printed earlier in the cpp or tsv form,\n"
    "                            against the textures (- for standard input);\n"
    "                            each DIRECTORY given (its tree with -r) is\n"
    "                            scanned too, for textures that no key covers\n"
    "      --root=DIR          with --check, find the table's directories in DIR\n"
    "  -q, --quiet             leave out warnings and the summary; with --check,\n"
    "                            print no OK lines\n"
    "      --status            with --check, print nothing; the exit status tells\n"
    "      --warn              with --check, warn of each line that names\n"
    "                            addReplacement but can't be read as a key\n"
    "      --strict            with --check, fail on such a line\n"
    "      --ignore-missing    with --check, neither print nor count MISSING keys\n"
    "      --no-new            with --check, leave out textures the table lacks\n"
    "                            (with --update, add no line for them)\n"
    "      --replacements=DIR  with --check, also look for each name as an image\n"
    "                            in DIR and its subfolders\n"
    "      --update            with --check, mend TABLE in place: FAILED keys get\n"
    "                            their new hash, NEW textures a line\n"
    "      --dry-run           with --update, change nothing: print the change as\n"
    "                            a unified diff\n"
    "      --prune             with --update, remove the lines of MISSING keys\n"
    "      --rename            with --update, give MOVED keys their texture's new\n"
    "                            name and directory\n"
    "  -h, --help              print this help and exit\n"
    "      --version           print the version and exit\n"
    "\n"
    "A call with no argument that begins with '-' runs as version 1.0 did:\n"
    "  mipstamp [DIRECTORY [Y]]\n"
    "\n"
    "With --check, each key of TABLE gets a line, in the table's order, then each\n"
    "texture that no key covers:\n"
    "  OK        the texture still gives this hash\n"
    "  FAILED    the texture gives other hashes now, which follow; FAILED open or\n"
    "            read: its directory can't be listed, or it can't be read\n"
    "  MISSING   no texture of the directory gives this name any more\n"
    "  MOVED     none does, but a texture elsewhere gives its hash, which is named:\n"
    "            MOVED to DIR/NAME\n"
    "  NO IMAGE  with --replacements, a second line: the name is no image in DIR\n"
    "  NEW       a texture that no key covers; it fails nothing\n"
    "  UNUSED    with --replacements, UNUSED DIR/NAME: an image that no key names;\n"
    "            it fails nothing\n"
    "\n"
    "Exit status:\n"
    "  0  every file was read whole and every line written; with --check, every\n"
    "     key checked is OK\n"
    "  1  a file or directory could not be read whole, or the output failed;\n"
    "     with --check, also when:\n"
    "       a key is FAILED, MISSING, MOVED or NO IMAGE\n"
    "       TABLE holds no replacement line\n"
    "       with --strict, a line named addReplacement but was no key\n"
    "       with --ignore-missing, no key was verified\n"
    "       with --update, TABLE could not be mended (it is left as it was)\n"
    "  2  the command line is wrong, or the table, --root or --replacements\n"
    "     can't be read\n";

namespace {

// The options the option form takes.
enum class Id {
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
    count,  // not an option: the number of them
};

// One option of the option form. One that only turns a setting on names
// it in `flag`; one that takes a path names it in `path`, with what the path
// is to be; the rest are read by `apply`.
struct OptionEntry {
    // Matched in full or by a prefix in findLong, and quoted back in the error messages.
    const char* name;  // the long name, without "--"
    // findShort returns the first row with the letter, so a letter used twice would hide the later
    // row.
    char letter;       // the short name, or 0
    // Decides in parseOptionForm whether an argument is consumed as the value, before apply runs;
    // it has to be true for each row that has a path, or apply would see an empty value and refuse
    // it.
    bool takesValue;
    // Doubles as the index into optionTable and into the vector of options given.
    Id id;
    // Tested first by apply; a row with a flag never reaches the path or the switch.
    bool Options::*flag;
    std::string Options::*path;
    // Quoted in the error for an empty value, so it must be non-null wherever path is set.
    const char* pathIs;
};

// In the order of Id: an option's id is its index.
constexpr OptionEntry optionTable[] = {
    {"mip16", 'Y', false, Id::mip16, &Options::with16, nullptr, nullptr},
    {"recursive", 'r', false, Id::recursive, &Options::recursive, nullptr, nullptr},
    {"follow", 0, false, Id::follow, &Options::follow, nullptr, nullptr},
    {"format", 0, true, Id::format, nullptr, nullptr, nullptr},
    {"jobs", 'j', true, Id::jobs, nullptr, nullptr, nullptr},
    {"progress", 0, false, Id::progress, nullptr, nullptr, nullptr},
    {"no-progress", 0, false, Id::noProgress, nullptr, nullptr, nullptr},
    {"check", 'c', true, Id::check, nullptr, &Options::check, "a file, or - for standard input"},
    {"root", 0, true, Id::root, nullptr, &Options::root, "a directory"},
    {"quiet", 'q', false, Id::quiet, &Options::quiet, nullptr, nullptr},
    {"status", 0, false, Id::status, &Options::status, nullptr, nullptr},
    {"warn", 0, false, Id::warn, &Options::warn, nullptr, nullptr},
    {"strict", 0, false, Id::strict, &Options::strict, nullptr, nullptr},
    {"ignore-missing", 0, false, Id::ignoreMissing, &Options::ignoreMissing, nullptr, nullptr},
    {"no-new", 0, false, Id::noNew, &Options::noNew, nullptr, nullptr},
    {"replacements", 0, true, Id::replacements, nullptr, &Options::replacements, "a directory"},
    {"update", 0, false, Id::update, &Options::update, nullptr, nullptr},
    {"dry-run", 0, false, Id::dryRun, &Options::dryRun, nullptr, nullptr},
    {"prune", 0, false, Id::prune, &Options::prune, nullptr, nullptr},
    {"rename", 0, false, Id::rename, &Options::rename, nullptr, nullptr},
    {"help", 'h', false, Id::help, nullptr, nullptr, nullptr},
    {"version", 0, false, Id::version, nullptr, nullptr, nullptr},
};

// True when every option sits at the index of its id, and every id has one.
constexpr bool inIdOrder() {
    // Evaluated by the compiler alone through the static_assert below, so the order costs nothing
    // at run time.
    size_t size = sizeof optionTable / sizeof optionTable[0];
    for (size_t i = 0; i < size; ++i) {
        // Catches two rows swapped: with prune and rename exchanged, index 18 would hold
        // Id::rename and the result is false.
        if (optionTable[i].id != Id(i)) return false;
    }
    // Catches an id without a row: an id added just before count raises count from 22 to 23 while
    // the table still has 22 rows.
    return size == size_t(Id::count);
}
// consistent looks up names by optionTable[size_t(id)]; out of order, its messages would name the
// wrong option. A new option therefore needs an Id and a row at the same position.
static_assert(inIdOrder(), "optionTable must list the options in the order of Id, one for each");

// True when `argument` puts the call in option form.
bool isOption(const char* argument) {
    // A lone "-" is an operand, while "--" counts as an option, so "mipstamp -- maps" is read in
    // option form.
    return argument[0] == '-' && argument[1] != '\0';
}

// The long option that `name` (before any "=") names, exactly or as an
// unambiguous prefix; nullptr with `error` set when none or several do.
const OptionEntry* findLong(const std::string& name, std::string* error) {
    // Holds the latest prefix match, and is returned only when it was the sole one.
    const OptionEntry* found = nullptr;
    std::string candidates;
    int count = 0;
    for (const OptionEntry& option : optionTable) {
        // An exact name wins at once, whatever prefix matches came before, so a name stays usable
        // even if a longer one begins with it.
        if (name == option.name) return &option;
        // Compares only as many characters as were typed: "rec" finds recursive, while "pr"
        // matches both progress and prune and is ambiguous. An empty name, as in "--=x", matches
        // every row and lists them all.
        if (std::strncmp(option.name, name.c_str(), name.size()) == 0) {
            found = &option;
            candidates += std::string(" '--") + option.name + "'";
            ++count;
        }
    }
    if (count == 1) return found;
    if (count == 0) {
        *error = "unrecognized option '--" + name + "'";
    } else {
        *error = "option '--" + name + "' is ambiguous; possibilities:" + candidates;
    }
    return nullptr;
}

// The letter must not be 0, which marks rows without a short name; the cluster loop stops at the
// terminator and so never passes it.
const OptionEntry* findShort(char letter) {
    for (const OptionEntry& option : optionTable) {
        if (option.letter == letter) return &option;
    }
    return nullptr;
}

// The number of jobs that `text` gives, or 0 when it is not a whole number from 1 to 1024.
unsigned jobCount(const std::string& text) {
    // Without this an empty text would skip the loop and still give 0, the same refusal; the test
    // states the case outright.
    if (text.empty()) return 0;
    unsigned value = 0;
    for (char c : text) {
        // Signs and spaces are refused along with letters, so "+4" gives 0. Leading zeros pass:
        // "007" gives 7.
        if (c < '0' || c > '9') return 0;
        value = value * 10 + unsigned(c - '0');
        // Tested after each digit, so that the value can't overflow however long the text is: it
        // is at most 1024 before a step and 10249 after it. "1025" reaches 1025 and gives 0.
        if (value > 1024) return 0;
    }
    return value;
}

// Applies `option` with `value` to `options`; false with `error` set when
// the value is not one it takes.
bool apply(const OptionEntry& option, const std::string& value, Options* options, Command* command,
           std::string* error) {
    // Flag rows ignore the value, which parseOptionForm leaves empty for them; giving a flag twice
    // changes nothing.
    if (option.flag != nullptr) {
        options->*option.flag = true;
        return true;
    }
    if (option.path != nullptr) {
        // An empty string in these fields means that the option was not given, so "--check=" would
        // otherwise turn silently into a plain scan.
        if (value.empty()) {
            *error = std::string("invalid argument '' for '--") + option.name + "' (" + option.pathIs + ")";
            return false;
        }
        // Of repeated path options the last one stands.
        options->*option.path = value;
        return true;
    }
    // Only rows with neither flag nor path get here; a new one of that kind needs a case of its
    // own, since the default accepts it without any effect.
    switch (option.id) {
        case Id::format:
            if (value == "cpp") {
                // Replaces just the printer; the rest of the form stays as parseCommandLine set
                // it.
                options->form.printer = &cppPrinter;
            } else if (value == "tsv") {
                options->form.printer = &tsvPrinter;
            } else if (value == "json") {
                options->form.printer = &jsonPrinter;
            } else {
                *error = "invalid argument '" + value + "' for '--format' (cpp, tsv or json)";
                return false;
            }
            break;
        case Id::jobs:
            options->jobs = jobCount(value);
            // In Options, 0 jobs means the default number, so an explicit "--jobs=0" has to be an
            // error rather than pass for that.
            if (options->jobs == 0) {
                *error = "invalid argument '" + value + "' for '--jobs' (a whole number from 1 to 1024)";
                return false;
            }
            break;
        case Id::progress:
            // Shares one setting with --no-progress, so the later of the two on the command line
            // wins.
            options->progress = ProgressMode::always;
            break;
        case Id::noProgress:
            options->progress = ProgressMode::never;
            break;
        case Id::help:
            // Changes the command only while it is still run, so of --help and --version the first
            // given wins.
            if (*command == Command::run) *command = Command::help;
            break;
        case Id::version:
            if (*command == Command::run) *command = Command::version;
            break;
        default:
            break;
    }
    return true;
}

// Checks that the options given belong together; false with `error` set when not.
bool consistent(const Options& options, const std::vector<bool>& given, std::string* error) {
    // The order here, not that of the command line, decides which option is named: "--strict
    // --root=x" without --check complains of --root.
    static const std::vector<Id> checkOnly = {Id::root,          Id::status, Id::warn,         Id::strict,
                                              Id::ignoreMissing, Id::noNew,  Id::replacements, Id::update,
                                              Id::dryRun,        Id::prune,  Id::rename};
    static const std::vector<Id> scanOnly = {Id::mip16, Id::format};
    // Enough to tell whether --check was given, since apply refuses an empty value for it.
    bool checking = !options.check.empty();
    // Each mode is held against the options of the other. Those in neither list, such as --quiet
    // and --jobs, go with both.
    for (Id id : checking ? scanOnly : checkOnly) {
        if (!given[size_t(id)]) continue;
        const char* name = optionTable[size_t(id)].name;
        *error = checking ? std::string("option '--") + name + "' does not go with '--check'"
                          : std::string("option '--") + name + "' goes with '--check'";
        return false;
    }
    // Looks at what was given, like the other tests, because a setting's value alone doesn't tell
    // whether it was asked for.
    if (given[size_t(Id::follow)] && !given[size_t(Id::recursive)]) {
        *error = "option '--follow' goes with '--recursive'";
        return false;
    }
    // Without operands the check lists the table's own directories, each
    // once: their trees would hold one another.
    if (checking && given[size_t(Id::recursive)] && options.directories.empty()) {
        *error = "option '--recursive' with '--check' goes with a DIRECTORY operand";
        return false;
    }
    // Without --check these three were refused by the loop above, so here only --update can be
    // lacking.
    for (Id id : {Id::dryRun, Id::prune, Id::rename}) {
        if (!given[size_t(id)] || given[size_t(Id::update)]) continue;
        *error = std::string("option '--") + optionTable[size_t(id)].name + "' goes with '--update'";
        return false;
    }
    if (options.update && options.check == "-") {
        *error = "'--update' mends TABLE in place: it can't be standard input";
        return false;
    }
    return true;
}

// Reads the option form.
Command parseOptionForm(int argc, char** argv, Options* options, std::string* error) {
    // Stays run unless --help or --version changes it. Reading goes on after those, so a bad
    // option later in the line still ends in a usage error.
    Command command = Command::run;
    // One mark for each row of optionTable, indexed by Id; set only after apply has accepted the
    // option.
    std::vector<bool> given(sizeof optionTable / sizeof optionTable[0], false);
    bool operandsOnly = false;
    // The body moves i on too, when an option takes the next argument as its value.
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        // Operands and options may be mixed: in "maps -r more" both maps and more are directories.
        if (operandsOnly || !isOption(argument)) {
            options->directories.push_back(argument);
            continue;
        }
        if (std::strcmp(argument, "--") == 0) {
            // Everything after the first "--" is an operand, even a second "--" or a name that
            // begins with "-".
            operandsOnly = true;
            continue;
        }
        if (argument[1] == '-') {
            std::string text = argument + 2;
            size_t equals = text.find('=');
            // Without "=", equals is npos and the name is the whole text.
            std::string name = text.substr(0, equals);
            const OptionEntry* option = findLong(name, error);
            if (option == nullptr) return Command::usageError;
            std::string value;
            // "--jobs=" has a value, an empty one, which apply refuses; "--jobs" has none yet and
            // takes the next argument.
            if (equals != std::string::npos) {
                if (!option->takesValue) {
                    *error = std::string("option '--") + option->name + "' doesn't allow an argument";
                    return Command::usageError;
                }
                // Only the first "=" splits, so "--root=a=b" gives the path "a=b".
                value = text.substr(equals + 1);
            } else if (option->takesValue) {
                if (i + 1 >= argc) {
                    *error = std::string("option '--") + option->name + "' requires an argument";
                    return Command::usageError;
                }
                // Taken whatever it looks like: "--check -" gives "-", and "--jobs -r" gives "-r",
                // which jobCount refuses.
                value = argv[++i];
            }
            if (!apply(*option, value, options, &command, error)) return Command::usageError;
            given[size_t(option->id)] = true;
            continue;
        }
        // A cluster of short options; one that takes a value takes the rest
        // of the argument, or the next argument.
        for (const char* p = argument + 1; *p != '\0'; ++p) {
            const OptionEntry* option = findShort(*p);
            if (option == nullptr) {
                *error = std::string("invalid option -- '") + *p + "'";
                return Command::usageError;
            }
            std::string value;
            if (option->takesValue) {
                if (p[1] != '\0') {
                    // "-rj8" turns on recursive and then gives jobs the value "8". An "=" is not
                    // skipped here: "-j=8" gives "=8" and is refused.
                    value = p + 1;
                } else if (i + 1 < argc) {
                    value = argv[++i];
                } else {
                    *error = std::string("option requires an argument -- '") + *p + "'";
                    return Command::usageError;
                }
            }
            if (!apply(*option, value, options, &command, error)) return Command::usageError;
            given[size_t(option->id)] = true;
            // The rest of the cluster was the value; going on would look up the "8" of "-j8" as an
            // option.
            if (option->takesValue) break;
        }
    }
    // Before the consistency check, so that "--help --follow" prints the help instead of
    // complaining that --recursive is lacking.
    if (command != Command::run) return command;
    if (!consistent(*options, given, error)) return Command::usageError;
    if (options->directories.empty() && options->check.empty()) options->directories.push_back(".");
    return Command::run;
}

}  // namespace

// Resets the options, then picks the form. One option anywhere changes how all arguments are read:
// "maps Y" is the directory maps with the 16-wide level, but "maps Y -q" is the two directories
// maps and Y. The error is written only in the option form.
Command parseCommandLine(int argc, char** argv, Options* options, std::string* error) {
    *options = Options();
    for (int i = 1; i < argc; ++i) {
        if (isOption(argv[i])) {
            // Must come before parsing, because --format then changes the printer inside this
            // form; set afterwards, it would undo that choice.
            options->form = optionForm;
            return parseOptionForm(argc, argv, options, error);
        }
    }
    return parseOneZeroForm(argc, argv, options);
}

Command parseOneZeroForm(int argc, char** argv, Options* options) {
    // As 1.0 took it: a directory, then anything beginning with a capital Y
    // for the 16-wide level; later arguments are ignored. With no argument at
    // all the usage banner comes first, and the current directory is scanned
    // after it: the banner is a reminder, not an error.
    *options = Options();
    options->banner = argc == 1;
    options->directories.push_back(argc >= 2 ? argv[1] : ".");
    // Only the first character counts, so "Yes" works as well as "Y". An empty argument has its
    // terminator there and leaves the level off.
    options->with16 = argc >= 3 && argv[2][0] == 'Y';
    return Command::run;
}
