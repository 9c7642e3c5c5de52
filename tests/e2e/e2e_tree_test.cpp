// End to end: option form, trees and formats, each case one invocation
// checked against its exact standard output, standard error and exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fixture.h"
#include "tests/support/reference_hash.h"
#include "tests/support/run_tool.h"
#include "tests/support/tool_test.h"

namespace fs = std::filesystem;

namespace {

// A texture of one 4x1 level holding `texels`.
std::string flatTexture(const std::string& texels) {
    return makeTexture(4, 1, 4, texels);
}

// Four texel bytes of their own for each `seed`.
std::string texelsFor(uint32_t seed) {
    return patternBytes(4, seed + 1000);
}

// The line of a flat texture made from texelsFor(seed).
std::string flatLine(uint32_t seed, const std::string& replacement, const std::string& directory) {
    return replacementLine(hashOf(texelsFor(seed), 0, 4), replacement, directory);
}

// 32x16 with its full chain: 512 + 128 + 32 + 8 + 2 + 1 bytes.
const std::string chainTexels = patternBytes(683, 32);
const std::string chainFile = makeTexture(32, 16, 683, chainTexels);
const uint32_t chainTop = hashOf(chainTexels, 0, 512);
const uint32_t chain16 = hashOf(chainTexels, 512, 128);

// Two texel strings with one SuperFastHash, 01dccb0d: found once by hashing
// every string of three varying bytes followed by a zero byte.
const std::string collidingA("\xa8\x9c\x02\x00", 4);
const std::string collidingB("\x32\xab\x03\x00", 4);

// The line a bad command line gives on standard error.
std::string usageError(const std::string& what) {
    return "mipstamp: " + what + "\nTry 'mipstamp --help'.\n";
}

// The number of lines in `text`.
size_t lineCount(const std::string& text) {
    size_t count = 0;
    for (char c : text) count += c == '\n';
    return count;
}

// `text` with each "@" standing for `directory`.
std::string placed(std::string text, const std::string& directory) {
    for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, directory);
    return text;
}

class TreeRun : public ToolTest {
protected:
    // Runs the tool with `options` on `directory`, and on its folders a and
    // b as two operands, which are walked as one scan: both give `out` and
    // `err` ("@" for the directory) and status 0.
    void expectOneScanOfBoth(const std::vector<std::string>& options, const std::string& directory,
                             const std::string& out, const std::string& err) {
        std::vector<std::string> args = options;
        args.push_back(directory);
        expectRun(run(args), placed(out, directory), placed(err, directory), 0);
        args = options;
        args.push_back(directory + "/a");
        args.push_back(directory + "/b");
        expectRun(run(args), placed(out, directory), placed(err, directory), 0);
    }
};

using OptionForm = TreeRun;
using Trees = TreeRun;
using DuplicateKeys = TreeRun;
using Formats = TreeRun;
using Threads = TreeRun;

TEST_F(OptionForm, SixteenWideLevelAsOptionOrAsLegacyArgument) {
    file("skins/Rock.bmp", chainFile);
    const std::string top = replacementLine(chainTop, "ROCK.TGA", "skins");
    const std::string both = top + replacementLine(chain16, "ROCK.TGA", "skins");
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"skins", "Y"}, both},
        {{"-Y", "skins"}, both},
        {{"--mip16", "skins"}, both},
        {{"skins", "-Y"}, both},
        {{"skins", "--mip16"}, both},
        {{"--mip", "skins"}, both},
        {{"-rY", "skins"}, both},
        {{"-Y", "-Y", "skins"}, both},
        {{"-Y", "--", "skins"}, both},
        {{"-r", "skins"}, top},
        {{"skins"}, top},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.first));
        expectRun(run(c.first), c.second, "", 0);
    }
}

// With no operand the option form scans the current directory, without the banner.
TEST_F(OptionForm, NoOperandScansTheCurrentDirectoryWithoutBanner) {
    file("Rock.bmp", chainFile);
    expectRun(run({"-Y"}),
              replacementLine(chainTop, "ROCK.TGA", ".") + replacementLine(chain16, "ROCK.TGA", "."), "", 0);
}

