// mipstamp: prints a texture-replacement line for every "*.bmp" texture of a directory.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "check/check.h"
#include "driver/command_line.h"
#include "driver/option_table.h"
#include "driver/output.h"
#include "driver/scan.h"
#include "driver/status.h"
#include "platform/platform.h"

namespace {

const char bannerText[] =
    "usage: mipstamp <subdirectory> <Y>\n"
    " - If subdirectory is not specified, the current directory will be used\n"
    " - If Y is the third option, CRCs for 16x16 mips will be generated as well\n"
    "\n";

const char versionText[] = "mipstamp " MIPSTAMP_VERSION "\n";

// Runs what `options` asks for and returns the exit status.
int run(const Options& options, Output* out) {
    // The progress line, on a terminal only unless asked for, and unasked
    // only where the form shows one.
    const Form& form = options.form;
    bool progress = options.progress == ProgressMode::always ||
                    (options.progress == ProgressMode::automatic && form.progressLine && !options.status &&
                     isTerminal(out->messages));
    startProgress(&out->progress, progress, out->messages);
    out->sharesTerminal = progress && isTerminal(out->stream) && isTerminal(out->messages);
    out->escapeMessages = form.escapeMessages;
    // Where both streams go to one place a message waits for the lines
    // before it, whatever the form.
    out->flushFirst = form.flushBeforeMessages || shareDestination(out->stream, out->messages);
    unsigned threads = options.jobs;
    if (threads == 0) threads = availableCores() < maxJobs ? availableCores() : maxJobs;

    if (!options.check.empty()) return runCheck(options, threads, out);
    if (options.banner) emit(out, bannerText, sizeof bannerText - 1);
    bool whole = runScan(options, threads, out);
    bool written = finishOutput(out);
    return whole && written ? statusGood : statusFailed;
}

}  // namespace

int main(int argc, char** argv) {
    settleAllocator();
    Output out;
    out.stream = stdout;
    out.messages = stderr;
    try {
        Options options;
        std::string error;
        std::vector<std::string> arguments = unicodeArguments(argc, argv);
        std::vector<char*> pointers = {argc > 0 ? argv[0] : nullptr};
        for (std::string& argument : arguments) pointers.push_back(&argument[0]);
        Command command = parseCommandLine(int(pointers.size()), pointers.data(), &options, &error);
        if (options.form.ansiNames) {
            // Names in the ANSI code page are read from the C runtime's
            // arguments: on Windows those of that code page, in which even a
            // dash of another script (U+2010) may come out as "-" and is no option.
            command = parseOneZeroForm(argc, argv, &options);
            useAnsiNames();
        }
        switch (command) {
            case Command::usageError: {
                std::string text = "mipstamp: " + error + "\nTry 'mipstamp --help'.\n";
                writeMessage(stderr, text.data(), text.size());
                return statusTrouble;
            }
            case Command::help: {
                std::string help = helpText();
                emit(&out, help.data(), help.size());
                return finishOutput(&out) ? statusGood : statusFailed;
            }
            case Command::version:
                emit(&out, versionText, sizeof versionText - 1);
                return finishOutput(&out) ? statusGood : statusFailed;
            case Command::run:
                break;
        }
        return run(options, &out);
    } catch (const std::bad_alloc&) {
        // What was written stays whole: lines go out whole, so the stream
        // holds none cut short.
        finishOutput(&out);
        eraseProgress(&out.progress);
        std::fputs("mipstamp: not enough memory\n", stderr);
        return statusFailed;
    }
}
