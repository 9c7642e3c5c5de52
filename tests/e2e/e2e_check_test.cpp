// End to end: check mode. Each case has the tool print a table of a small
// tree, changes the tree or the table, checks the table, and compares the
// exact standard output, standard error and exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/fixture.h"
#include "tests/support/reference_hash.h"
#include "tests/support/run_tool.h"
#include "tests/support/tool_test.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace fs = std::filesystem;

namespace {

// skins/Rock.bmp is a single 8x8 level, skins/Wall.bmp a 32x16 chain with
// its 16x8 level, skins/cave/Moss.bmp a single 4x4 level.
const std::string rockTexels = patternBytes(64, 21);
const std::string wallTexels = patternBytes(683, 22);
const std::string mossTexels = patternBytes(16, 23);
const std::string ashTexels = patternBytes(16, 24);
const uint32_t rock = hashOf(rockTexels, 0, 64);
const uint32_t wall = hashOf(wallTexels, 0, 512);
const uint32_t wall16 = hashOf(wallTexels, 512, 128);
const uint32_t moss = hashOf(mossTexels, 0, 16);
const uint32_t ash = hashOf(ashTexels, 0, 16);

// `texels` with one bit of byte `at` flipped.
std::string flipped(std::string texels, size_t at) {
    texels[at] = char(texels[at] ^ 0x10);
    return texels;
}

const std::string wallFlipped = flipped(wallTexels, 5);
// Another 32x16 chain, and its top level.
const std::string chainTexels = patternBytes(683, 25);
const uint32_t chainTop = hashOf(chainTexels, 0, 512);
// Two 4x1 levels of one texel hash, 01dccb0d, whose texels differ.
const std::string collidingA("\xa8\x9c\x02\x00", 4);
const std::string collidingB("\x32\xab\x03\x00", 4);

// One line of the check's output.
std::string result(const std::string& path, uint32_t hash, const std::string& what) {
    return path + " " + hex8(hash) + ": " + what + "\n";
}

const std::string rockOk = result("skins/ROCK.TGA", rock, "OK");
const std::string wallOk = result("skins/WALL.TGA", wall, "OK");
const std::string wall16Ok = result("skins/WALL.TGA", wall16, "OK");
const std::string mossOk = result("skins/cave/MOSS.TGA", moss, "OK");
const std::string allOk = rockOk + wallOk + wall16Ok + mossOk;
const std::string wallFailed =
    result("skins/WALL.TGA", wall, "FAILED now " + hex8(hashOf(wallFlipped, 0, 512)) + " " + hex8(wall16));
const std::string mossMissing = result("skins/cave/MOSS.TGA", moss, "MISSING");
const std::string ashNew = result("skins/ASH.TGA", ash, "NEW");
// A line of the check's output, its status in group 1: the words in capitals after the hash.
const std::regex statusOfLine(" [0-9a-f]{8}: ([A-Z]+(?: [A-Z]+)*)");

// `text` with every line ending in `newline`, whichever it ended in before.
std::string withEndings(const std::string& text, const std::string& newline) {
    std::string result;
    for (char c : text) {
        if (c == '\n') {
            result += newline;
        } else if (c != '\r') {
            result.push_back(c);
        }
    }
    return result;
}

// `text` with each `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The line the option form prints, without its newline.
std::string keyLine(uint32_t hash, const std::string& name, const std::string& directory) {
    std::string line = replacementLine(hash, name, directory);
    line.pop_back();
    return line;
}

// ROCK.TGA's key once more, padded to `size` bytes after the call's "(".
std::string paddedRockLine(size_t size) {
    std::string line = "Tarvik::addReplacement( \"" + hex8(rock) + "\", \"ROCK.TGA\" ); // skins";
    return line.insert(23, size - line.size(), ' ');
}

const std::string oneFailed = "mipstamp: WARNING: 1 of 4 keys FAILED\n";
const std::string oneMissing = "mipstamp: WARNING: 1 of 4 keys MISSING\n";
const std::string oneDamaged = "mipstamp: WARNING: 1 of 4 keys FAILED damaged\n";

// One check of a table of cases: how the fresh tree or its table changes,
// the call, and the exact streams and status it gives.
struct CheckCase {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
    std::string directory = "";  // where it runs, below the root
};

// One --update of a table of cases: how the fresh tree changes, and what
// the table then holds.
struct UpdateCase {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> options;  // beside --check=table --update -r skins
    std::vector<std::string> table;    // the lines the mended table holds, by hand
    std::string err;                   // of the update
    int status;                        // of the update
    int after;                         // of the check that follows
};

// The key lines of the fresh tree's table, as printed.
struct PrintedKeys {
    std::string rock = keyLine(::rock, "ROCK.TGA", "skins");
    std::string wall = keyLine(::wall, "WALL.TGA", "skins");
    std::string wall16 = keyLine(::wall16, "WALL.TGA", "skins");
    std::string moss = keyLine(::moss, "MOSS.TGA", "skins/cave");
};

class Check : public ToolTest {
protected:
    // A fresh tree, and its table as the tool prints it into "table".
    void makeTree() {
        removeTree(root);
        fs::create_directories(path("skins/cave"));
        file("skins/Rock.bmp", makeTexture(8, 8, 64, rockTexels));
        file("skins/Wall.bmp", makeTexture(32, 16, 683, wallTexels));
        file("skins/cave/Moss.bmp", makeTexture(4, 4, 16, mossTexels));
        printTable({"-r", "-Y", "skins"});
    }

    // Has the tool print the table of its run with `args` into "table".
    void printTable(const std::vector<std::string>& args) {
        ToolRun printed = runTool({args, root, path("table")});
        ASSERT_EQ(printed.exitCode, 0) << printed.err;
    }

    // The changes that the cases share.
    void changeWall() { file("skins/Wall.bmp", makeTexture(32, 16, 683, wallFlipped)); }
    void removeMoss() { fs::remove(path("skins/cave/Moss.bmp")); }
    void addAsh() { file("skins/Ash.bmp", makeTexture(4, 4, 16, ashTexels)); }
    void appendToTable(const std::string& lines) { file("table", readFile(path("table")) + lines); }

    // Runs each case on a fresh tree, traced by its name.
    void expectChecks(const std::vector<CheckCase>& cases) {
        for (const CheckCase& c : cases) {
            SCOPED_TRACE(c.what);
            makeTree();
            c.change();
            expectRun(runTool({c.args, path(c.directory), ""}), c.out, c.err, c.status);
        }
    }

    // Updates the table of a fresh tree changed as each case says, then
    // checks it again, traced by the case's name.
    void expectUpdates(const std::vector<UpdateCase>& cases) {
        for (const UpdateCase& c : cases) {
            SCOPED_TRACE(c.what);
            makeTree();
            c.change();
            std::vector<std::string> args = {"--check=table", "--update", "-r", "skins", "--quiet"};
            args.insert(args.end(), c.options.begin(), c.options.end());
            ToolRun update = runTool({args, root, ""});
            EXPECT_EQ(update.err, withNewlines(c.err));
            EXPECT_EQ(update.exitCode, c.status);
            std::string table;
            for (const std::string& line : c.table) table += line + "\n";
            // The printed table's line endings, which the lines added keep.
            EXPECT_EQ(readFile(path("table")), withNewlines(table));
            ToolRun again = runTool({{"--check=table", "-r", "skins", "--quiet"}, root, ""});
            EXPECT_EQ(again.exitCode, c.after) << again.out << again.err;
        }
    }

