// End to end, on POSIX: where --update puts the lines of NEW textures, and
// how it spells them. The table is compiled before and after, and the keys
// the program registers are compared with what they should be: a line added
// keeps the program's meaning, and keeps to the table's own style.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/compiled_table.h"
#include "tests/support/fixture.h"
#include "tests/support/run_tool.h"
#include "tests/support/tool_test.h"

namespace {

class MendPlace : public ToolTest {
protected:
    // The calls a program registers, a "HASH NAME" line each, in order.
    static std::string calls(const std::vector<std::pair<uint32_t, std::string>>& keys) {
        std::string text;
        for (const auto& key : keys) text += hex8(key.first) + " " + key.second + "\n";
        return text;
    }

    // The calls `table` registers with `before` ahead of it, or the compiler's complaint.
    std::string registered(const std::string& table, const std::string& before) {
        std::string got, error;
        if (!registeredKeys(root, table, before, &got, &error)) return "does not compile: " + error;
        return got;
    }
};

const uint32_t aHash = hashOf("aaaa", 0, 4);
const uint32_t bHash = hashOf("bbbb", 0, 4);
const uint32_t cHash = hashOf("cccc", 0, 4);
const uint32_t qHash = hashOf("qqqq", 0, 4);
const uint32_t rHash = hashOf("rrrr", 0, 4);
const std::string aLine = replacementLine(aHash, "A.TGA", "P");
const std::string bLine = replacementLine(bHash, "B.TGA", "P");
const std::string cLine = replacementLine(cHash, "C.TGA", "P");
const std::string qLine = replacementLine(qHash, "Q.TGA", "Q");
const std::string rLine = replacementLine(rHash, "R.TGA", "Q");

// NEW lines go only where a statement may start and no control statement
// governs it: never as or after the unbraced body of an if, else, for,
// while or do, nor in a braced block that one opens (or nested in one), nor
// in a preprocessor conditional. They go after the
// nearest key of the directory before that is safe, else after the
// table's last safe key, else nowhere, with the reason. P/b.bmp is NEW;
// P/c.bmp is there where the table keys it.
TEST_F(MendPlace, NewLinesGoWhereAStatementMayStart) {
    file("P/a.bmp", makeTexture(4, 1, 4, "aaaa"));
    file("P/b.bmp", makeTexture(4, 1, 4, "bbbb"));
    file("Q/q.bmp", makeTexture(4, 1, 4, "qqqq"));
    file("Q/r.bmp", makeTexture(4, 1, 4, "rrrr"));
    const std::string added = "mipstamp: WARNING: 1 NEW\nmipstamp: table: mended: 1 key added\n";
    auto refusedAt = [](int line) {
        return "mipstamp: WARNING: 1 NEW\n"
               "mipstamp: table:" +
               std::to_string(line) +
               ": not updated: no key of its directory or of the table has a place after it where "
               "NEW lines keep the program's meaning\n"
               "mipstamp: table: mended: no change\n";
    };
    const std::string refusedAt2 = refusedAt(2);
    const std::string ifElse = "if (hd)\n  " + aLine + "else\n  " + rLine;
    struct Case {
        std::string table;
        std::vector<std::string> operands;
        std::string mended;  // the table after --update
        std::string err;
        int status;
        std::string lowCalls, highCalls;  // what it registers with hd false, and true
    };
    const Case cases[] = {
        // The else would lose its if.
        {qLine + ifElse,
         {"P", "Q"},
         qLine + bLine + ifElse,
         added,
         0,
         calls({{qHash, "Q.TGA"}, {bHash, "B.TGA"}, {rHash, "R.TGA"}}),
         calls({{qHash, "Q.TGA"}, {bHash, "B.TGA"}, {aHash, "A.TGA"}})},
        // After the body of a plain if, whatever comments stand between.
        {cLine + "if (hd) // high only\n  /* the big one */\n  " + aLine,
         {"P"},
         cLine + bLine + "if (hd) // high only\n  /* the big one */\n  " + aLine,
         added,
         0,
         calls({{cHash, "C.TGA"}, {bHash, "B.TGA"}}),
         calls({{cHash, "C.TGA"}, {bHash, "B.TGA"}, {aHash, "A.TGA"}})},
        // A directive between the if and its body governs nothing.
        {qLine + rLine + "for (int i = 0; i < 1; ++i)\n#define ONCE\n  " + aLine,
         {"P", "Q"},
         qLine + rLine + bLine + "for (int i = 0; i < 1; ++i)\n#define ONCE\n  " + aLine,
         added,
         0,
         calls({{qHash, "Q.TGA"}, {rHash, "R.TGA"}, {bHash, "B.TGA"}, {aHash, "A.TGA"}}),
         calls({{qHash, "Q.TGA"}, {rHash, "R.TGA"}, {bHash, "B.TGA"}, {aHash, "A.TGA"}})},
        // A conditional the compiler may leave out.
        {qLine + rLine + "#ifdef HD\n" + aLine + "#endif\n",
         {"P", "Q"},
         qLine + rLine + bLine + "#ifdef HD\n" + aLine + "#endif\n",
         added,
         0,
         calls({{qHash, "Q.TGA"}, {rHash, "R.TGA"}, {bHash, "B.TGA"}}),
         calls({{qHash, "Q.TGA"}, {rHash, "R.TGA"}, {bHash, "B.TGA"}})},
        // The body of a do, and no other key: nowhere.
        {"do\n  " + aLine + "while (--n > 0);\n",
         {"P"},
         "do\n  " + aLine + "while (--n > 0);\n",
         refusedAt2,
         1,
         calls({{aHash, "A.TGA"}}),
         calls({{aHash, "A.TGA"}})},
        // The body of a while, and no other key: nowhere.
        {"while (n-- > 0)\n  " + aLine,
         {"P"},
         "while (n-- > 0)\n  " + aLine,
         refusedAt2,
         1,
         calls({{aHash, "A.TGA"}}),
         calls({{aHash, "A.TGA"}})},
        // A braced body governs its statements as an unbraced one does.
        {qLine + rLine + "if (hd) {\n  " + aLine + "}\n",
         {"P", "Q"},
         qLine + rLine + bLine + "if (hd) {\n  " + aLine + "}\n",
         added,
         0,
         calls({{qHash, "Q.TGA"}, {rHash, "R.TGA"}, {bHash, "B.TGA"}}),
         calls({{qHash, "Q.TGA"}, {rHash, "R.TGA"}, {bHash, "B.TGA"}, {aHash, "A.TGA"}})},
        {cLine + qLine + "if (hd)\n{\n  " + rLine + "} else {\n  " + aLine + "}\n",
         {"P", "Q"},
         cLine + bLine + qLine + "if (hd)\n{\n  " + rLine + "} else {\n  " + aLine + "}\n",
         added,
         0,
         calls({{cHash, "C.TGA"}, {bHash, "B.TGA"}, {qHash, "Q.TGA"}, {aHash, "A.TGA"}}),
         calls({{cHash, "C.TGA"}, {bHash, "B.TGA"}, {qHash, "Q.TGA"}, {rHash, "R.TGA"}})},
        // A block nested in a governed one is governed too.
        {qLine + rLine + "for (int i = 0; i < n; ++i) {\n  {\n    " + aLine + "  }\n}\n",
         {"P", "Q"},
         qLine + rLine + bLine + "for (int i = 0; i < n; ++i) {\n  {\n    " + aLine + "  }\n}\n",
         added,
         0,
         calls({{qHash, "Q.TGA"}, {rHash, "R.TGA"}, {bHash, "B.TGA"}, {aHash, "A.TGA"}}),
         calls({{qHash, "Q.TGA"}, {rHash, "R.TGA"}, {bHash, "B.TGA"}, {aHash, "A.TGA"}})},
        {"do {\n  " + aLine + "} while (--n > 0);\n",
         {"P"},
         "do {\n  " + aLine + "} while (--n > 0);\n",
         refusedAt(2),
         1,
         calls({{aHash, "A.TGA"}}),
         calls({{aHash, "A.TGA"}})},
        {qLine + rLine + "switch (n) {\ncase 1:\n  " + aLine + "  break;\n}\n",
         {"P", "Q"},
         qLine + rLine + bLine + "switch (n) {\ncase 1:\n  " + aLine + "  break;\n}\n",
         added,
         0,
         calls({{qHash, "Q.TGA"}, {rHash, "R.TGA"}, {bHash, "B.TGA"}, {aHash, "A.TGA"}}),
         calls({{qHash, "Q.TGA"}, {rHash, "R.TGA"}, {bHash, "B.TGA"}, {aHash, "A.TGA"}})},
        // A block that no control statement opens governs nothing.
        {"{\n  " + aLine + "}\n",
         {"P"},
         "{\n  " + aLine + "  " + bLine + "}\n",
         added,
         0,
         calls({{aHash, "A.TGA"}, {bHash, "B.TGA"}}),
         calls({{aHash, "A.TGA"}, {bHash, "B.TGA"}})},
        {"auto add = [&] {\n  " + aLine + "};\nadd();\n",
         {"P"},
         "auto add = [&] {\n  " + aLine + "  " + bLine + "};\nadd();\n",
         added,
         0,
         calls({{aHash, "A.TGA"}, {bHash, "B.TGA"}}),
         calls({{aHash, "A.TGA"}, {bHash, "B.TGA"}})},
        // Unsure: a macro's loop, a macro's brace.
        {"#define WHEN_HD if (hd)\nWHEN_HD {\n  " + aLine + "}\n",
         {"P"},
         "#define WHEN_HD if (hd)\nWHEN_HD {\n  " + aLine + "}\n",
         refusedAt(3),
         1,
         "",
         calls({{aHash, "A.TGA"}})},
        {"#define BEGIN_HD if (hd) {\n#define END_HD }\nBEGIN_HD;\n  " + aLine + "END_HD\n",
         {"P"},
         "#define BEGIN_HD if (hd) {\n#define END_HD }\nBEGIN_HD;\n  " + aLine + "END_HD\n",
         refusedAt(4),
         1,
         "",
         calls({{aHash, "A.TGA"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        file("table", c.table);
        std::filesystem::remove(path("P/c.bmp"));
        if (c.table.find("C.TGA") != std::string::npos) file("P/c.bmp", makeTexture(4, 1, 4, "cccc"));
        std::vector<std::string> args = {"--check=table", "--update", "--quiet"};
        args.insert(args.end(), c.operands.begin(), c.operands.end());
        ToolRun got = run(args);
        EXPECT_EQ(got.err, c.err);
        EXPECT_EQ(got.exitCode, c.status);
        std::string mended = readFile(path("table"));
        EXPECT_EQ(mended, c.mended);
        EXPECT_EQ(registered(mended, "bool hd = false; int n = 1;"), c.lowCalls);
        EXPECT_EQ(registered(mended, "bool hd = true; int n = 1;"), c.highCalls);
    }
}

// True when clang-format runs here.
bool haveClangFormat() {
    return std::system("clang-format --version >/dev/null 2>&1") == 0;
}

// A table that clang-format formatted, in LLVM, Google and Mozilla style at
// 80 and 40 columns, is left as it is by clang-format after --update: the
// added line takes the spacing and the line breaks of the key it follows.
// The table is statements in a function body of a small program.
TEST_F(MendPlace, AddedLinesKeepAFormattedTableFormatted) {
    if (!haveClangFormat()) GTEST_SKIP() << "clang-format is not installed";
    file("P/a.bmp", makeTexture(4, 1, 4, "aaaa"));
    file("P/c.bmp", makeTexture(4, 1, 4, "cccc"));
    file("Q/q.bmp", makeTexture(4, 1, 4, "qqqq"));
    const std::string program = "void addAll() {\n" + aLine + cLine + qLine + "}\n";
    for (const std::string style : {"LLVM", "Google", "Mozilla"}) {
        for (const std::string columns : {"80", "40"}) {
            SCOPED_TRACE(style + " " + columns);
            std::remove(path("P/b.bmp").c_str());
            const std::string format = "cd '" + root + "' && clang-format --style='{BasedOnStyle: " + style +
                                       ", ColumnLimit: " + columns + "}' table.cpp > formatted.cpp";
            file("table.cpp", program);
            ASSERT_EQ(std::system(format.c_str()), 0);
            std::string formatted = readFile(path("formatted.cpp"));
            ASSERT_NE(formatted, program);
            file("table.cpp", formatted);
            file("P/b.bmp", makeTexture(4, 1, 4, "bbbb"));
            ToolRun got = run({"--check=table.cpp", "--update", "--quiet", "P", "Q"});
            EXPECT_EQ(got.err, "mipstamp: WARNING: 1 NEW\nmipstamp: table.cpp: mended: 1 key added\n");
            std::string mended = readFile(path("table.cpp"));
            // The line went in after C.TGA's, the last key of P.
            EXPECT_LT(mended.find("\"C.TGA\""), mended.find(hex8(bHash)));
            EXPECT_LT(mended.find(hex8(bHash)), mended.find(hex8(qHash)));
            ASSERT_EQ(std::system(format.c_str()), 0);
            EXPECT_EQ(readFile(path("formatted.cpp")), mended);
            // The key reads back: the table checks clean.
            expectRun(run({"--check=table.cpp", "--quiet", "P", "Q"}), "", "", 0);
        }
    }
}

// The line added copies the blanks and line breaks between the parts of
// the key it follows, and nothing else: where a backslash joins lines
// between them, it is spelled as the tool prints it, indented as that key is.
TEST_F(MendPlace, AddedLinesTakeTheSpacingOfTheKeyTheyFollow) {
    file("P/a.bmp", makeTexture(4, 1, 4, "aaaa"));
    file("P/b.bmp", makeTexture(4, 1, 4, "bbbb"));
    const std::string a = hex8(aHash), b = hex8(bHash);
    const std::pair<std::string, std::string> cases[] = {
        {"Tarvik::addReplacement(\"" + a + "\", \"A.TGA\");  //P\n",
         "Tarvik::addReplacement(\"" + b + "\", \"B.TGA\");  //P\n"},
        {"\t::Tarvik :: addReplacement\t(\"" + a + "\" , \"A.TGA\" )\t;\t// P\r\n",
         "\t::Tarvik :: addReplacement\t(\"" + b + "\" , \"B.TGA\" )\t;\t// P\r\n"},
        {"  Tarvik::addReplacement(\n      \"" + a + "\",\n      \"A.TGA\"\n  ); // P\n",
         "  Tarvik::addReplacement(\n      \"" + b + "\",\n      \"B.TGA\"\n  ); // P\n"},
        {"  Tarvik::addReplacement(\"" + a + "\", \\\n\"A.TGA\"); // P\n",
         "  Tarvik::addReplacement( \"" + b + "\", \"B.TGA\" ); // P\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        file("table", c.first);
        ToolRun got = run({"--check=table", "--update", "--quiet", "P"});
        EXPECT_EQ(got.err, "mipstamp: WARNING: 1 NEW\nmipstamp: table: mended: 1 key added\n");
        EXPECT_EQ(readFile(path("table")), c.first + c.second);
    }
}

// A record in a comment of a cpp table is a key, and no C++ to the table's
// reader; a compiler reads its bytes all the same. Its texture moved to a
// directory whose name would end the comment leaves the table as it was,
// still compiling; to a plain directory, the record is renamed.
TEST_F(MendPlace, AMovedRecordNeverEndsTheCommentItStandsIn) {
    file("P/a.bmp", makeTexture(4, 1, 4, "aaaa"));
    std::filesystem::create_directory(path("Q"));  // where the record says q.bmp is
    const std::string record = hex8(qHash) + "\t0\tQ\tq.bmp\tQ.TGA\n";
    const std::string table = aLine + "/*\n" + record + "*/\n";
    struct Case {
        std::string directory;  // where q.bmp went
        std::string mended;     // the table after --update --rename
        std::string err;
        int status;
    };
    const Case cases[] = {
        {"P/x*/b", table,
         "mipstamp: WARNING: 1 of 2 keys MOVED\n"
         "mipstamp: table: not updated: read as C++, a change would reach into the lines after it\n",
         1},
        {"P/x/b", aLine + "/*\n" + hex8(qHash) + "\t0\tP/x/b\tq.bmp\tQ.TGA\n*/\n",
         "mipstamp: WARNING: 1 of 2 keys MOVED\nmipstamp: table: mended: 1 key renamed\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory);
        std::filesystem::remove_all(path("P/x"));
        std::filesystem::remove_all(path("P/x*"));
        file(c.directory + "/q.bmp", makeTexture(4, 1, 4, "qqqq"));
        file("table", table);
        ToolRun got = run({"--check=table", "--update", "--rename", "--quiet", "-r", "P"});
        EXPECT_EQ(got.err, c.err);
        EXPECT_EQ(got.exitCode, c.status);
        EXPECT_EQ(readFile(path("table")), c.mended);
        EXPECT_EQ(registered(readFile(path("table")), ""), calls({{aHash, "A.TGA"}}));
    }
}

// A key on a line that begins "# mipstamp " is C++ to the table's reader;
// renamed to a directory that ends in " tsv", its line would read as the
// tsv header and every line after it as a record. That rename is left,
// with its reason, and the rest of the table is mended.
TEST_F(MendPlace, ARenameNeverMakesTheTsvHeader) {
    file("a tsv/a.bmp", makeTexture(4, 1, 4, "aaaa"));
    file("a tsv/b.bmp", makeTexture(4, 1, 4, "bbbb"));
    std::filesystem::create_directory(path("Q"));
    const std::string table =
        "# mipstamp " + replacementLine(aHash, "A.TGA", "Q") + replacementLine(bHash, "B.TGA", "Q");
    file("table", table);
    ToolRun got = run({"--check=table", "--update", "--rename", "--quiet", "a tsv"});
    EXPECT_EQ(got.err,
              "mipstamp: WARNING: 2 of 2 keys MOVED\n"
              "mipstamp: table:1: not renamed: its line would then read as the tsv header\n"
              "mipstamp: table: mended: 1 key renamed\n");
    EXPECT_EQ(got.exitCode, 1);
    EXPECT_EQ(readFile(path("table")), "# mipstamp " + replacementLine(aHash, "A.TGA", "Q") +
                                           replacementLine(bHash, "B.TGA", "a tsv"));
}

}  // namespace
