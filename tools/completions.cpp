#include "tools/completions.h"

#include <cctype>

#include "driver/option_table.h"

namespace {

// `text` in single quotes, for any of the three shells.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string letterOf(const OptionSpec& option) {
    return option.letter != 0 ? std::string(1, option.letter) : std::string();
}

// What the completions call the value of `option`: none, choice, number, file or directory.
const char* kindOf(const OptionSpec& option) {
    switch (option.value) {
        case ValueKind::none:
            return "-";
        case ValueKind::choice:
            return "choice";
        case ValueKind::number:
            return "number";
        case ValueKind::file:
            return "file";
        case ValueKind::directory:
            return "directory";
    }
    return "-";
}

// The long name of the option that `option` goes only with, or "-".
std::string needsOf(const OptionSpec& option) {
    return option.needs == OptionId::count ? "-" : optionSpec(option.needs).name;
}

// The long name of the option that `option` is refused with, or "-".
std::string refusedOf(const OptionSpec& option) {
    return option.scanOnly ? optionSpec(OptionId::check).name : "-";
}

// The words of `option`'s choice, between spaces.
std::string choiceWords(const OptionSpec& option) {
    std::string words;
    for (const OptionChoice& choice : option.choices)
        words += (words.empty() ? "" : " ") + std::string(choice.word);
    return words;
}

// How a shell writes a list of words: `lead` NAME `open` WORD... `close`.
struct ListForm {
    std::string lead, open, close;
};

// One field of every option, in the table's order, as a list named `name` in `form`.
template <typename Field>
std::string list(const ListForm& form, const std::string& name, Field field) {
    std::string line = form.lead + name + form.open;
    for (const OptionSpec& option : optionTable) {
        line += (&option == optionTable ? "" : " ") + quoted(field(option));
    }
    return line + form.close + "\n";
}

// The fields that every shell holds, one list each.
std::string fieldLists(const ListForm& form) {
    return list(form, "names", [](const OptionSpec& o) { return std::string(o.name); }) +
           list(form, "letters", letterOf) +
           list(form, "values", [](const OptionSpec& o) { return std::string(kindOf(o)); }) +
           list(form, "needs", needsOf) + list(form, "refused", refusedOf) +
           list(form, "choices", choiceWords);
}

const char arraysComment[] =
    "# The options, one an index: the long name; the letter; what the value is\n"
    "# (- for none: choice, number, file or directory); the option it goes only\n"
    "# with and the one it is refused with (- for none); the words of a choice.\n";

// `text` for the inside of zsh's [description] or a value's description.
std::string zshEscaped(const std::string& text, const char* special) {
    std::string out;
    for (char c : text) {
        if (std::string(special).find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

// The part of a zsh option entry after its description: how its value is completed.
std::string zshAction(const OptionSpec& option) {
    std::string message = takesValue(option) ? option.valueName : "";
    for (char& c : message) c = char(std::tolower(static_cast<unsigned char>(c)));
    switch (option.value) {
        case ValueKind::none:
            return "";
        case ValueKind::choice: {
            std::string words;
            for (const OptionChoice& choice : option.choices) {
                words +=
                    (words.empty() ? "" : " ") + std::string(choice.word) + "\\:\"" + choice.summary + "\"";
            }
            return ":" + message + ":((" + words + "))";
        }
        case ValueKind::number:
            return ":number:_mipstamp_numbers";
        case ValueKind::file:
            return ":" + message + ":_files";
        case ValueKind::directory:
            return ":directory:_files -/";
    }
    return "";
}

// The _arguments specs of `option`, one a line: its exclusions, each name, the description, the value.
std::string zshSpecs(const OptionSpec& option) {
    std::string names =
        option.letter != 0 ? "-" + letterOf(option) + " --" + option.name : "--" + std::string(option.name);
    if (option.undoes != OptionId::count) names += std::string(" --") + optionSpec(option.undoes).name;
    std::string exclusions = option.alone ? "(- *)" : "(" + names + ")";
    std::string tail = "[" + zshEscaped(option.summary, "\\]") + "]" + zshAction(option);
    std::string specs;
    if (option.letter != 0)
        specs += exclusions + "-" + letterOf(option) + (takesValue(option) ? "+" : "") + tail;
    if (!specs.empty()) specs += '\n';
    return specs + exclusions + "--" + option.name + (takesValue(option) ? "=" : "") + tail;
}

// `text` with its first letter upper-cased, as fish's descriptions are.
std::string capitalized(std::string text) {
    if (!text.empty()) text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

// The options of fish's `complete` that complete the value of `option`.
std::string fishValue(const OptionSpec& option) {
    switch (option.value) {
        case ValueKind::none:
            return "";
        case ValueKind::choice: {
            std::string words;
            for (const OptionChoice& choice : option.choices) {
                words +=
                    (words.empty() ? "" : " ") + std::string(choice.word) + "\\t\"" + choice.summary + "\"";
            }
            return " -x -a " + quoted(words);
        }
        case ValueKind::number:
            return " -x -a '(__mipstamp_numbers)'";
        case ValueKind::file:
            return " -r -F";
        case ValueKind::directory:
            return " -x -a '(__mipstamp_directories)'";
    }
    return "";
}

}  // namespace

std::string bashOptions() {
    return arraysComment + fieldLists({.lead = "_mipstamp_", .open = "=(", .close = ")"});
}

std::string zshOptions() {
    ListForm form = {.lead = "local -a ", .open = "=(", .close = ")"};
    return arraysComment + fieldLists(form) + "# The _arguments specs of each option, one a line.\n" +
           list(form, "specs", zshSpecs);
}

std::string fishOptions() {
    std::string text = arraysComment + fieldLists({.lead = "set -g __mipstamp_", .open = " ", .close = ""});
    text += "\n# Each option, offered where it goes.\n";
    for (const OptionSpec& option : optionTable) {
        text += "complete -c mipstamp -n " + quoted(std::string("__mipstamp_offers ") + option.name);
        if (option.letter != 0) text += " -s " + letterOf(option);
        text += std::string(" -l ") + option.name + fishValue(option) + " -d " +
                quoted(capitalized(option.summary)) + "\n";
    }
    return text;
}
