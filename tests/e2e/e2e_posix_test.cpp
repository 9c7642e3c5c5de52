// End to end, for what only POSIX systems have: names that Windows forbids,
// FIFOs, links and permissions.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/compiled_table.h"
#include "tests/support/fixture.h"
#include "tests/support/reference_hash.h"
#include "tests/support/run_tool.h"
#include "tests/support/tool_test.h"

namespace fs = std::filesystem;

namespace {

const std::string abcd = makeTexture(4, 1, 4, "abcd");

std::string hexBytes(const std::string& text) {
    std::string hex;
    for (unsigned char c : text) hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
    return hex;
}

std::vector<std::string> sortedLines(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return sortedLines(lines);
}

class PosixEndToEnd : public ToolTest {};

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

// The 1.0 form writes its lines when its buffer fills, as 1.0 did, unless
// both streams go to one place: with standard output failing, every message
// comes before the one of the output, in 1.0's bytes.
TEST_F(PosixEndToEnd, MessagesBesideOutputThatFails) {
    file("d/a.bmp", abcd);
    file("d/b.bmp", abcd);
    file("d/torn.bmp", makeTexture(4, 1, 4, "ab"));
    ToolRun got = runTool({{"d"}, root, "/dev/full", false});
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err,
              "mipstamp: d/torn.bmp: file ends before its texel data\n"
              "mipstamp: d/b.bmp: warning: hash dad8b8db (B.TGA) is already the key of d/a.bmp (A.TGA)\n"
              "mipstamp: standard output: No space left on device\n");
    EXPECT_EQ(got.exitCode, 1);
}

// Texel data far larger than the memory allowed is read in pieces and hashed.
TEST_F(PosixEndToEnd, FileLargerThanMemoryAllows) {
    fs::create_directory(path("d"));
    const uint32_t size = 512u << 20;
    file("d/big.bmp", makeTexture(16384, 32768, size, ""));
    fs::resize_file(path("d/big.bmp"), 44 + uint64_t(size));  // sparse: takes no disk
    file("d/small.bmp", abcd);
    ToolRun got = runTool({{"d"}, root, "", false, MIPSTAMP_SANITIZE ? 0 : 64 << 10});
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
    writeFile(path("stub.cpp"),
              "#include <cstdio>\n"
              "namespace Tarvik { void addReplacement(const char* hash, const char* name) {\n"
              "    for (; *name; ++name) std::printf(\"%02x\", (unsigned char)*name);\n"
              "    std::printf(\"\\n\"); (void)hash; } }\n"
              "int main() {\n#include \"calls.inc\"\n}\n");
    for (const char* standard : {"-std=c++14", "-std=c++17"}) {
        SCOPED_TRACE(standard);
        std::string command = std::string("cd '") + root + "' && " MIPSTAMP_CXX " " + standard +
                              " -trigraphs -Wno-trigraphs -o stub stub.cpp && ./stub > calls.txt";
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(sortedLines(readFile(path("calls.txt"))), sortedLines(expected));
    }
}

// The option form's table compiles whatever the files: a damaged file's
// error line is a comment that names it, and its keys, computed from bytes
// that are not there, are commented out, so that none of them is called.
TEST_F(PosixEndToEnd, OptionFormTableWithDamagedFilesCompiles) {
    std::string generated;
    for (const std::string& dir : {std::string("odd\\"), std::string("new\nline")}) {
        file(dir + "/whole.bmp", abcd);
        file(dir + "/torn.bmp", makeTexture(4, 2, 8, "abcd"));
        file(dir + "/short.bmp", "abc");
        ToolRun got = run({"-Y", dir});
        ASSERT_EQ(got.exitCode, 1) << got.err;
        generated += got.out;
    }
    EXPECT_NE(generated.find("// ERROR!!!! 0 new\\012line/torn.bmp: file ends before its texel data\n"),
              std::string::npos)
        << generated;
    std::string calls, error;
    ASSERT_TRUE(registeredKeys(root, generated, "", &calls, &error)) << error;
    EXPECT_EQ(calls, "dad8b8db WHOLE.TGA\ndad8b8db WHOLE.TGA\n");
}