TEST_F(OptionForm, OperandsInTheOrderGiven) {
    file("a/a.bmp", flatTexture(texelsFor(1)));
    file("b/b.bmp", flatTexture(texelsFor(2)));
    file("c/c.bmp", flatTexture(texelsFor(3)));
    const std::string a = flatLine(1, "A.TGA", "a");
    const std::string b = flatLine(2, "B.TGA", "b");
    const std::string c = flatLine(3, "C.TGA", "c");
    expectRun(run({"-Y", "c", "a", "b"}), c + a + b, "", 0);
    expectRun(run({"b", "-r", "c", "a"}), b + c + a, "", 0);
    // One that is missing is named, and the scan goes on with the next.
    expectRun(run({"-Y", "b", "missing", "a"}), b + a, "mipstamp: missing: No such file or directory\n", 1);
}

TEST_F(OptionForm, DoubleDashEndsTheOptions) {
    file("-r/t.bmp", flatTexture(texelsFor(1)));
    const std::string inDash = flatLine(1, "T.TGA", "-r");
    expectRun(run({"--", "-r"}), inDash, "", 0);
    expectRun(run({"-Y", "--", "-r"}), inDash, "", 0);
    expectRun(run({"--", "-r", "--"}), inDash, "mipstamp: --: No such file or directory\n", 1);
    // Without it, -r is the option, and the current directory is walked.
    expectRun(run({"-r"}), flatLine(1, "T.TGA", "./-r"), "", 0);
}

TEST_F(OptionForm, UsageErrorsSayWhatIsWrongAndScanNothing) {
    file("skins/Rock.bmp", chainFile);
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--bogus", "skins"}, "unrecognized option '--bogus'"},
        {{"skins", "--bogus=1"}, "unrecognized option '--bogus'"},
        {{"skins", "-x"}, "invalid option -- 'x'"},
        {{"-Yx", "skins"}, "invalid option -- 'x'"},
        {{"skins", "-j"}, "option requires an argument -- 'j'"},
        {{"skins", "--jobs"}, "option '--jobs' requires an argument"},
        {{"skins", "--format"}, "option '--format' requires an argument"},
        {{"--format=xml", "skins"}, "invalid argument 'xml' for '--format' (cpp, tsv or json)"},
        {{"--format", "CPP", "skins"}, "invalid argument 'CPP' for '--format' (cpp, tsv or json)"},
        {{"--format=", "skins"}, "invalid argument '' for '--format' (cpp, tsv or json)"},
        {{"-j0", "skins"}, "invalid argument '0' for '--jobs' (a whole number from 1 to 1024)"},
        {{"-j", "1025", "skins"}, "invalid argument '1025' for '--jobs' (a whole number from 1 to 1024)"},
        {{"--jobs=two", "skins"}, "invalid argument 'two' for '--jobs' (a whole number from 1 to 1024)"},
        {{"-j", "-1", "skins"}, "invalid argument '-1' for '--jobs' (a whole number from 1 to 1024)"},
        {{"--no", "skins"}, "option '--no' is ambiguous; possibilities: '--no-progress' '--no-new'"},
        {{"--r", "skins"},
         "option '--r' is ambiguous; possibilities: '--recursive' '--root' '--replacements' '--rename'"},
        {{"--mip16=yes", "skins"}, "option '--mip16' doesn't allow an argument"},
        {{"--rec=1", "skins"}, "option '--recursive' doesn't allow an argument"},
        {{"--warn", "skins"}, "option '--warn' goes with '--check'"},
        {{"skins", "--status"}, "option '--status' goes with '--check'"},
        {{"--root=skins", "skins"}, "option '--root' goes with '--check'"},
        {{"--follow", "skins"}, "option '--follow' goes with '--recursive'"},
        {{"-c", "table", "--root="}, "invalid argument '' for '--root' (a directory)"},
        {{"-c", "table", "--replacements="}, "invalid argument '' for '--replacements' (a directory)"},
        {{"-c", "table", "-Y", "skins"}, "option '--mip16' does not go with '--check'"},
        {{"-c", "table", "-r"}, "option '--recursive' with '--check' goes with a DIRECTORY operand"},
        {{"--update", "skins"}, "option '--update' goes with '--check'"},
        {{"-c", "table", "--prune"}, "option '--prune' goes with '--update'"},
        {{"-c", "table", "--dry-run", "skins"}, "option '--dry-run' goes with '--update'"},
        {{"-c", "table", "--rename"}, "option '--rename' goes with '--update'"},
        {{"-c", "table", "--update", "--dry-run", "--status"},
         "option '--dry-run' does not go with '--status'"},
        {{"-c", "-", "--update"}, "'--update' mends TABLE in place: it can't be standard input"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.first));
        expectRun(run(c.first), "", usageError(c.second), 2);
    }
}

