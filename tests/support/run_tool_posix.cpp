#include <fcntl.h>
#include <malloc.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/fixture.h"
#include "tests/support/run_tool.h"

const char* const toolNewline = "\n";

ToolRun runTool(const ToolCall& call) {
    std::string scratch = makeTempDirectory();
    std::string outPath = call.stdoutPath.empty() ? scratch + "/out" : call.stdoutPath;
    std::string errPath = scratch + "/err";

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(toolPath.c_str()));
    for (const std::string& arg : call.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const passwd* nobody = call.unprivileged && geteuid() == 0 ? getpwnam("nobody") : nullptr;

    // The child's peak memory counts the pages it shares with this process
    // until its exec: hand back what the tests' allocations left free.
    malloc_trim(0);
    pid_t child = fork();
    if (child == 0) {
        int in = open(call.stdinPath.empty() ? "/dev/null" : call.stdinPath.c_str(), O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(126);
        if (!call.directory.empty() && chdir(call.directory.c_str()) != 0) _exit(126);
        if (call.addressSpaceKiB > 0) {
            rlimit limit = {rlim_t(call.addressSpaceKiB) << 10, rlim_t(call.addressSpaceKiB) << 10};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
        }
        if (call.openFiles > 0) {
            // Only the standard streams stay open, whatever this process inherited.
            closefrom(3);
            rlimit limit = {rlim_t(call.openFiles), rlim_t(call.openFiles)};
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
        }
        if (nobody != nullptr && (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)) _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ToolRun run;
    int status = 0;
    rusage usage = {};
    if (child > 0 && wait4(child, &status, 0, &usage) == child) {
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // The high-water mark outlives the exec: it counts what this
        // process held when it forked the child too.
        run.peakKiB = usage.ru_maxrss;
    }
    if (call.stdoutPath.empty()) run.out = readFile(outPath);
    run.err = readFile(errPath);
    removeTree(scratch);
    return run;
}
