// Runs the built tool as a child process, the way a user's shell would.
#pragma once

#include <string>
#include <vector>

// One invocation of the tool.
struct ToolCall {
    std::vector<std::string> args;  // after the program's name
    std::string directory;          // working directory of the child
    std::string stdoutPath;         // where standard output goes; empty: captured
    bool unprivileged = false;      // drop root before running, where the platform has users
    long addressSpaceKiB = 0;  // a limit on the child's address space, where the platform has one; 0: none
    long openFiles = 0;        // a limit on the child's open descriptors, where the platform has one; 0: none
    std::string stdinPath{};   // the file standard input reads; empty: an empty one
};

// What one invocation did.
struct ToolRun {
    int exitCode = -1;
    std::string out;   // standard output, as written (CR LF on Windows)
    std::string err;   // standard error, as written
    long peakKiB = 0;  // peak resident memory of the child, 0 when unknown
};

// The path of the tool under test, set from the test program's command line.
extern std::string toolPath;

// The line ending the tool's text streams write.
extern const char* const toolNewline;

// `text` with each "\n" written as the tool's line ending.
std::string withNewlines(const std::string& text);

// Runs the tool as `call` says and waits for it.
ToolRun runTool(const ToolCall& call);
