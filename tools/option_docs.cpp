// option_docs: writes, at build time, what the option table says beyond
// --help: the manual page's OPTIONS entries and the shell completions.
//   option_docs man|bash|zsh|fish TEMPLATE OUTPUT VERSION
// TEMPLATE is the hand-kept rest; its line "@OPTIONS@" is replaced by the
// options, and each "@PROJECT_VERSION@" by VERSION.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "driver/option_table.h"
#include "tools/completions.h"

namespace {

// `name` as roff prints it: each hyphen a minus sign.
std::string roffName(const std::string& name) {
    std::string out;
    for (char c : name) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

// The tag line of `option`'s entry: its names in bold, its value in italics.
std::string manualTag(const OptionSpec& option) {
    std::string name = "\\-\\-" + roffName(option.name);
    std::string value;
    if (takesValue(option)) {
        for (const char* c = option.valueName; *c != '\0'; ++c) value += char(*c - 'A' + 'a');
    }
    if (option.letter == 0) return takesValue(option) ? ".BI " + name + "= " + value : ".B " + name;
    std::string tag = std::string(".BR \\-") + option.letter + " \", \" " + name;
    return takesValue(option) ? tag + "=\\fI" + value + "\\fR" : tag;
}

// The entries of OPTIONS: a tagged paragraph for each option.
std::string manualOptions() {
    std::string text;
    for (const OptionSpec& option : optionTable) {
        text += ".TP\n" + manualTag(option) + "\n" + option.manual + "\n";
    }
    return text;
}

// `text` with each `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// `templateText` with its marker line replaced by `options`; empty when it has no marker.
std::string filled(const std::string& templateText, const std::string& options) {
    const std::string marker = "@OPTIONS@\n";
    size_t at = templateText.rfind("\n" + marker);
    if (templateText.compare(0, marker.size(), marker) == 0) {
        at = 0;
    } else if (at != std::string::npos) {
        ++at;
    } else {
        return "";
    }
    return std::string(templateText, 0, at) + options + std::string(templateText, at + marker.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: option_docs man|bash|zsh|fish TEMPLATE OUTPUT VERSION\n";
        return 2;
    }
    std::string kind = argv[1];
    std::string options = kind == "man"    ? manualOptions()
                          : kind == "bash" ? bashOptions()
                          : kind == "zsh"  ? zshOptions()
                          : kind == "fish" ? fishOptions()
                                           : "";
    if (options.empty()) {
        std::cerr << "option_docs: no such kind: " << kind << "\n";
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    std::stringstream templateText;
    templateText << in.rdbuf();
    if (!in.is_open()) {
        std::cerr << "option_docs: can't read " << argv[2] << "\n";
        return 1;
    }
    std::string text = filled(templateText.str(), options);
    if (text.empty()) {
        std::cerr << "option_docs: " << argv[2] << " has no line @OPTIONS@\n";
        return 1;
    }
    text = replaced(text, "@PROJECT_VERSION@", argv[4]);
    std::string temporary = std::string(argv[3]) + ".new";
    std::ofstream out(temporary, std::ios::binary);
    out << text;
    out.close();
    if (!out || std::rename(temporary.c_str(), argv[3]) != 0) {
        std::cerr << "option_docs: can't write " << argv[3] << "\n";
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
