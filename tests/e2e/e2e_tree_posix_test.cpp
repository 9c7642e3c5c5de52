// End to end, POSIX only: trees with links, loops and permissions, a tree
// deeper than the open-files limit, names that Windows forbids, and
// /dev/full.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fixture.h"
#include "tests/support/reference_hash.h"
#include "tests/support/run_tool.h"
#include "tests/support/tool_test.h"

namespace fs = std::filesystem;

namespace {

// A texture of one 4x1 level with texels of its own for each `seed`.
std::string seededTexture(uint32_t seed) {
    return makeTexture(4, 1, 4, patternBytes(4, seed + 2000));
}

// The line of seededTexture(seed).
std::string seededLine(uint32_t seed, const std::string& replacement, const std::string& directory) {
    return replacementLine(hashOf(patternBytes(4, seed + 2000), 0, 4), replacement, directory);
}

class PosixTreeRun : public ToolTest {
protected:
    // Runs the tool with `args`, its standard output the FIFO "out", and
    // calls `meanwhile` once its first bytes are out and before any more are
    // read; `got` is the whole run.
    void runHeldAfterItsFirstBytes(const std::vector<std::string>& args,
                                   const std::function<void()>& meanwhile, ToolRun* got) {
        std::thread tool([&] { *got = runTool({args, root, path("out")}); });
        int fifo = open(path("out").c_str(), O_RDONLY);
        ASSERT_GE(fifo, 0);
        // The first bytes out: the threads wait for room.
        pollfd ready = {fifo, POLLIN, 0};
        while (poll(&ready, 1, -1) < 0) {
        }
        meanwhile();
        std::string out;
        char buffer[65536];
        for (ssize_t n; (n = read(fifo, buffer, sizeof buffer)) != 0;) {
            if (n > 0) out.append(buffer, size_t(n));
        }
        close(fifo);
        tool.join();
        got->out = out;
    }
};

using PosixTrees = PosixTreeRun;
using PosixFormats = PosixTreeRun;
using PosixThreads = PosixTreeRun;

TEST_F(PosixTrees, LinksToDirectoriesAreFollowedOnlyWithFollow) {
    file("t/own.bmp", seededTexture(1));
    file("outside/o.bmp", seededTexture(2));
    fs::create_directory_symlink("../outside", path("t/link"));
    fs::create_directory_symlink("../nowhere", path("t/dangling"));
    fs::create_directory_symlink("t", path("tlink"));
    const std::string own = seededLine(1, "OWN.TGA", "t");
    const std::string viaLink = seededLine(2, "O.TGA", "t/link");
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{"-r", "t"}, own, ""},
        {{"--follow", "-r", "t"}, own + viaLink, ""},
        // An operand is a directory to scan, link or not.
        {{"-r", "tlink"}, seededLine(1, "OWN.TGA", "tlink"), ""},
        {{"-r", "--follow", "tlink"},
         seededLine(1, "OWN.TGA", "tlink") + seededLine(2, "O.TGA", "tlink/link"),
         ""},
        // Reached through the link first, the directory is not walked again.
        {{"-r", "--follow", "t", "outside"},
         own + viaLink,
         "mipstamp: outside: warning: directory already scanned as t/link\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        expectRun(run(c.args), c.out, c.err, 0);
    }
}

TEST_F(PosixTrees, LoopsUnderFollowAreScannedOnceWithAWarning) {
    file("t/top.bmp", seededTexture(1));
    file("t/a/x.bmp", seededTexture(2));
    file("t/a/b/y.bmp", seededTexture(3));
    fs::create_directory_symlink("..", path("t/a/b/up"));
    fs::create_directory_symlink("../..", path("t/a/b/root"));
    const std::string lines =
        seededLine(1, "TOP.TGA", "t") + seededLine(2, "X.TGA", "t/a") + seededLine(3, "Y.TGA", "t/a/b");
    expectRun(run({"-r", "--follow", "t"}), lines,
              "mipstamp: t/a/b/root: warning: directory already scanned as t\n"
              "mipstamp: t/a/b/up: warning: directory already scanned as t/a\n",
              0);
    expectRun(run({"-r", "t"}), lines, "", 0);
    // --quiet leaves the warnings out.
    expectRun(run({"-r", "--follow", "--quiet", "t"}), lines, "", 0);
}