// With standard output and standard error in one file, no message lands
// inside a line of the table, in either form: the table's lines go out
// whole before each message. Each stream still holds its own bytes.
TEST_F(PosixEndToEnd, MessagesNeverSplitALine) {
    for (int i = 0; i < 2000; ++i) {
        std::string texels(reinterpret_cast<const char*>(&i), 4);
        file("d/t" + std::to_string(10000 + i) + ".bmp",
             i % 50 == 7 ? makeTexture(4, 2, 8, texels) : makeTexture(4, 1, 4, texels));
    }
    for (const std::vector<std::string>& args : {std::vector<std::string>{"d", "Y"}, {"-Y", "d"}}) {
        SCOPED_TRACE(joined(args));
        std::string command = "cd '" + root + "' && '" + toolPath + "'";
        for (const std::string& arg : args) command += " " + arg;
        ASSERT_NE(std::system((command + " > all.log 2>&1").c_str()), -1);
        std::string out, err;
        size_t messages = 0;
        const std::string all = readFile(path("all.log"));
        for (size_t at = 0, end; at < all.size(); at = end + 1) {
            end = all.find('\n', at);
            std::string line = all.substr(at, end + 1 - at);
            bool message = line.rfind("mipstamp: ", 0) == 0;
            messages += message;
            (message ? err : out) += line;
            EXPECT_TRUE(message || line.rfind("Tarvik::", 0) == 0 || line.rfind("ERROR!!!! 0\n", 0) == 0 ||
                        line.rfind("// ", 0) == 0)
                << line;
        }
        EXPECT_EQ(messages, 40u);
        ToolRun apart = run(args);
        EXPECT_EQ(out, apart.out);
        EXPECT_EQ(err, apart.err);
    }
}

}  // namespace

