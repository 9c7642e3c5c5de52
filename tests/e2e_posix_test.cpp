// End to end, for what only POSIX systems have: names that Windows forbids,
// FIFOs, links, permissions and /dev/full.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/fixture.h"
#include "tests/reference_hash.h"
#include "tests/run_tool.h"

namespace fs = std::filesystem;

namespace {

// Four bytes of texel data whose hash is expected as dad8b8db throughout, for tests in which the
// texels themselves don't matter.
const std::string abcd = makeTexture(4, 1, 4, "abcd");

// Two lower-case digits a byte, as the stub's "%02x" prints them, so a name that holds a newline
// still fits on one line (the newline becomes 0a). The loop takes unsigned char because a negative
// char would index before the digit string.
std::string hexBytes(const std::string& text) {
    std::string hex;
    for (unsigned char c : text) hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
    return hex;
}

std::vector<std::string> sortedLines(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Only text ended by a newline counts as a line: "a\nb" gives just "a", and empty text gives no
// lines.
std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return sortedLines(lines);
}

// Each test gets a fresh object and so a temporary directory of its own, made before its body and
// removed after it, even when an assertion ends the body early.
class PosixEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        root = makeTempDirectory();
        chmod(root.c_str(), 0755);  // the unprivileged runs must reach it
    }
    void TearDown() override { removeTree(root); }

    std::string path(const std::string& name) const { return root + "/" + name; }
    void file(const std::string& name, const std::string& bytes) { writeFile(path(name), bytes); }
    // The tool works from root, so an operand "d" means the directory that file("d/...") filled,
    // and the expected output can name it without the temporary path.
    ToolRun run(std::vector<std::string> args) { return runTool({args, root, "", false}); }

    std::string root;
};

// Sorted with letters compared as upper case, ties by the raw bytes; names
// that begin with a dot are entries like any other.
TEST_F(PosixEndToEnd, EntriesComeSortedWhateverTheFileSystemOrder) {
    fs::create_directory(path("d"));
    // In the order expected, each with texels of its own.
    const std::pair<const char*, const char*> sorted[] = {
        {".hidden.bmp", ".HIDDEN.TGA"},
        {"A.bmp", "A.TGA"},
        {"a.bmp", "A.TGA"},
        {"B.bmp", "B.TGA"},
        {"b.bmp", "B.TGA"},
        {"c.BMP", "C.TGA"},
        {"_.bmp", "_.TGA"},
    };
    std::string expected;
    // Creation order differs from the expected order: b.bmp comes first, then _.bmp. Texels made
    // from the index give each entry its own hash, which tells A.bmp from a.bmp although both are
    // listed as A.TGA. The underscore (0x5f) sorts after C (0x43) but would precede c (0x63), so
    // its last place shows the upper-case comparison.
    for (int i : {4, 2, 6, 0, 3, 1, 5}) {
        std::string texels = patternBytes(4, uint32_t(i));
        file(std::string("d/") + sorted[i].first, makeTexture(4, 1, 4, texels));
    }
    for (int i = 0; i < 7; ++i)
        expected += replacementLine(hashOf(patternBytes(4, uint32_t(i)), 0, 4), sorted[i].second, "d");
    ToolRun got = run({"d"});
    EXPECT_EQ(got.out, expected);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.exitCode, 0);
}

// A link to a regular file is read like the file. The FIFO, the device, the link back to the
// directory, the dangling link and the link to itself are passed over without a message or a
// failing status; opening the FIFO to read would block, as nothing writes to it.
TEST_F(PosixEndToEnd, FifosDevicesAndLinks) {
    fs::create_directory(path("d"));
    file("d/real.bmp", abcd);
    ASSERT_EQ(mkfifo(path("d/pipe.bmp").c_str(), 0644), 0);
    fs::create_symlink("real.bmp", path("d/link.bmp"));
    fs::create_symlink("gone.bmp", path("d/dangling.bmp"));
    fs::create_symlink("/dev/zero", path("d/device.bmp"));
    fs::create_symlink(".", path("d/self.bmp"));
    fs::create_symlink("loop.bmp", path("d/loop.bmp"));
    ToolRun got = run({"d"});
    EXPECT_EQ(got.out,
              replacementLine(0xdad8b8db, "LINK.TGA", "d") + replacementLine(0xdad8b8db, "REAL.TGA", "d"));
    // link.bmp sorts before real.bmp, so the real file is the one reported as the repeat. Both
    // lines are still written, and a warning leaves the status at 0.
    EXPECT_EQ(got.err,
              "mipstamp: d/real.bmp: warning: hash dad8b8db (REAL.TGA) is already the key of d/link.bmp "
              "(LINK.TGA)\n");
    EXPECT_EQ(got.exitCode, 0);
}

TEST_F(PosixEndToEnd, UnreadableFileIsNamedAndTheScanGoesOn) {
    fs::create_directory(path("d"));
    file("d/a.bmp", abcd);
    file("d/locked.bmp", abcd);
    chmod(path("d/locked.bmp").c_str(), 0);
    ToolRun got = runTool({{"d"}, root, "", true});
    // Root ignores permission bits, hence the run that asks for an unprivileged user. Status 0
    // under root means the bits had no effect, which is known only after the run.
    if (geteuid() == 0 && got.exitCode == 0) GTEST_SKIP() << "no unprivileged user to run as";
    EXPECT_EQ(got.out, replacementLine(0xdad8b8db, "A.TGA", "d"));
    EXPECT_EQ(got.err, "mipstamp: d/locked.bmp: Permission denied\n");
    EXPECT_EQ(got.exitCode, 1);
}

