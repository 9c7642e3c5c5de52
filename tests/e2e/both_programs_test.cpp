// The POSIX program and the Windows program (under Wine) on one tree named
// in several scripts, with a path past 300 characters: the option form
// prints the same bytes on both (line endings aside), and a table made by
// either checks on the other. The trees are made here, on the POSIX side,
// where any name can be made.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fixture.h"
#include "tests/support/run_tool.h"
#include "tests/support/tool_test.h"

namespace fs = std::filesystem;

namespace {

std::string posixProgram;
std::string windowsProgram;
std::string wineProgram;

// `text` without its carriage returns.
std::string withoutCr(const std::string& text) {
    std::string result;
    for (char c : text) {
        if (c != '\r') result.push_back(c);
    }
    return result;
}

// The number of lines of `text` that end in `tail`.
size_t linesEndingIn(const std::string& text, const std::string& tail) {
    size_t count = 0;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        count +=
            line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    }
    return count;
}

class BothPrograms : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        for (const ExampleFile& f : unicodeFiles()) file("pack/" + f.name, f.bytes);
    }

    // Runs the POSIX program in the root.
    ToolRun posix(const std::vector<std::string>& args) {
        toolPath = posixProgram;
        return run(args);
    }

    // Runs the Windows program in the root, its line endings made "\n".
    ToolRun windows(const std::vector<std::string>& args) {
        toolPath = wineProgram;
        std::vector<std::string> all = {windowsProgram};
        all.insert(all.end(), args.begin(), args.end());
        ToolRun got = run(all);
        got.out = withoutCr(got.out);
        got.err = withoutCr(got.err);
        return got;
    }

    // Runs both with `args` and expects the same streams and status of each.
    ToolRun same(const std::vector<std::string>& args) {
        ToolRun p = posix(args);
        ToolRun w = windows(args);
        EXPECT_EQ(w.out, p.out) << joined(args);
        EXPECT_EQ(w.err, p.err) << joined(args);
        EXPECT_EQ(w.exitCode, p.exitCode) << joined(args);
        return p;
    }
};

TEST_F(BothPrograms, SameBytesInEveryFormat) {
    for (const char* format : {"cpp", "tsv", "json"}) {
        ToolRun got = same({"-rY", std::string("--format=") + format, "pack"});
        EXPECT_EQ(got.err, "") << format;
        EXPECT_EQ(got.exitCode, 0) << format;
    }
    // The tree's every texture, the 16-wide level of its chain, and the
    // deepest directory, named in full.
    ToolRun cpp = posix({"-rY", "pack"});
    EXPECT_EQ(linesEndingIn(cpp.out, ""), unicodeFiles().size() + 1);
    std::string deep = unicodeFiles().back().name;
    EXPECT_NE(cpp.out.find("// pack/" + deep.substr(0, deep.rfind('/')) + "\n"), std::string::npos);
    // An operand typed in Unicode.
    ToolRun typed =
        same({"-Y", "pack/\u30c6\u30af\u30b9\u30c1\u30e3/\u0422\u0435\u043a\u0441\u0442\u0443\u0440\u044b"});
    EXPECT_EQ(linesEndingIn(
                  typed.out,
                  "// pack/\u30c6\u30af\u30b9\u30c1\u30e3/\u0422\u0435\u043a\u0441\u0442\u0443\u0440\u044b"),
              size_t(1));
}

// A table that one program made checks all OK on the other, and after one
// texel has changed, exactly one key FAILED on both.
TEST_F(BothPrograms, TablesCheckOnTheOtherPlatform) {
    ToolRun made = posix({"-rY", "pack"});
    ASSERT_EQ(made.exitCode, 0);
    writeFile(path("posix.inc"), made.out);
    ToolRun madeOnWindows = windows({"-rY", "pack"});
    ASSERT_EQ(madeOnWindows.exitCode, 0);
    // As written there, CR LF and all.
    std::string crlf;
    for (char c : madeOnWindows.out) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    writeFile(path("windows.inc"), crlf);

    size_t keys = linesEndingIn(made.out, "");
    for (const char* table : {"--check=posix.inc", "--check=windows.inc"}) {
        ToolRun checked = same({table});
        EXPECT_EQ(linesEndingIn(checked.out, ": OK"), keys) << table;
        EXPECT_EQ(linesEndingIn(checked.out, ""), keys) << table;
        EXPECT_EQ(checked.exitCode, 0) << table;
    }

    const std::string changed =
        "pack/\u30c6\u30af\u30b9\u30c1\u30e3/\u0422\u0435\u043a\u0441\u0442\u0443\u0440\u044b/\u00e0 la "
        "cr\u00e8me.bmp";
    std::string bytes = readFile(path(changed));
    bytes[44 + 17] = char(bytes[44 + 17] ^ 1);
    writeFile(path(changed), bytes);
    for (const char* table : {"--check=posix.inc", "--check=windows.inc"}) {
        ToolRun checked = same({table});
        EXPECT_EQ(linesEndingIn(checked.out, ": OK"), keys - 1) << table;
        EXPECT_EQ(checked.out.find("/\u00c0 LA CR\u00e8ME.TGA"), std::string::npos)
            << "only ASCII letters upper-cased";
        EXPECT_NE(checked.out.find("/\u00e0 LA CR\u00e8ME.TGA "), std::string::npos) << table;
        size_t failed = 0;
        for (size_t at = 0; (at = checked.out.find(": FAILED now ", at)) != std::string::npos; ++at) ++failed;
        EXPECT_EQ(failed, size_t(1)) << table;
        EXPECT_EQ(checked.exitCode, 1) << table;
    }
}