namespace {

// Anything that is not a regular file once links are followed is passed
// over silently, whoever runs the tool: sockets, devices, FIFOs and
// directories it may not open, and links to them.
TEST_F(PosixEndToEnd, EntriesThatAreNotRegularFilesArePassedOverByAnyone) {
    fs::create_directory(path("d"));
    file("d/real.bmp", abcd);
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::string socketPath = path("d/s.bmp");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(mknod(path("d/n.bmp").c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
    } else {
        fs::create_symlink("/dev/null", path("d/n.bmp"));
    }
    ASSERT_EQ(mkfifo(path("d/f.bmp").c_str(), 0600), 0);
    fs::create_directory(path("d/d.bmp"));
    chmod(path("d/d.bmp").c_str(), 0);
    fs::create_symlink("/root", path("d/r.bmp"));
    for (bool unprivileged : {false, true}) {
        SCOPED_TRACE(unprivileged ? "as nobody" : "as ourselves");
        ToolRun got = runTool({{"d"}, root, "", unprivileged});
        EXPECT_EQ(got.out, replacementLine(0xdad8b8db, "REAL.TGA", "d"));
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(got.exitCode, 0);
    }
    close(listener);
}

// A file that holds less than its header claims is never whole, whatever
// levels are reported: its texels are all read, those no line needs too.
TEST_F(PosixEndToEnd, ChainCutShortWhereNoLevelIsReported) {
    fs::create_directory(path("d"));
    // 1024x1024 with its full chain, cut inside the 256-wide level.
    std::string texels = patternBytes(1398101, 11);
    file("d/big.bmp", makeTexture(1024, 1024, 1398101, texels).substr(0, 1350000));
    // 32x131072 with its full chain (4 MiB, 1 MiB, 256 KiB, ... 8191 bytes
    // of 1-wide levels), cut 32 bytes after its 16-wide level.
    std::string tall = patternBytes((5u << 20) + 32, 12);
    fs::create_directory(path("e"));
    file("e/tall.bmp", makeTexture(32, 131072, 5595135, tall));
    ToolRun got = run({"d"});
    EXPECT_EQ(got.out, "ERROR!!!! 0\n" + replacementLine(hashOf(texels, 0, 1 << 20), "BIG.TGA", "d"));
    EXPECT_EQ(got.err, "mipstamp: d/big.bmp: file ends before its texel data\n");
    EXPECT_EQ(got.exitCode, 1);
    got = run({"e", "Y"});
    EXPECT_EQ(got.out, "ERROR!!!! 0\n" + replacementLine(hashOf(tall, 0, 4u << 20), "TALL.TGA", "e") +
                           replacementLine(hashOf(tall, 4u << 20, 1u << 20), "TALL.TGA", "e"));
    EXPECT_EQ(got.err, "mipstamp: e/tall.bmp: file ends before its texel data\n");
    EXPECT_EQ(got.exitCode, 1);
}

// A file's reported size is no bound on reading: a process's command line
// in /proc says its size is 0 and holds the 52 bytes of a 4x2 texture.
TEST_F(PosixEndToEnd, SizeSaidToBeZero) {
    // Each argument ends in a NUL, so empty ones spell the header's zero bytes.
    const char* argv[] = {"sh", "-c",          "sleep 30     ", "\x04", "", "",        "\x02", "",
                          "",   "xxxxxxxxxxx", "\x08",          "",     "", "abcdefg", nullptr};
    pid_t child = fork();
    if (child == 0) {
        execv("/bin/sh", const_cast<char**>(argv));
        _exit(127);
    }
    ASSERT_GT(child, 0);
    std::string cmdline = "/proc/" + std::to_string(child) + "/cmdline";
    for (int i = 0; i < 200 && readFile(cmdline).size() != 52; ++i) usleep(10000);
    fs::create_directory(path("d"));
    fs::create_symlink(cmdline, path("d/p.bmp"));
    struct stat info = {};
    bool sizeZero = stat(cmdline.c_str(), &info) == 0 && info.st_size == 0;
    ToolRun got = run({"d"});
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    if (!sizeZero) GTEST_SKIP() << "this system gives /proc files a size";
    EXPECT_EQ(got.out, replacementLine(hashOf(std::string("abcdefg\0", 8), 0, 8), "P.TGA", "d"));
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.exitCode, 0);
}

}  // namespace

namespace {

// True when the program at `path` is an ELF file without an interpreter: a
// static binary, whose address space under a limit holds only what it maps itself.
bool isStaticBinary(const std::string& path) {
    std::string elf = readFile(path);
    if (elf.size() < 64 || elf.compare(0, 4, "\177ELF") != 0 || elf[4] != 2) return false;
    auto number = [&](size_t at, size_t size) {
        uint64_t value = 0;
        for (size_t i = size; i-- > 0;) value = value << 8 | uint8_t(elf[at + i]);
        return value;
    };
    uint64_t table = number(0x20, 8);
    uint64_t entrySize = number(0x36, 2);
    for (uint64_t i = 0; i < number(0x38, 2); ++i) {
        if (table + (i + 1) * entrySize > elf.size()) return false;
        if (number(table + i * entrySize, 4) == 3) return false;  // PT_INTERP
    }
    return true;
}

// Memory that runs out anywhere gives a message and exit status 1, never an
// abort, and what was written stays whole: every line of the output is one
// the full run prints, in its place. The message goes through the one
// routine: in the option form a name's control bytes are escaped.
TEST_F(PosixEndToEnd, MemoryRunningOut) {
    if (MIPSTAMP_SANITIZE) GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
    if (!isStaticBinary(toolPath)) GTEST_SKIP() << "a dynamic binary's libraries take the address space";
    fs::create_directory(path("d"));
    std::string expected;
    for (int i = 0; i < 60000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "t%05d", i);
        std::string texels(reinterpret_cast<const char*>(&i), 4);
        file(std::string("d/") + name + ".bmp", makeTexture(4, 1, 4, texels));
        name[0] = 'T';
        expected += replacementLine(hashOf(texels, 0, 4), std::string(name) + ".TGA", "d");
    }
    fs::create_directory_symlink("d", path("d\nx"));
    for (long limit : {2, 3, 4}) {
        SCOPED_TRACE(limit);
        ToolRun got = runTool({{"d"}, root, "", false, limit << 10});
        EXPECT_EQ(got.exitCode, 1);
        EXPECT_TRUE(got.err == "mipstamp: d: not enough memory\n" ||
                    got.err == "mipstamp: not enough memory\n")
            << got.err;
        EXPECT_EQ(expected.compare(0, got.out.size(), got.out), 0);
        EXPECT_TRUE(got.out.empty() || got.out.back() == '\n');
        // The option form's messages are one line each, this one too.
        ToolRun escaped = runTool({{"-j", "1", "d\nx"}, root, "", false, limit << 10});
        EXPECT_EQ(escaped.exitCode, 1);
        EXPECT_TRUE(escaped.err == "mipstamp: d\\012x: not enough memory\n" ||
                    escaped.err == "mipstamp: not enough memory\n")
            << escaped.err;
        EXPECT_TRUE(escaped.out.empty() || escaped.out.back() == '\n');
    }
}

}  // namespace

