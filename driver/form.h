// The form of a call: all that a call in the form 1.0 took (no argument
// beginning with "-") does otherwise than a call in the option form,
// decided once where the command line is read. The scan, the walk, the
// warnings and the output read it.
#pragma once

#include "platform/platform.h"
#include "table/printer.h"

// How messages name a file of a directory.
enum class FilePaths {
    // joinPath's: one slash between the directory and the name.
    joined,
    // "<directory>/<name>", the slash added even after one that ends the
    // directory already: the bytes 1.0 printed.
    slashAdded,
};

// How a key printed again under another replacement name is warned of.
enum class DuplicateWarnings {
    // One warning for each file whose key came before.
    eachFile,
    // The strong hashes tell copies from collisions: the copies of a level
    // one warning, and each collision, whose texels differ, one of its own.
    copiesApart,
};

// How the paths typed are written in the table's comments and in messages.
enum class Separators {
    // As typed, the system's every separator kept: the bytes 1.0 printed.
    asTyped,
    // Every separator as "/" (slashSeparated), so that a path typed with
    // Windows' "\\" is written as it is on every platform.
    slash,
};

// Everything that differs between the two forms.
struct Form {
    const TablePrinter* printer;  // the table: its lines, its comments and its error lines
    Listing listing;              // which entries of a directory are reported, and in what order
    bool ansiNames;               // arguments, paths and names in the system's ANSI code page
    FilePaths filePaths;          // how messages name a file
    bool escapeMessages;          // control bytes in messages as octal escapes; messages as UTF-8 text
    bool flushBeforeMessages;  // the lines sent out before every message, not only where both go to one place
    bool mip16Hint;            // a missing operand that begins with "Y" gets a word on the option -Y
    DuplicateWarnings duplicates;  // how a key printed again is warned of
    bool progressLine;             // a progress line may show on a terminal unasked
    Separators separators;         // how the paths typed are written

    bool operator==(const Form&) const = default;
};

// The form of a call with no argument that begins with "-": the bytes 1.0
// printed. Its lines go out when the stream's buffer fills, as 1.0's did, so
// that a stream that fails or a reader that goes away meets the same bytes.
inline constexpr Form oneZeroForm = {
    .printer = &oneZeroCppPrinter,
    .listing = Listing::native,
    .ansiNames = true,
    .filePaths = FilePaths::slashAdded,
    .escapeMessages = false,
    .flushBeforeMessages = false,
    .mip16Hint = false,
    .duplicates = DuplicateWarnings::eachFile,
    .progressLine = false,
    .separators = Separators::asTyped,
};

// The option form: the same bytes on every platform, each message one line,
// the table in cpp unless --format chooses another.
inline constexpr Form optionForm = {
    .printer = &cppPrinter,
    .listing = Listing::portable,
    .ansiNames = false,
    .filePaths = FilePaths::joined,
    .escapeMessages = true,
    .flushBeforeMessages = true,
    .mip16Hint = true,
    .duplicates = DuplicateWarnings::copiesApart,
    .progressLine = true,
    .separators = Separators::slash,
};
