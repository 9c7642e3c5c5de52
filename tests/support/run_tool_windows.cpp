/*
 * Starts the tool with CreateProcessW and waits for it, with its standard streams bound to files,
 * which are read back once it has ended. The arguments are quoted one by one, joined into one
 * command line and turned into UTF-16. The call's privilege and limit fields play no part here,
 * and the peak memory stays 0.
 */
#include <windows.h>

#include "tests/support/fixture.h"
#include "tests/support/run_tool.h"

const char* const toolNewline = "\r\n";

namespace {

// `arg` quoted for the command line as the C runtime splits it again.
std::string quoted(const std::string& arg) {
    std::string result = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // A run of backslashes is held back until the next character shows how it is read: before
        // a quote it is doubled and one more escapes the quote, so one backslash becomes three.
        result.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        result.push_back(c);
    }
    // The closing quote follows, and an undoubled last backslash would escape it.
    result.append(2 * backslashes, '\\');
    return result + "\"";
}

// `text`, UTF-8, in UTF-16.
std::wstring wide(const std::string& text) {
    // UTF-16 never needs more units than UTF-8 has bytes, so this is room enough.
    std::wstring result(text.size(), L'\0');
    result.resize(size_t(
        MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &result[0], int(result.size()))));
    return result;
}

HANDLE inheritable(const std::string& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES security = {sizeof security, nullptr, TRUE};
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &security, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ToolRun runTool(const ToolCall& call) {
    std::string scratch = makeTempDirectory();
    std::string outPath = call.stdoutPath.empty() ? scratch + "/out" : call.stdoutPath;
    std::string errPath = scratch + "/err";

    std::string commandLine = quoted(toolPath);
    for (const std::string& arg : call.args) commandLine += " " + quoted(arg);

    // The arguments are UTF-8, as a user types them in Unicode; the child's
    // ANSI command line is what the system makes of them.
    std::wstring wideLine = wide(commandLine);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput =
        inheritable(call.stdinPath.empty() ? "NUL" : call.stdinPath, GENERIC_READ, OPEN_EXISTING);
    startup.hStdOutput = inheritable(outPath, GENERIC_WRITE, CREATE_ALWAYS);
    startup.hStdError = inheritable(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    PROCESS_INFORMATION process = {};
    ToolRun run;
    std::wstring directory = wide(call.directory);
    // When this fails, the exit code stays -1.
    if (CreateProcessW(nullptr, &wideLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                       call.directory.empty() ? nullptr : directory.c_str(), &startup, &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        run.exitCode = int(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    // Opened without shared deletion, the scratch files could not be removed while these handles
    // are open.
    CloseHandle(startup.hStdInput);
    CloseHandle(startup.hStdOutput);
    CloseHandle(startup.hStdError);
    if (call.stdoutPath.empty()) run.out = readFile(outPath);
    run.err = readFile(errPath);
    removeTree(scratch);
    return run;
}
