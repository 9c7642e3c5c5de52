/*
 * Turns a scan into output text in four forms, each a row of plain functions called as begin, then
 * files and failed directories, then end. A call that prints gathers its lines in the writer's one
 * scratch string and hands them over in a single write, whose result it returns. That string is
 * reused, so each such call empties or replaces it first. The only other state carried between
 * calls is the writer's record count.
 */
#include "table/printer.h"

#include "table/cpp_line.h"
#include "table/json.h"
#include "table/tsv.h"

namespace {

// Writes the lines gathered in the writer's scratch space, even none: a
// stream that has failed stops the scan at the next file, whatever it prints.
bool flushLines(TableWriter* writer) {
    return writer->write(writer->stream, writer->lines);
}

bool beginNothing(TableWriter* writer, const char*) {
    writer->lines.clear();
    return flushLines(writer);
}

bool noDirectoryLine(TableWriter*, std::string_view, std::string_view) {
    // Touches neither scratch space nor stream, so a stream that has failed shows only at the next
    // call that writes.
    return true;
}

bool endNothing(TableWriter* writer) {
    writer->lines.clear();
    return flushLines(writer);
}

// The format's own error code: 20 after a failed read, 0 when the file
// merely ends early.
int errorCode(const TableFile& file) {
    return file.readFailed ? 20 : 0;
}

bool oneZeroCppFile(TableWriter* writer, const TableFile& file) {
    std::string& lines = writer->lines;
    lines.clear();
    // Counted before the write, so a file that prints no line counts too.
    ++writer->records;
    // With three levels read and an early end, "ERROR!!!! 0" comes first and three calls follow;
    // without a header, neither appears.
    if (file.headerRead && file.problem != nullptr)
        lines += errorCode(file) == 20 ? "ERROR!!!! 20\n" : "ERROR!!!! 0\n";
    for (int i = 0; file.headerRead && i < file.levelCount; ++i)
        formatReplacement(&lines, file.directory, file.replacement, file.levels[i].hash,
                          CommentForm::oneZero);
    return flushLines(writer);
}

// Every directory comes back from a table the option form prints.
bool optionCppFile(TableWriter* writer, const TableFile& file) {
    std::string& lines = writer->lines;
    lines.clear();
    ++writer->records;
    bool damaged = file.problem != nullptr;
    if (file.headerRead && damaged) formatErrorComment(&lines, errorCode(file), file.path, file.problem);
    for (int i = 0; file.headerRead && i < file.levelCount; ++i) {
        // Must go in before formatReplacement appends, so that the call lands behind the comment
        // marks.
        if (damaged) lines += "// ";
        formatReplacement(&lines, file.directory, file.replacement, file.levels[i].hash,
                          CommentForm::unambiguous);
    }
    return flushLines(writer);
}

bool tsvBegin(TableWriter* writer, const char* version) {
    writer->lines = tsvHeader(version);
    return flushLines(writer);
}

bool tsvDirectoryFailed(TableWriter* writer, std::string_view directory, std::string_view reason) {
    writer->lines.clear();
    formatTsvError(&writer->lines, directory, "", reason);
    return flushLines(writer);
}

bool tsvFile(TableWriter* writer, const TableFile& file) {
    std::string& lines = writer->lines;
    lines.clear();
    ++writer->records;
    // Not tied to headerRead, unlike the C++ forms: a file whose header was never read still
    // leaves its error record.
    if (file.problem != nullptr) formatTsvError(&lines, file.directory, file.file, file.problem);
    for (int i = 0; file.headerRead && i < file.levelCount; ++i)
        formatTsvLine(&lines, file.levels[i].hash, file.levels[i].level, file.directory, file.file,
                      file.replacement);
    return flushLines(writer);
}

bool jsonBegin(TableWriter* writer, const char* version) {
    writer->lines.clear();
    formatJsonStart(&writer->lines, version);
    return flushLines(writer);
}

bool jsonFile(TableWriter* writer, const TableFile& file) {
    writer->lines.clear();
    formatJsonTexture(&writer->lines, writer->records++ == 0, file);
    return flushLines(writer);
}

bool jsonDirectoryFailed(TableWriter* writer, std::string_view directory, std::string_view reason) {
    writer->lines.clear();
    // The old count is tested, then raised. jsonFile shares it, so if a directory fails first it
    // gets true and the next file, at count 1, gets false.
    formatJsonDirectory(&writer->lines, writer->records++ == 0, directory, reason);
    return flushLines(writer);
}

bool jsonEnd(TableWriter* writer) {
    writer->lines.clear();
    formatJsonEnd(&writer->lines);
    return flushLines(writer);
}

}  // namespace

// The header's extern declarations give these const rows external linkage; without them they would
// be local to this source.
const TablePrinter oneZeroCppPrinter = {
    .begin = beginNothing, .directoryFailed = noDirectoryLine, .file = oneZeroCppFile, .end = endNothing};
const TablePrinter cppPrinter = {
    .begin = beginNothing, .directoryFailed = noDirectoryLine, .file = optionCppFile, .end = endNothing};
const TablePrinter tsvPrinter = {
    .begin = tsvBegin, .directoryFailed = tsvDirectoryFailed, .file = tsvFile, .end = endNothing};
const TablePrinter jsonPrinter = {
    .begin = jsonBegin, .directoryFailed = jsonDirectoryFailed, .file = jsonFile, .end = jsonEnd};
