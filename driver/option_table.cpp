/*
 * Describes each command-line option once, as a row of constants, and builds the --help text from
 * those rows. The rows are fixed at compile time and nothing here changes them, so readers share
 * them without any setup call. Lookup elsewhere is by plain indexing with the option's id, so the
 * order of the rows matters: a compile-time check walks the table and stops the build when a row
 * is out of place. The help text is put together on request: a fixed head, then for each row its
 * names padded to a common column and its description split at the line breaks, then a fixed tail.
 */
#include "driver/option_table.h"

#include <algorithm>

// Each help line is kept as it is printed, wrapped by hand, so that a new
// option is a row of its own and the help reads as before.
constexpr OptionSpec optionTable[size_t(OptionId::count)] = {
    {.name = "mip16",
     .letter = 'Y',
     .id = OptionId::mip16,
     .scanOnly = true,
     .flag = &Options::with16,
     .help = "also report the level 16 texels wide of each mip chain",
     .summary = "also report the level 16 texels wide of each mip chain",
     .manual = R"roff(Also report the level 16 texels wide of each file that holds a mip chain,
as
.B Y
does in the legacy form.)roff"},
    {.name = "recursive",
     .letter = 'r',
     .id = OptionId::recursive,
     .flag = &Options::recursive,
     .help = "descend into subdirectories",
     .summary = "descend into subdirectories",
     .manual = R"roff(Descend into subdirectories; see
.B DIRECTORIES
below.)roff"},
    {.name = "follow",
     .id = OptionId::follow,
     .needs = OptionId::recursive,
     .flag = &Options::follow,
     .help = "with -r, follow links to directories too",
     .summary = "with -r, follow links to directories too",
     .manual = R"roff(With
.BR \-r ,
follow links to directories too; without it they are passed over.)roff"},
    {.name = "format",
     .id = OptionId::format,
     .valueName = "FORMAT",
     .value = ValueKind::choice,
     .choices = formatChoices,
     .scanOnly = true,
     .help = "cpp (the default), tsv or json",
     .summary = "print the table in this format",
     .manual = R"roff(Print the table as
.B cpp
(the default),
.B tsv
or
.BR json ;
see
.B FORMATS
below.)roff"},
    {.name = "jobs",
     .letter = 'j',
     .id = OptionId::jobs,
     .valueName = "N",
     .value = ValueKind::number,
     .help = "read and hash with N threads (default: the cores\n"
             "available, at most 16)",
     .summary = "read and hash with N threads",
     .manual = R"roff(Read and hash with
.I n
threads. The default is the number of cores available, at most 16,
and at most 8 while a walk still has directories to list when the
reading starts, since more would take the processors the walk needs.
The output is the same whatever
.I n
is.)roff"},
    {.name = "progress",
     .id = OptionId::progress,
     .undoes = OptionId::noProgress,
     .help = "show a progress line on standard error even when it\n"
             "is not a terminal",
     .summary = "show the progress line even when standard error is not a terminal",
     .manual = R"roff(Show a progress line on standard error even when it is not a terminal.
Without this option the line is shown only when standard error is a
terminal, once a scan has run for a second: the files done of those found,
the bytes read and the directory being read, whose head gives way to
.B ...
when the line would not fit.
It fits the terminal's width, asked again whenever the terminal is
resized, and 80 columns when standard error is not a terminal.
A scan that showed the line ends with a summary in its place, after any
warning: the textures read, the keys of those read whole, the damaged files
(those not read whole), the repeated keys (hashes that more than one
replacement name has as its key) and the time, as in
.BR "3701 textures, 7402 keys, 1 damaged file, 2 repeated keys, 4.2 s" ;
.B \-q
leaves it out.)roff"},
    {.name = "no-progress",
     .id = OptionId::noProgress,
     .undoes = OptionId::progress,
     .help = "never show the progress line",
     .summary = "never show the progress line",
     .manual = R"roff(Never show the progress line.)roff"},
    {.name = "check",
     .letter = 'c',
     .id = OptionId::check,
     .valueName = "TABLE",
     .value = ValueKind::file,
     .path = &Options::check,
     .pathIs = "a file, or - for standard input",
     .help = "check TABLE, printed earlier in the cpp or tsv form,\n"
             "against the textures (- for standard input);\n"
             "each DIRECTORY given (its tree with -r) is\n"
             "scanned too, for textures that no key covers",
     .summary = "check a table printed earlier (- for standard input)",
     .manual = R"roff(Check
.IR table ,
a table printed earlier in the cpp or tsv format;
.B \-
reads it from standard input.)roff"},
    {.name = "root",
     .id = OptionId::root,
     .valueName = "DIR",
     .value = ValueKind::directory,
     .needs = OptionId::check,
     .path = &Options::root,
     .pathIs = "a directory",
     .help = "with --check, find the table's directories in DIR",
     .summary = "with --check, resolve the directories of the table against DIR",
     .manual = R"roff(With
.BR \-\-check :
find the directories the table names in
.IR dir ,
not in the current directory.)roff"},
    {.name = "quiet",
     .letter = 'q',
     .id = OptionId::quiet,
     .flag = &Options::quiet,
     .help = "leave out warnings and the summary; with --check,\n"
             "print no OK lines",
     .summary = "leave out warnings; with --check, print no OK lines",
     .manual = R"roff(Leave out warnings (keys that come again, directories met twice) and the
summary that ends a scan; errors are still reported. With
.BR \-\-check :
print no
.B OK
lines.)roff"},
    {.name = "status",
     .id = OptionId::status,
     .needs = OptionId::check,
     .flag = &Options::status,
     .help = "with --check, print nothing; the exit status tells",
     .summary = "with --check, print nothing on standard output",
     .manual = R"roff(With
.BR \-\-check :
print neither the lines nor the summary; the exit status tells.)roff"},
    {.name = "warn",
     .id = OptionId::warn,
     .needs = OptionId::check,
     .flag = &Options::warn,
     .help = "with --check, warn of each line that names\n"
             "addReplacement but can't be read as a key",
     .summary = "with --check, warn of each line like a replacement line that is not one",
     .manual = R"roff(With
.BR \-\-check :
warn on standard error of each line of the table that should be a
replacement line and can't be read as one, as
.IR "mipstamp: table" : line ": why" .)roff"},
    {.name = "strict",
     .id = OptionId::strict,
     .needs = OptionId::check,
     .flag = &Options::strict,
     .help = "with --check, fail on such a line",
     .summary = "with --check, fail on a line like a replacement line that is not one",
     .manual = R"roff(With
.BR \-\-check :
such a line is a failure.)roff"},
    {.name = "ignore-missing",
     .id = OptionId::ignoreMissing,
     .needs = OptionId::check,
     .flag = &Options::ignoreMissing,
     .help = "with --check, neither print nor count MISSING keys",
     .summary = "with --check, neither print nor count MISSING keys",
     .manual = R"roff(With
.BR \-\-check :
neither print nor count
.B MISSING
keys.)roff"},
    {.name = "no-new",
     .id = OptionId::noNew,
     .needs = OptionId::check,
     .flag = &Options::noNew,
     .help = "with --check, leave out textures the table lacks\n"
             "(with --update, add no line for them)",
     .summary = "with --check, leave out textures the table does not cover",
     .manual = R"roff(With
.BR \-\-check :
leave out the textures the table does not cover: no
.B NEW
lines, and with
.B \-\-update
no lines added for them.)roff"},
    {.name = "replacements",
     .id = OptionId::replacements,
     .valueName = "DIR",
     .value = ValueKind::directory,
     .needs = OptionId::check,
     .path = &Options::replacements,
     .pathIs = "a directory",
     .help = "with --check, also look for each name as an image\n"
             "in DIR and its subfolders",
     .summary = "with --check, also check that each name exists in DIR as an image",
     .manual = R"roff(With
.BR \-\-check :
also check that each replacement name of the table exists in
.I dir
or a folder below it as an image, letters in any case, and name each
image there that no key uses.)roff"},
    {.name = "update",
     .id = OptionId::update,
     .needs = OptionId::check,
     .flag = &Options::update,
     .help = "with --check, mend TABLE in place: FAILED keys get\n"
             "their new hash, NEW textures a line",
     .summary = "with --check, mend the table in place",
     .manual = R"roff(With
.BR \-\-check :
mend
.I table
in place (see
.BR "MENDING A TABLE" ).)roff"},
    {.name = "dry-run",
     .id = OptionId::dryRun,
     .needs = OptionId::update,
     .flag = &Options::dryRun,
     .help = "with --update, change nothing: print the change as\n"
             "a unified diff",
     .summary = "with --update, print the change as a unified diff and change nothing",
     .manual = R"roff(With
.BR \-\-update :
change nothing; print the change as a unified diff that
.B "patch \-p0"
applies. Not with
.BR \-\-status ,
which prints nothing.)roff"},
    {.name = "prune",
     .id = OptionId::prune,
     .needs = OptionId::update,
     .flag = &Options::prune,
     .help = "with --update, remove the lines of MISSING keys",
     .summary = "with --update, remove the lines of MISSING keys",
     .manual = R"roff(With
.BR \-\-update :
remove the lines of
.B MISSING
keys.)roff"},
    {.name = "rename",
     .id = OptionId::rename,
     .needs = OptionId::update,
     .flag = &Options::rename,
     .help = "with --update, give MOVED keys their texture's new\n"
             "name and directory",
     .summary = "with --update, give MOVED keys their new name and directory",
     .manual = R"roff(With
.BR \-\-update :
give each
.B MOVED
key the replacement name and directory of the texture that has its hash now.)roff"},
    {.name = "help",
     .letter = 'h',
     .id = OptionId::help,
     .alone = true,
     .help = "print this help and exit",
     .summary = "print the help text and exit",
     .manual = R"roff(Print the help text and exit.)roff"},
    {.name = "version",
     .id = OptionId::version,
     .alone = true,
     .help = "print the version and exit",
     .summary = "print the version and exit",
     .manual = R"roff(Print
.B "mipstamp @PROJECT_VERSION@"
and exit.)roff"},
};