namespace {

// In the option form every message is one line: control bytes in a name
// come as octal escapes, as in the cpp comment. The 1.0 form prints them
// as 1.0 did.
TEST_F(PosixEndToEnd, MessagesInTheOptionFormAreOneLineEach) {
    file("d/new\nline.bmp", makeTexture(4, 1, 4, "ab"));
    expectRun(run({"-Y", "d"}),
              "// ERROR!!!! 0 d/new\\012line.bmp: file ends before its texel data\n// " +
                  replacementLine(hashOf(std::string("ab\0\0", 4), 0, 4), "NEW\\012LINE.TGA", "d"),
              "mipstamp: d/new\\012line.bmp: file ends before its texel data\n", 1);
    ToolRun legacy = run({"d", "Y"});
    EXPECT_EQ(legacy.err, "mipstamp: d/new\nline.bmp: file ends before its texel data\n");
    EXPECT_EQ(legacy.exitCode, 1);
}

}  // namespace

namespace {

// A table mended in place must be a file: a FIFO's bytes can't be read
// again to see that it is unchanged. It is refused at once, a FIFO that no
// writer has open too (run under timeout: 124 says the check waited for
// one). Only read, a FIFO is waited for, as cat waits, and its table checked.
TEST_F(PosixEndToEnd, UpdateRefusesATableThatIsNoFile) {
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
    auto check = [&](const std::string& options) {
        std::string command =
            "cd '" + root + "' && timeout 30 '" + toolPath + "' " + options + " > out 2> err";
        int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status));
        return WEXITSTATUS(status);
    };
    for (const std::string table : {"/dev/null", "fifo"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(check("--check=" + table + " --update"), 2);
        EXPECT_EQ(readFile(path("out")), "");
        EXPECT_EQ(readFile(path("err")), "mipstamp: " + table + ": not updated: not a regular file\n");
    }
    file("d/a.bmp", abcd);
    const uint32_t hash = hashOf("abcd", 0, 4);
    file("table", replacementLine(hash, "A.TGA", "d"));
    // The writer waits for the check to open the FIFO.
    ASSERT_EQ(std::system(("cat '" + path("table") + "' > '" + path("fifo") + "' &").c_str()), 0);
    EXPECT_EQ(check("--check=fifo"), 0);
    EXPECT_EQ(readFile(path("out")), "d/A.TGA " + hex8(hash) + ": OK\n");
    EXPECT_EQ(readFile(path("err")), "");
}

