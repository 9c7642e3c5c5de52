// mipstamp: prints a texture-replacement line for every "*.bmp" texture of a directory.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "driver/check.h"
#include "driver/options.h"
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
    // The progress line, on a terminal only unless asked for; never in the
    // form that 1.0 took, whose output must stay as it was.
    bool progress = options.progress == ProgressMode::always ||
                    (options.progress == ProgressMode::automatic && options.optionForm && !options.status &&
                     isTerminal(out->messages));
    startProgress(&out->progress, progress, out->messages);
    out->sharesTerminal = progress && isTerminal(out->stream) && isTerminal(out->messages);
    // Names in messages as 1.0 printed them; in the option form, each message one line.
    out->escapeMessages = options.optionForm;
    // The 1.0 form sends its lines out when its buffer fills, as 1.0 did, so
    // that a stream that fails or a reader that goes away meets the same
    // bytes; only where both streams go to one place must a message wait
    // for the lines before it.
    out->flushFirst = options.optionForm || shareDestination(out->stream, out->messages);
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
        if (!options.optionForm) {
            // The 1.0 form reads the arguments that 1.0 read, the C runtime's:
            // on Windows those of the ANSI code page, in which even a dash of
            // another script (U+2010) may come out as "-" and is no option.
            command = parseLegacyForm(argc, argv, &options);
            useAnsiNames();
        }
        switch (command) {
            case Command::usageError: {
                std::string text = "mipstamp: " + error + "\nTry 'mipstamp --help'.\n";
                writeMessage(stderr, text.data(), text.size());
                return statusTrouble;
            }
            case Command::help:
                emit(&out, helpText, std::char_traits<char>::length(helpText));
                return finishOutput(&out) ? statusGood : statusFailed;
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
