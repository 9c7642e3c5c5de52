// End to end: the built tool on directories that the tests make, each case one
// invocation checked against its exact standard output, standard error and
// exit status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/fixture.h"
#include "tests/support/reference_hash.h"
#include "tests/support/run_tool.h"
#include "tests/support/tool_test.h"

namespace fs = std::filesystem;

namespace {

// The bundled example directory.
std::string examplesPath;

const std::string usage =
    "usage: mipstamp <subdirectory> <Y>\n"
    " - If subdirectory is not specified, the current directory will be used\n"
    " - If Y is the third option, CRCs for 16x16 mips will be generated as well\n"
    "\n";

class EndToEnd : public ToolTest {};

TEST_F(EndToEnd, WorkedExample) {
    directory("skins");
    file("skins/Rock.bmp", makeTexture(4, 1, 4, "abcd"));
    expectRun(run({"skins"}), "Tarvik::addReplacement( \"dad8b8db\", \"ROCK.TGA\" ); // skins\n", "", 0);
}

TEST_F(EndToEnd, NoArgumentsPrintsUsageThenScansCurrentDirectory) {
    file("Rock.bmp", makeTexture(4, 1, 4, "abcd"));
    expectRun(run({}), usage + replacementLine(0xdad8b8db, "ROCK.TGA", "."), "", 0);
}

TEST_F(EndToEnd, HelpAndVersion) {
    ToolRun help = run({"--help"});
    EXPECT_EQ(help.out.rfind(withNewlines("Usage: mipstamp [OPTION]... [DIRECTORY]...\n"), 0), 0u)
        << help.out;
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(run({"-h"}).out, help.out);
    expectRun(run({"--version"}), "mipstamp 1.2.0\n", "", 0);
}

TEST_F(EndToEnd, SingleLevelAndSixteenWideTopGiveOneLineEvenWithY) {
    directory("a");
    directory("b");
    std::string texels = patternBytes(341, 16);
    file("a/one.bmp", makeTexture(8, 8, 64, texels.substr(0, 64)));
    file("b/sixteen.bmp", makeTexture(16, 16, 341, texels));
    expectRun(run({"a", "Y"}), replacementLine(hashOf(texels, 0, 64), "ONE.TGA", "a"), "", 0);
    expectRun(run({"b", "Y"}), replacementLine(hashOf(texels, 0, 256), "SIXTEEN.TGA", "b"), "", 0);
}

TEST_F(EndToEnd, EntryNames) {
    const std::pair<std::string, std::string> cases[] = {
        {"rock.BMP", "ROCK.TGA"},
        {"a.b.bmp", "A.B.TGA"},
        {".bmp", ".TGA"},
        {"Mixed Case.Bmp", "MIXED CASE.TGA"},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string name = "names" + std::to_string(n++);
        directory(name);
        file(name + "/" + c.first, makeTexture(4, 1, 4, "abcd"));
        expectRun(run({name}), replacementLine(0xdad8b8db, c.second, name), "", 0);
    }
}

TEST_F(EndToEnd, OnlyBmpEntriesAreReadAndMatchingDirectoriesSkipped) {
    directory("skins/folder.bmp");
    file("skins/Rock.bmp", makeTexture(4, 1, 4, "abcd"));
    file("skins/notes.txt", "not a texture");
    file("skins/rock.bmp.bak", makeTexture(4, 1, 4, "abce"));
    expectRun(run({"skins"}), replacementLine(0xdad8b8db, "ROCK.TGA", "skins"), "", 0);
}

TEST_F(EndToEnd, EmptyDirectoryIsNoFailure) {
    directory("empty");
    expectRun(run({"empty"}), "", "", 0);
}

TEST_F(EndToEnd, MissingDirectory) {
    expectRun(run({"missing"}), "", "mipstamp: missing: No such file or directory\n", 1);
}

TEST_F(EndToEnd, ShortFileGivesTheErrorLineAndIsStillReported) {
    directory("skins");
    file("skins/short.bmp", makeTexture(4, 1, 4, "abc"));
    file("skins/tiny.bmp", "abc");
    expectRun(run({"skins"}),
              "ERROR!!!! 0\n" + replacementLine(hashOf(std::string("abc\0", 4), 0, 4), "SHORT.TGA", "skins") +
                  "ERROR!!!! 0\n" + replacementLine(0, "TINY.TGA", "skins"),
              "mipstamp: skins/short.bmp: file ends before its texel data\n"
              "mipstamp: skins/tiny.bmp: file ends inside its 44-byte header\n",
              1);
}

// Below a directory typed with a closing slash, the 1.0 form names files as
// 1.0 did, "<directory>/<name>" with a second slash; the option form joins
// them with one.
TEST_F(EndToEnd, FilesBelowAClosingSlash) {
    file("skins/a.bmp", makeTexture(4, 1, 4, "abcd"));
    file("skins/b.bmp", makeTexture(4, 1, 4, "abcd"));
    file("skins/short.bmp", makeTexture(4, 1, 4, "abc"));
    file("torn/short.bmp", makeTexture(4, 1, 4, "abc"));
    const uint32_t shortHash = hashOf(std::string("abc\0", 4), 0, 4);
    expectRun(run({"skins/"}),
              replacementLine(0xdad8b8db, "A.TGA", "skins/") +
                  replacementLine(0xdad8b8db, "B.TGA", "skins/") + "ERROR!!!! 0\n" +
                  replacementLine(shortHash, "SHORT.TGA", "skins/"),
              "mipstamp: skins//short.bmp: file ends before its texel data\n"
              "mipstamp: skins//b.bmp: warning: hash dad8b8db (B.TGA) is already the key of skins//a.bmp "
              "(A.TGA)\n",
              1);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--", "torn/"}, {"-r", "torn/"}}) {
        SCOPED_TRACE(joined(args));
        ToolRun got = run(args);
        EXPECT_EQ(got.err, withNewlines("mipstamp: torn/short.bmp: file ends before its texel data\n"));
        EXPECT_EQ(got.exitCode, 1);
    }
}

