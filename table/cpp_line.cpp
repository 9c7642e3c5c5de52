/*
 * Writes a cpp table's key lines, and works out the edits that give an existing key another hash.
 * formatReplacement appends a whole line, its name escaped by appendLiteral and its directory by
 * appendDirectoryComment. appendHashEdits leaves the text alone and only adds to a list of edits.
 */
#include "table/cpp_line.h"

#include <algorithm>
#include <cstring>

#include "platform/ascii.h"

void appendLiteral(std::string* out, std::string_view text) {
    size_t plain = 0;
    while (plain < text.size() && text[plain] != '"' && text[plain] != '\\' && text[plain] != '?' &&
           !isControlByte(static_cast<unsigned char>(text[plain])))
        ++plain;
    out->append(text.data(), plain);
    text.remove_prefix(plain);
    // A "?" becomes \077, so no trigraph can form; with three octal digits, a digit that follows
    // stays outside the escape.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out->push_back('\\');
            out->push_back(char(c));
        } else if (isControlByte(c) || c == '?') {
            char escape[4];
            octalEscape(c, escape);
            out->append(escape, 4);
        } else {
            out->push_back(char(c));
        }
    }
}

std::string replacementName(const char* name) {
    const char* dot = std::strrchr(name, '.');
    std::string result(name, dot != nullptr ? size_t(dot - name) : std::strlen(name));
    return asciiUpperCased(result + ".tga");
}

void formatReplacement(std::string* line, std::string_view directory, std::string_view replacement,
                       uint32_t hash, CommentForm form) {
    // readPrintedCall compares this exact spacing; a change here alone sends printed lines the
    // long way.
    static const std::string opening = qualifiedCallName() + "( \"";
    line->append(opening);
    line->append(hashText(hash));
    line->append("\", \"");
    appendLiteral(line, replacement);
    line->append("\" ); // ");
    appendDirectoryComment(line, directory, form);
    line->push_back('\n');
}

void appendHashEdits(std::vector<TableEdit>* edits, const KeySpans& spans, std::string_view digits) {
    const DigitRuns& runs = spans.digits;
    // Without runs, as when an escape spells a digit, one literal replaces the whole span, quotes
    // included.
    if (runs.count == 0) {
        edits->push_back(
            {.start = spans.hash.start, .size = spans.hash.size, .text = '"' + std::string(digits) + '"'});
        return;
    }
    size_t next = 0;
    // Split as "12" "345678", the hash gets two digits, then six, between the quotes already
    // there.
    for (uint8_t i = 0; i < runs.count && next < digits.size(); ++i) {
        const Span& run = runs.runs[i];
        size_t size = std::min(size_t(run.size), digits.size() - next);
        edits->push_back({.start = run.start, .size = size, .text = std::string(digits.substr(next, size))});
        next += size;
    }
}
