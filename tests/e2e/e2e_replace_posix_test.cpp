// End to end, on POSIX: how --update puts the mended table in the old one's
// place. The new file keeps the old one's ACL and extended attributes; a
// signal while it is written leaves no temporary file; an edit made at the
// last moment is never lost. The moments are found by tracing the tool's
// system calls, so that each case stops it exactly where it means to.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/fixture.h"
#include "tests/support/run_tool.h"
#include "tests/support/tool_test.h"

namespace fs = std::filesystem;

namespace {

const std::string aTexels = "abcd";
const std::string bTexels = "wxyz";
const uint32_t aHash = hashOf(aTexels, 0, 4);
const uint32_t bHash = hashOf(bTexels, 0, 4);
// The table as the check finds it, B.TGA's key FAILED, and as --update mends it.
const std::string failedTable =
    replacementLine(aHash, "A.TGA", "p") + replacementLine(bHash ^ 1, "B.TGA", "p");
const std::string mendedTable = replacementLine(aHash, "A.TGA", "p") + replacementLine(bHash, "B.TGA", "p");

// The names in `directory`, sorted.
std::set<std::string> namesIn(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.insert(entry.path().filename().string());
    return names;
}

// True when `command` runs and exits 0, its output gone.
bool succeeds(const std::string& command) {
    return std::system(("{ " + command + "; } >/dev/null 2>&1").c_str()) == 0;
}

// The last line of `text`, with its newline.
std::string lastLine(const std::string& text) {
    size_t end = text.size() < 2 ? std::string::npos : text.rfind('\n', text.size() - 2);
    return end == std::string::npos ? text : text.substr(end + 1);
}

// What `command` prints, run by the shell, `scratch` holding it meanwhile.
std::string printed(const std::string& command, const std::string& scratch) {
    std::system(("{ " + command + "; } > '" + scratch + "' 2>&1").c_str());
    return readFile(scratch);
}

// The tool, run as a traced child in `directory` with `args`, its standard
// output and error going to `outPath` and `errPath`: stopped at the system
// calls a case names, then let go.
class TracedTool {
public:
    TracedTool(const std::vector<std::string>& args, const std::string& directory,
               const std::string& errPath) {
        std::vector<char*> argv = {const_cast<char*>(toolPath.c_str())};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        child = fork();
        if (child == 0) {
            int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int null = open("/dev/null", O_RDWR);
            if (err < 0 || null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(err, 2) < 0) _exit(126);
            if (chdir(directory.c_str()) != 0) _exit(126);
            if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(125);
            execv(argv[0], argv.data());
            _exit(127);
        }
        // The exec stops the child before its first instruction.
        traced = child > 0 && waitpid(child, &status, 0) == child && WIFSTOPPED(status) &&
                 ptrace(PTRACE_SETOPTIONS, child, nullptr,
                        reinterpret_cast<void*>(long(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL))) == 0;
    }
    ~TracedTool() {
        if (running()) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
    }

    // False when the system lets no process trace its child.
    bool tracing() const { return traced; }

    // Runs the child until it enters one of the system calls `calls`, and
    // stops it there; false when it ended first.
    bool stopAtEntry(const std::set<long>& calls) {
        int passed = 0;  // a signal for the child, handed on
        while (running()) {
            if (ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(long(passed))) != 0 ||
                waitpid(child, &status, 0) != child)
                return false;
            passed = 0;
            if (!WIFSTOPPED(status)) continue;
            if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
                passed = WSTOPSIG(status);
                continue;
            }
            __ptrace_syscall_info info = {};
            if (ptrace(PTRACE_GET_SYSCALL_INFO, child, reinterpret_cast<void*>(sizeof info), &info) > 0 &&
                info.op == PTRACE_SYSCALL_INFO_ENTRY && calls.count(long(info.entry.nr)) != 0)
                return true;
        }
        return false;
    }

    // Has the system call the child is stopped at fail with ENOSYS, as a
    // system without it would; false where that can't be done here.
    bool refuseCall() {
#if defined(__x86_64__)
        user_regs_struct registers;
        if (ptrace(PTRACE_GETREGS, child, nullptr, &registers) != 0) return false;
        registers.orig_rax = ~0ull;  // no call: the system answers ENOSYS
        return ptrace(PTRACE_SETREGS, child, nullptr, &registers) == 0;
#else
        return false;
#endif
    }

    // Sends `signal` to the child where it stopped, lets it go on untraced,
    // and returns its wait status once it has ended.
    int finish(int signal = 0) {
        if (signal != 0) kill(child, signal);
        ptrace(PTRACE_DETACH, child, nullptr, nullptr);
        while (running() && waitpid(child, &status, 0) == child) {
        }
        return status;
    }