TEST_F(PosixTrees, UnreadableSubdirectoryIsNamedAndTheWalkGoesOn) {
    file("t/a.bmp", seededTexture(1));
    file("t/z.bmp", seededTexture(2));
    file("t/b/hidden.bmp", seededTexture(3));
    file("t/c/x.bmp", seededTexture(4));
    file("t/c/d/y.bmp", seededTexture(5));
    file("t/c/locked/inside.bmp", seededTexture(6));
    file("t/e/w.bmp", seededTexture(7));
    chmod(path("t/b").c_str(), 0);
    chmod(path("t/c/locked").c_str(), 0);
    ToolRun got = runTool({{"-r", "t"}, root, "", true});
    chmod(path("t/b").c_str(), 0755);
    chmod(path("t/c/locked").c_str(), 0755);
    if (geteuid() == 0 && got.exitCode == 0) GTEST_SKIP() << "no unprivileged user to run as";
    expectRun(got,
              seededLine(1, "A.TGA", "t") + seededLine(2, "Z.TGA", "t") + seededLine(4, "X.TGA", "t/c") +
                  seededLine(5, "Y.TGA", "t/c/d") + seededLine(7, "W.TGA", "t/e"),
              "mipstamp: t/b: Permission denied\nmipstamp: t/c/locked: Permission denied\n", 1);
}

// Subdirectories take the files' order: letters as upper case, ties by the raw bytes.
TEST_F(PosixTrees, SubdirectoriesTieOnTheirRawBytes) {
    const char* made[] = {"_", "b", "a", "B"};
    for (uint32_t i = 0; i < 4; ++i) file(std::string("t/") + made[i] + "/f.bmp", seededTexture(i));
    expectRun(run({"-r", "t"}),
              seededLine(2, "F.TGA", "t/a") + seededLine(3, "F.TGA", "t/B") + seededLine(1, "F.TGA", "t/b") +
                  seededLine(0, "F.TGA", "t/_"),
              "", 0);
}

