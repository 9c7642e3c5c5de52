#include "driver/command_line.h"

#include <cstring>
#include <iterator>

#include "driver/option_table.h"
#include "platform/platform.h"

namespace {

// The printer of each word of --format, in the order of its choices.
constexpr const TablePrinter* formatPrinters[] = {&cppPrinter, &tsvPrinter, &jsonPrinter};
static_assert(std::size(formatPrinters) == std::size(formatChoices), "each word of --format has its printer");

// True when `argument` puts the call in option form.
bool isOption(const char* argument) {
    return argument[0] == '-' && argument[1] != '\0';
}

// The long option that `name` (before any "=") names, exactly or as an
// unambiguous prefix; nullptr with `error` set when none or several do.
const OptionSpec* findLong(const std::string& name, std::string* error) {
    const OptionSpec* found = nullptr;
    std::string candidates;
    int count = 0;
    for (const OptionSpec& option : optionTable) {
        if (name == option.name) return &option;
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

const OptionSpec* findShort(char letter) {
    for (const OptionSpec& option : optionTable) {
        if (option.letter == letter) return &option;
    }
    return nullptr;
}

// The number of jobs that `text` gives, or 0 when it is not a whole number from 1 to 1024.
unsigned jobCount(const std::string& text) {
    if (text.empty()) return 0;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + unsigned(c - '0');
        if (value > 1024) return 0;
    }
    return value;
}

// Applies `option` with `value` to `options`; false with `error` set when
// the value is not one it takes.
bool apply(const OptionSpec& option, const std::string& value, Options* options, Command* command,
           std::string* error) {
    if (option.flag != nullptr) {
        options->*option.flag = true;
        return true;
    }
    if (option.path != nullptr) {
        if (value.empty()) {
            *error = std::string("invalid argument '' for '--") + option.name + "' (" + option.pathIs + ")";
            return false;
        }
        options->*option.path = value;
        return true;
    }
    switch (option.id) {
        case OptionId::format: {
            std::span<const OptionChoice> words = option.choices;
            std::string known;
            for (size_t i = 0; i < words.size(); ++i) {
                if (value == words[i].word) {
                    options->form.printer = formatPrinters[i];
                    return true;
                }
                known += std::string(i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i].word;
            }
            *error = "invalid argument '" + value + "' for '--format' (" + known + ")";
            return false;
        }
        case OptionId::jobs:
            options->jobs = jobCount(value);
            if (options->jobs == 0) {
                *error = "invalid argument '" + value + "' for '--jobs' (a whole number from 1 to 1024)";
                return false;
            }
            break;
        case OptionId::progress:
            options->progress = ProgressMode::always;
            break;
        case OptionId::noProgress:
            options->progress = ProgressMode::never;
            break;
        case OptionId::help:
            if (*command == Command::run) *command = Command::help;
            break;
        case OptionId::version:
            if (*command == Command::run) *command = Command::version;
            break;
        default:
            break;
    }
    return true;
}

// True when `option` goes only with --check, itself or through the option it needs.
bool needsCheck(const OptionSpec& option) {
    for (OptionId id = option.needs; id != OptionId::count; id = optionSpec(id).needs) {
        if (id == OptionId::check) return true;
    }
    return false;
}

// Checks that the options given belong together, as the table's `needs` and
// `scanOnly` say; false with `error` set when not.
bool consistent(const Options& options, const std::vector<bool>& given, std::string* error) {
    bool checking = !options.check.empty();
    for (const OptionSpec& option : optionTable) {
        if (!given[size_t(option.id)]) continue;
        if (checking && option.scanOnly) {
            *error = std::string("option '--") + option.name + "' does not go with '--check'";
            return false;
        }
        if (!checking && needsCheck(option)) {
            *error = std::string("option '--") + option.name + "' goes with '--check'";
            return false;
        }
    }
    // Without operands the check lists the table's own directories, each
    // once: their trees would hold one another.
    if (checking && given[size_t(OptionId::recursive)] && options.directories.empty()) {
        *error = "option '--recursive' with '--check' goes with a DIRECTORY operand";
        return false;
    }
    for (const OptionSpec& option : optionTable) {
        if (!given[size_t(option.id)] || option.needs == OptionId::count || given[size_t(option.needs)])
            continue;
        *error =
            std::string("option '--") + option.name + "' goes with '--" + optionSpec(option.needs).name + "'";
        return false;
    }
    // The diff is all that --dry-run prints, and --status prints nothing:
    // the two together would say no more than --status alone.
    if (options.dryRun && options.status) {
        *error = "option '--dry-run' does not go with '--status'";
        return false;
    }
    if (options.update && options.check == "-") {
        *error = "'--update' mends TABLE in place: it can't be standard input";
        return false;
    }
    return true;
}

// Writes the paths typed with the separators of the form: the operands,
// the table (standard input's "-" aside), --root and --replacements.
void writeSeparators(Options* options) {
    if (options->form.separators == Separators::asTyped) return;
    for (std::string& directory : options->directories) directory = slashSeparated(directory);
    if (options->check != "-") options->check = slashSeparated(options->check);
    options->root = slashSeparated(options->root);
    options->replacements = slashSeparated(options->replacements);
}

// Reads the option form.
Command parseOptionForm(int argc, char** argv, Options* options, std::string* error) {
    Command command = Command::run;
    std::vector<bool> given(size_t(OptionId::count), false);
    bool operandsOnly = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (operandsOnly || !isOption(argument)) {
            options->directories.push_back(argument);
            continue;
        }
        if (std::strcmp(argument, "--") == 0) {
            operandsOnly = true;
            continue;
        }
        if (argument[1] == '-') {
            std::string text = argument + 2;
            size_t equals = text.find('=');
            std::string name = text.substr(0, equals);
            const OptionSpec* option = findLong(name, error);
            if (option == nullptr) return Command::usageError;
            std::string value;
            if (equals != std::string::npos) {
                if (!takesValue(*option)) {
                    *error = std::string("option '--") + option->name + "' doesn't allow an argument";
                    return Command::usageError;
                }
                value = text.substr(equals + 1);
            } else if (takesValue(*option)) {
                if (i + 1 >= argc) {
                    *error = std::string("option '--") + option->name + "' requires an argument";
                    return Command::usageError;
                }
                value = argv[++i];
            }
            if (!apply(*option, value, options, &command, error)) return Command::usageError;
            given[size_t(option->id)] = true;
            continue;
        }
        // A cluster of short options; one that takes a value takes the rest
        // of the argument, or the next argument.
        for (const char* p = argument + 1; *p != '\0'; ++p) {
            const OptionSpec* option = findShort(*p);
            if (option == nullptr) {
                *error = std::string("invalid option -- '") + *p + "'";
                return Command::usageError;
            }
            std::string value;
            if (takesValue(*option)) {
                if (p[1] != '\0') {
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
            if (takesValue(*option)) break;
        }
    }
    if (command != Command::run) return command;
    if (!consistent(*options, given, error)) return Command::usageError;
    if (options->directories.empty() && options->check.empty()) options->directories.push_back(".");
    return Command::run;
}

}  // namespace

Command parseCommandLine(int argc, char** argv, Options* options, std::string* error) {
    *options = Options();
    for (int i = 1; i < argc; ++i) {
        if (isOption(argv[i])) {
            options->form = optionForm;
            Command command = parseOptionForm(argc, argv, options, error);
            writeSeparators(options);
            return command;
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
    options->with16 = argc >= 3 && argv[2][0] == 'Y';
    return Command::run;
}