    // The tables of checks below, each a test of its own; --help is held to
    // the statuses they print.
    std::vector<CheckCase> packChanges();
    std::vector<CheckCase> quietAndStatus();
    std::vector<CheckCase> rootAndReplacements();
    std::vector<CheckCase> tableLines();
    std::vector<CheckCase> tableForms();
    std::vector<CheckCase> operandsAndMoves();
};

// Textures repainted, removed, added and cut short.
std::vector<CheckCase> Check::packChanges() {
    return {
        {"unchanged", [] {}, {"--check=table"}, allOk, "", 0},
        {"texel flipped",
         [this] { changeWall(); },
         {"--check=table"},
         rockOk + wallFailed + wall16Ok + mossOk,
         oneFailed,
         1},
        {"texture removed",
         [this] { removeMoss(); },
         {"--check=table"},
         rockOk + wallOk + wall16Ok + mossMissing,
         oneMissing,
         1},
        {"texture removed, ignored",
         [this] { removeMoss(); },
         {"-c", "table", "--ignore-missing"},
         rockOk + wallOk + wall16Ok,
         "",
         0},
        {"directory removed",
         [this] { removeTree(path("skins/cave")); },
         {"--check=table"},
         rockOk + wallOk + wall16Ok + mossMissing,
         "mipstamp: skins/cave: No such file or directory\n" + oneMissing,
         1},
        {"directory removed, ignored",
         [this] { removeTree(path("skins/cave")); },
         {"--check=table", "--ignore-missing"},
         rockOk + wallOk + wall16Ok,
         "mipstamp: skins/cave: No such file or directory\n",
         0},
        {"every texture removed, ignored",
         [this] {
             for (const char* name : {"skins/Rock.bmp", "skins/Wall.bmp", "skins/cave/Moss.bmp"})
                 fs::remove(path(name));
         },
         {"--check=table", "--ignore-missing"},
         "",
         "mipstamp: table: no key was verified\n",
         1},
        {"texture added",
         [this] { addAsh(); },
         {"--check=table"},
         allOk + ashNew,
         "mipstamp: WARNING: 1 NEW\n",
         0},
        {"texture added that gives no key: a chain of 0 by 0, warned of",
         [this] { file("skins/cave/None.bmp", makeTexture(0, 0, 4, "abcd")); },
         {"--check=table"},
         allOk,
         "mipstamp: skins/cave/None.bmp: warning: gives no key: its mip chain has no level\n",
         0},
        {"texture added, --no-new", [this] { addAsh(); }, {"--check=table", "--no-new"}, allOk, "", 0},
        {"flipped, removed and added",
         [this] {
             changeWall();
             removeMoss();
             addAsh();
         },
         {"--check=table"},
         rockOk + wallFailed + wall16Ok + mossMissing + ashNew,
         "mipstamp: WARNING: 1 of 4 keys FAILED, 1 MISSING, 1 NEW\n",
         1},
        {"file cut short: it gives no hash, the check fails",
         [this] { file("skins/Rock.bmp", makeTexture(8, 8, 64, rockTexels.substr(0, 60))); },
         {"--check=table"},
         result("skins/ROCK.TGA", rock, "FAILED damaged: file ends before its texel data") + wallOk +
             wall16Ok + mossOk,
         "mipstamp: skins/Rock.bmp: file ends before its texel data\n" + oneDamaged,
         1},
        {"a copy of a key's texture: NEW, naming the key",
         [this] { file("skins/Copy.bmp", makeTexture(8, 8, 64, rockTexels)); },
         {"--check=table"},
         allOk + result("skins/COPY.TGA", rock, "NEW, a copy of skins/ROCK.TGA"),
         "mipstamp: WARNING: 1 NEW\n",
         0},
        {"texels of a key's hash that differ: NEW, no copy",
         [this] {
             file("skins/A.bmp", makeTexture(4, 1, 4, collidingA));
             printTable({"-r", "-Y", "skins"});
             file("skins/B.bmp", makeTexture(4, 1, 4, collidingB));
         },
         {"--check=table"},
         result("skins/A.TGA", hashOf(collidingA, 0, 4), "OK") + allOk +
             result("skins/B.TGA", hashOf(collidingB, 0, 4), "NEW"),
         "mipstamp: WARNING: 1 NEW\n",
         0},
        {"a hash the table keys to two names, and to a third: warned of once",
         [this] {
             file("skins/Stone.bmp", makeTexture(8, 8, 64, rockTexels));
             file("skins/cave/Slab.bmp", makeTexture(8, 8, 64, rockTexels));
             appendToTable(keyLine(rock, "STONE.TGA", "skins") + "\n" +
                           keyLine(rock, "Rock.tga", "skins/cave") + "\n" +
                           keyLine(rock, "SLAB.TGA", "skins/cave") + "\n");
         },
         {"--check=table", "--no-new"},
         allOk + result("skins/STONE.TGA", rock, "OK") +
             result("skins/cave/Rock.tga", rock, "MISSING (the tool spells it ROCK.TGA)") +
             result("skins/cave/SLAB.TGA", rock, "OK"),
         "mipstamp: table: warning: hash " + hex8(rock) +
             " (STONE.TGA) is already the key of ROCK.TGA; 3 names share it\n"
             "mipstamp: WARNING: 1 of 7 keys MISSING\n",
         1},
        {"--ignore-missing: the missing keys are left out of the total",
         [this] {
             changeWall();
             removeMoss();
         },
         {"--check=table", "--ignore-missing"},
         rockOk + wallFailed + wall16Ok,
         "mipstamp: WARNING: 1 of 3 keys FAILED\n",
         1},
    };
}

TEST_F(Check, PackChangesGiveTheirLinesSummaryAndStatus) {
    expectChecks(packChanges());
}

std::vector<CheckCase> Check::quietAndStatus() {
    return {
        {"--quiet", [this] { changeWall(); }, {"--check=table", "--quiet"}, wallFailed, oneFailed, 1},
        {"--quiet, unchanged", [] {}, {"--check=table", "--quiet"}, "", "", 0},
        {"--status", [this] { changeWall(); }, {"--check=table", "--status"}, "", "", 1},
        {"--status, unchanged", [] {}, {"--check=table", "--status"}, "", "", 0},
    };
}

TEST_F(Check, QuietPrintsTheFaultsAndStatusNothing) {
    expectChecks(quietAndStatus());
}

// The pack found elsewhere, and the replacement images beside it.
std::vector<CheckCase> Check::rootAndReplacements() {
    return {
        {"--replacements, one image missing",
         [this] {
             fs::create_directories(path("images/MOSS.TGA"));  // a directory is no image
             file("images/rock.tga", "");
             file("images/WALL.TGA", "");
         },
         {"--check=table", "--replacements=images"},
         allOk + result("skins/cave/MOSS.TGA", moss, "NO IMAGE"),
         "mipstamp: WARNING: 1 of 4 keys NO IMAGE\n",
         1},
        {"--root",
         [this] { fs::create_directory(path("elsewhere")); },
         {"--check=../table", "--root=.."},
         allOk,
         "",
         0,
         "elsewhere"},
        {"--root with a closing slash, file cut short",
         [this] {
             fs::create_directory(path("elsewhere"));
             file("skins/Rock.bmp", makeTexture(8, 8, 64, rockTexels.substr(0, 60)));
         },
         {"--check=../table", "--root=../"},
         result("skins/ROCK.TGA", rock, "FAILED damaged: file ends before its texel data") + wallOk +
             wall16Ok + mossOk,
         "mipstamp: ../skins/Rock.bmp: file ends before its texel data\n" + oneDamaged,
         1,
         "elsewhere"},
        {"--root that is not there",
         [] {},
         {"--check=table", "--root=nosuch"},
         "",
         "mipstamp: --root=nosuch: No such file or directory\n",
         2},
        {"--replacements that is no directory",
         [] {},
         {"--check=table", "--replacements=table"},
         "",
         "mipstamp: --replacements=table: Not a directory\n",
         2},
        {"--replacements: subfolders, unused images, a MISSING key's name looked up",
         [this] {
             removeMoss();
             file("hd/ROCK.TGA", "");
             file("hd/walls/wall.tga", "");
             file("hd/UNUSED_OLD.TGA", "");
         },
         {"--check=table", "--replacements=hd"},
         rockOk + wallOk + wall16Ok + mossMissing + result("skins/cave/MOSS.TGA", moss, "NO IMAGE") +
             "UNUSED hd/UNUSED_OLD.TGA\n",
         "mipstamp: WARNING: 1 of 4 keys MISSING, 1 NO IMAGE, 1 UNUSED\n",
         1},
        {"--replacements: only *.tga files are images, in either case",
         [this] {
             for (const char* name : {"hd/rock.Tga", "hd/WALL.TGA", "hd/cave/MOSS.tga", "hd/readme.txt",
                                      "hd/SUB", "hd/cave/.tga.bak"})
                 file(name, "");
         },
         {"--check=table", "--replacements=hd"},
         allOk,
         "",
         0},
        {"--replacements: one name for different texels in two folders",
         [this] {
             file("skins/cave/Rock.bmp", makeTexture(4, 4, 16, ashTexels));
             for (const char* name : {"hd/ROCK.TGA", "hd/WALL.TGA", "hd/MOSS.TGA"}) file(name, "");
         },
         {"--check=table", "--replacements=hd"},
         allOk + result("skins/cave/ROCK.TGA", ash, "NEW"),
         "mipstamp: warning: ROCK.TGA stands for different texels in skins and skins/cave\n"
         "mipstamp: WARNING: 1 NEW\n",
         0},
    };
}

TEST_F(Check, RootAndReplacementsGiveTheirLinesSummaryAndStatus) {
    expectChecks(rootAndReplacements());
}

// Lines of the cpp table that are other text, malformed, or spelled by hand.
std::vector<CheckCase> Check::tableLines() {
    return {
        {"other and malformed lines, --warn; a line of 64 KiB is read, a longer one is not",
         [this] {
             appendToTable("\n// by hand\nTarvik::addReplacement( \"1234\", \"X.TGA\" ); // skins\n" +
                           paddedRockLine(65536) + "\r\n" + paddedRockLine(65537) + "\r\n");
         },
         {"--check=table", "--warn"},
         allOk + rockOk,
         "mipstamp: table:7: hash is not eight hexadecimal digits\nmipstamp: table:9: line too long\n"
         "mipstamp: WARNING: 2 lines are not replacement lines\n",
         0},
        {"malformed line, --strict",
         [this] { appendToTable("Tarvik::addReplacement( \"1a2b3c4d\" ); // skins\n"); },
         {"--check=table", "--strict"},
         allOk,
         "mipstamp: WARNING: 1 line is not a replacement line\n",
         1},
        {"one directory spelled three ways",
         [this] {
             file("table",
                  "Tarvik::addReplacement( \"" + hex8(rock) + "\", \"ROCK.TGA\" ); // skins\n" +
                      "Tarvik::addReplacement( \"" + hex8(wall) + "\", \"WALL.TGA\" ); // ./skins\n" +
                      "Tarvik::addReplacement( \"" + hex8(wall16) + "\", \"WALL.TGA\" ); // skins/\n" +
                      "Tarvik::addReplacement( \"" + hex8(moss) + "\", \"MOSS.TGA\" ); // skins/cave\n");
         },
         {"--check=table"},
         rockOk + result("./skins/WALL.TGA", wall, "OK") + result("skins/WALL.TGA", wall16, "OK") +
             result("skins/cave/MOSS.TGA", moss, "OK"),
         "",
         0},
        {"a line naming addReplacement that is no key: counted always",
         [this] {
             appendToTable("tarvik::addReplacement(\"" + hex8(rock) + "\", \"ROCK.TGA\"); // skins\n");
         },
         {"--check=table"},
         allOk,
         "mipstamp: WARNING: 1 line is not a replacement line\n",
         0},
        {"a line naming addReplacement that is no key, --warn --strict",
         [this] {
             appendToTable("tarvik::addReplacement(\"" + hex8(rock) + "\", \"ROCK.TGA\"); // skins\n");
         },
         {"--check=table", "--warn", "--strict"},
         allOk,
         "mipstamp: table:5: expected Tarvik::addReplacement\n"
         "mipstamp: WARNING: 1 line is not a replacement line\n",
         1},
        {"a comment line past 64 KiB is other text",
         [this] { appendToTable("// " + std::string(70000, 'x') + "\n"); },
         {"--check=table", "--strict"},
         allOk,
         "",
         0},
        {"a name typed in lower case",
         [this] {
             file("table", "Tarvik::addReplacement( \"" + hex8(rock) + "\", \"rock.tga\" ); // skins\n" +
                               "Tarvik::addReplacement( \"" + hex8(wall) + "\", \"Wall.TGA\" ); // skins\n");
         },
         {"--check=table", "--no-new"},
         result("skins/rock.tga", rock, "OK (the tool spells it ROCK.TGA)") +
             result("skins/Wall.TGA", wall, "OK (the tool spells it WALL.TGA)"),
         "",
         0},
        {"no replacement line",
         [this] { file("table", "// nothing here\n\n"); },
         {"--check=table"},
         "",
         "mipstamp: table: no replacement line found\n",
         1},
        {"table missing", [] {}, {"--check=nosuch"}, "", "mipstamp: nosuch: No such file or directory\n", 2},
    };
}

TEST_F(Check, TableLinesGiveTheirLinesSummaryAndStatus) {
    expectChecks(tableLines());
}

// The table as tsv, with either line ending, and as a C++ file.
std::vector<CheckCase> Check::tableForms() {
    return {
        {"CR LF table",
         [this] { file("table", withEndings(readFile(path("table")), "\r\n")); },
         {"--check=table"},
         allOk,
         "",
         0},
        {"LF table",
         [this] { file("table", withEndings(readFile(path("table")), "\n")); },
         {"--check=table"},
         allOk,
         "",
         0},
        {"tsv table",
         [this] {
             printTable({"--format=tsv", "-rY", "skins"});
         },
         {"--check=table"},
         allOk,
         "",
         0},
        {"tsv table, texel flipped",
         [this] {
             printTable({"--format=tsv", "-rY", "skins"});
             changeWall();
         },
         {"--check=table"},
         rockOk + wallFailed + wall16Ok + mossOk,
         oneFailed,
         1},
        {"tsv table with a bad hash, --strict --warn",
         [this] {
             printTable({"--format=tsv", "-rY", "skins"});
             appendToTable("771a284\t0\tskins\tRock.bmp\tROCK.TGA\n");
         },
         {"--check=table", "--strict", "--warn"},
         allOk,
         "mipstamp: table:6: hash is not eight hexadecimal digits\n"
         "mipstamp: WARNING: 1 line is not a replacement line\n",
         1},
        {"tsv table with a byte-order mark and a \"#\" line past 64 KiB",
         [this] {
             printTable({"--format=tsv", "-rY", "skins"});
             file("table", "\xef\xbb\xbf" + readFile(path("table")) + "#" + std::string(70000, 'x') + "\n");
         },
         {"--check=table", "--strict"},
         allOk,
         "",
         0},
        {"a C++ file: byte-order mark, CR LF, a comment block, wrapped and split calls, calls after code",
         [this] {
             file("table",
                  "\xef\xbb\xbf#include <tarvik.h>\r\n"
                  "/* Tarvik::addReplacement(\"00000000\", \"X.TGA\"); // skins\r\n"
                  "*/\r\n"
                  "void addAll() {\r\n"
                  "  Tarvik::addReplacement(\r\n"
                  "      \"" +
                      hex8(rock) +
                      "\", \"ROCK.TGA\"); // skins\r\n"
                      "  if (hd) ::Tarvik::addReplacement(\"" +
                      hex8(wall) +
                      "\",\r\n"
                      "                                   \"WA\"\r\n"
                      "                                   \"LL.TGA\");  // skins\r\n"
                      "  Tarvik::addReplacement(\"" +
                      hex8(wall16) +
                      "\", \"WALL.TGA\"); // skins\r\n"
                      "  Tarvik::addReplacement(\"" +
                      hex8(moss) +
                      "\", \"MOSS.TGA\"); // skins/cave\r\n"
                      "}\r\n");
         },
         {"--check=table", "--strict"},
         allOk,
         "",
         0},
    };
}

TEST_F(Check, TableFormsGiveTheirLinesSummaryAndStatus) {
    expectChecks(tableForms());
}

// Folders found through operands, and textures moved between them.
std::vector<CheckCase> Check::operandsAndMoves() {
    return {
        {"a new folder, found through an operand and -r",
         [this] { file("skins/volcano/Ash.bmp", makeTexture(4, 4, 16, ashTexels)); },
         {"--check=table", "-r", "skins"},
         allOk + result("skins/volcano/ASH.TGA", ash, "NEW"),
         "mipstamp: WARNING: 1 NEW\n",
         0},
        {"a new folder, not seen without operands",
         [this] { file("skins/volcano/Ash.bmp", makeTexture(4, 4, 16, ashTexels)); },
         {"--check=table"},
         allOk,
         "",
         0},
        {"an operand that is not there",
         [] {},
         {"--check=table", "skins", "nosuch"},
         allOk,
         "mipstamp: nosuch: No such file or directory\n",
         1},
        {"moved across folders",
         [this] { fs::rename(path("skins/cave/Moss.bmp"), path("skins/Moss.bmp")); },
         {"--check=table"},
         rockOk + wallOk + wall16Ok + result("skins/cave/MOSS.TGA", moss, "MOVED to skins/MOSS.TGA"),
         "mipstamp: WARNING: 1 of 4 keys MOVED\n",
         1},
        {"renamed",
         [this] { fs::rename(path("skins/Rock.bmp"), path("skins/Stone.bmp")); },
         {"--check=table"},
         result("skins/ROCK.TGA", rock, "MOVED to skins/STONE.TGA") + wallOk + wall16Ok + mossOk,
         "mipstamp: WARNING: 1 of 4 keys MOVED\n",
         1},
        {"moved into a new folder that an operand finds",
         [this] {
             fs::create_directory(path("skins/stone"));
             fs::rename(path("skins/Rock.bmp"), path("skins/stone/Rock.bmp"));
         },
         {"--check=table", "-r", "skins"},
         result("skins/ROCK.TGA", rock, "MOVED to skins/stone/ROCK.TGA") + wallOk + wall16Ok + mossOk,
         "mipstamp: WARNING: 1 of 4 keys MOVED\n",
         1},
    };
}

TEST_F(Check, OperandsAndMovesGiveTheirLinesSummaryAndStatus) {
    expectChecks(operandsAndMoves());
}

// --help names each status the tables of checks print, on a line of its
// own, and every way the check fails.
TEST_F(Check, HelpNamesEveryStatusAndFailure) {
    std::set<std::string> statuses;  // every status the cases print: "OK", "NO IMAGE", ...
    for (const std::vector<CheckCase>& cases : {packChanges(), quietAndStatus(), rootAndReplacements(),
                                                tableLines(), tableForms(), operandsAndMoves()}) {
        for (const CheckCase& c : cases) {
            std::smatch match;
            for (auto line = c.out.cbegin(); std::regex_search(line, c.out.cend(), match, statusOfLine);
                 line = match.suffix().first)
                statuses.insert(match[1]);
        }
    }
    ASSERT_FALSE(statuses.empty());
    std::string help = runTool({{"--help"}, root, ""}).out;
    for (const std::string& status : statuses)
        EXPECT_NE(help.find(withNewlines("\n  " + status + "  ")), std::string::npos) << status << "\n"
                                                                                      << help;
    std::string exitStatus = help.substr(help.find("Exit status:"));
    for (const char* failure :
         {"FAILED", "MISSING", "NO IMAGE", "--strict", "no key was verified", "no replacement line"})
        EXPECT_NE(exitStatus.find(failure), std::string::npos) << failure << "\n" << exitStatus;
}

// --update mends the table, and the check that follows finds it whole: over
// tables of changes to the pack, each with what the table must then hold.
TEST_F(Check, UpdateMendsRepaintedKeys) {
    const PrintedKeys key;
    const std::string wall16Texels = flipped(wallTexels, 600);
    std::vector<UpdateCase> cases = {
        {"a texel repainted",
         [this] { changeWall(); },
         {},
         {key.rock, keyLine(hashOf(wallFlipped, 0, 512), "WALL.TGA", "skins"), key.wall16, key.moss},
         "mipstamp: WARNING: 1 of 4 keys FAILED\n"
         "mipstamp: table: mended: 1 hash\n",
         0,
         0},
        {"the 16-wide level only",
         [&] { file("skins/Wall.bmp", makeTexture(32, 16, 683, wall16Texels)); },
         {},
         {key.rock, key.wall, keyLine(hashOf(wall16Texels, 512, 128), "WALL.TGA", "skins"), key.moss},
         "mipstamp: WARNING: 1 of 4 keys FAILED\n"
         "mipstamp: table: mended: 1 hash\n",
         0,
         0},
    };
#ifndef _WIN32
    // Names that differ in case give one replacement name.
    cases.push_back({"a name with two textures",
                     [this] {
                         file("skins/Wall.bmp", makeTexture(32, 16, 683, wallFlipped));
                         file("skins/WALL.bmp", makeTexture(32, 16, 683, flipped(wallFlipped, 6)));
                     },
                     {},
                     {key.rock, key.wall, key.wall16, key.moss},
                     "mipstamp: WARNING: 1 of 4 keys FAILED\n"
                     "mipstamp: table:2: not updated: 2 textures give its name\n"
                     "mipstamp: table: mended: no change\n",
                     1,
                     1});
#endif
    expectUpdates(cases);
}

// A name keeps the levels its keys give it: one key, the top level; two,
// the top and the 16-wide level; at most those its texture has now.
TEST_F(Check, UpdateMendsEachNameToTheLevelsItKeeps) {
    const PrintedKeys key;
    const std::string wallNow = keyLine(hashOf(wallFlipped, 0, 512), "WALL.TGA", "skins");
    const std::string rockNow = keyLine(chainTop, "ROCK.TGA", "skins");
    auto rockAChain = [this] { file("skins/Rock.bmp", makeTexture(32, 16, 683, chainTexels)); };
    expectUpdates({
        {"a table without -Y, a chain repainted: its one key gets the top level",
         [this] {
             printTable({"-r", "skins"});
             changeWall();
         },
         {},
         {key.rock, wallNow, key.moss},
         "mipstamp: WARNING: 1 of 3 keys FAILED\nmipstamp: table: mended: 1 hash\n",
         0,
         0},
        {"a table without -Y, a single level become a chain: its one key gets the top level",
         [&] {
             printTable({"-r", "skins"});
             rockAChain();
         },
         {},
         {rockNow, key.wall, key.moss},
         "mipstamp: WARNING: 1 of 3 keys FAILED\nmipstamp: table: mended: 1 hash\n",
         0,
         0},
        {"a single level become a chain: its one key gets the top level",
         rockAChain,
         {},
         {rockNow, key.wall, key.wall16, key.moss},
         "mipstamp: WARNING: 1 of 4 keys FAILED\nmipstamp: table: mended: 1 hash\n",
         0,
         0},
        {"a chain become a single level: its first key gets it, the 16-wide key goes",
         [this] { file("skins/Wall.bmp", makeTexture(32, 16, 512, wallFlipped.substr(0, 512))); },
         {},
         {key.rock, wallNow, key.moss},
         "mipstamp: WARNING: 2 of 4 keys FAILED\nmipstamp: table: mended: 1 hash, 1 key removed\n",
         0,
         0},
        {"a chain become its own top level alone: the 16-wide key goes",
         [this] { file("skins/Wall.bmp", makeTexture(32, 16, 512, wallTexels.substr(0, 512))); },
         {},
         {key.rock, key.wall, key.moss},
         "mipstamp: WARNING: 1 of 4 keys FAILED\nmipstamp: table: mended: 1 key removed\n",
         0,
         0},
    });
}

// A copy of a key's texture is NEW, and gets no key: the game keeps one
// image a key. Texels of a key's hash that differ get theirs, which the
// check that follows warns of.
TEST_F(Check, UpdateAddsNoKeyForACopy) {
    const PrintedKeys key;
    const uint32_t colliding = hashOf(collidingA, 0, 4);
    expectUpdates({
        {"a copy",
         [this] { file("skins/Copy.bmp", makeTexture(8, 8, 64, rockTexels)); },
         {},
         {key.rock, key.wall, key.wall16, key.moss},
         "mipstamp: WARNING: 1 NEW\nmipstamp: table: mended: no change\n",
         0,
         0},
        {"a collision",
         [this] {
             file("skins/A.bmp", makeTexture(4, 1, 4, collidingA));
             printTable({"-r", "-Y", "skins"});
             file("skins/B.bmp", makeTexture(4, 1, 4, collidingB));
         },
         {},
         {keyLine(colliding, "A.TGA", "skins"), key.rock, key.wall, key.wall16,
          keyLine(colliding, "B.TGA", "skins"), key.moss},
         "mipstamp: WARNING: 1 NEW\nmipstamp: table: mended: 1 key added\n",
         0,
         0},
    });
    ToolRun again = runTool({{"--check=table", "--quiet"}, root, ""});
    EXPECT_EQ(again.err, withNewlines("mipstamp: table: warning: hash " + hex8(colliding) +
                                      " (B.TGA) is already the key of A.TGA\n"));
}

TEST_F(Check, UpdateMendsMissingAndNewKeys) {
    const PrintedKeys key;
    expectUpdates({
        {"damaged textures: their keys are left, no line is added for one, none is pruned, the rest is "
         "mended",
         [this] {
             changeWall();
             removeMoss();
             file("skins/Rock.bmp", makeTexture(8, 8, 64, rockTexels.substr(0, 60)));
             file("skins/Ash.bmp", makeTexture(4, 4, 16, ashTexels.substr(0, 10)));
         },
         {"--prune"},
         {key.rock, keyLine(hashOf(wallFlipped, 0, 512), "WALL.TGA", "skins"), key.wall16, key.moss},
         "mipstamp: skins/Ash.bmp: file ends before its texel data\n"
         "mipstamp: skins/Rock.bmp: file ends before its texel data\n"
         "mipstamp: WARNING: 1 of 4 keys FAILED, 1 FAILED damaged, 1 MISSING\n"
         "mipstamp: table:1: not updated: its texture is damaged\n"
         "mipstamp: table:4: not removed: a texture or directory could not be read whole\n"
         "mipstamp: table: mended: 1 hash\n",
         1,
         1},
        {"a file removed",
         [this] { removeMoss(); },
         {},
         {key.rock, key.wall, key.wall16, key.moss},
         "mipstamp: WARNING: 1 of 4 keys MISSING\n"
         "mipstamp: table: mended: no change\n",
         1,
         1},
        {"a file removed, --prune",
         [this] { removeMoss(); },
         {"--prune"},
         {key.rock, key.wall, key.wall16},
         "mipstamp: WARNING: 1 of 4 keys MISSING\n"
         "mipstamp: table: mended: 1 key removed\n",
         0,
         0},
        // A table of no key fails every check of it.
        {"every file removed, --prune",
         [this] {
             removeMoss();
             fs::remove(path("skins/Rock.bmp"));
             fs::remove(path("skins/Wall.bmp"));
         },
         {"--prune"},
         {},
         "mipstamp: WARNING: 4 of 4 keys MISSING\n"
         "mipstamp: table: mended: 4 keys removed\n"
         "mipstamp: table: no replacement line is left\n",
         1,
         1},
        {"added in a known folder",
         [this] { addAsh(); },
         {},
         {key.rock, key.wall, key.wall16, keyLine(ash, "ASH.TGA", "skins"), key.moss},
         "mipstamp: WARNING: 1 NEW\n"
         "mipstamp: table: mended: 1 key added\n",
         0,
         0},
        {"added in a new folder",
         [this] { file("skins/volcano/Ash.bmp", makeTexture(4, 4, 16, ashTexels)); },
         {},
         {key.rock, key.wall, key.wall16, key.moss, keyLine(ash, "ASH.TGA", "skins/volcano")},
         "mipstamp: WARNING: 1 NEW\n"
         "mipstamp: table: mended: 1 key added\n",
         0,
         0},
        {"one removed where another is added, --prune",
         [this] {
             removeMoss();
             addAsh();
             appendToTable(withNewlines("// end of the table\n"));
         },
         {"--prune"},
         {key.rock, key.wall, key.wall16, keyLine(ash, "ASH.TGA", "skins"), "// end of the table"},
         "mipstamp: WARNING: 1 of 4 keys MISSING, 1 NEW\n"
         "mipstamp: table: mended: 1 key removed, 1 key added\n",
         0,
         0},
        {"added, --no-new",
         [this] { addAsh(); },
         {"--no-new"},
         {key.rock, key.wall, key.wall16, key.moss},
         "mipstamp: table: mended: no change\n",
         0,
         0},
    });
}

TEST_F(Check, UpdateMendsMovedKeys) {
    const PrintedKeys key;
    expectUpdates({
        {"renamed",
         [this] { fs::rename(path("skins/Rock.bmp"), path("skins/Stone.bmp")); },
         {},
         {key.rock, key.wall, key.wall16, key.moss},
         "mipstamp: WARNING: 1 of 4 keys MOVED\n"
         "mipstamp: table: mended: no change\n",
         1,
         1},
        {"renamed, --rename",
         [this] { fs::rename(path("skins/Rock.bmp"), path("skins/Stone.bmp")); },
         {"--rename"},
         {keyLine(rock, "STONE.TGA", "skins"), key.wall, key.wall16, key.moss},
         "mipstamp: WARNING: 1 of 4 keys MOVED\n"
         "mipstamp: table: mended: 1 key renamed\n",
         0,
         0},
        {"moved across folders, --rename",
         [this] { fs::rename(path("skins/cave/Moss.bmp"), path("skins/Moss.bmp")); },
         {"--rename"},
         {key.rock, key.wall, key.wall16, keyLine(moss, "MOSS.TGA", "skins")},
         "mipstamp: WARNING: 1 of 4 keys MOVED\n"
         "mipstamp: table: mended: 1 key renamed\n",
         0,
         0},
    });
}

// A table kept in a C++ file among other code, with CR LF endings, hand
// spacing, calls wrapped as clang-format wraps them and a byte-order mark:
// mended, it keeps every byte but the eight digits of the repainted key's
// hash, and gets the new texture's line after the last key of its folder,
// spaced, wrapped, indented and ended as that key is.
TEST_F(Check, UpdateKeepsEveryOtherByte) {
    makeTree();
    const std::string source =
        "\xef\xbb\xbf// Replacements, kept by hand.\r\n"
        "#include \"tarvik.h\"\r\n"
        "\r\n"
        "void addAll(bool hd) {\r\n"
        "  Tarvik::addReplacement(\r\n"
        "      \"" +
        hex8(rock) +
        "\", \"ROCK.TGA\"); // skins\r\n"
        "  if (hd) Tarvik::addReplacement (  \"" +
        hex8(wall) +
        "\" ,  \"WALL.TGA\" ) ;   // skins\r\n"
        "  ::Tarvik::addReplacement(\"" +
        hex8(wall16) +
        "\",\r\n"
        "                           \"WA\"\r\n"
        "                           \"LL.TGA\");  // skins\r\n"
        "  /* the cave */ Tarvik::addReplacement( \"" +
        hex8(moss) +
        "\", \"MOSS.TGA\" ); // skins/cave\r\n"
        "}\r\n"
        "// end\r\n";
    file("table", source);
    const std::string wallTexels2 = flipped(wallTexels, 9);
    file("skins/Wall.bmp", makeTexture(32, 16, 683, wallTexels2));
    file("skins/Ash.bmp", makeTexture(4, 4, 16, ashTexels));
    ToolRun update = runTool({{"--check=table", "--update", "--quiet"}, root, ""});
    EXPECT_EQ(update.exitCode, 0) << update.err;
    std::string expected = replaced(source, hex8(wall), hex8(hashOf(wallTexels2, 0, 512)));
    const std::string after = "\"LL.TGA\");  // skins\r\n";
    expected.insert(expected.find(after) + after.size(),
                    "  ::Tarvik::addReplacement(\"" + hex8(ash) +
                        "\",\r\n"
                        "                           \"ASH.TGA\");  // skins\r\n");
    EXPECT_EQ(readFile(path("table")), expected);
    expectRun(runTool({{"--check=table", "--quiet"}, root, ""}), "", "", 0);
}

// A tsv table is mended field by field: the hash field, the directory,
// file and name of a renamed texture, and a record for a new one.
TEST_F(Check, UpdateMendsATsvTableFieldByField) {
    makeTree();
    printTable({"--format=tsv", "-rY", "skins"});
    const std::string printed = readFile(path("table"));
    file("skins/Wall.bmp", makeTexture(32, 16, 683, wallFlipped));
    fs::rename(path("skins/Rock.bmp"), path("skins/Stone.bmp"));
    file("skins/Ash.bmp", makeTexture(4, 4, 16, ashTexels));
    ToolRun update = runTool({{"--check=table", "--update", "--rename", "--status"}, root, ""});
    EXPECT_EQ(update.exitCode, 0) << update.err;
    const std::string newline = withNewlines("\n");
    std::string expected =
        replaced(printed, hex8(wall) + "\t0\t", hex8(hashOf(wallFlipped, 0, 512)) + "\t0\t");
    expected = replaced(expected, "\tskins\tRock.bmp\tROCK.TGA", "\tskins\tStone.bmp\tSTONE.TGA");
    const std::string lastOfSkins = hex8(wall16) + "\t16\tskins\tWall.bmp\tWALL.TGA" + newline;
    expected.insert(expected.find(lastOfSkins) + lastOfSkins.size(),
                    hex8(ash) + "\t0\tskins\tAsh.bmp\tASH.TGA" + newline);
    EXPECT_EQ(readFile(path("table")), expected);
    expectRun(runTool({{"--check=table", "--quiet"}, root, ""}), "", "", 0);
}

// A table without the tsv header may hold tsv records beside its calls:
// each key is mended in the form it was read in, field by field for a
// record, and the NEW lines are the table's own form, C++, after a call:
// a record, which may stand in a comment, says nothing of where one may go.
TEST_F(Check, UpdateMendsEachKeyInTheFormItWasReadIn) {
    makeTree();
    const std::string moss = replacementLine(::moss, "MOSS.TGA", "skins/cave");
    file("table", moss + hex8(rock) + "\t0\tskins\tRock.bmp\tROCK.TGA\n" + hex8(wall) +
                      "\t0\tskins\tWall.bmp\tWALL.TGA\n" + hex8(wall16) +
                      "\t16\tskins\tWall.bmp\tWALL.TGA\n");
    file("skins/Wall.bmp", makeTexture(32, 16, 683, wallFlipped));
    fs::rename(path("skins/Rock.bmp"), path("skins/Stone.bmp"));
    file("skins/Ash.bmp", makeTexture(4, 4, 16, ashTexels));
    ToolRun update = runTool({{"--check=table", "--update", "--rename", "--status"}, root, ""});
    EXPECT_EQ(update.exitCode, 0) << update.err;
    EXPECT_EQ(readFile(path("table")),
              moss + replacementLine(ash, "ASH.TGA", "skins") + hex8(rock) +
                  "\t0\tskins\tStone.bmp\tSTONE.TGA\n" + hex8(hashOf(wallFlipped, 0, 512)) +
                  "\t0\tskins\tWall.bmp\tWALL.TGA\n" + hex8(wall16) + "\t16\tskins\tWall.bmp\tWALL.TGA\n");
    expectRun(runTool({{"--check=table", "--quiet"}, root, ""}), "", "", 0);
}

// A record's fields are no C++: a "/*" in one opens no comment, so the
// calls after it are keys, and renaming it changes nothing around it,
// lines ended by a CR alone as here.
TEST_F(Check, UpdateRenamesARecordWhoseNameLooksLikeCode) {
    makeTree();
    const std::string calls = keyLine(wall, "WALL.TGA", "skins") + "\r" +
                              keyLine(wall16, "WALL.TGA", "skins") + "\r" +
                              keyLine(moss, "MOSS.TGA", "skins/cave") + "\r";
    file("table", hex8(rock) + "\t0\tskins\tRock.bmp\tROCK/*.TGA\r" + calls);
    fs::rename(path("skins/Rock.bmp"), path("skins/Stone.bmp"));
    ToolRun update = runTool({{"--check=table", "--update", "--rename", "--status"}, root, ""});
    EXPECT_EQ(update.exitCode, 0) << update.err;
    EXPECT_EQ(readFile(path("table")), hex8(rock) + "\t0\tskins\tStone.bmp\tSTONE.TGA\r" + calls);
    expectRun(runTool({{"--check=table", "--quiet"}, root, ""}), "", "", 0);
}

#ifndef _WIN32

// `text` quoted for the shell.
std::string shellQuoted(const std::string& text) {
    std::string result = "'";
    for (char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

// The diff of --dry-run, applied by patch -p0, gives exactly what --update
// writes; the dry run itself changes nothing. A table whose name patch would
// misread is named in quotes, with C escapes.
TEST_F(Check, DryRunDiffIsWhatUpdateWrites) {
    if (std::system("patch --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no patch program";
    const std::pair<std::string, std::string> names[] = {
        {"table", "table"},
        {"my table.inc", "\"my table.inc\""},
        {"tab\there", "\"tab\\there\""},
        {"new\nline", "\"new\\nline\""},
        {" lead", "\" lead\""},
        {"trail ", "\"trail \""},
        {"back\\slash", "\"back\\\\slash\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"bell\a\x7f", "\"bell\\007\\177\""},
        {"caf\xc3\xa9 au lait", "\"caf\xc3\xa9 au lait\""},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const auto& name : names) {
        SCOPED_TRACE(name.first);
        makeTree();
        // CR LF endings, and the last line without one.
        std::string table = withEndings(readFile(path("table")), "\r\n");
        table.erase(table.size() - 2);
        fs::remove(path("table"));
        file(name.first, table);
        file("skins/Wall.bmp", makeTexture(32, 16, 683, wallFlipped));
        fs::rename(path("skins/Rock.bmp"), path("skins/Stone.bmp"));
        fs::remove(path("skins/cave/Moss.bmp"));
        file("skins/lava/Ash.bmp", makeTexture(4, 4, 16, ashTexels));
        const std::vector<std::string> update = {
            "--check=" + name.first, "--update", "--rename", "--prune", "-r", "skins"};
        std::vector<std::string> dryRun = update;
        dryRun.push_back("--dry-run");
        ToolRun diff = runTool({dryRun, root, path("diff")});
        EXPECT_EQ(diff.exitCode, 1) << diff.err;
        EXPECT_EQ(readFile(path(name.first)), table);
        const std::string header = "--- " + name.second + "\n+++ " + name.second + "\n@@ ";
        EXPECT_NE(readFile(path("diff")).find(header), std::string::npos) << readFile(path("diff"));
        ToolRun mended = runTool({update, root, ""});
        EXPECT_EQ(mended.exitCode, 0) << mended.err;
        const std::string written = readFile(path(name.first));
        EXPECT_NE(written, table);
        file(name.first, table);
        std::string command = "cd " + shellQuoted(root) + " && patch -p0 < diff > patched 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << readFile(path("patched"));
        // Every hunk where it says it is: no offset, no fuzz.
        const std::string patched = readFile(path("patched"));
        EXPECT_EQ(patched.rfind("patching file ", 0), 0u) << patched;
        EXPECT_EQ(patched.find("Hunk"), std::string::npos) << patched;
        EXPECT_EQ(readFile(path(name.first)), written);
        EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 4)
            << "patch made a file of its own";
    }
}

// A key removed where the lines of a NEW texture go: the dry run's diff
// takes the table to what the update writes, each line once.
TEST_F(Check, DryRunOfAKeyRemovedWhereLinesAreAdded) {
    if (std::system("patch --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no patch program";
    makeTree();
    appendToTable(withNewlines("// end of the table\n"));
    const std::string table = readFile(path("table"));
    removeMoss();
    addAsh();
    const std::vector<std::string> update = {"--check=table", "--update", "--prune", "-r", "skins"};
    std::vector<std::string> dryRun = update;
    dryRun.push_back("--dry-run");
    ToolRun diff = runTool({dryRun, root, path("diff")});
    EXPECT_EQ(diff.exitCode, 1) << diff.err;
    EXPECT_EQ(readFile(path("table")), table);
    std::string command = "cd " + shellQuoted(root) + " && patch -p0 < diff > patched 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << readFile(path("patched"));
    const PrintedKeys key;
    const std::string expected = withNewlines(key.rock + "\n" + key.wall + "\n" + key.wall16 + "\n" +
                                              keyLine(ash, "ASH.TGA", "skins") + "\n// end of the table\n");
    EXPECT_EQ(readFile(path("table")), expected);
    file("table", table);
    ToolRun mended = runTool({update, root, ""});
    EXPECT_EQ(mended.exitCode, 0) << mended.err;
    EXPECT_EQ(readFile(path("table")), expected);
}

// Through a link, the file it names is replaced, the link kept, and the
// new file has the old one's mode.
TEST_F(Check, UpdateFollowsALinkAndKeepsTheMode) {
    makeTree();
    fs::create_directory(path("kept"));
    fs::rename(path("table"), path("kept/table"));
    fs::create_symlink("kept/table", path("link"));
    chmod(path("kept/table").c_str(), 0604);
    file("skins/Wall.bmp", makeTexture(32, 16, 683, wallFlipped));
    expectRun(runTool({{"--check=link", "--update", "--status"}, root, ""}), "", "", 0);
    EXPECT_TRUE(fs::is_symlink(path("link")));
    EXPECT_EQ(readFile(path("kept/table")),
              replacementLine(rock, "ROCK.TGA", "skins") +
                  replacementLine(hashOf(wallFlipped, 0, 512), "WALL.TGA", "skins") +
                  replacementLine(wall16, "WALL.TGA", "skins") +
                  replacementLine(moss, "MOSS.TGA", "skins/cave"));
    struct stat info;
    ASSERT_EQ(stat(path("kept/table").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    EXPECT_EQ(std::distance(fs::directory_iterator(path("kept")), fs::directory_iterator()), 1);
}

// What an update that can't be made whole leaves: the table's bytes and
// mode exactly as they were, a message and exit status 1.
TEST_F(Check, UpdateNeverDamagesTheTable) {
    struct Case {
        const char* what;
        std::function<bool()> change;  // false: the case can't be made here
        std::string directory;         // that holds the table
        bool unprivileged;
        std::string err;
    };
    const std::string tmpfs = path("small");
    bool mounted = false;
    const Case cases[] = {
        {"a read-only directory", [&] { return chmod(path("d").c_str(), 0555) == 0 && geteuid() == 0; }, "d",
         true, "mipstamp: d/table: not updated: Permission denied\n"},
        {"a full disk",
         [&] {
             fs::create_directories(tmpfs);
             if (geteuid() != 0 ||
                 std::system(
                     ("mount -t tmpfs -o size=64k tmpfs " + shellQuoted(tmpfs) + " 2>/dev/null").c_str()) !=
                     0)
                 return false;
             mounted = true;
             file("small/table", readFile(path("d/table")));
             // Fill what is left.
             std::system(("cat /dev/zero > " + shellQuoted(tmpfs + "/filler") + " 2>/dev/null").c_str());
             return true;
         },
         "small", false, "mipstamp: small/table: not updated: No space left on device\n"},
        {"a texture that can't be read",
         [&] { return chmod(path("skins/Rock.bmp").c_str(), 0) == 0 && geteuid() == 0; }, "d", true,
         "mipstamp: skins/Rock.bmp: Permission denied\n"
         "mipstamp: d/table:1: not updated: its texture could not be opened or read\n"
         "mipstamp: d/table: not updated: Permission denied\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeTree();
        fs::create_directory(path("d"));
        fs::rename(path("table"), path("d/table"));
        chmod(path("d/table").c_str(), 0644);
        file("skins/Wall.bmp", makeTexture(32, 16, 683, wallFlipped));
        if (!c.change()) {
            std::cout << "[  SKIPPED ] " << c.what << ": needs root, and a tmpfs mount for the full disk\n";
            continue;
        }
        chmod(path(c.directory + "/table").c_str(), 0604);
        const std::string before = readFile(path(c.directory + "/table"));
        ToolRun got = runTool(
            {{"--check=" + c.directory + "/table", "--update", "--status"}, root, "", c.unprivileged});
        expectRun(got, "", c.err, 1);
        EXPECT_EQ(readFile(path(c.directory + "/table")), before);
        struct stat info;
        ASSERT_EQ(stat(path(c.directory + "/table").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0604u);
        size_t entries = 0;
        for (const auto& entry : fs::directory_iterator(path(c.directory)))
            entries += entry.path().filename() != "filler";
        EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
        chmod(path("d").c_str(), 0755);
        chmod(path("skins/Rock.bmp").c_str(), 0644);
        if (mounted) std::system(("umount " + shellQuoted(tmpfs)).c_str());
        mounted = false;
    }
}

// A table that changes while the check runs is left as it now is. The
// check's lines fill a pipe that is not read until the table has changed:
// by then the table was read and the textures scanned, and the update
// waits for its lines to go out.
TEST_F(Check, UpdateLeavesATableThatChangedWhileItRan) {
    std::string table;
    for (int i = 0; i < 4000; ++i) {
        std::string texels = patternBytes(4, uint32_t(1000 + i));
        file("many/T" + std::to_string(i) + ".bmp", makeTexture(4, 1, 4, texels));
        uint32_t hash = hashOf(texels, 0, 4);
        table += keyLine(i == 0 ? ~hash : hash, "T" + std::to_string(i) + ".TGA", "many") + "\n";
    }
    file("table", table);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(out[1], 1);
        int err = open(path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err < 0) _exit(127);
        dup2(err, 2);
        close(out[0]);
        close(out[1]);
        if (chdir(root.c_str()) != 0) _exit(127);
        execl(toolPath.c_str(), toolPath.c_str(), "--check=table", "--update", "--no-progress", "-j1",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    char first;
    ASSERT_EQ(read(out[0], &first, 1), 1);
    const std::string changed = table + "// changed by hand\n";
    file("table", changed);
    std::string rest;
    char buffer[4096];
    for (ssize_t count; (count = read(out[0], buffer, sizeof buffer)) > 0;)
        rest.append(buffer, size_t(count));
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_GT(rest.size(), 65536u) << "the lines must outgrow the pipe";
    EXPECT_EQ(readFile(path("table")), changed);
    EXPECT_EQ(readFile(path("err")),
              "mipstamp: WARNING: 1 of 4000 keys FAILED\n"
              "mipstamp: table: not updated: it changed while the check ran\n");
}

TEST_F(Check, TableFromStandardInput) {
    makeTree();
    std::string command = "cd " + shellQuoted(root) + " && exec " + shellQuoted(toolPath) +
                          " --check=- --warn < table > out 2> err";
    file("table", readFile(path("table")) + "Tarvik::addReplacement( bad\n");
    int status = std::system(("sh -c " + shellQuoted(command)).c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFile(path("out")), allOk);
    EXPECT_EQ(readFile(path("err")),
              "mipstamp: standard input:5: expected the hash as a string literal\n"
              "mipstamp: WARNING: 1 line is not a replacement line\n");
}

// White space that an editor left at the end of a comment, or a tab after
// its "//", is forgiven where the directory without it exists. (Windows
// takes a closing space off a name itself, for some calls and not others.)
TEST_F(Check, WhiteSpaceAroundTheDirectory) {
    makeTree();
    file("table", "Tarvik::addReplacement( \"" + hex8(rock) + "\", \"ROCK.TGA\" ); // skins \n" +
                      "Tarvik::addReplacement( \"" + hex8(moss) + "\", \"MOSS.TGA\" ); //\tskins/cave\n");
    // The lines name the directory as it was found.
    expectRun(runTool({{"--check=table", "--no-new"}, root, ""}),
              result("skins/ROCK.TGA", rock, "OK") + result("skins/cave/MOSS.TGA", moss, "OK"), "", 0);
}

// Names that differ only in case give one replacement name: the FAILED
// line lists each hash they give once, in scan order.
TEST_F(Check, TexturesOfOneNameListEachHashOnce) {
    makeTree();
    const std::string changed = flipped(rockTexels, 0);
    const std::string other = flipped(rockTexels, 1);
    file("skins/ROCK.bmp", makeTexture(8, 8, 64, changed));
    file("skins/Rock.bmp", makeTexture(8, 8, 64, changed));
    file("skins/rock.bmp", makeTexture(8, 8, 64, other));
    expectRun(runTool({{"--check=table"}, root, ""}),
              result("skins/ROCK.TGA", rock,
                     "FAILED now " + hex8(hashOf(changed, 0, 64)) + " " + hex8(hashOf(other, 0, 64))) +
                  wallOk + wall16Ok + mossOk,
              "mipstamp: WARNING: 1 of 4 keys FAILED\n", 1);
}

// Names that only POSIX allows come back through the table whole: quotes,
// a backslash, "?", control bytes, a directory ending in a backslash (whose
// comment ends in "\."), and one whose name really ends in "\." (whose
// comment reads the same). The printer's reading wins when both directories
// exist: the decoy in "odd\." stays unread.
TEST_F(Check, HostileNamesComeBackWhole) {
    struct Texture {
        std::string path;
        std::string shown;  // its line's path, escaped
    };
    const Texture textures[] = {
        {"odd\\/a\"b.bmp", "odd\\/A\\\"B.TGA"},  {"odd\\/c\\d.bmp", "odd\\/C\\\\D.TGA"},
        {"odd\\/e?f.bmp", "odd\\/E\\077F.TGA"},  {"odd\\/g\001h.bmp", "odd\\/G\\001H.TGA"},
        {"odd\\/i\nj.bmp", "odd\\/I\\012J.TGA"}, {"q\"?\033\n/Z.bmp", "q\"?\\033\\012/Z.TGA"},
        {"only\\./Y.bmp", "only\\./Y.TGA"},
    };
    for (const char* directory : {"odd\\", "odd\\.", "q\"?\033\n", "only\\."})
        fs::create_directory(path(directory));
    file("odd\\./Decoy.bmp", makeTexture(4, 1, 4, "deco"));
    std::string expected;
    std::vector<std::string> texels;
    for (size_t i = 0; i < std::size(textures); ++i) {
        texels.push_back(patternBytes(4, uint32_t(30 + i)));
        file(textures[i].path, makeTexture(4, 1, 4, texels[i]));
        expected += result(textures[i].shown, hashOf(texels[i], 0, 4), "OK");
    }
    printTable({"-Y", "odd\\", "q\"?\033\n", "only\\."});
    expectRun(runTool({{"--check=table"}, root, ""}), expected, "", 0);

    file(textures[2].path, makeTexture(4, 1, 4, flipped(texels[2], 0)));
    std::string afterFlip = expected;
    std::string ok = result(textures[2].shown, hashOf(texels[2], 0, 4), "OK");
    afterFlip.replace(afterFlip.find(ok), ok.size(),
                      result(textures[2].shown, hashOf(texels[2], 0, 4),
                             "FAILED now " + hex8(hashOf(flipped(texels[2], 0), 0, 4))));
    expectRun(runTool({{"--check=table"}, root, ""}), afterFlip, "mipstamp: WARNING: 1 of 7 keys FAILED\n",
              1);
}

// A directory that can't be listed, or a texture that can't be read, leaves
// its keys unverified: not MISSING, and never hidden by --ignore-missing.
TEST_F(Check, UnreadableIsNotMissing) {
    struct Case {
        const char* what;
        const char* locked;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {"a directory that can't be listed", "skins/cave",
         rockOk + wallOk + wall16Ok + result("skins/cave/MOSS.TGA", moss, "FAILED open or read"),
         "mipstamp: skins/cave: Permission denied\nmipstamp: WARNING: 1 of 4 keys FAILED open or read\n"},
        {"a texture that can't be opened", "skins/Rock.bmp",
         result("skins/ROCK.TGA", rock, "FAILED open or read") + wallOk + wall16Ok + mossOk,
         "mipstamp: skins/Rock.bmp: Permission denied\nmipstamp: WARNING: 1 of 4 keys FAILED open or read\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeTree();
        chmod(path(c.locked).c_str(), 0);
        for (const char* ignore : {"--warn", "--ignore-missing"}) {
            ToolRun got = runTool({{"--check=table", ignore}, root, "", true});
            if (geteuid() == 0 && got.exitCode == 0) GTEST_SKIP() << "no unprivileged user to run as";
            expectRun(got, c.out, c.err, 1);
        }
        chmod(path(c.locked).c_str(), 0755);
    }
}

// The directories whose legacy comment reads back only in a way the check
// never used to try, and two that the legacy comment can't tell apart:
// printed by the option form, each comes back.
TEST_F(Check, EveryPrintedDirectoryComesBack) {
    struct Texture {
        std::string directory;
        std::string shown;  // as the check's lines show it
    };
    // In the walk's order: names compared with letters upper-cased, so "\\" after them.
    const Texture textures[] = {
        {"P/odd\\", R"(P/odd\)"},        {"P/odd\\.", R"(P/odd\.)"},     {"P/tab\t\\.", R"(P/tab\011\.)"},
        {"P/\\\x01\\.", R"(P/\\001\.)"}, {"P/\\012\t", R"(P/\012\011)"}, {"P/\\012\\", R"(P/\012\)"},
    };
    std::string expected;
    for (size_t i = 0; i < std::size(textures); ++i) {
        std::string texels = patternBytes(4, uint32_t(40 + i));
        fs::create_directories(path(textures[i].directory));
        file(textures[i].directory + "/T.bmp", makeTexture(4, 1, 4, texels));
        expected += result(textures[i].shown + "/T.TGA", hashOf(texels, 0, 4), "OK");
    }
    ToolRun printed = runTool({{"-rY", "P"}, root, path("table")});
    ASSERT_EQ(printed.exitCode, 0) << printed.err;
    expectRun(runTool({{"--check=table", "--strict"}, root, ""}), expected, "", 0);
}

// --prune removes no key whose line the program needs where it stands: one
// after a line whose code leaves a statement open, however comments follow
// it, or after a backslash that joins the key to its code, nor one whose own
// backslash joins the next line to its comment; --rename rewrites no such
// comment either. The key after a line of code that a comment ends goes.
TEST_F(Check, PruneAndRenameKeepWhatTheProgramNeeds) {
    file("q/Stone.bmp", makeTexture(4, 1, 4, "abcd"));
    const std::string stone = hex8(hashOf("abcd", 0, 4));
    const std::string gone4 = "  Tarvik::addReplacement( \"00000004\", \"GONE4.TGA\" ); // p\n";
    const std::string source =
        "void g();\n"
        "#define ADD_GONE \\\n"
        "  Tarvik::addReplacement( \"00000001\", \"GONE1.TGA\" ); // p\n"
        "void f(bool hd) {\n"
        "  if (hd) /* high only */\n"
        "    Tarvik::addReplacement( \"00000002\", \"GONE2.TGA\" ); // p\n"
        "  if (hd)\n"
        "    // high only\n"
        "    Tarvik::addReplacement( \"00000003\", \"GONE3.TGA\" ); // p\n"
        "  g(); /* then */\n" +
        gone4 +
        "  Tarvik::addReplacement( \"00000005\", \"GONE5.TGA\" ); // p\\\n"
        "  g();\n"
        "  Tarvik::addReplacement( \"" +
        stone +
        "\", \"ROCK.TGA\" ); // q\\\n"
        "  g();\n"
        "}\n";
    file("table", source);
    // "q\\" is no directory: its backslash is read as a separator, as 1.0 on Windows wrote it.
    ToolRun got = runTool({{"--check=table", "--update", "--prune", "--rename", "--quiet", "q"}, root, ""});
    EXPECT_EQ(
        got.err,
        "mipstamp: p: No such file or directory\n"
        "mipstamp: p\\: No such file or directory\n"
        "mipstamp: WARNING: 5 of 6 keys MISSING, 1 MOVED\n"
        "mipstamp: table:3: not removed: other code shares its line\n"
        "mipstamp: table:6: not removed: the line before leaves a statement open\n"
        "mipstamp: table:9: not removed: the line before leaves a statement open\n"
        "mipstamp: table:12: not removed: its line ends in a backslash, which joins the next line to it\n"
        "mipstamp: table:14: not renamed: its line ends in a backslash, which joins the next line to it\n"
        "mipstamp: table: mended: 1 key removed\n");
    EXPECT_EQ(got.exitCode, 1);
    EXPECT_EQ(readFile(path("table")), replaced(source, gone4, ""));
}

// A line that would be the tsv header, were the keys before it gone (here
// in a part #if 0 holds), keeps the last of them: --prune removes the
// others, and says why that one stays.
TEST_F(Check, PruneKeepsAKeyBeforeALineThatWouldBeTheTsvHeader) {
    file("q/Stone.bmp", makeTexture(4, 1, 4, "abcd"));
    const std::string gone1 = "Tarvik::addReplacement( \"00000001\", \"GONE1.TGA\" ); // q\n";
    const std::string source = gone1 +
                               "Tarvik::addReplacement( \"00000002\", \"GONE2.TGA\" ); // q\n"
                               "#if 0\n"
                               "# mipstamp 1.2.0 superfasthash tsv\n"
                               "#endif\n"
                               "Tarvik::addReplacement( \"" +
                               hex8(hashOf("abcd", 0, 4)) + "\", \"STONE.TGA\" ); // q\n";
    file("table", source);
    ToolRun got = runTool({{"--check=table", "--update", "--prune", "--quiet", "q"}, root, ""});
    EXPECT_EQ(got.err,
              "mipstamp: WARNING: 2 of 3 keys MISSING\n"
              "mipstamp: table:2: not removed: a line after it would then be read as the tsv header\n"
              "mipstamp: table: mended: 1 key removed\n");
    EXPECT_EQ(got.exitCode, 1);
    EXPECT_EQ(readFile(path("table")), replaced(source, gone1, ""));
}

// A CR alone ends a line as LF and CR LF do, as compilers take it: every key
// of a table whose lines end so is read, --rename rewrites only its own
// line, and a line added copies the ending of the line it follows.
TEST_F(Check, LinesEndedByACrAlone) {
    makeTree();
    std::string source = withEndings(readFile(path("table")), "\r");
    const std::string wall16Line = keyLine(wall16, "WALL.TGA", "skins") + "\r";
    source = replaced(source, wall16Line, keyLine(wall16, "WALL.TGA", "skins") + "\r\n");
    file("table", source);
    fs::rename(path("skins/cave/Moss.bmp"), path("skins/Moss.bmp"));
    file("skins/Ash.bmp", makeTexture(4, 4, 16, ashTexels));
    ToolRun update = runTool({{"--check=table", "--update", "--rename", "--quiet"}, root, ""});
    EXPECT_EQ(update.err,
              "mipstamp: WARNING: 1 of 4 keys MOVED, 1 NEW\n"
              "mipstamp: table: mended: 1 key renamed, 1 key added\n");
    EXPECT_EQ(update.exitCode, 0);
    std::string expected = replaced(source, "// skins/cave\r", "// skins\r");
    expected =
        replaced(expected, wall16Line + "\n", wall16Line + "\n" + keyLine(ash, "ASH.TGA", "skins") + "\r\n");
    EXPECT_EQ(readFile(path("table")), expected);
    expectRun(runTool({{"--check=table"}, root, ""}),
              rockOk + wallOk + wall16Ok + result("skins/ASH.TGA", ash, "OK") +
                  result("skins/MOSS.TGA", moss, "OK"),
              "", 0);
}

// A backslash before a line end joins the next line to it before the
// compiler reads a comment: a key on a line joined to a comment is none, and
// no line is added after one that a backslash joins to the line after it.
TEST_F(Check, BackslashesJoinLinesAsTheCompilerJoinsThem) {
    makeTree();
    const std::string printed = readFile(path("table"));
    file("table", "// old textures \\\n" + printed);
    expectRun(runTool({{"--check=table"}, root, ""}),
              wallOk + wall16Ok + mossOk + result("skins/ROCK.TGA", rock, "NEW"),
              "mipstamp: WARNING: 1 NEW\n", 0);

    // The last key of "skins/odd\" ends the table in a backslash: the new
    // key goes before its line.
    const std::string fernTexels = patternBytes(16, 25);
    fs::create_directories(path("skins/odd\\"));
    file("skins/odd\\/Ash.bmp", makeTexture(4, 4, 16, ashTexels));
    const std::string ashLine = keyLine(ash, "ASH.TGA", "skins/odd") + "\\\n";
    file("table", printed + ashLine);
    file("skins/odd\\/Fern.bmp", makeTexture(4, 4, 16, fernTexels));
    const std::string fernLine = keyLine(hashOf(fernTexels, 0, 16), "FERN.TGA", "skins/odd\\.") + "\n";
    ToolRun update = runTool({{"--check=table", "--update", "--quiet"}, root, ""});
    EXPECT_EQ(update.err, "mipstamp: WARNING: 1 NEW\nmipstamp: table: mended: 1 key added\n");
    EXPECT_EQ(readFile(path("table")), printed + fernLine + ashLine);
    // After a line that leaves a statement open it goes after the table's
    // last key where a statement may start.
    const std::string open = printed + "if (hd)\n" + ashLine;
    file("table", open);
    ToolRun moved = runTool({{"--check=table", "--update", "--quiet"}, root, ""});
    EXPECT_EQ(moved.err, "mipstamp: WARNING: 1 NEW\nmipstamp: table: mended: 1 key added\n");
    EXPECT_EQ(moved.exitCode, 0);
    EXPECT_EQ(readFile(path("table")), printed + fernLine + "if (hd)\n" + ashLine);
}

// A table that 1.0 printed on Windows, the backslashes typed kept in its
// comments, checks on POSIX: a backslash is taken as a separator where the
// directory as spelled is not there, and a NEW line goes in with "/". A
// directory whose name holds the backslash is still read first.
TEST_F(Check, WindowsBackslashesReadAsSeparatorsLast) {
    const std::string a = "aaaa", b = "bbbb", c = "cccc", d = "dddd";
    file("pack/ice/part16/a.bmp", makeTexture(4, 1, 4, a));
    file("P/b.bmp", makeTexture(4, 1, 4, b));
    file("odd\\x/d.bmp", makeTexture(4, 1, 4, d));
    file("odd/x/d.bmp", makeTexture(4, 1, 4, c));
    file("table", keyLine(hashOf(a, 0, 4), "A.TGA", "pack\\ice/part16") + "\r\n" +
                      keyLine(hashOf(b, 0, 4), "B.TGA", "P\\.") + "\r\n" +
                      keyLine(hashOf(d, 0, 4), "D.TGA", "odd\\x") + "\r\n");
    expectRun(run({"--check=table"}),
              result("pack/ice/part16/A.TGA", hashOf(a, 0, 4), "OK") +
                  result("P/B.TGA", hashOf(b, 0, 4), "OK") + result("odd\\x/D.TGA", hashOf(d, 0, 4), "OK"),
              "", 0);
    file("pack/ice/part16/c.bmp", makeTexture(4, 1, 4, c));
    ToolRun update = run({"--check=table", "--update", "--quiet"});
    EXPECT_EQ(update.exitCode, 0) << update.err;
    EXPECT_EQ(readFile(path("table")), keyLine(hashOf(a, 0, 4), "A.TGA", "pack\\ice/part16") + "\r\n" +
                                           keyLine(hashOf(c, 0, 4), "C.TGA", "pack/ice/part16") + "\r\n" +
                                           keyLine(hashOf(b, 0, 4), "B.TGA", "P\\.") + "\r\n" +
                                           keyLine(hashOf(d, 0, 4), "D.TGA", "odd\\x") + "\r\n");
}

// With --replacements, an image is what is, or leads to, a regular file: a
// link that leads nowhere, or to a FIFO, is none.
TEST_F(Check, ImagesAreRegularFiles) {
    makeTree();
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
    fs::create_directory(path("hd"));
    fs::create_symlink("../fifo", path("hd/ROCK.TGA"));
    fs::create_symlink("../skins/Wall.bmp", path("hd/WALL.TGA"));
    fs::create_symlink("nowhere", path("hd/MOSS.TGA"));
    expectRun(runTool({{"--check=table", "--replacements=hd"}, root, ""}),
              rockOk + result("skins/ROCK.TGA", rock, "NO IMAGE") + wallOk + wall16Ok + mossOk +
                  result("skins/cave/MOSS.TGA", moss, "NO IMAGE"),
              "mipstamp: WARNING: 2 of 4 keys NO IMAGE\n", 1);
}

#endif

// A table whose name leaves no room for the temporary file's suffix is
// mended all the same: the temporary name takes the first 200 bytes of it,
// never cut inside a character.
TEST_F(Check, UpdateMendsATableOfALongName) {
    const std::string names[] = {std::string(250, 't'),
                                 std::string(199, 't') + "\xc3\xa9" + std::string(40, 't')};
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        makeTree();
        fs::rename(path("table"), fs::u8path(path(name)));
        const std::string before = readFile(path(name));
        changeWall();
        expectRun(runTool({{"--check=" + name, "--update", "--status"}, root, ""}), "", "", 0);
        const std::string wall = PrintedKeys().wall;
        const std::string mended = keyLine(hashOf(wallFlipped, 0, 512), "WALL.TGA", "skins");
        ASSERT_NE(before.find(wall), std::string::npos);
        EXPECT_EQ(readFile(path(name)), before.substr(0, before.find(wall)) + mended +
                                            before.substr(before.find(wall) + wall.size()));
        EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 2)
            << "skins and the table";
    }
}

// --root and the operands spelled otherwise than the table spells its
// directories: a NEW texture below a place of the table goes in as that
// place is spelled, one below --root alone by its path below --root, and
// the check after the update finds every key OK.
TEST_F(Check, UpdateSpellsNewDirectoriesAsTheTableDoes) {
    const std::string top = "aaaa", below = "bbbb", beside = "cccc";
    const std::vector<std::string> table = {keyLine(hashOf(top, 0, 4), "A.TGA", "S"),
                                            keyLine(hashOf(below, 0, 4), "B.TGA", "S/new"),
                                            keyLine(hashOf(beside, 0, 4), "C.TGA", "T")};
    const std::vector<std::vector<std::string>> spellings = {
        {"--root=R", "-r", "R/S", "R/T"},
        {"--root=R", "-r", "R//S", "R//T/"},
        {"--root=./R", "-r", "R/S", "R/T"},
        {"--root=R/", "-r", "./R/S", "./R/./T"},
        {"--root=" + path("R"), "-r", "R/S", "R/T"},
        {"--root=R", "-r", path("R/S"), path("R") + "//T"},
    };
    for (const std::vector<std::string>& spelling : spellings) {
        SCOPED_TRACE(joined(spelling));
        removeTree(root);
        file("R/S/a.bmp", makeTexture(4, 1, 4, top));
        file("t.inc", table[0] + "\n");
        file("R/S/new/b.bmp", makeTexture(4, 1, 4, below));
        file("R/T/c.bmp", makeTexture(4, 1, 4, beside));
        std::vector<std::string> args = {"--check=t.inc", "--update", "--quiet"};
        args.insert(args.end(), spelling.begin(), spelling.end());
        ToolRun update = run(args);
        EXPECT_EQ(update.exitCode, 0) << update.err;
        // The lines added end as the line before them.
        EXPECT_EQ(readFile(path("t.inc")), table[0] + "\n" + table[1] + "\n" + table[2] + "\n");
        args.erase(args.begin() + 1);
        expectRun(run(args), "", "", 0);
    }
}

// A table from standard input is read to its end as a file is, also on
// Windows, where a text stream would stop at a Ctrl-Z (one an old editor
// left in a comment, say) and every key after it would go unchecked.
TEST_F(Check, TableFromStandardInputReadToItsEnd) {
    makeTree();
    file("table", "// saved by an editor of old \x1a\n" + readFile(path("table")));
    ToolCall call{{"--check=-"}, root, ""};
    call.stdinPath = path("table");
    expectRun(runTool(call), allOk, "", 0);
}

}  // namespace

// A table of many keys whose places take turns, in no order of the tree's,
// some spelled in lower case: each key finds its texture wherever in the
// table the other keys of its place stand, on one thread or several.
TEST_F(Check, ManyKeysOfPlacesTakingTurns) {
    const char* const places[] = {"a", "b", "c"};
    const uint32_t perPlace = 700;
    auto texelsOf = [](uint32_t place, uint32_t i) {
        std::string texels;
        for (uint32_t value : {i, place})
            for (int shift = 0; shift < 32; shift += 8) texels.push_back(char(value >> shift & 0xff));
        return texels;
    };
    for (uint32_t p = 0; p < 3; ++p) {
        fs::create_directory(path(places[p]));
        for (uint32_t i = 0; i < perPlace; ++i)
            file(std::string(places[p]) + "/t" + std::to_string(i) + ".bmp",
                 makeTexture(8, 1, 8, texelsOf(p, i)));
    }
    const std::string changed = flipped(texelsOf(2, 9), 0);
    file("c/t9.bmp", makeTexture(8, 1, 8, changed));
    fs::remove(path("b/t5.bmp"));

    std::string table, expected;
    for (uint32_t i = perPlace; i-- > 0;) {
        for (uint32_t p = 3; p-- > 0;) {
            uint32_t hash = hashOf(texelsOf(p, i), 0, 8);
            std::string upper = "T" + std::to_string(i) + ".TGA";
            std::string spelled = i % 7 == 0 ? "t" + std::to_string(i) + ".tga" : upper;
            std::string what = p == 2 && i == 9   ? "FAILED now " + hex8(hashOf(changed, 0, 8))
                               : p == 1 && i == 5 ? "MISSING"
                                                  : "OK";
            if (spelled != upper) what += " (the tool spells it " + upper + ")";
            table += "Tarvik::addReplacement( \"" + hex8(hash) + "\", \"" + spelled + "\" ); // " +
                     places[p] + "\n";
            expected += result(std::string(places[p]) + "/" + spelled, hash, what);
        }
    }
    file("table", table);
    for (const char* threads : {"1", "3", "16"}) {
        SCOPED_TRACE(threads);
        expectRun(runTool({{"-j", threads, "--check=table"}, root, ""}), expected,
                  "mipstamp: WARNING: 1 of 2100 keys FAILED, 1 MISSING\n", 1);
    }
}

// Keys over several thousand lines, far more than the check decides and
// formats at once: MOVED keys near the start, the middle and the end, a
// MISSING one and a key of another name that shares a hash far from its
// first, on one thread or several. Each key's line, the texture a MOVED
// key names and the warning come out where one thread puts them, and
// --ignore-missing leaves the MISSING lines out wherever they stand.
TEST_F(Check, MovedAndMissingKeysAnywhereInALongTable) {
    const uint32_t count = 6000;
    auto texelsOf = [](uint32_t i) {
        std::string texels(8, '\x5a');
        for (int shift = 0; shift < 32; shift += 8) texels[size_t(shift / 8)] = char(i >> shift & 0xff);
        return texels;
    };
    const std::set<uint32_t> moved = {7, 1500, 5999};
    const uint32_t missing = 1024, copied = 3, copyAt = 4100;
    fs::create_directory(path("a"));
    fs::create_directory(path("b"));
    for (uint32_t i = 0; i < count; ++i) {
        if (i == missing) continue;
        std::string name = moved.count(i) != 0 ? "b/m" + std::to_string(i) : "a/t" + std::to_string(i);
        file(name + ".bmp", makeTexture(8, 1, 8, texelsOf(i)));
    }
    std::string table, expected, listed;
    for (uint32_t i = 0; i < count; ++i) {
        if (i == copyAt) {
            const uint32_t hash = hashOf(texelsOf(copied), 0, 8);
            table += "Tarvik::addReplacement( \"" + hex8(hash) + "\", \"COPY.TGA\" ); // a\n";
            expected += result("a/COPY.TGA", hash, "MISSING");
        }
        const uint32_t hash = hashOf(texelsOf(i), 0, 8);
        const std::string name = "T" + std::to_string(i) + ".TGA";
        table += "Tarvik::addReplacement( \"" + hex8(hash) + "\", \"" + name + "\" ); // a\n";
        const std::string what = i == missing          ? "MISSING"
                                 : moved.count(i) != 0 ? "MOVED to b/M" + std::to_string(i) + ".TGA"
                                                       : "OK";
        expected += result("a/" + name, hash, what);
        if (i != missing) listed += result("a/" + name, hash, what);
    }
    file("table", table);
    const std::string warning = "mipstamp: table: warning: hash " + hex8(hashOf(texelsOf(copied), 0, 8)) +
                                " (COPY.TGA) is already the key of T3.TGA\n";
    for (const char* threads : {"1", "3", "16"}) {
        SCOPED_TRACE(threads);
        expectRun(runTool({{"-j", threads, "--check=table", "a", "b"}, root, ""}), expected,
                  warning + "mipstamp: WARNING: 2 of 6001 keys MISSING, 3 MOVED\n", 1);
        expectRun(runTool({{"-j", threads, "--check=table", "--ignore-missing", "a", "b"}, root, ""}), listed,
                  warning + "mipstamp: WARNING: 3 of 5999 keys MOVED\n", 1);
    }
}