TEST_F(OptionForm, HelpPrintsTheOptionFormsUsageAndScansNothing) {
    file("skins/Rock.bmp", chainFile);
    const std::string start = withNewlines("Usage: mipstamp [OPTION]... [DIRECTORY]...\n");
    std::string first;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-h"},
                                                 {"--help"},
                                                 {"--he"},
                                                 {"skins", "-h"},
                                                 {"-rh", "skins"},
                                                 {"--help", "missing"}}) {
        SCOPED_TRACE(joined(args));
        ToolRun got = run(args);
        EXPECT_EQ(got.out.compare(0, start.size(), start), 0) << got.out;
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(got.exitCode, 0);
        if (first.empty()) first = got.out;
        EXPECT_EQ(got.out, first);
    }
}

TEST_F(OptionForm, MissingOperandThatLooksLikeTheLegacyYGetsAHint) {
    file("skins/Rock.bmp", chainFile);
    file("Yard/Y.bmp", flatTexture(texelsFor(1)));
    const std::string hint = " (the 16-wide level is the option -Y)";
    const std::string top = replacementLine(chainTop, "ROCK.TGA", "skins");
    const ExpectedCall cases[] = {
        {{"-r", "Y"}, "", "mipstamp: Y: No such file or directory" + hint + "\n", 1},
        {{"-r", "skins", "Y"}, top, "mipstamp: Y: No such file or directory" + hint + "\n", 1},
        {{"--", "Yes"}, "", "mipstamp: Yes: No such file or directory" + hint + "\n", 1},
        {{"-r", "y"}, "", "mipstamp: y: No such file or directory\n", 1},
        {{"-r", "xY"}, "", "mipstamp: xY: No such file or directory\n", 1},
        // A directory that is there is scanned, whatever its name.
        {{"-r", "Yard"}, flatLine(1, "Y.TGA", "Yard"), "", 0},
        // In the legacy form a first argument Y is simply a directory.
        {{"Y"}, "", "mipstamp: Y: No such file or directory\n", 1},
    };
    for (const ExpectedCall& c : cases) expectCall(c);
}

// A system error is worded the same on every platform, in the message and
// in the table's record: the words are the tool's own, each error the one
// that POSIX gives, and the Windows program's bytes are these too.
TEST_F(OptionForm, SystemErrorsInOneWording) {
    file("plain", "x");
    file("d/Rock.bmp", flatTexture(texelsFor(1)));
    directory("d/dir.bmp");
    const std::string tsv = "# mipstamp 1.2.0 superfasthash tsv\n";
    const std::string longName(300, 'x');
    const std::string tooLong = ": File name too long\n";
    const ExpectedCall cases[] = {
        {{"plain"}, "", "mipstamp: plain: Not a directory\n", 1},
        {{"-r", "plain"}, "", "mipstamp: plain: Not a directory\n", 1},
        {{"--format=tsv", "plain/sub"},
         tsv + "#error\tplain/sub\t\tNot a directory\n",
         "mipstamp: plain/sub: Not a directory\n",
         1},
        // A name longer than any file system holds; after a missing one, the missing one fails.
        {{"-r", longName}, "", "mipstamp: " + longName + tooLong, 1},
        {{"--format=tsv", "d/" + longName},
         tsv + "#error\td/" + longName + "\t\tFile name too long\n",
         "mipstamp: d/" + longName + tooLong,
         1},
        {{"-r", "missing/" + longName},
         "",
         "mipstamp: missing/" + longName + ": No such file or directory\n",
         1},
        // A name that Windows can't hold is one that isn't there.
        {{"-r", "no?such"}, "", "mipstamp: no?such: No such file or directory\n", 1},
        {{"--check=no?such"}, "", "mipstamp: no?such: No such file or directory\n", 2},
        {{"--check=d"}, "", "mipstamp: d: Is a directory\n", 2},
        // A directory whose name ends in .bmp is no texture, and no error.
        {{"--format=tsv", "d"},
         tsv + hex8(hashOf(texelsFor(1), 0, 4)) + "\t0\td\tRock.bmp\tROCK.TGA\n",
         "",
         0},
    };
    for (const ExpectedCall& c : cases) expectCall(c);
}