TEST_F(PosixEndToEnd, UnreadableDirectory) {
    fs::create_directory(path("d"));
    chmod(path("d").c_str(), 0);
    ToolRun got = runTool({{"d"}, root, "", true});
    if (geteuid() == 0 && got.exitCode == 0) GTEST_SKIP() << "no unprivileged user to run as";
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "mipstamp: d: Permission denied\n");
    EXPECT_EQ(got.exitCode, 1);
}

TEST_F(PosixEndToEnd, NotADirectory) {
    file("plain", "x");
    ToolRun got = run({"plain"});
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "mipstamp: plain: Not a directory\n");
    EXPECT_EQ(got.exitCode, 1);
}

// Output to /dev/full fails with "No space left on device", possibly not until buffered text is
// flushed. A scan, a run without arguments and --help must each report that once and exit with 1.
TEST_F(PosixEndToEnd, FullStandardOutput) {
    fs::create_directory(path("d"));
    for (int i = 0; i < 300; ++i)
        file("d/" + std::to_string(i) + ".bmp", makeTexture(4, 1, 4, patternBytes(4, i)));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"d"}, std::vector<std::string>{}, std::vector<std::string>{"--help"}}) {
        ToolRun got = runTool({args, root, "/dev/full", false});
        EXPECT_EQ(got.err, "mipstamp: standard output: No space left on device\n");
        EXPECT_EQ(got.exitCode, 1);
    }
}

// Texel data far larger than the memory allowed is read in pieces and hashed.
TEST_F(PosixEndToEnd, FileLargerThanMemoryAllows) {
    fs::create_directory(path("d"));
    // 512 MiB, or 536870912 bytes, is 16384 x 32768 at one byte a texel, and still fits the
    // int32_t that the reference hash takes.
    const uint32_t size = 512u << 20;
    file("d/big.bmp", makeTexture(16384, 32768, size, ""));
    // The file is written with no texels, then extended past its 44 bytes of header; the added
    // bytes read as zeros.
    fs::resize_file(path("d/big.bmp"), 44 + uint64_t(size));  // sparse: takes no disk
    file("d/small.bmp", abcd);
    ToolRun got = runTool({{"d"}, root, "", false, MIPSTAMP_SANITIZE ? 0 : 64});
    // The reference takes its bytes from a function, so the test needs no 512 MiB buffer of its
    // own.
    uint32_t zeros = referenceHashOf(int32_t(size), [](int32_t) { return uint8_t(0); });
    EXPECT_EQ(got.out,
              replacementLine(zeros, "BIG.TGA", "d") + replacementLine(0xdad8b8db, "SMALL.TGA", "d"));
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.exitCode, 0);
}

// Names that POSIX allows and C++ string literals don't take as they are: the
// output must compile, and every call must carry its name's exact bytes.
TEST_F(PosixEndToEnd, OddNamesCompileAndKeepTheirBytes) {
    const std::string names[] = {
        "say \"hi\".bmp", "back\\slash.bmp",     "new\nline.bmp",   "tab\there.bmp",
        "what?\?=.bmp",   "ctl\x01\x1f\x7f.bmp", "caf\xc3\xa9.bmp", "star*.bmp",
    };
    const std::string directories[] = {"odd\\", "odd?\?/", "new\nline", "plain"};
    std::vector<std::string> expected;
    for (const std::string& dir : directories) {
        fs::create_directory(path(dir));
        for (const std::string& name : names) {
            file(dir + "/" + name, abcd);
            std::string upper = name.substr(0, name.size() - 4) + ".TGA";
            // Only ASCII letters change, so the two bytes of the accented letter stay c3 a9.
            for (char& c : upper) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
            expected.push_back(hexBytes(upper));
        }
    }
    std::string generated;
    for (const std::string& dir : directories) {
        ToolRun got = run({dir});
        ASSERT_EQ(got.exitCode, 0) << got.err;
        generated += got.out;
    }
    writeFile(path("calls.inc"), generated);
    // The table is included inside main, so each line must compile as a statement there. The stub
    // prints the bytes of each name it receives, one call to a line.
    writeFile(path("stub.cpp"),
              "#include <cstdio>\n"
              "namespace Tarvik { void addReplacement(const char* hash, const char* name) {\n"
              "    for (; *name; ++name) std::printf(\"%02x\", (unsigned char)*name);\n"
              "    std::printf(\"\\n\"); (void)hash; } }\n"
              "int main() {\n#include \"calls.inc\"\n}\n");
    // C++17 dropped trigraphs, so -trigraphs turns them on for both standards.
    for (const char* standard : {"-std=c++14", "-std=c++17"}) {
        SCOPED_TRACE(standard);
        std::string command = std::string("cd '") + root + "' && " MIPSTAMP_CXX " " + standard +
                              " -trigraphs -Wno-trigraphs -o stub stub.cpp && ./stub > calls.txt";
        ASSERT_EQ(std::system(command.c_str()), 0);
        // Both sides are sorted because the tool lists names in its own order. Repeats count: 8
        // names in 4 directories make 32 lines, and a lost call would show.
        EXPECT_EQ(sortedLines(readFile(path("calls.txt"))), sortedLines(expected));
    }
}

}  // namespace