// The chain of one-letter directories under `parent`, `depth` deep, made and
// removed a step at a time: the whole path is longer than the system takes.
void makeDeepChain(const std::string& parent, int depth, const std::string& bottomFile) {
    int at = open(parent.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(at, 0);
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(mkdirat(at, "a", 0755), 0);
        int next = openat(at, "a", O_RDONLY | O_DIRECTORY);
        close(at);
        ASSERT_GE(next, 0);
        at = next;
    }
    int out = openat(at, "x.bmp", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(out, 0);
    ASSERT_EQ(write(out, bottomFile.data(), bottomFile.size()), ssize_t(bottomFile.size()));
    close(out);
    close(at);
}

// Removes the chain that makeDeepChain made under `parent`.
void removeDeepChain(const std::string& parent, int depth) {
    int at = open(parent.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < depth && at >= 0; ++i) {
        int next = openat(at, "a", O_RDONLY | O_DIRECTORY);
        close(at);
        at = next;
    }
    if (at < 0) return;
    unlinkat(at, "x.bmp", 0);
    for (int i = 0; i < depth; ++i) {
        int up = openat(at, "..", O_RDONLY | O_DIRECTORY);
        close(at);
        if (up < 0) return;
        unlinkat(up, "a", AT_REMOVEDIR);
        at = up;
    }
    close(at);
}

// The walk holds no directory open while it descends: 2,000 levels under a
// limit of 64 open files, in little memory.
TEST_F(PosixTrees, TreeDeeperThanTheOpenFilesLimit) {
    const int depth = 2000;
    file("d/top.bmp", seededTexture(1));
    makeDeepChain(path("d"), depth, seededTexture(2));
    std::string bottom = "d";
    for (int i = 0; i < depth; ++i) bottom += "/a";
    ToolCall call = {{"-r", "d"}, root, "", false};
    call.openFiles = 64;
    ToolRun got = runTool(call);
    removeDeepChain(path("d"), depth);
    expectRun(got, seededLine(1, "TOP.TGA", "d") + seededLine(2, "X.TGA", bottom), "", 0);
    if (got.peakKiB != 0) {
        EXPECT_LT(got.peakKiB, MIPSTAMP_PEAK_LIMIT_KIB);
    }
}

// Where no subdirectory is met, the walk gives the legacy call's bytes, on
// every geometry and error of the mixed set.
// -r on a flat directory prints what the 1.0 form prints, but for damaged
// files: their error line a comment naming the file, their keys commented out.
TEST_F(PosixTrees, RecursiveOnTheMixedSetIsTheLegacyOutputButForDamagedFiles) {
    for (const ExampleFile& f : mixedFiles()) file(std::string("mixed/") + f.name, f.bytes);
    ToolRun legacy = run({"mixed", "Y"});
    ToolRun walked = run({"-r", "-Y", "mixed"});
    EXPECT_EQ(legacy.exitCode, 1);
    std::string undone;  // the walked table with its damaged files' lines as 1.0 prints them
    size_t commented = 0;
    for (size_t at = 0, end; at < walked.out.size(); at = end + 1) {
        end = walked.out.find('\n', at);
        std::string line = walked.out.substr(at, end - at);
        if (line.rfind("// ERROR!!!! ", 0) == 0) {
            line = line.substr(3, line.find(' ', 13) - 3);
            ++commented;
        } else if (line.rfind("// Tarvik::", 0) == 0) {
            line = line.substr(3);
        }
        undone += line + "\n";
    }
    EXPECT_GT(commented, 0u);
    EXPECT_EQ(walked.out.find("\nERROR!!!!"), std::string::npos);
    EXPECT_EQ(undone, legacy.out);
    EXPECT_EQ(walked.err, legacy.err);
    EXPECT_EQ(walked.exitCode, legacy.exitCode);
}

// Fields escape tab, newline, carriage return and backslash; nothing else.
TEST_F(PosixFormats, TsvEscapesTheBytesThatWouldSplitARecord) {
    const std::string dir = "odd\tdir\\";
    const char* names[] = {"tab\there.bmp", "back\\slash.bmp", "new\nline.bmp", "cr\rhere.bmp", "q\"*?.bmp"};
    for (uint32_t i = 0; i < 5; ++i) file(dir + "/" + names[i], seededTexture(i));
    auto record = [](uint32_t seed, const std::string& file, const std::string& replacement) {
        return hex8(hashOf(patternBytes(4, seed + 2000), 0, 4)) + "\t0\todd\\tdir\\\\\t" + file + "\t" +
               replacement + "\n";
    };
    expectRun(run({"--format=tsv", dir}),
              "# mipstamp 1.2.0 superfasthash tsv\n" + record(1, "back\\\\slash.bmp", "BACK\\\\SLASH.TGA") +
                  record(3, "cr\\rhere.bmp", "CR\\rHERE.TGA") +
                  record(2, "new\\nline.bmp", "NEW\\nLINE.TGA") + record(4, "q\"*?.bmp", "Q\"*?.TGA") +
                  record(0, "tab\\there.bmp", "TAB\\tHERE.TGA"),
              "", 0);
}

// A name that isn't UTF-8 is shown with U+FFFD for each stray byte, and its
// exact bytes follow as an array; UTF-8 names need no array.
TEST_F(PosixFormats, JsonNamesThatAreNotUtf8CarryTheirBytes) {
    file("d\xff/caf\xe9.bmp", makeTexture(4, 1, 4, "abcd"));
    file("d\xff/ok\xc3\xa9.bmp", makeTexture(4, 1, 4, "abce"));
    const std::string fffd = "\xef\xbf\xbd";
    const std::string dir = "\"directory\": \"d" + fffd + "\", \"directory_bytes\": [100, 255]";
    const std::string level =
        ", \"width\": 4, \"height\": 1, \"data_size\": 4, \"levels\": [{\"level\": 0, "
        "\"offset\": 0, \"size\": 4, \"hash\": \"";
    expectRun(
        run({"--format=json", "d\xff"}),
        "{\"tool\": \"mipstamp\", \"version\": \"1.2.0\", \"hash\": \"superfasthash\", \"textures\": [\n  {" +
            dir + ", \"file\": \"caf" + fffd +
            ".bmp\", \"file_bytes\": [99, 97, 102, 233, 46, 98, 109, 112], \"replacement\": \"CAF" + fffd +
            ".TGA\", \"replacement_bytes\": [67, 65, 70, 233, 46, 84, 71, 65]" + level +
            "dad8b8db\"}]},\n  {" + dir +
            ", \"file\": \"ok\xc3\xa9.bmp\", \"replacement\": \"OK\xc3\xa9.TGA\"" + level +
            hex8(hashOf("abce", 0, 4)) + "\"}]}\n]}\n",
        "", 0);
}

// A file that can't be opened has no header to show: each form says why, and
// prints no key for it.
TEST_F(PosixFormats, UnreadableFileInEveryForm) {
    file("d/a.bmp", makeTexture(4, 1, 4, "abcd"));
    file("d/locked.bmp", makeTexture(4, 1, 4, "abce"));
    chmod(path("d/locked.bmp").c_str(), 0);
    const std::string err = "mipstamp: d/locked.bmp: Permission denied\n";
    const std::pair<const char*, std::string> cases[] = {
        {"cpp", replacementLine(0xdad8b8db, "A.TGA", "d")},
        {"tsv",
         "# mipstamp 1.2.0 superfasthash tsv\n"
         "dad8b8db\t0\td\ta.bmp\tA.TGA\n"
         "#error\td\tlocked.bmp\tPermission denied\n"},
        {"json",
         "{\"tool\": \"mipstamp\", \"version\": \"1.2.0\", \"hash\": \"superfasthash\", \"textures\": [\n"
         "  {\"directory\": \"d\", \"file\": \"a.bmp\", \"replacement\": \"A.TGA\", "
         "\"width\": 4, \"height\": 1, \"data_size\": 4, "
         "\"levels\": [{\"level\": 0, \"offset\": 0, \"size\": 4, \"hash\": \"dad8b8db\"}]},\n"
         "  {\"directory\": \"d\", \"file\": \"locked.bmp\", \"replacement\": \"LOCKED.TGA\", "
         "\"problem\": \"Permission denied\"}\n"
         "]}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        ToolRun got = runTool({{std::string("--format=") + c.first, "d"}, root, "", true});
        if (geteuid() == 0 && got.exitCode == 0) GTEST_SKIP() << "no unprivileged user to run as";
        expectRun(got, c.second, err, 1);
    }
}

// Output that fails stops the scan with one message, in every form and on
// any number of threads: on healthy files exactly that message; on a tree
// with duplicates and damaged files among them, where the scan stops and
// what it says are those of -j 1, which holds the message once.
TEST_F(PosixThreads, FullStandardOutput) {
    for (int i = 0; i < 300; ++i) file("d/" + std::to_string(i) + ".bmp", seededTexture(uint32_t(i)));
    for (uint32_t i = 0; i < 1200; ++i) {
        file("t/d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".bmp",
             makeTexture(4, 1, 4, {char(i), char(i >> 8), 'f', 'd'}));
    }
    for (const ExampleFile& f : mixedFiles()) file(std::string("h/") + f.name, f.bytes);
    for (uint32_t i = 0; i < 1200; ++i) {
        std::string texels = i % 50 == 0 ? std::string("abcd") : std::string{char(i), char(i >> 8), 'h', 't'};
        file("h/d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".bmp",
             i % 97 == 0 ? makeTexture(4, 2, 8, texels) : makeTexture(4, 1, 4, texels));
    }
    const std::string full = "mipstamp: standard output: No space left on device\n";
    struct Case {
        std::vector<std::string> args;
        bool likeOneJob;  // the messages are those of the same call with -j 1
    };
    std::vector<Case> cases = {{{"d"}, false}, {{}, false}, {{"--help"}, false}};
    for (const char* format : {"--format=cpp", "--format=tsv", "--format=json"}) {
        for (const char* jobs : {"1", "2", "8", "16"}) {
            cases.push_back({{"-r", "-j", jobs, format, "t"}, false});
            cases.push_back({{"-r", "-Y", "-j", jobs, format, "h"}, true});
        }
    }
    std::string oneJob;
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        ToolRun got = runTool({c.args, root, "/dev/full", false});
        EXPECT_EQ(got.exitCode, 1);
        if (!c.likeOneJob) {
            EXPECT_EQ(got.err, full);
        } else if (c.args[3] == "1") {
            oneJob = got.err;
            size_t at = oneJob.find(full);
            EXPECT_NE(at, std::string::npos) << oneJob;
            EXPECT_EQ(oneJob.find(full, at + 1), std::string::npos) << oneJob;
        } else {
            EXPECT_EQ(got.err, oneJob);
        }
    }
}

// The files are read while the walk goes on listing: with directories met
// twice, a missing operand between two trees and files that end early, the
// lines and the messages keep their places on any number of threads, and
// stdout and stderr are those of -j 1.
TEST_F(PosixThreads, ReadingWhileListingKeepsEveryLineAndMessageInItsPlace) {
    for (uint32_t i = 0; i < 3000; ++i) {
        std::string texels = {char(i), char(i >> 8), 'w', 'l'};
        std::string dir = "t/d" + std::to_string(i % 5) + "/e" + std::to_string(i % 60);
        file(dir + "/f" + std::to_string(i) + ".bmp",
             i % 89 == 0 ? makeTexture(4, 2, 8, texels) : makeTexture(4, 1, 4, texels));
    }
    for (int d = 0; d < 5; ++d) {
        std::string back = "t/d" + std::to_string(d) + "/back";
        fs::create_directory_symlink("..", path(back));
    }
    file("u/last.bmp", makeTexture(4, 1, 4, "last"));
    for (const char* format : {"--format=cpp", "--format=tsv", "--format=json"}) {
        SCOPED_TRACE(format);
        std::vector<std::string> args = {"-r", "--follow", format, "t", "missing", "u"};
        std::vector<std::string> oneArgs = args;
        oneArgs.insert(oneArgs.begin(), {"-j", "1"});
        ToolRun one = run(oneArgs);
        EXPECT_EQ(one.exitCode, 1);
        EXPECT_NE(one.err.find("warning: directory already scanned as t\n"), std::string::npos) << one.err;
        EXPECT_NE(one.err.find("mipstamp: missing: No such file or directory\n"), std::string::npos);
        for (const char* jobs : {"2", "8", "16"}) {
            SCOPED_TRACE(jobs);
            std::vector<std::string> manyArgs = args;
            manyArgs.insert(manyArgs.begin(), {"-j", jobs});
            ToolRun many = run(manyArgs);
            EXPECT_TRUE(many.out == one.out) << many.out.size() << " bytes against " << one.out.size();
            EXPECT_EQ(many.err, one.err);
            EXPECT_EQ(many.exitCode, one.exitCode);
        }
    }
}

// A directory listed, whose files are not read yet, swapped meanwhile: its
// files are opened in the directory listed, or not at all. Standard output
// is a FIFO that the test doesn't read until after the swap: the window of
// outcomes stops the threads thousands of files before those of t/b, which
// the walk listed before the first line went out.
TEST_F(PosixThreads, DirectorySwappedBetweenItsListingAndItsFilesIsNotReadElsewhere) {
    const int before = 10000;  // files in t/a, ahead of t/b's in the plan
    std::string aLines;
    for (int i = 0; i < before; ++i) {
        std::string name = std::to_string(100000 + i).substr(1);
        file("t/a/f" + name + ".bmp", seededTexture(uint32_t(i)));
        aLines += seededLine(uint32_t(i), "F" + name + ".TGA", "t/a");
    }
    std::string bLines;
    for (uint32_t i = 1; i <= 3; ++i)
        bLines += seededLine(20000 + i, "B" + std::to_string(i) + ".TGA", "t/b");
    auto moveAside = [&] { fs::rename(path("t/b"), path("moved")); };
    const std::string replaced = "mipstamp: t/b: replaced since its parent was listed; not scanned\n";
    struct Case {
        const char* what;
        std::function<void()> swap;
        std::string out;
        std::string err;
        int status;
    };
    const Case cases[] = {
        {"for a link elsewhere",
         [&] {
             moveAside();
             fs::create_directory_symlink("../elsewhere", path("t/b"));
         },
         aLines, replaced, 1},
        {"for another directory",
         [&] {
             moveAside();
             fs::rename(path("elsewhere"), path("t/b"));
         },
         aLines, replaced, 1},
        {"by a file",
         [&] {
             moveAside();
             file("t/b", "");
         },
         aLines, replaced, 1},
        // Through the link, the directory that the listing saw.
        {"for a link to itself, moved",
         [&] {
             moveAside();
             fs::create_directory_symlink("../moved", path("t/b"));
         },
         aLines + bLines, "", 0},
        // Gone, as though it had gone before the listing.
        {"removed", [&] { fs::remove_all(path("t/b")); }, aLines, "", 0},
    };
    ASSERT_EQ(mkfifo(path("out").c_str(), 0644), 0);
    for (const Case& c : cases) {
        for (const char* jobs : {"2", "8"}) {
            SCOPED_TRACE(std::string(c.what) + ", -j " + jobs);
            for (const char* made : {"t/b", "moved", "elsewhere"}) fs::remove_all(path(made));
            for (uint32_t i = 1; i <= 3; ++i) {
                std::string name = "B" + std::to_string(i) + ".bmp";
                file("t/b/" + name, seededTexture(20000 + i));
                file("elsewhere/" + name, seededTexture(30000 + i));
            }
            // By the first bytes out, t/b is listed.
            ToolRun got;
            runHeldAfterItsFirstBytes({"-j", jobs, "-r", "t"}, c.swap, &got);
            if (HasFatalFailure()) return;
            // Compared whole, but reported by size: the table is long.
            EXPECT_TRUE(got.out == c.out) << got.out.size() << " bytes against " << c.out.size();
            EXPECT_EQ(got.err, c.err);
            EXPECT_EQ(got.exitCode, c.status);
        }
    }
}

}  // namespace