// A table piped in two parts, the second after a pause: the directories
// it names first are listed and read while the table waits, the files
// whose keys came in the first part taken at once, the others held until
// the rest comes. Whichever way a run goes, it prints the same: results in
// table order, and the messages of the damaged files, one key in each
// part, in scan order, only once the table has been read.
TEST_F(PosixEndToEnd, ATableReadInPartsChecksAsAWholeOne) {
    const std::string torn = "file ends before its texel data";
    const std::string places[] = {"a", "b", "c", "e", "f"};
    file("a/a.bmp", makeTexture(4, 1, 4, "ab"));
    file("b/z.bmp", makeTexture(4, 1, 4, "yz"));
    std::string first = replacementLine(0x11111111, "A.TGA", "a");
    std::string second = replacementLine(0x22222222, "Z.TGA", "b");
    std::string out = "a/A.TGA 11111111: FAILED damaged: " + torn + "\n";
    std::string late = "b/Z.TGA 22222222: FAILED damaged: " + torn + "\n";
    // Some 58 bytes a line: the first part, 301 lines, fills the table's
    // first piece read; the keys of the second come only after the pause.
    for (uint32_t i = 0; i < 80; ++i) {
        for (uint32_t p = 0; p < 5; ++p) {
            const uint32_t value = p << 8 | i;
            const std::string texels(reinterpret_cast<const char*>(&value), 4);
            file(places[p] + "/t" + std::to_string(i) + ".bmp", makeTexture(4, 1, 4, texels));
            const uint32_t hash = hashOf(texels, 0, 4);
            (i < 60 ? first : second) += replacementLine(hash, "T" + std::to_string(i) + ".TGA", places[p]);
            (i < 60 ? out : late) += places[p] + "/T" + std::to_string(i) + ".TGA " + hex8(hash) + ": OK\n";
        }
    }
    file("first", first);
    file("second", second);
    for (const char* threads : {"1", "8"}) {
        SCOPED_TRACE(threads);
        const std::string command = "cd '" + root + "' && (cat first; sleep 1; cat second) | timeout 60 '" +
                                    toolPath + "' -j " + threads + " --check=- > out 2> err";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(readFile(path("out")), out + late);
        EXPECT_EQ(readFile(path("err")), "mipstamp: a/a.bmp: " + torn + "\nmipstamp: b/z.bmp: " + torn +
                                             "\nmipstamp: WARNING: 2 of 402 keys FAILED damaged\n");
    }
}

// Large files, hashed from their mappings, cut short by another process
// while the tool reads them, at moments that differ from round to round:
// each file is reported whole or as ending before its texel data, never a
// crash. The moment can't be chosen from outside, so the rounds spread it.
TEST_F(PosixEndToEnd, LargeFilesCutShortWhileReadEndEarly) {
    const uint32_t size = 8 << 20;
    const uint32_t piece = 64 << 10;
    fs::create_directories(path("d"));
    // Written a piece at a time, each file's first piece its own: a test
    // that held the files would count in the peak memory of the tools it
    // starts later.
    const std::string rest = patternBytes(piece, 99);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (int i = 0; i < 4; ++i) {
            std::ofstream out(path("d/t" + std::to_string(i) + ".bmp"), std::ios::binary | std::ios::trunc);
            out << makeTexture(4, size / 4, size, patternBytes(piece, uint32_t(11 + i)));
            for (uint32_t at = piece; at < size; at += piece) out << rest;
        }
        std::atomic<bool> done{false};
        std::thread cutter([&] {
            for (int i = 0; i < 4 && !done.load(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1 + 2 * round));
                if (truncate(path("d/t" + std::to_string(i) + ".bmp").c_str(), off_t(44 + 300000 * i)) != 0)
                    break;
            }
        });
        ToolRun got = run({"-j", "2", "d"});
        done.store(true);
        cutter.join();
        EXPECT_TRUE(got.exitCode == 0 || got.exitCode == 1) << got.exitCode << "\n" << got.err;
        std::istringstream lines(got.err);
        for (std::string line; std::getline(lines, line);) {
            const bool cut = line.find("file ends before its texel data") != std::string::npos ||
                             line.find("file ends inside its 44-byte header") != std::string::npos;
            EXPECT_TRUE(cut) << line;
        }
    }
}

