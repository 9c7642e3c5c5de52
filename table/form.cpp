/*
 * Gives each table form its row of functions, so that a caller can print or mend a key's line
 * without knowing how the form spells it. For a new line, styleOf reads the spacing of an existing
 * key and appendKeyLine prints in it; for a key that stays, hashEdits and renameEdits collect
 * replacements, counted from the table's start, and leave the table's bytes as they are. Nothing
 * is kept between calls, but a style views the table and its entry, so both must outlive it.
 */
#include "table/form.h"

#include "table/comment.h"
#include "table/cpp_line.h"
#include "table/tsv.h"

namespace {

const std::string& cppSpelledDirectory(const TableKey& key) {
    return key.literalDirectory;
}

// `text` without its blanks and line ends.
std::string withoutSpace(std::string_view text) {
    std::string code;
    for (char c : text) {
        if (!isSpace(c)) code.push_back(c);
    }
    return code;
}

// The bytes of `bytes` from `from` up to `to`, none when `to` comes first.
std::string_view between(std::string_view bytes, uint64_t from, uint64_t to) {
    // The two checks leave from <= to <= size, so substr can't throw and the casts to size_t lose
    // nothing.
    if (to < from || to > bytes.size()) return {};
    return bytes.substr(size_t(from), size_t(to - from));
}

// Sets the three parts together or not at all, since appendCppKeyLine looks at the opening alone
// to tell a key's style from the printer's. The indent is set in either case.
KeyLineStyle cppStyleOf(std::string_view bytes, const TableEntry& entry) {
    KeyLineStyle style = {.indent = entry.indent};
    if (entry.kind != TableLine::key || entry.key.form != KeyForm::cpp) return style;
    const KeySpans& spans = entry.spans;
    std::string_view opening = between(bytes, spans.start, spans.hash.start);
    std::string_view comma = between(bytes, spans.hash.start + spans.hash.size, spans.name.start);
    std::string_view closing = between(bytes, spans.name.start + spans.name.size, spans.directory.start);
    // Only blanks and line breaks are taken: a comment, or a backslash that
    // joins lines, between the parts stays the key's own.
    std::string call = withoutSpace(opening);
    // A leading "::" is dropped for the comparison only; style.opening keeps it.
    if (call.compare(0, 2, "::") == 0) call.erase(0, 2);
    // withoutSpace drops the blank after "//" too, so ");//" and ");  // " both match.
    if (call != qualifiedCallName() + "(" || withoutSpace(comma) != "," || withoutSpace(closing) != ");//")
        return style;
    style.opening = opening;
    style.between = comma;
    style.closing = closing;
    return style;
}

// Appends `directory` as a comment's text after a "//", which a space
// follows when `spaced`. The reader takes one space after "//" as the
// comment's own: a directory that begins with a space gets one there.
void appendCommentAfter(std::string* out, bool spaced, std::string_view directory) {
    // After a bare "//", the directory " a" is written as "//  a": the reader takes the first
    // space and " a" is left. Without the extra one it would read back as "a".
    if (!spaced && !directory.empty() && directory[0] == ' ') out->push_back(' ');
    appendDirectoryComment(out, directory, CommentForm::unambiguous);
}

void appendCppKeyLine(std::string* line, const KeyLineStyle& style, const KeyLineFields& fields) {
    line->append(style.indent);
    if (style.opening.empty()) {
        formatReplacement(line, fields.directory, fields.replacement, fields.hash, CommentForm::unambiguous);
        // The printer's line comes with its line end, which appendKeyLine leaves to its caller.
        line->pop_back();
        return;
    }
    line->append(style.opening);
    *line += '"' + hashText(fields.hash) + '"';
    line->append(style.between);
    line->push_back('"');
    appendLiteral(line, fields.replacement);
    line->push_back('"');
    line->append(style.closing);
    // The closing can't be empty here: cppStyleOf sets it along with the opening, and it then
    // holds at least ");//".
    appendCommentAfter(line, style.closing.back() == ' ', fields.directory);
}

void cppHashEdits(const KeySpans& spans, std::string_view digits, std::vector<TableEdit>* edits) {
    appendHashEdits(edits, spans, digits);
}

// A call carries no file name and no level: its comment reads back as the directory itself.
TableKey cppKeyOf(const KeyLineFields& fields) {
    // With literalDirectory empty, cppSpelledDirectory of this key gives an empty string; only
    // directory can be compared.
    return {.directory = std::string(fields.directory),
            .literalDirectory = {},
            .file = {},
            .replacement = std::string(fields.replacement),
            .hash = fields.hash,
            .level = -1,
            .form = KeyForm::cpp};
}

void cppRenameEdits(std::string_view bytes, const KeySpans& spans, const KeyLineFields& fields,
                    std::vector<TableEdit>* edits) {
    std::string name = "\"";
    appendLiteral(&name, fields.replacement);
    name += "\"";
    std::string directory;
    const uint64_t at = spans.directory.start;
    // The space after "//" lies outside the directory's span and survives the edit, so the byte
    // before the span tells whether one is there. The test of at > 0 keeps at - 1 from wrapping.
    appendCommentAfter(&directory, at > 0 && at <= bytes.size() && bytes[size_t(at - 1)] == ' ',
                       fields.directory);
    // The span covers all the literals of the name, so a name written as "A" "B.TGA" becomes a
    // single literal.
    edits->push_back({spans.name.start, spans.name.size, name});
    edits->push_back({spans.directory.start, spans.directory.size, directory});
}

const std::string& tsvSpelledDirectory(const TableKey& key) {
    return key.directory;
}

std::vector<std::string> tsvDirectoryReadings(std::string_view spelled) {
    return {std::string(spelled)};
}

// A record has one spelling, and starts its line.
KeyLineStyle tsvStyleOf(std::string_view, const TableEntry&) {
    return {};
}

void appendTsvKeyLine(std::string* line, const KeyLineStyle&, const KeyLineFields& fields) {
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

// One edit for each field leaves the hash, the level and the separators as they stand. Unlike the
// cpp form, a record has a file name to change as well.
void tsvRenameEdits(std::string_view, const KeySpans& spans, const KeyLineFields& fields,
                    std::vector<TableEdit>* edits) {
    std::string directory, file, name;
    appendTsvField(&directory, fields.directory);
    appendTsvField(&file, fields.file);
    appendTsvField(&name, fields.replacement);
    edits->push_back({spans.directory.start, spans.directory.size, directory});
    edits->push_back({spans.file.start, spans.file.size, file});
    edits->push_back({spans.name.start, spans.name.size, name});
}

}  // namespace

// Initializers must keep the order in which TableForm declares its fields, and one left out would
// be a null pointer that crashes when called.
const TableForm cppForm = {
    .spelledDirectory = cppSpelledDirectory,
    .directoryReadings = commentReadings,
    .styleOf = cppStyleOf,
    .appendKeyLine = appendCppKeyLine,
    .hashEdits = cppHashEdits,
    .renameEdits = cppRenameEdits,
    .keyOf = cppKeyOf,
};

const TableForm tsvForm = {
    .spelledDirectory = tsvSpelledDirectory,
    .directoryReadings = tsvDirectoryReadings,
    .styleOf = tsvStyleOf,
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