// Within a directory its files first, then its subdirectories, both in the
// portable name order (letters as upper case: "_" after "Z"), each walked
// depth-first; names are made in an order that is neither that one nor the
// bytes' own.
TEST_F(Trees, FilesFirstThenSubdirectoriesDepthFirstInNameOrder) {
    const std::pair<const char*, const char*> made[] = {
        {"tree/_under/u.bmp", "U.TGA"},     {"tree/zeta/sub/k.bmp", "K.TGA"},
        {"tree/_x.bmp", "_X.TGA"},          {"tree/Alpha/deep/deeper/q.bmp", "Q.TGA"},
        {"tree/x.bmp/in.bmp", "IN.TGA"},    {"tree/b.bmp", "B.TGA"},
        {"tree/Alpha/deep/Z.bmp", "Z.TGA"}, {"tree/zeta/1.bmp", "1.TGA"},
        {"tree/Alpha/m.bmp", "M.TGA"},      {"tree/A.bmp", "A.TGA"},
        {"tree/Alpha/deep/a.bmp", "A.TGA"},
    };
    for (uint32_t i = 0; i < sizeof made / sizeof made[0]; ++i)
        file(made[i].first, flatTexture(texelsFor(i)));
    directory("tree/beta");
    directory("tree/Alpha/deep/deeper/empty");
    // Each file's index in `made`, with its directory as the lines name it.
    const std::pair<uint32_t, const char*> expected[] = {
        {9, ""},
        {5, ""},
        {2, ""},
        {8, "/Alpha"},
        {10, "/Alpha/deep"},
        {6, "/Alpha/deep"},
        {3, "/Alpha/deep/deeper"},
        {4, "/x.bmp"},
        {7, "/zeta"},
        {1, "/zeta/sub"},
        {0, "/_under"},
    };
    auto linesUnder = [&](const std::string& operand) {
        std::string lines;
        for (const auto& e : expected) lines += flatLine(e.first, made[e.first].second, operand + e.second);
        return lines;
    };
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-r", "tree"},
                                                 {"tree", "-r"},
                                                 {"--rec", "tree"},
                                                 {"--recursive", "-Y", "tree"}}) {
        SCOPED_TRACE(joined(args));
        expectRun(run(args), linesUnder("tree"), "", 0);
    }
    // The operand as typed starts every comment.
    expectRun(run({"-r", "./tree"}), linesUnder("./tree"), "", 0);
    // Without -r only the operand's own files, and no directory named like a texture.
    expectRun(run({"--", "tree"}),
              flatLine(9, "A.TGA", "tree") + flatLine(5, "B.TGA", "tree") + flatLine(2, "_X.TGA", "tree"), "",
              0);
}

// A walk that meets no subdirectory gives what the legacy call gives, the
// error lines and messages included.
// The option form's table always compiles: a damaged file's error line is
// a comment that names it, and its keys, computed from bytes that are not
// there, are commented out. Otherwise -r on a flat directory prints what
// the 1.0 form prints.
TEST_F(Trees, RecursiveOnAFlatDirectoryDiffersFromTheLegacyOutputForDamagedFilesOnly) {
    const std::string torn = patternBytes(100, 3);
    file("flat/Wall.bmp", chainFile);
    file("flat/plain.bmp", flatTexture(texelsFor(1)));
    file("flat/torn.bmp", makeTexture(16, 16, 256, torn));
    const std::string plain = replacementLine(hashOf(texelsFor(1), 0, 4), "PLAIN.TGA", "flat");
    const std::string tornLine =
        replacementLine(hashOf(torn + std::string(156, '\0'), 0, 256), "TORN.TGA", "flat");
    const std::string wall =
        replacementLine(chainTop, "WALL.TGA", "flat") + replacementLine(chain16, "WALL.TGA", "flat");
    const std::string err = "mipstamp: flat/torn.bmp: file ends before its texel data\n";
    expectRun(run({"flat", "Y"}), plain + "ERROR!!!! 0\n" + tornLine + wall, err, 1);
    expectRun(run({"-r", "-Y", "flat"}),
              plain + "// ERROR!!!! 0 flat/torn.bmp: file ends before its texel data\n// " + tornLine + wall,
              err, 1);
}