// A path typed with Windows' backslashes: the option form of the Windows
// program writes it as the POSIX program writes the path typed with "/",
// and a table that 1.0's form printed there, backslashes kept, checks all
// OK on POSIX.
TEST_F(BothPrograms, BackslashesTypedOnWindows) {
    file("P/a.bmp", makeTexture(4, 1, 4, "aaaa"));
    file("P/cave/b.bmp", makeTexture(4, 1, 4, "bbbb"));
    const std::vector<std::pair<std::string, std::string>> typed = {
        {"P\\", "P/"}, {"P\\cave", "P/cave"}, {"P\\\\cave\\", "P//cave/"}};
    for (const auto& spelling : typed) {
        for (const char* format : {"--format=cpp", "--format=tsv"}) {
            ToolRun onWindows = windows({"-rY", format, spelling.first});
            ToolRun onPosix = posix({"-rY", format, spelling.second});
            EXPECT_EQ(onWindows.out, onPosix.out) << spelling.first;
            EXPECT_EQ(onWindows.err, onPosix.err) << spelling.first;
            EXPECT_EQ(onWindows.exitCode, 0) << spelling.first;
        }
        EXPECT_EQ(windows({"--check=" + spelling.first + "\\nosuch.inc"}).err,
                  posix({"--check=" + spelling.second + "/nosuch.inc"}).err);
    }
    // 1.0's form: the separators as typed, "P\\" ending its comment in "\\.".
    for (const std::string& operand : {std::string("P\\"), std::string("P\\cave")}) {
        ToolRun oneZero = windows({operand});
        ASSERT_EQ(oneZero.exitCode, 0);
        EXPECT_NE(oneZero.out.find("// " + operand + (operand.back() == '\\' ? "." : "") + "\n"),
                  std::string::npos);
        writeFile(path("table"), oneZero.out);
        ToolRun checked = posix({"--check=table"});
        EXPECT_EQ(linesEndingIn(checked.out, ": OK"), size_t(1)) << operand << checked.out << checked.err;
        EXPECT_EQ(checked.exitCode, 0) << operand << checked.err;
    }
}

// --root and --replacements named in Unicode, on both.
TEST_F(BothPrograms, UnicodeRootAndReplacements) {
    ToolRun table = posix({"-rY", "pack"});
    ASSERT_EQ(table.exitCode, 0);
    writeFile(path("\u8868.inc"), table.out);  // 表.inc
    // The table names "pack/..."; the check finds it below a root named in Cyrillic.
    const std::string root = "\u041a\u043e\u0440\u0435\u043d\u044c";  // Корень
    fs::create_directories(fs::u8path(path(root)));
    fs::rename(fs::u8path(path("pack")), fs::u8path(path(root + "/pack")));
    const std::string japanese = "\u30c6\u30af\u30b9\u30c1\u30e3";
    file("\u753b\u50cf/" + japanese + ".tga", "");  // 画像/テクスチャ.tga
    ToolRun checked = same({"--check=\u8868.inc", "--root=" + root, "--replacements=\u753b\u50cf"});
    size_t keys = linesEndingIn(table.out, "");
    EXPECT_EQ(linesEndingIn(checked.out, ": OK"), keys);
    // Every key but those named テクスチャ.TGA (three, in three directories) lacks its image.
    EXPECT_EQ(linesEndingIn(checked.out, ": NO IMAGE"), keys - 3);
    EXPECT_EQ(checked.exitCode, 1);
}

// Names that the listing gives but the system then can't open (made on the
// POSIX side; Wine lists them as they are): each is named, the rest is
// read, and the run fails.
TEST_F(BothPrograms, NamesWindowsCannotOpenAreReported) {
    const std::string rock = makeTexture(4, 1, 4, "abcd");
    for (const char* name : {"odd/a?b.bmp", "odd/CON.bmp", "odd/sub./in.bmp", "odd/ok.bmp"}) file(name, rock);
    ToolRun got = windows({"-r", "odd"});
    EXPECT_EQ(got.out, replacementLine(0xdad8b8db, "OK.TGA", "odd"));
    EXPECT_EQ(got.err,
              "mipstamp: odd/a?b.bmp: name not valid on Windows\n"
              "mipstamp: odd/CON.bmp: name not valid on Windows\n"
              "mipstamp: odd/sub.: name not valid on Windows\n");
    EXPECT_EQ(got.exitCode, 1);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <POSIX program> <Windows program> <wine> [gtest flags]\n", argv[0]);
        return 2;
    }
    posixProgram = fs::absolute(argv[1]).string();
    windowsProgram = fs::absolute(argv[2]).string();
    wineProgram = argv[3];
    return RUN_ALL_TESTS();
}
