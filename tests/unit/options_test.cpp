// The option table against what is written from it and beside it: the help
// as it is printed, and the README's option summary.
#include "driver/option_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The whole of the file at `path`; empty when it can't be read.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The help, byte for byte, as it is kept beside this test.
TEST(OptionTable, HelpIsPrintedAsBefore) {
    std::string expected = fileText(MIPSTAMP_TESTS_DIR "/help.txt");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(helpText(), expected);
}

// Names and letters are each one option's, and what an option goes with is
// another option that ends the chain.
TEST(OptionTable, NamesLettersAndNeedsAreSound) {
    std::set<std::string> names;
    std::set<char> letters;
    for (const OptionSpec& option : optionTable) {
        EXPECT_TRUE(names.insert(option.name).second) << option.name;
        if (option.letter != 0) {
            EXPECT_TRUE(letters.insert(option.letter).second) << option.letter;
        }
        EXPECT_EQ(takesValue(option), option.value != ValueKind::none) << option.name;
        EXPECT_EQ(option.value == ValueKind::choice, !option.choices.empty()) << option.name;
        int steps = 0;
        for (OptionId id = option.needs; id != OptionId::count; id = optionSpec(id).needs) {
            ASSERT_NE(id, option.id) << option.name << " goes with itself";
            ASSERT_LT(++steps, int(OptionId::count)) << option.name;
        }
    }
}

// What is wrong with the README section `## Options` of `readme` beside the
// table: each option of the table is to lead one of its lines or table rows
// as `-r`, `--recursive` or `--check=TABLE`, and no other option is to.
std::vector<std::string> summaryFaults(const std::string& readme) {
    std::vector<std::string> faults;
    size_t start = readme.find("\n## Options\n");
    if (start == std::string::npos) return {"no section ## Options"};
    size_t end = readme.find("\n## ", start + 1);
    std::istringstream section(readme.substr(start, end - start));
    std::set<std::string> listed;
    for (std::string line; std::getline(section, line);) {
        size_t at = line.find_first_not_of("| ");
        if (at == std::string::npos || line.compare(at, 2, "`-") != 0) continue;
        std::set<std::string> rowNames;
        std::set<char> rowNamesLetters;  // the letters of the long options of the row
        std::vector<char> rowLetters;
        // The items that lead the row: `X`, `Y`, ...
        while (line.compare(at, 2, "`-") == 0) {
            size_t close = line.find('`', at + 1);
            if (close == std::string::npos) break;
            std::string item = line.substr(at + 1, close - at - 1);
            bool isLong = item.compare(0, 2, "--") == 0;
            size_t nameEnd = isLong ? item.find_first_of("= ") : 2;
            std::string name = item.substr(isLong ? 2 : 1, isLong ? nameEnd - 2 : 1);
            const OptionSpec* option = nullptr;
            for (const OptionSpec& o : optionTable) {
                if (isLong ? name == o.name : name[0] == o.letter) option = &o;
            }
            if (option == nullptr) {
                faults.push_back("the README lists " + item + ", which is no option");
            } else if (nameEnd < item.size() && !takesValue(*option)) {
                faults.push_back("the README gives " + item + " a value, which it takes none");
            } else if (isLong) {
                rowNames.insert(option->name);
                rowNamesLetters.insert(option->letter);
            } else {
                rowLetters.push_back(option->letter);
            }
            at = close + 1;
            if (line.compare(at, 2, ", ") == 0) at += 2;
        }
        for (char letter : rowLetters) {
            if (rowNamesLetters.count(letter) != 0) continue;
            faults.push_back(std::string("the README lists -") + letter + " without its long name");
        }
        listed.insert(rowNames.begin(), rowNames.end());
    }
    for (const OptionSpec& option : optionTable) {
        if (listed.count(option.name) == 0)
            faults.push_back(std::string("the README lacks --") + option.name);
    }
    return faults;
}

TEST(OptionTable, ReadmeSummaryListsEveryOptionAndNoOther) {
    std::string readme = fileText(MIPSTAMP_SOURCE_DIR "/README.md");
    ASSERT_FALSE(readme.empty());
    for (const std::string& fault : summaryFaults(readme)) ADD_FAILURE() << fault;
}

// The README check finds each way a summary drifts from the table.
TEST(OptionTable, ReadmeCheckFindsDrift) {
    // A summary of every option but --version, a row each, as `-c`, `--check=TABLE`.
    std::string rows;
    for (const OptionSpec& option : optionTable) {
        if (option.id == OptionId::version) continue;
        rows += "| ";
        if (option.letter != 0) rows += std::string("`-") + option.letter + "`, ";
        rows += std::string("`--") + option.name +
                (takesValue(option) ? std::string("=") + option.valueName : "");
        rows += "` | what it does |\n";
    }
    std::string head = "# mipstamp\n\n## Options\n\n| option | what it does |\n|---|---|\n" + rows;
    std::string tail = "\n## Output\n\n`--colour` is no option, but this is no longer the summary.\n";
    struct Case {
        std::string readme;
        std::vector<std::string> faults;
    };
    const Case cases[] = {
        {head + "`--version` at the start of a line\n" + tail, {}},
        {head + tail, {"the README lacks --version"}},
        {head + "| `--version`, `--colour=WHEN` | no such |\n" + tail,
         {"the README lists --colour=WHEN, which is no option"}},
        {head + "| `-V`, `--version` | no such letter |\n" + tail,
         {"the README lists -V, which is no option"}},
        {head + "| `-c`, `--version` | the letter of another |\n" + tail,
         {"the README lists -c without its long name"}},
        {head + "| `--version=N` | a value it takes none of |\n" + tail,
         {"the README gives --version=N a value, which it takes none", "the README lacks --version"}},
        {"# mipstamp\n\n## Usage\n" + rows, {"no section ## Options"}},
    };
    for (const Case& c : cases) EXPECT_EQ(summaryFaults(c.readme), c.faults) << c.readme;
}

}  // namespace