// Past the old 128-byte path buffers.
TEST_F(EndToEnd, LongPaths) {
    std::string deep = std::string(60, 'd') + "/" + std::string(60, 'e') + "/" + std::string(30, 'f');
    directory(deep);
    std::string name = std::string(80, 'n') + ".bmp";
    file(deep + "/" + name, makeTexture(4, 1, 4, "abcd"));
    expectRun(run({deep}), replacementLine(0xdad8b8db, std::string(80, 'N') + ".TGA", deep), "", 0);
}

// Ranges past the data hash as zeros, in little memory whatever the header
// claims: a 52-byte file claiming 4 GiB of texels, and a 1.6 GB level of
// which 10 bytes exist.
TEST_F(EndToEnd, LyingHeadersRunInLittleMemory) {
    directory("liar");
    directory("huge");
    file("liar/claims.bmp", makeTexture(32, 8, 0xFFFFFFFFu, "12345678"));
    file("huge/level.bmp", makeTexture(40000, 40000, 10, "0123456789"));
    std::string chain = std::string("12345678") + std::string(256 + 64, '\0');
    // Under a 64 MiB address-space limit where the platform has one.
    ToolRun liar = runTool({{"liar", "Y"}, root, "", false, MIPSTAMP_SANITIZE ? 0 : 64 << 10});
    expectRun(liar,
              "ERROR!!!! 0\n" + replacementLine(hashOf(chain, 0, 256), "CLAIMS.TGA", "liar") +
                  replacementLine(hashOf(chain, 256, 64), "CLAIMS.TGA", "liar"),
              "mipstamp: liar/claims.bmp: file ends before its texel data\n", 1);

    // The expected hash: 1.6 GB of zeros but for the first 10 bytes.
    const char* stored = "0123456789";
    uint32_t expected =
        referenceHashOf(1600000000, [stored](int32_t i) { return uint8_t(i < 10 ? stored[i] : 0); });
    ToolRun huge = runTool({{"huge"}, root, "", false, MIPSTAMP_SANITIZE ? 0 : 64 << 10});
    expectRun(huge, replacementLine(expected, "LEVEL.TGA", "huge"), "", 0);

    for (const ToolRun* r : {&liar, &huge}) {
        if (r->peakKiB != 0) {
            EXPECT_LT(r->peakKiB, MIPSTAMP_PEAK_LIMIT_KIB);
        }
    }
}