namespace {

// True when every option sits at the index of its id.
constexpr bool inIdOrder() {
    // The array's size is OptionId::count, so too many rows fail to compile by themselves. Too few
    // would compile, the rest being filled with zeros, which is why the loop runs to the full
    // count and not to the last row written.
    for (size_t i = 0; i < size_t(OptionId::count); ++i) {
        // A row left out at the end has id 0, which is mip16, and so differs from its index here.
        // Two rows swapped are caught as well: with recursive (1) placed first, index 0 finds id 1
        // and the answer is false.
        if (optionTable[i].id != OptionId(i)) return false;
    }
    // Reaching this point means that each id from 0 to count - 1 has exactly one row, so there are
    // neither gaps nor duplicates.
    return true;
}

// Ends with an empty line, which sets the usage apart from the first option; helpText adds no
// separator of its own.
const char helpHead[] =
    "Usage: mipstamp [OPTION]... [DIRECTORY]...\n"
    "  or:  mipstamp --check=TABLE [OPTION]...\n"
    "Print a texture-replacement line for the SuperFastHash of every \"*.bmp\"\n"
    "texture in each DIRECTORY (the current directory by default).\n"
    "\n";

// Kept as one line per status and case, so that each new one is a line of
// its own.
const char helpTail[] =
    "\n"
    "A call with no argument that begins with '-' runs as version 1.0 did:\n"
    "  mipstamp [DIRECTORY [Y]]\n"
    "\n"
    "With --check, each key of TABLE gets a line, in the table's order, then each\n"
    "texture that no key covers:\n"
    "  OK        the texture still gives this hash\n"
    "  FAILED    the texture gives other hashes now, which follow; FAILED open or\n"
    "            read: its directory can't be listed, or it can't be read;\n"
    "            FAILED damaged: REASON: it is not whole, so it gives no hash\n"
    "  MISSING   no texture of the directory gives this name any more\n"
    "  MOVED     none does, but a texture elsewhere gives its hash, which is named:\n"
    "            MOVED to DIR/NAME\n"
    "  NO IMAGE  with --replacements, a second line: the name is no image in DIR\n"
    "  NEW       a texture that no key covers; it fails nothing\n"
    "  UNUSED    with --replacements, UNUSED DIR/NAME: an image that no key names;\n"
    "            it fails nothing\n"
    "\n"
    "Exit status:\n"
    "  0  every file was read whole and every line written; with --check, every\n"
    "     key checked is OK (with --update: in the table as written)\n"
    "  1  a file or directory could not be read whole, or the output failed;\n"
    "     with --check, also when:\n"
    "       a key is FAILED, MISSING, MOVED or NO IMAGE\n"
    "       TABLE holds no replacement line\n"
    "       with --strict, a line named addReplacement but was no key\n"
    "       with --ignore-missing, no key was verified\n"
    "       with --update, a key left as it was is not OK, or TABLE could not\n"
    "       be mended (it is left as it was)\n"
    "  2  the command line is wrong, or the table, --root or --replacements\n"
    "     can't be read\n";

// The column where an option's description starts, and where its further
// lines start.
constexpr size_t helpColumn = 26;
// Two columns deeper than the first line of a description, so that a continued line is not taken
// for the start of another one.
constexpr size_t helpFurther = 28;

}  // namespace

