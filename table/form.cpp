#include "table/form.h"

#include "table/comment.h"
#include "table/cpp_line.h"
#include "table/tsv.h"

namespace {

const std::string& cppSpelledDirectory(const TableKey& key) {
    return key.literalDirectory;
}

void appendCppKeyLine(std::string* line, std::string_view indent, const KeyLineFields& fields) {
    line->append(indent);
    formatReplacement(line, fields.directory, fields.replacement, fields.hash, CommentForm::unambiguous);
    line->pop_back();
}

void cppHashEdits(const KeySpans& spans, std::string_view digits, std::vector<TableEdit>* edits) {
    appendHashEdits(edits, spans, digits);
}

// A call carries no file name and no level: its comment reads back as the directory itself.
TableKey cppKeyOf(const KeyLineFields& fields) {
    return {.directory = std::string(fields.directory),
            .literalDirectory = {},
            .file = {},
            .replacement = std::string(fields.replacement),
            .hash = fields.hash,
            .level = -1,
            .form = KeyForm::cpp};
}

void cppRenameEdits(const KeySpans& spans, const KeyLineFields& fields, std::vector<TableEdit>* edits) {
    std::string name = "\"";
    appendLiteral(&name, fields.replacement);
    name += "\"";
    std::string directory;
    appendDirectoryComment(&directory, fields.directory, CommentForm::unambiguous);
    edits->push_back({spans.name.start, spans.name.size, name});
    edits->push_back({spans.directory.start, spans.directory.size, directory});
}

const std::string& tsvSpelledDirectory(const TableKey& key) {
    return key.directory;
}

std::vector<std::string> tsvDirectoryReadings(std::string_view spelled) {
    return {std::string(spelled)};
}

// A record starts its line: it keeps no indent.
void appendTsvKeyLine(std::string* line, std::string_view, const KeyLineFields& fields) {
    formatTsvLine(line, fields.hash, fields.level, fields.directory, fields.file, fields.replacement);
    line->pop_back();
}

void tsvHashEdits(const KeySpans& spans, std::string_view digits, std::vector<TableEdit>* edits) {
    edits->push_back({.start = spans.hash.start, .size = spans.hash.size, .text = std::string(digits)});
}

TableKey tsvKeyOf(const KeyLineFields& fields) {
    return {.directory = std::string(fields.directory),
            .literalDirectory = std::string(fields.directory),
            .file = std::string(fields.file),
            .replacement = std::string(fields.replacement),
            .hash = fields.hash,
            .level = fields.level,
            .form = KeyForm::tsv};
}

void tsvRenameEdits(const KeySpans& spans, const KeyLineFields& fields, std::vector<TableEdit>* edits) {
    std::string directory, file, name;
    appendTsvField(&directory, fields.directory);
    appendTsvField(&file, fields.file);
    appendTsvField(&name, fields.replacement);
    edits->push_back({spans.directory.start, spans.directory.size, directory});
    edits->push_back({spans.file.start, spans.file.size, file});
    edits->push_back({spans.name.start, spans.name.size, name});
}

}  // namespace

const TableForm cppForm = {
    .spelledDirectory = cppSpelledDirectory,
    .directoryReadings = commentReadings,
    .appendKeyLine = appendCppKeyLine,
    .hashEdits = cppHashEdits,
    .renameEdits = cppRenameEdits,
    .keyOf = cppKeyOf,
};

const TableForm tsvForm = {
    .spelledDirectory = tsvSpelledDirectory,
    .directoryReadings = tsvDirectoryReadings,
    .appendKeyLine = appendTsvKeyLine,
    .hashEdits = tsvHashEdits,
    .renameEdits = tsvRenameEdits,
    .keyOf = tsvKeyOf,
};

const TableForm& formRow(KeyForm form) {
    return form == KeyForm::tsv ? tsvForm : cppForm;
}

const TableForm* tableFormOf(const TableReader& reader) {
    return tableIsTsv(reader) ? &tsvForm : &cppForm;
}
