// The form of a call: decided once, by whether any argument is an option.
#include "driver/form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/command_line.h"

namespace {

// The options that `arguments` (after the program's name) give.
Options parsed(std::vector<std::string> arguments) {
    std::vector<char*> argv = {const_cast<char*>("mipstamp")};
    for (std::string& argument : arguments) argv.push_back(&argument[0]);
    Options options;
    std::string error;
    EXPECT_EQ(parseCommandLine(int(argv.size()), argv.data(), &options, &error), Command::run) << error;
    return options;
}

// optionForm with its table in another printer.
Form optionFormPrinting(const TablePrinter& printer) {
    Form form = optionForm;
    form.printer = &printer;
    return form;
}

TEST(Form, OneOptionAnywherePutsTheWholeCallInTheOptionForm) {
    struct Case {
        std::vector<std::string> arguments;
        Form form;
    };
    const Case cases[] = {
        {{}, oneZeroForm},
        {{"skins"}, oneZeroForm},
        {{"skins", "Y", "more"}, oneZeroForm},
        // A lone "-" is a directory's name, and a dash of another script no option.
        {{"-"}, oneZeroForm},
        {{"\xe2\x80\x90r", "skins"}, oneZeroForm},
        {{"skins", "-Y"}, optionForm},
        {{"--", "skins"}, optionForm},
        {{"-r", "skins"}, optionForm},
        // --format changes the printer alone, wherever it stands.
        {{"--format=tsv", "skins"}, optionFormPrinting(tsvPrinter)},
        {{"skins", "--format", "json"}, optionFormPrinting(jsonPrinter)},
        {{"--format=json", "--format=cpp"}, optionForm},
    };
    for (const Case& c : cases) {
        std::string call;
        for (const std::string& argument : c.arguments) call += " " + argument;
        EXPECT_TRUE(parsed(c.arguments).form == c.form) << "mipstamp" << call;
    }
}

}  // namespace
