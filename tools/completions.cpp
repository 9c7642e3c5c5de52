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

// A line `NAME=(...)` of one field of every option, in the table's order, for bash and zsh.
template <typename Field>
std::string array(const char* name, Field field) {
    std::string line = std::string(name) + "=(";
    for (const OptionSpec& option : optionTable) {
        line += (&option == optionTable ? "" : " ") + quoted(field(option));
    }
    return line + ")\n";
}

// The fields that bash and zsh both hold, one array each, after `prefix`.
std::string commonArrays(const std::string& prefix) {
    return array((prefix + "names").c_str(), [](const OptionSpec& o) { return std::string(o.name); }) +
           array((prefix + "letters").c_str(), letterOf) +
           array((prefix + "values").c_str(), [](const OptionSpec& o) { return std::string(kindOf(o)); }) +
           array((prefix + "needs").c_str(), needsOf) + array((prefix + "refused").c_str(), refusedOf) +
           array((prefix + "choices").c_str(), choiceWords);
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

// The part of a zsh spec after the option's description: how its value is completed.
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
    return arraysComment + commonArrays("_mipstamp_");
}

std::string zshOptions() {
    std::string text =
        arraysComment + commonArrays("local -a ") + "# The _arguments specs of each option, one a line.\n";
    text += array("local -a specs", zshSpecs);
    return text;
}

std::string fishOptions() {
    std::string text = arraysComment;
    text += "set -g __mipstamp_names";
    for (const OptionSpec& option : optionTable) text += " " + quoted(option.name);
    text += "\nset -g __mipstamp_letters";
    for (const OptionSpec& option : optionTable) text += " " + quoted(letterOf(option));
    text += "\nset -g __mipstamp_values";
    for (const OptionSpec& option : optionTable) text += " " + quoted(kindOf(option));
    text += "\nset -g __mipstamp_needs";
    for (const OptionSpec& option : optionTable) text += " " + quoted(needsOf(option));
    text += "\nset -g __mipstamp_refused";
    for (const OptionSpec& option : optionTable) text += " " + quoted(refusedOf(option));
    text += "\n\n# Each option, offered where it goes.\n";
    for (const OptionSpec& option : optionTable) {
        text += "complete -c mipstamp -n " + quoted(std::string("__mipstamp_offers ") + option.name);
        if (option.letter != 0) text += " -s " + letterOf(option);
        text += std::string(" -l ") + option.name + fishValue(option) + " -d " +
                quoted(capitalized(option.summary)) + "\n";
    }
    return text;
}
