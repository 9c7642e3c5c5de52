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

// The hash's literal is its quotes and eight digits; a literal spelled
// otherwise (adjacent literals, say) is written anew whole.
TableEdit cppHashEdit(const Span& span, const std::string& digits) {
    if (span.size == 10) return {span.start + 1, 8, digits};
    return {span.start, span.size, "\"" + digits + "\""};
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

TableEdit tsvHashEdit(const Span& span, const std::string& digits) {
    return {span.start, span.size, digits};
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
    .hashEdit = cppHashEdit,
    .renameEdits = cppRenameEdits,
};

const TableForm tsvForm = {
    .spelledDirectory = tsvSpelledDirectory,
    .directoryReadings = tsvDirectoryReadings,
    .appendKeyLine = appendTsvKeyLine,
    .hashEdit = tsvHashEdit,
    .renameEdits = tsvRenameEdits,
};

const TableForm* tableFormOf(const TableReader& reader) {
    return tableIsTsv(reader) ? &tsvForm : &cppForm;
}