// Bytes after the texel data are never read, however large the file: sizes
// past 2 GiB must not trip up the 32-bit program.
TEST_F(EndToEnd, FileOverTwoGibibytes) {
    directory("big");
    file("big/big.bmp", makeTexture(4, 1, 4, "abcd"));
    fs::resize_file(root + "/big/big.bmp", 3ull << 30);  // sparse: takes no disk
    expectRun(run({"big"}), replacementLine(0xdad8b8db, "BIG.TGA", "big"), "", 0);
}

TEST_F(EndToEnd, DuplicateHashesUnderDifferentNamesAreWarnedAbout) {
    directory("dup");
    file("dup/a.bmp", makeTexture(4, 1, 4, "abcd"));
    file("dup/b.bmp", makeTexture(4, 1, 4, "abcd"));
    file("dup/c.bmp", makeTexture(4, 1, 4, "zzzz"));
    expectRun(run({"dup"}),
              replacementLine(0xdad8b8db, "A.TGA", "dup") + replacementLine(0xdad8b8db, "B.TGA", "dup") +
                  replacementLine(hashOf("zzzz", 0, 4), "C.TGA", "dup"),
              "mipstamp: dup/b.bmp: warning: hash dad8b8db (B.TGA) is already the key of dup/a.bmp (A.TGA)\n",
              0);
}

// The bundled examples are what the generator makes.
TEST_F(EndToEnd, BundledExamplesAreWhatTheGeneratorMakes) {
    for (const ExampleFile& example : exampleFiles()) {
        EXPECT_EQ(readFile(examplesPath + "/" + example.name), example.bytes) << example.name;
    }
}

// A call with no argument that begins with "-" prints exactly what 1.0
// printed, byte for byte, with its exit status: the bytes below are the
// ones 1.0 printed on the bundled examples.
TEST_F(EndToEnd, CallsOfTheFormOneZeroTookPrintWhatItPrinted) {
    fs::copy(examplesPath, root + "/examples", fs::copy_options::recursive);
    const std::string rock = "Tarvik::addReplacement( \"771a2841\", \"ROCK.TGA\" ); // examples\n";
    const std::string wall = "Tarvik::addReplacement( \"d131ec26\", \"WALL.TGA\" ); // examples\n";
    const std::string wall16 = "Tarvik::addReplacement( \"0d5d51ef\", \"WALL.TGA\" ); // examples\n";
    const std::string torn =
        "ERROR!!!! 0\nTarvik::addReplacement( \"fa45ccab\", \"TORN.TGA\" ); // examples/damaged\n";
    const std::string tornMessage = "mipstamp: examples/damaged/torn.bmp: file ends before its texel data\n";
    std::vector<ExpectedCall> cases = {
        {{"examples/damaged", "Y"}, torn, tornMessage, 1},
        {{"examples/damaged"}, torn, tornMessage, 1},
        {{"./-h"}, "", "mipstamp: ./-h: No such file or directory\n", 1},
        {{"-"}, "", "mipstamp: -: No such file or directory\n", 1},
        {{"missing", "Y"}, "", "mipstamp: missing: No such file or directory\n", 1},
    };
    // The 16-wide level comes with a second argument that begins with a
    // capital Y, whatever follows it; later arguments are ignored.
    const std::pair<std::vector<std::string>, bool> secondArguments[] = {
        {{}, false},    {{"Y"}, true}, {{"Yes", "extra"}, true}, {{"Y", "ignored"}, true}, {{"y"}, false},
        {{"N"}, false}, {{""}, false},
    };
    for (const auto& second : secondArguments) {
        std::vector<std::string> args = {"examples"};
        args.insert(args.end(), second.first.begin(), second.first.end());
        cases.push_back({args, rock + wall + (second.second ? wall16 : ""), "", 0});
    }
    for (const ExpectedCall& c : cases) expectCall(c);
    // No argument at all: the banner, then the current directory.
    expectRun(runTool({{}, root + "/examples", "", false}),
              usage +
                  "Tarvik::addReplacement( \"771a2841\", \"ROCK.TGA\" ); // .\n"
                  "Tarvik::addReplacement( \"d131ec26\", \"WALL.TGA\" ); // .\n",
              "", 0);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <path of mipstamp> <examples directory> [gtest flags]\n", argv[0]);
        return 2;
    }
    toolPath = fs::absolute(argv[1]).string();
    examplesPath = fs::absolute(argv[2]).string();
    return RUN_ALL_TESTS();
}
