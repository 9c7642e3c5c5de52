// mipstamp: prints a texture-replacement line for every "*.bmp" texture of a directory.
#include <cstdio>
#include <cstring>

#include "driver/output.h"
#include "driver/scan.h"

namespace {

const char usageText[] =
    "usage: mipstamp <subdirectory> <Y>\n"
    " - If subdirectory is not specified, the current directory will be used\n"
    " - If Y is the third option, CRCs for 16x16 mips will be generated as well\n"
    "\n";

const char versionText[] = "mipstamp " MIPSTAMP_VERSION "\n";

// True when `argument` is the one argument and equals `flag`.
bool onlyArgument(int argc, char** argv, const char* flag) {
    return argc == 2 && std::strcmp(argv[1], flag) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    Output out = {stdout, stderr, false, {}};
    if (onlyArgument(argc, argv, "-h") || onlyArgument(argc, argv, "--help")) {
        emit(&out, usageText, sizeof usageText - 1);
        return finishOutput(&out) ? 0 : 1;
    }
    if (onlyArgument(argc, argv, "--version")) {
        emit(&out, versionText, sizeof versionText - 1);
        return finishOutput(&out) ? 0 : 1;
    }

    // With no argument at all the usage text comes first, and the current
    // directory is scanned after it: the text is a reminder, not an error.
    if (argc == 1) emit(&out, usageText, sizeof usageText - 1);
    const char* directory = argc >= 2 ? argv[1] : ".";
    // Only a capital Y counts, and only its first character is looked at.
    bool with16 = argc >= 3 && argv[2][0] == 'Y';

    bool whole = scanDirectory(directory, with16, &out);
    bool written = finishOutput(&out);
    return whole && written ? 0 : 1;
}