// optionSpec returns optionTable[id] without comparing ids, so a misplaced row would silently give
// one option the flag, path or help of another. Checking at compile time costs nothing at run
// time. A new option therefore needs its enumerator and its row at the same position in both
// lists.
static_assert(inIdOrder(), "optionTable must list the options in the order of OptionId");

// Builds the text anew on each call and returns it by value, so the caller owns it. Of each row
// only the letter, name, value name and help are read; summary and manual play no part. Growing
// the string may throw std::bad_alloc, which main catches.
std::string helpText() {
    std::string text = helpHead;
    // Table order is help order, so moving an option in the help means moving its enumerator too.
    // Each row is dereferenced without a null check on name or help; the order check above keeps
    // out zero-filled rows, but a row that is written must still set both.
    for (const OptionSpec& option : optionTable) {
        // Both forms are 8 characters long, so the long names line up whether or not there is a
        // letter: "  -r, --" against "      --". The std::string around the first literal is
        // needed, since adding a char to a bare literal would move the pointer instead of joining
        // text.
        std::string names = option.letter != 0 ? std::string("  -") + option.letter + ", --" : "      --";
        names += option.name;
        // The test also guards the addition: valueName is null for an option without a value, and
        // a null pointer must not be appended to a string.
        if (takesValue(option)) names += std::string("=") + option.valueName;
        // Pads with spaces up to column 26, or to two past the names when they are longer, so
        // resize never cuts a name and a gap always remains. "  -Y, --mip16" has 13 characters and
        // gets 13 spaces; "      --replacements=DIR" has 24 and gets just the two. The 54
        // characters of mip16's description then end at column 80, so a wider column would push
        // that line beyond it.
        names.resize(std::max(helpColumn, names.size() + 2), ' ');
        text += names;
        // Each turn copies one line of the description. The help must be neither empty nor end in
        // a line break: an empty one would leave the names without their newline, and a trailing
        // break would leave the indent of a further line with nothing after it.
        for (const char* line = option.help; *line != '\0';) {
            // Ends up on the line break or on the terminating zero, whichever comes first; the two
            // cases are told apart below.
            const char* end = line;
            while (*end != '\0' && *end != '\n') ++end;
            // With two pointers, append copies the characters from line up to but not including
            // end. It returns text itself, so the newline goes onto the same string, and the last
            // line gets one too although the description has none there.
            text.append(line, end) += '\n';
            // Must come before the step past end, which would otherwise leave the string and read
            // beyond its terminator.
            if (*end == '\0') break;
            line = end + 1;
            // Reached only when another line follows. For jobs, "read and hash with N threads
            // (default: the cores" goes out after the padded names, then 28 spaces, then
            // "available, at most 16)", and the loop breaks at the zero.
            text.append(helpFurther, ' ');
        }
    }
    // The tail opens with an empty line of its own, so the last option's newline is all that is
    // needed before it.
    return text + helpTail;
}