// Runs `call` with -j 1, its limits included, then `rounds` times with -j
// N for each N of `threads`, and expects each to print what -j 1 printed:
// standard output (compared whole, reported by size, for it is long),
// standard error and status. Returns -j 1's run.
ToolRun expectAsOneThread(ToolCall call, std::initializer_list<const char*> threads, int rounds = 1) {
    call.args.insert(call.args.end(), {"-j", "1"});
    ToolRun one = runTool(call);
    for (const char* count : threads) {
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE(std::to_string(call.addressSpaceKiB) + " KiB, " + std::to_string(call.openFiles) +
                         " descriptors, -j " + count);
            call.args.back() = count;
            ToolRun many = runTool(call);
            EXPECT_TRUE(many.out == one.out) << many.out.size() << " bytes against " << one.out.size();
            EXPECT_EQ(many.err, one.err);
            EXPECT_EQ(many.exitCode, one.exitCode);
        }
    }
    return one;
}

// Under a limit on the address space, -j N prints what -j 1 prints, stdout,
// stderr and status: threads that can't be had, or whose buffers can't, are
// done without rather than failing files.
TEST_F(PosixEndToEnd, ThreadsUnderAMemoryLimitPrintWhatOneThreadPrints) {
    if (MIPSTAMP_SANITIZE) GTEST_SKIP() << "the sanitizers reserve more address space than the limits";
    if (!isStaticBinary(toolPath)) GTEST_SKIP() << "a dynamic binary's libraries take the address space";
    // A flat pack, listed whole before the threads start, and a tree of
    // small directories, which the walk lists on a thread of its own
    // beside them: a step that runs short there is taken again alone.
    for (int i = 0; i < 2000; ++i) {
        std::string texels(reinterpret_cast<const char*>(&i), 4);
        file("d/t" + std::to_string(i) + ".bmp", makeTexture(4, 1, 4, texels + texels));
        file("e/" + std::to_string(i / 20) + "/t" + std::to_string(i) + ".bmp", makeTexture(4, 1, 4, texels));
    }
    for (const std::vector<std::string>& args : {std::vector<std::string>{"d"}, {"-r", "e"}}) {
        for (long limit : {2, 3, 4, 6, 10, 24, 64, 70}) {
            // The least limits leave -j 1 itself short of memory, by as much as
            // the program's own size takes: what it prints then is still what
            // every other count of threads must print.
            ToolRun one = expectAsOneThread({args, root, "", false, limit << 10}, {"2", "8", "16"});
            if (limit > 2) {
                EXPECT_EQ(one.exitCode, 0) << limit << " MiB: " << one.err;
            }
        }
    }
}

// Memory that the threads' buffers and stacks take may be what the listing
// or the table needs later: the threads are then let go and the scan goes
// on as one thread runs it. Before, -j 8 and -j 16 stopped some way into
// this table ("not enough memory") at limits under which -j 1 printed it whole.
TEST_F(PosixEndToEnd, ThreadsGiveWayWhenTheScanNeedsTheirMemory) {
    if (MIPSTAMP_SANITIZE) GTEST_SKIP() << "the sanitizers reserve more address space than the limits";
    if (!isStaticBinary(toolPath)) GTEST_SKIP() << "a dynamic binary's libraries take the address space";
    // Full chains from 64x64 down: a 16-wide level each, so two lines a file.
    const uint32_t chain = 4096 + 1024 + 256 + 64 + 16 + 4 + 1;
    for (int i = 0; i < 2000; ++i) {
        std::string texels(chain, char(i));
        std::memcpy(&texels[0], &i, sizeof i);
        file("d/t" + std::to_string(i) + ".bmp", makeTexture(64, 64, chain, texels));
    }
    for (long limit = 2048; limit <= 16384; limit += 512)
        expectAsOneThread({{"-Y", "d"}, root, "", false, limit}, {"2", "8", "16"});
}