// The game keeps one image per hash: a hash printed again under another
// name is warned of, and in the option form the two levels' texels are
// compared, so that a true collision says so.
TEST_F(DuplicateKeys, AcrossDirectoriesTexelsDecideWhichWarning) {
    ASSERT_NE(collidingA, collidingB);
    ASSERT_EQ(hashOf(collidingA, 0, 4), hashOf(collidingB, 0, 4));
    const std::string h = hex8(hashOf(collidingA, 0, 4));
    // A single 16x8 level whose texels are those of the chain's 16-wide level.
    const std::string level16File = makeTexture(16, 8, 128, chainTexels.substr(512, 128));
    struct Case {
        const char* what;
        std::string a;      // the texture a/A.bmp
        std::string bName;  // the name of the texture in b
        std::string b;
        std::vector<std::string> options;
        std::string out;  // with "@" for the case's directory
        std::string err;
    };
    const std::string warnSame =
        "mipstamp: @/b/B.bmp: warning: hash " + h + " (B.TGA) is already the key of @/a/A.bmp (A.TGA)\n";
    const Case cases[] = {
        {"same texels",
         flatTexture(collidingA),
         "B.bmp",
         flatTexture(collidingA),
         {"-r"},
         replacementLine(hashOf(collidingA, 0, 4), "A.TGA", "@/a") +
             replacementLine(hashOf(collidingA, 0, 4), "B.TGA", "@/b"),
         warnSame},
        {"texels that differ",
         flatTexture(collidingA),
         "B.bmp",
         flatTexture(collidingB),
         {"-r"},
         replacementLine(hashOf(collidingA, 0, 4), "A.TGA", "@/a") +
             replacementLine(hashOf(collidingB, 0, 4), "B.TGA", "@/b"),
         "mipstamp: @/b/B.bmp: warning: hash collision: " + h +
             " (B.TGA) is already the key of @/a/A.bmp (A.TGA), whose texels differ\n"},
        {"one name twice",
         flatTexture(collidingA),
         "a.bmp",
         flatTexture(collidingB),
         {"-r"},
         replacementLine(hashOf(collidingA, 0, 4), "A.TGA", "@/a") +
             replacementLine(hashOf(collidingB, 0, 4), "A.TGA", "@/b"),
         ""},
        {"a 16-wide level and a top level",
         chainFile,
         "B.bmp",
         level16File,
         {"-r", "-Y"},
         replacementLine(chainTop, "A.TGA", "@/a") + replacementLine(chain16, "A.TGA", "@/a") +
             replacementLine(chain16, "B.TGA", "@/b"),
         "mipstamp: @/b/B.bmp: warning: hash " + hex8(chain16) +
             " (B.TGA) is already the key of @/a/A.bmp (A.TGA)\n"},
        // Without -Y the 16-wide level is no key.
        {"a 16-wide level not asked for",
         chainFile,
         "B.bmp",
         level16File,
         {"-r"},
         replacementLine(chainTop, "A.TGA", "@/a") + replacementLine(chain16, "B.TGA", "@/b"),
         ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = "case" + std::to_string(n++);
        file(dir + "/a/A.bmp", c.a);
        file(dir + "/b/" + c.bName, c.b);
        expectOneScanOfBoth(c.options, dir, c.out, c.err);
    }
}

// The legacy call never reads the texels again, and never says "collision".
// Copies of one level under other names are one warning, naming the first
// two files and how many share the key; a collision stays a warning of its
// own. The 1.0 form warns of each file. --quiet leaves the warnings out and
// keeps the errors.
TEST_F(DuplicateKeys, CopiesAreOneWarningAndQuietLeavesWarningsOut) {
    for (int i = 0; i < 5; ++i) file("copies/c0" + std::to_string(i) + ".bmp", flatTexture(collidingA));
    file("copies/torn.bmp", makeTexture(4, 2, 8, "abcd"));
    file("copies/x.bmp", flatTexture(collidingB));
    const std::string h = hex8(hashOf(collidingA, 0, 4));
    const std::string torn = "mipstamp: copies/torn.bmp: file ends before its texel data\n";
    const std::string collision =
        "mipstamp: copies/x.bmp: warning: hash collision: " + h +
        " (X.TGA) is already the key of copies/c00.bmp (C00.TGA), whose texels differ\n";
    ToolRun got = run({"-Y", "copies"});
    EXPECT_EQ(got.err,
              withNewlines(torn + "mipstamp: copies/c01.bmp: warning: hash " + h +
                           " (C01.TGA) is already the key of copies/c00.bmp (C00.TGA); 5 files share it\n" +
                           collision));
    EXPECT_EQ(got.exitCode, 1);
    std::string legacy = torn;
    for (const char* name : {"c01", "c02", "c03", "c04", "x"}) {
        std::string upper = name[0] == 'c' ? std::string("C") + (name + 1) : "X";
        legacy += std::string("mipstamp: copies/") + name + ".bmp: warning: hash " + h + " (" + upper +
                  ".TGA) is already the key of copies/c00.bmp (C00.TGA)\n";
    }
    EXPECT_EQ(run({"copies", "Y"}).err, withNewlines(legacy));
    for (const char* quiet : {"-q", "--quiet"}) {
        ToolRun silent = run({quiet, "-Y", "copies"});
        EXPECT_EQ(silent.out, got.out);
        EXPECT_EQ(silent.err, withNewlines(torn));
        EXPECT_EQ(silent.exitCode, 1);
    }
}

// Headers that claim levels of gigabytes over files of 44 bytes: the levels
// are zeros that no file holds, and telling their copies apart reads and
// hashes none of them, so that the scan ends at once, whatever the claims.
TEST_F(DuplicateKeys, CopiesOfLevelsThatNoFileHoldsCostNothing) {
    std::string err;
    for (int i = 0; i < 24; ++i) {
        std::string name = std::string("z") + char('a' + i);
        file("big/" + name + ".bmp", makeTexture(65536, 65535, 0xFFFFFFFFu, ""));
        err += "mipstamp: big/" + name + ".bmp: file ends before its texel data\n";
    }
    // The top level, of 2^32 - 2^16 bytes, too long for the texel hash, and the
    // 16-wide level, 16x15.
    const uint32_t zeros16 = hashOf(std::string(240, '\0'), 0, 240);
    ASSERT_LT(0u, zeros16);
    for (const std::string& hash : {hex8(0), hex8(zeros16)})
        err += "mipstamp: big/zb.bmp: warning: hash " + hash +
               " (ZB.TGA) is already the key of big/za.bmp (ZA.TGA); 24 files share it\n";
    ToolRun got = run({"-Y", "big"});
    EXPECT_EQ(got.err, withNewlines(err));
    EXPECT_EQ(got.exitCode, 1);
}

TEST_F(DuplicateKeys, LegacyCallGivesThePlainWarning) {
    file("one/A.bmp", flatTexture(collidingA));
    file("one/B.bmp", flatTexture(collidingB));
    const uint32_t hash = hashOf(collidingA, 0, 4);
    const std::string out = replacementLine(hash, "A.TGA", "one") + replacementLine(hash, "B.TGA", "one");
    const std::string tail = " " + hex8(hash) + " (B.TGA) is already the key of one/A.bmp (A.TGA)";
    expectRun(run({"one"}), out, "mipstamp: one/B.bmp: warning: hash" + tail + "\n", 0);
    expectRun(run({"one", "Y"}), out, "mipstamp: one/B.bmp: warning: hash" + tail + "\n", 0);
    expectRun(run({"--", "one"}), out,
              "mipstamp: one/B.bmp: warning: hash collision:" + tail + ", whose texels differ\n", 0);
}

TEST_F(Formats, TsvRecordsWithErrorLinesBeforeTheirRecords) {
    const std::string torn = patternBytes(100, 3);
    file("d/Wall.bmp", chainFile);
    file("d/torn.bmp", makeTexture(16, 16, 256, torn));
    file("d/tiny.bmp", "abc");
    file("d/sub/Rock.bmp", flatTexture(texelsFor(1)));
    const std::string header = "# mipstamp 1.2.0 superfasthash tsv\n";
    const std::string records =
        "#error\td\ttiny.bmp\tfile ends inside its 44-byte header\n"
        "00000000\t0\td\ttiny.bmp\tTINY.TGA\n"
        "#error\td\ttorn.bmp\tfile ends before its texel data\n" +
        hex8(hashOf(torn + std::string(156, '\0'), 0, 256)) + "\t0\td\ttorn.bmp\tTORN.TGA\n" +
        hex8(chainTop) + "\t0\td\tWall.bmp\tWALL.TGA\n" + hex8(chain16) + "\t16\td\tWall.bmp\tWALL.TGA\n";
    const std::string sub = hex8(hashOf(texelsFor(1), 0, 4)) + "\t0\td/sub\tRock.bmp\tROCK.TGA\n";
    const std::string err =
        "mipstamp: d/tiny.bmp: file ends inside its 44-byte header\n"
        "mipstamp: d/torn.bmp: file ends before its texel data\n";
    expectRun(run({"--format=tsv", "-Y", "-r", "d"}), header + records + sub, err, 1);
    expectRun(run({"d", "--format", "tsv", "--mip16"}), header + records, err, 1);
    expectRun(run({"--form=tsv", "d/sub"}), header + sub, "", 0);
    // An empty scan is the header alone; one that can't list its directory, too.
    directory("empty");
    expectRun(run({"--format=tsv", "empty"}), header, "", 0);
    // A directory that can't be listed is in the table too, with no file.
    expectRun(run({"--format=tsv", "missing"}), header + "#error\tmissing\t\tNo such file or directory\n",
              "mipstamp: missing: No such file or directory\n", 1);
}

TEST_F(Formats, JsonIsOneDocument) {
    const std::string torn = patternBytes(100, 3);
    const std::string rock = patternBytes(64, 1);
    file("d/Rock.bmp", makeTexture(8, 8, 64, rock));
    file("d/torn.bmp", makeTexture(16, 16, 256, torn));
    file("d/Wall.bmp", chainFile);
    const std::string start =
        "{\"tool\": \"mipstamp\", \"version\": \"1.2.0\", \"hash\": \"superfasthash\", \"textures\": [";
    const std::string document =
        start +
        "\n  {\"directory\": \"d\", \"file\": \"Rock.bmp\", \"replacement\": \"ROCK.TGA\", \"width\": 8, "
        "\"height\": 8, \"data_size\": 64, \"levels\": [{\"level\": 0, \"offset\": 0, \"size\": 64, "
        "\"hash\": \"" +
        hex8(hashOf(rock, 0, 64)) +
        "\"}]},"
        "\n  {\"directory\": \"d\", \"file\": \"torn.bmp\", \"replacement\": \"TORN.TGA\", \"width\": 16, "
        "\"height\": 16, \"data_size\": 256, \"levels\": [{\"level\": 0, \"offset\": 0, \"size\": 256, "
        "\"hash\": \"" +
        hex8(hashOf(torn + std::string(156, '\0'), 0, 256)) +
        "\"}], \"problem\": \"file ends before its texel data\"},"
        "\n  {\"directory\": \"d\", \"file\": \"Wall.bmp\", \"replacement\": \"WALL.TGA\", \"width\": 32, "
        "\"height\": 16, \"data_size\": 683, \"levels\": [{\"level\": 0, \"offset\": 0, \"size\": 512, "
        "\"hash\": \"" +
        hex8(chainTop) + "\"}, {\"level\": 16, \"offset\": 512, \"size\": 128, \"hash\": \"" + hex8(chain16) +
        "\"}]}"
        "\n]}\n";
    expectRun(run({"--format=json", "-Y", "d"}), document,
              "mipstamp: d/torn.bmp: file ends before its texel data\n", 1);
    directory("empty");
    expectRun(run({"--format=json", "empty"}), start + "\n]}\n", "", 0);
    // A directory that can't be listed is a record of its own, as in tsv.
    expectRun(run({"--format=json", "-Y", "missing", "d"}),
              start + "\n  {\"directory\": \"missing\", \"problem\": \"No such file or directory\"}," +
                  document.substr(start.size()),
              "mipstamp: missing: No such file or directory\nmipstamp: d/torn.bmp: file ends before its "
              "texel data\n",
              1);
}

// The hostile directory: every geometry and error of the mixed set, and a
// true collision. Of two names that differ only in case the later goes into a
// subdirectory, so that the set is the same where case is ignored.
void writeHostile(const std::string& dir) {
    std::vector<std::string> upperNames;
    for (const ExampleFile& f : mixedFiles()) {
        std::string upper = f.name;
        for (char& c : upper) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
        bool again = false;
        for (const std::string& seen : upperNames) again = again || seen == upper;
        upperNames.push_back(upper);
        std::string path = dir + (again ? "/again/" : "/") + f.name;
        fs::create_directories(fs::path(path).parent_path());
        writeFile(path, f.bytes);
    }
    writeFile(dir + "/collide-a.bmp", flatTexture(collidingA));
    writeFile(dir + "/collide-b.bmp", flatTexture(collidingB));
}

// Threads change when a file is read, never what is printed: the -j 1 run is
// the yardstick for the others.
TEST_F(Threads, HostileDirectoryGivesTheSameOutputWithAnyNumberOfJobs) {
    writeHostile(root + "/hostile");
    for (const char* format : {"--format=cpp", "--format=tsv", "--format=json"}) {
        SCOPED_TRACE(format);
        ToolRun one = run({"-j", "1", "-r", "-Y", format, "hostile"});
        EXPECT_EQ(one.exitCode, 1);
        EXPECT_NE(one.err.find("warning: hash collision: "), std::string::npos) << one.err;
        if (std::string(format) == "--format=cpp") {
            // Worked out file by file: 23 lines of hashes and 4 error lines.
            EXPECT_EQ(lineCount(one.out), 27u) << one.out;
        }
        for (const char* jobs : {"2", "8", "16"}) {
            SCOPED_TRACE(jobs);
            ToolRun many = run({"-j", jobs, "-r", "-Y", format, "hostile"});
            EXPECT_EQ(many.out, one.out);
            EXPECT_EQ(many.err, one.err);
            EXPECT_EQ(many.exitCode, one.exitCode);
        }
    }
}

// More files than the outcomes held at once, across directories, with a
// file that ends early every so often: every run gives the lines built here.
TEST_F(Threads, ManyFilesAcrossDirectoriesInPlanOrderWithAnyNumberOfJobs) {
    const int directories = 12;
    const int perDirectory = 400;
    // First, a file slow to hash: a 16384x16384 level of which 4 bytes are
    // stored, the rest hashing as zeros. The other threads meanwhile run
    // a whole window ahead.
    file("many/slow.bmp", makeTexture(16384, 16384, 4, "slow"));
    std::string out =
        replacementLine(referenceHashOf(1 << 28, [](int32_t i) { return uint8_t(i < 4 ? "slow"[i] : 0); }),
                        "SLOW.TGA", "many");
    std::string err;
    for (int d = 0; d < directories; ++d) {
        char dir[16];
        std::snprintf(dir, sizeof dir, "many/d%02d", d);
        fs::create_directories(root + "/" + dir);
        for (int f = 0; f < perDirectory; ++f) {
            uint32_t index = uint32_t(d * perDirectory + f);
            std::string texels = {char(index), char(index >> 8), 'm', 'f'};
            char name[16];
            std::snprintf(name, sizeof name, "f%03d", f);
            std::string path = std::string(dir) + "/" + name + ".bmp";
            std::string upper = std::string("F") + (name + 1) + ".TGA";
            if (index % 97 == 0) {
                // 4x2 claimed, 4x1 there: the rest hashes as zeros.
                writeFile(root + "/" + path, makeTexture(4, 2, 8, texels));
                out += "// ERROR!!!! 0 " + path + ": file ends before its texel data\n// " +
                       replacementLine(hashOf(texels + std::string(4, '\0'), 0, 8), upper, dir);
                err += "mipstamp: " + path + ": file ends before its texel data\n";
            } else {
                writeFile(root + "/" + path, flatTexture(texels));
                out += replacementLine(hashOf(texels, 0, 4), upper, dir);
            }
        }
    }
    for (const char* jobs : {"1", "2", "8", "16"}) {
        SCOPED_TRACE(jobs);
        expectRun(run({"-r", "many", "-j", jobs}), out, err, 1);
    }
}

}  // namespace