private:
    bool running() const {
        return child > 0 && !WIFEXITED(status) && !WIFSIGNALED(status);
    }

    pid_t child = -1;
    int status = 0;
    bool traced = false;
};

// The system calls that put a file in another's place.
const std::set<long> renames = {
#if defined(SYS_rename)
    SYS_rename,
#endif
    SYS_renameat, SYS_renameat2};

class Replacement : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        file("p/A.bmp", makeTexture(4, 1, 4, aTexels));
        file("p/B.bmp", makeTexture(4, 1, 4, bTexels));
        file("d/table", failedTable);
    }

    // `name` below the root, quoted for the shell.
    std::string shellPath(const std::string& name) const { return "'" + path(name) + "'"; }

    // The tool's --update of d/table.
    const std::vector<std::string> update = {"--check=d/table", "--update", "-r", "p", "-j1"};
};

// The mended table keeps the old one's ACL and extended attributes exactly:
// no entry widened by a mode copied from the ACL's mask, none dropped, none
// added from its directory's default ACL.
TEST_F(Replacement, KeepsTheACLAndExtendedAttributes) {
    if (!succeeds("command -v setfacl && command -v getfacl && command -v setfattr && command -v getfattr"))
        GTEST_SKIP() << "needs setfacl, getfacl, setfattr and getfattr (Debian's acl and attr)";
    const std::string table = shellPath("d/table");
    struct Case {
        const char* what;
        std::string change;   // a shell command, in the root
        std::string entries;  // what getfacl must then list, by hand; empty: no ACL
    };
    const Case cases[] = {
        {"an ACL naming another user, and an attribute of the user's",
         "chmod 0640 " + table + " && setfacl -m u:nobody:rw " + table +
             " && setfattr -n user.note -v kept " + table,
         "user::rw-\nuser:nobody:rw-\ngroup::r--\nmask::rw-\nother::---\n"},
        {"no ACL of its own, in a directory whose default ACL a new file inherits",
         "chmod 0644 " + table + " && setfacl -d -m u:nobody:r " + shellPath("d"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path("d/table"), failedTable);
        succeeds("setfacl -bk " + table + " " + shellPath("d") + "; setfattr -x user.note " + table);
        if (!succeeds("cd " + shellPath("") + " && " + c.change))
            GTEST_SKIP() << "the file system here takes no ACLs or no user attributes";
        const std::string attributes =
            "getfacl -cp " + table + " && getfattr --absolute-names -d -m - " + table;
        const std::string before = printed(attributes, path("attributes"));
        if (!c.entries.empty()) {
            EXPECT_EQ(printed("getfacl -cp " + table, path("attributes")), c.entries + "\n");
        }
        run(update);
        EXPECT_EQ(readFile(path("d/table")), mendedTable);
        EXPECT_EQ(printed(attributes, path("attributes")), before);
        EXPECT_EQ(namesIn(path("d")), std::set<std::string>{"table"});
    }
}

// An extended attribute that the new file can't be given: nothing written,
// and the message says which, and why.
TEST_F(Replacement, AnAttributeThatCantBeKeptLeavesTheTable) {
    if (geteuid() != 0 || !succeeds("command -v setfattr"))
        GTEST_SKIP() << "needs root, to set what only root may, and setfattr (Debian's attr)";
    chmod(path("d").c_str(), 0777);
    chmod(path("d/table").c_str(), 0666);
    // A file capability, which only a process that may grant capabilities may set.
    if (!succeeds("setfattr -n security.capability -v 0x0000000200000000000000000000000000000000 " +
                  shellPath("d/table")))
        GTEST_SKIP() << "the file system here takes no file capabilities";
    ToolRun got = runTool({update, root, "", true});
    EXPECT_EQ(got.exitCode, 1);
    const std::string refused =
        "mipstamp: d/table: not updated: its extended attribute security.capability can't be kept: "
        "Operation not permitted\n";
    EXPECT_EQ(lastLine(got.err), refused) << got.err;
    EXPECT_EQ(readFile(path("d/table")), failedTable);
    EXPECT_EQ(namesIn(path("d")), std::set<std::string>{"table"});
}

// A table that a new file in its place would not replace whole is left as
// it was, with why: one with another hard link, which would go on holding
// the old table, and one its user may not write (as Windows refuses to
// replace a read-only file). A new file that would take its directory's
// group is given the table's, which its user is in.
TEST_F(Replacement, WhatCantBeReplacedWholeIsLeft) {
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root, to run as nobody";
    const gid_t otherGroup = 4242;  // no group of nobody's
    struct Case {
        const char* what;
        std::function<void()> change;
        std::string err;  // the last line; empty: mended
        gid_t group;      // the table's group after the run
    };
    const Case cases[] = {
        {"another hard link", [&] { ASSERT_EQ(link(path("d/table").c_str(), path("d/other").c_str()), 0); },
         "mipstamp: d/table: not updated: it has other hard links, which would go on holding the old table\n",
         nobody->pw_gid},
        {"a table its user may not write", [&] { chmod(path("d/table").c_str(), 0444); },
         "mipstamp: d/table: not updated: Permission denied\n", nobody->pw_gid},
        {"a directory whose group new files take",
         [&] {
             ASSERT_EQ(chown(path("d").c_str(), -1, otherGroup), 0);
             chmod(path("d").c_str(), 02777);
         },
         "", nobody->pw_gid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(path("d"));
        file("d/table", failedTable);
        chmod(path("d").c_str(), 0777);
        ASSERT_EQ(chown(path("d/table").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        chmod(path("d/table").c_str(), 0640);
        c.change();
        struct stat before;
        ASSERT_EQ(stat(path("d/table").c_str(), &before), 0);
        ToolRun got = runTool({update, root, "", true});
        struct stat after;
        ASSERT_EQ(stat(path("d/table").c_str(), &after), 0);
        EXPECT_EQ(after.st_gid, c.group);
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (c.err.empty()) {
            EXPECT_EQ(got.exitCode, 0) << got.err;
            EXPECT_EQ(readFile(path("d/table")), mendedTable);
            continue;
        }
        EXPECT_EQ(got.exitCode, 1);
        EXPECT_EQ(lastLine(got.err), c.err) << got.err;
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(readFile(path("d/table")), failedTable);
        std::set<std::string> names = namesIn(path("d"));
        names.erase("other");
        EXPECT_EQ(names, std::set<std::string>{"table"});
    }
}

// SIGINT, SIGTERM or SIGHUP while the new table is written: the temporary
// file is removed, the table left as it was, and the tool ends as the
// signal ends it. The tool is stopped as it flushes the temporary file,
// which by then holds the whole new table.
TEST_F(Replacement, ASignalRemovesTheTemporaryFile) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        writeFile(path("d/table"), failedTable);
        TracedTool tool(update, root, path("err"));
        if (!tool.tracing()) GTEST_SKIP() << "no process may trace its child here";
        ASSERT_TRUE(tool.stopAtEntry({SYS_fsync})) << readFile(path("err"));
        std::set<std::string> names = namesIn(path("d"));
        ASSERT_EQ(names.size(), 2u);
        const std::string temporary = path("d/" + *names.rbegin());
        EXPECT_EQ(temporary.rfind(path("d/table.mipstamp-"), 0), 0u) << temporary;
        EXPECT_EQ(readFile(temporary), mendedTable);
        int status = tool.finish(signal);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "wait status " << status;
        EXPECT_EQ(namesIn(path("d")), std::set<std::string>{"table"});
        EXPECT_EQ(readFile(path("d/table")), failedTable);
    }
}

// An edit of the table made after the last comparison, as the new table
// takes its place: the old table's bytes are compared once more after the
// two are exchanged, the exchange undone, and the edit kept. An edit
// written into the file and one that an editor puts in its place alike.
TEST_F(Replacement, AnEditAtTheLastMomentIsKept) {
    const std::string edited = failedTable + "// kept by hand\n";
    struct Case {
        const char* what;
        std::function<void()> edit;
    };
    const Case cases[] = {
        {"written into the table",
         [&] { std::ofstream(path("d/table"), std::ios::app) << "// kept by hand\n"; }},
        {"put in its place",
         [&] {
             writeFile(path("edited"), edited);
             fs::rename(path("edited"), path("d/table"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path("d/table"), failedTable);
        TracedTool tool(update, root, path("err"));
        if (!tool.tracing()) GTEST_SKIP() << "no process may trace its child here";
        ASSERT_TRUE(tool.stopAtEntry(renames)) << readFile(path("err"));
        c.edit();
        int status = tool.finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
        const std::string err = readFile(path("err"));
        const std::string changed = "mipstamp: d/table: not updated: d/table changed during the update\n";
        EXPECT_EQ(lastLine(err), changed) << err;
        EXPECT_EQ(readFile(path("d/table")), edited);
        EXPECT_EQ(namesIn(path("d")), std::set<std::string>{"table"});
    }
}

// An exchange that can't be undone leaves the new table in place and the
// edited one whole beside it, and says where.
TEST_F(Replacement, AnExchangeThatCantBeUndoneKeepsTheEdit) {
    const std::string edited = failedTable + "// kept by hand\n";
    TracedTool tool(update, root, path("err"));
    if (!tool.tracing()) GTEST_SKIP() << "no process may trace its child here";
    ASSERT_TRUE(tool.stopAtEntry({SYS_renameat2})) << readFile(path("err"));
    writeFile(path("d/table"), edited);
    ASSERT_TRUE(tool.stopAtEntry({SYS_renameat2})) << "no exchange back";
    if (!tool.refuseCall()) GTEST_SKIP() << "a system call can be refused only on x86-64 here";
    int status = tool.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
    std::set<std::string> names = namesIn(path("d"));
    ASSERT_EQ(names.size(), 2u);
    const std::string kept = path("d/" + *names.rbegin());
    EXPECT_EQ(readFile(path("d/table")), mendedTable);
    EXPECT_EQ(readFile(kept), edited);
    const std::string err = readFile(path("err"));
    const std::string said = "mipstamp: d/table: changed during the update, which could not be undone (" +
                             std::string("Invalid argument): what it held is kept in ") +
                             fs::canonical(kept).string() + "\n";
    EXPECT_EQ(lastLine(err), said) << err;
}

// Where the file system can't exchange two files, the new table takes the
// old one's place by a rename, as it stands.
TEST_F(Replacement, WithoutAnExchangeTheTableIsRenamed) {
    TracedTool tool(update, root, path("err"));
    if (!tool.tracing()) GTEST_SKIP() << "no process may trace its child here";
    ASSERT_TRUE(tool.stopAtEntry({SYS_renameat2})) << readFile(path("err"));
    if (!tool.refuseCall()) GTEST_SKIP() << "a system call can be refused only on x86-64 here";
    std::set<long> plain = renames;
    plain.erase(SYS_renameat2);
    EXPECT_TRUE(tool.stopAtEntry(plain)) << "no rename after the refused exchange";
    int status = tool.finish();
    EXPECT_TRUE(WIFEXITED(status)) << "wait status " << status;
    EXPECT_EQ(readFile(path("d/table")), mendedTable);
    EXPECT_EQ(namesIn(path("d")), std::set<std::string>{"table"});
}

}  // namespace