// The same in check mode, whose table is read on a thread of its own while
// the scan goes on: a check on many threads that runs short of memory
// before it has printed anything is run again on one. Before, -j 16 said
// "not enough memory" at every one of these limits, and -j 8 at most.
TEST_F(PosixEndToEnd, ACheckShortOfMemoryOnManyThreadsIsRunOnOne) {
    if (MIPSTAMP_SANITIZE) GTEST_SKIP() << "the sanitizers reserve more address space than the limits";
    if (!isStaticBinary(toolPath)) GTEST_SKIP() << "a dynamic binary's libraries take the address space";
    const uint32_t chain = 1024 + 256 + 64 + 16 + 4 + 1;  // from 32x32 down
    for (int i = 0; i < 10000; ++i) {
        std::string texels(chain, char(i));
        std::memcpy(&texels[0], &i, sizeof i);
        file("d/t" + std::to_string(i) + ".bmp", makeTexture(32, 32, chain, texels));
    }
    ToolRun printed = runTool({{"-Y", "d"}, root, path("table")});
    ASSERT_EQ(printed.exitCode, 0) << printed.err;
    // Well above the least at which -j 1 checks the table (about 5 MiB).
    for (long limit : {6, 8, 10, 14}) {
        ToolRun one = expectAsOneThread({{"-c", "table"}, root, "", false, limit << 10}, {"8", "16"});
        EXPECT_EQ(one.exitCode, 0) << limit << " MiB: " << one.err;
    }
}

TEST_F(PosixEndToEnd, AThreadShortOfASecondBufferReadsEveryFileWithOne) {
    if (MIPSTAMP_SANITIZE) GTEST_SKIP() << "the sanitizers reserve more address space than the limits";
    if (!isStaticBinary(toolPath)) GTEST_SKIP() << "a dynamic binary's libraries take the address space";
    const int files = 40;
    for (int i = 0; i < files; ++i) {
        std::string texels(reinterpret_cast<const char*>(&i), 4);
        file("d/t" + std::to_string(i) + ".bmp", makeTexture(4, 1, 4, texels));
    }
    // Limits a read buffer (256 KiB) apart and finer, around the least at
    // which the program runs at all: at some of them one buffer can be had
    // and a second can't. Every file is then read through the one, so that
    // a run reads all of its files or, with no buffer at all, none.
    for (long limit = 1536; limit <= 2816; limit += 64) {
        SCOPED_TRACE(std::to_string(limit) + " KiB");
        ToolRun one = runTool({{"-j", "1", "d"}, root, "", false, limit});
        size_t short_ = 0;
        for (size_t at = one.err.find("not enough memory to read it"); at != std::string::npos;
             at = one.err.find("not enough memory to read it", at + 1))
            ++short_;
        EXPECT_TRUE(short_ == 0 || short_ == size_t(files)) << short_ << " files short of memory";
        ToolRun many = runTool({{"-j", "8", "d"}, root, "", false, limit});
        EXPECT_TRUE(many.out == one.out) << many.out.size() << " bytes against " << one.out.size();
        EXPECT_EQ(many.err, one.err);
    }
}

// Under a limit on open descriptors as low as -j 1 needs (standard input,
// output and error, the directory whose files are read and one file), -j N
// prints what -j 1 prints, in a scan and in check mode: a thread that finds
// no descriptor reads one file at a time, then leaves its files to the
// delivering thread, and the walk or that thread short of one lets the
// threads go. Before, -j 8 lost files one run in two ("Too many open files").
TEST_F(PosixEndToEnd, ThreadsUnderADescriptorLimitPrintWhatOneThreadPrints) {
    for (int i = 0; i < 600; ++i) {
        std::string texels(reinterpret_cast<const char*>(&i), 4);
        file("d/" + std::string(i < 300 ? "a" : "b/c") + "/t" + std::to_string(i) + ".bmp",
             makeTexture(4, 1, 4, texels));
        // Many small directories, listed on the walk's own thread while the
        // readers hold descriptors: a step that finds none is taken again alone.
        file("e/" + std::to_string(i / 8) + "/t" + std::to_string(i) + ".bmp", makeTexture(4, 1, 4, texels));
    }
    ToolRun printed = runTool({{"-r", "d"}, root, path("table")});
    ASSERT_EQ(printed.exitCode, 0) << printed.err;
    const std::vector<std::vector<std::string>> calls = {
        {"-r", "d"}, {"--format", "tsv", "d/a", "d/b/c"}, {"-r", "--check", "table", "d"}, {"-r", "e"}};
    for (long limit : {5, 6, 8}) {
        for (const std::vector<std::string>& args : calls) {
            const ToolCall call = {
                .args = args, .directory = root, .stdoutPath = "", .unprivileged = false, .openFiles = limit};
            ToolRun one = expectAsOneThread(call, {"8", "16"}, 3);
            EXPECT_EQ(one.exitCode, 0) << limit << " descriptors: " << one.err;
            EXPECT_EQ(one.err, "");
        }
    }
}

// Drops the pages of every file below `directory` from memory; false when
// the system keeps some (tmpfs keeps them all).
bool makeCold(const std::string& directory) {
    const long page = sysconf(_SC_PAGESIZE);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
        if (!entry.is_regular_file()) continue;
        int fd = open(entry.path().c_str(), O_RDONLY);
        if (fd < 0) return false;
        fdatasync(fd);
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        void* bytes = mmap(nullptr, size_t(page), PROT_READ, MAP_SHARED, fd, 0);
        close(fd);
        unsigned char held = 1;
        const bool cold = bytes != MAP_FAILED && mincore(bytes, size_t(page), &held) == 0 && (held & 1) == 0;
        if (bytes != MAP_FAILED) munmap(bytes, size_t(page));
        if (!cold) return false;
    }
    return true;
}

// Files that must be waited for are opened ahead of their reads, many at
// a time on each thread, and read through the descriptors opened so: under
// a limit on descriptors as low as -j 1 needs, every thread count still
// reads every file, in a scan and in check mode, and prints what the files
// print warm, where nothing is opened ahead.
TEST_F(PosixEndToEnd, ColdFilesUnderADescriptorLimitPrintWhatWarmFilesPrint) {
    for (int i = 0; i < 600; ++i) {
        std::string texels(reinterpret_cast<const char*>(&i), 4);
        file("d/" + std::string(i < 300 ? "a" : "b/c") + "/t" + std::to_string(i) + ".bmp",
             makeTexture(4, 1, 4, texels + texels + texels));
    }
    ToolRun printed = runTool({{"-r", "d"}, root, path("table")});
    ASSERT_EQ(printed.exitCode, 0) << printed.err;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-r", "d"}, {"-r", "--check", "table", "d"}}) {
        const ToolRun warm = runTool({args, root, ""});
        ASSERT_EQ(warm.exitCode, 0) << warm.err;
        for (long limit : {5L, 6L, 8L, 40L, 0L}) {
            for (const char* threads : {"1", "8", "16"}) {
                SCOPED_TRACE(std::to_string(limit) + " descriptors, -j " + threads);
                if (!makeCold(path("d"))) GTEST_SKIP() << "the system keeps the files' pages in memory";
                ToolCall call = {.args = args,
                                 .directory = root,
                                 .stdoutPath = "",
                                 .unprivileged = false,
                                 .openFiles = limit};
                call.args.insert(call.args.begin(), {"-j", threads});
                const ToolRun cold = runTool(call);
                EXPECT_TRUE(cold.out == warm.out) << cold.out.size() << " bytes against " << warm.out.size();
                EXPECT_EQ(cold.err, warm.err);
                EXPECT_EQ(cold.exitCode, 0);
            }
        }
    }
}

}  // namespace
