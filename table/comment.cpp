#include "table/comment.h"

#include <cstring>

#include "table/key.h"
#include "table/lexer.h"

namespace {

// Appends the three-digit octal escape of `c`.
void appendOctal(std::string* out, unsigned char c) {
    char escape[4];
    octalEscape(c, escape);
    out->append(escape, 4);
}

// Appends `text` as the rest of a line comment, with the "." that a
// closing backslash (or ??/) gets, since it would splice the next line in.
void appendComment(std::string* out, std::string_view text) {
    size_t start = out->size();
    appendCommentText(out, text);
    // A backslash still splices when only spaces stand between it and the newline.
    size_t end = out->find_last_not_of(' ');
    if (end == std::string::npos || end < start) return;
    size_t length = end + 1 - start;
    const char* last = out->data() + end;
    bool splices = *last == '\\' || (length >= 3 && std::memcmp(last - 2, "?\?/", 3) == 0);
    if (splices) out->push_back('.');
}

// Whether `text`, trailing spaces aside, ends in what splices the next line in.
bool endsInSplice(std::string_view text) {
    size_t end = text.find_last_not_of(' ');
    if (end == std::string_view::npos) return false;
    text = text.substr(0, end + 1);
    return text.back() == '\\' || (text.size() >= 3 && text.substr(text.size() - 3) == "?\?/");
}

// Reads `comment` as a whole string literal, as the unambiguous form writes
// a directory; false when it is not one, or holds a NUL.
bool readQuoted(std::string_view comment, std::string* directory) {
    if (comment.size() < 2 || comment.front() != '"' || comment.back() != '"') return false;
    size_t at = 0;
    directory->clear();
    return readStringLiteral(comment, &at, directory, nullptr) && at == comment.size() &&
           directory->find('\0') == std::string::npos;
}

// The oneZero comment form's octal escapes in `comment`: where each "\ooo" that
// stands for a control byte begins, read from the left. A "\000" the
// printer never writes, as no directory holds a NUL.
std::vector<size_t> controlEscapes(std::string_view comment) {
    std::vector<size_t> escapes;
    for (size_t i = 0; i < comment.size(); ++i) {
        if (comment[i] != '\\' || i + 3 >= comment.size() || !isOctal(comment[i + 1]) ||
            !isOctal(comment[i + 2]) || !isOctal(comment[i + 3]))
            continue;
        unsigned value = unsigned(comment[i + 1] - '0') * 64 + unsigned(comment[i + 2] - '0') * 8 +
                         unsigned(comment[i + 3] - '0');
        if (value != 0 && value <= 0xff && isControlByte(static_cast<unsigned char>(value))) {
            escapes.push_back(i);
            i += 3;
        }
    }
    return escapes;
}

// Whether the oneZero comment form may have added the closing "." of `comment`.
bool mayHaveAddedDot(std::string_view comment) {
    return !comment.empty() && comment.back() == '.' && endsInSplice(comment.substr(0, comment.size() - 1));
}

// `comment` with the escapes of `escapes` whose bit is set in `undone`
// undone, and its last byte dropped when `dropDot`.
std::string readingOf(std::string_view comment, const std::vector<size_t>& escapes, uint64_t undone,
                      bool dropDot) {
    if (dropDot) comment.remove_suffix(1);
    std::string directory;
    size_t from = 0;
    for (size_t e = 0; e < escapes.size(); ++e) {
        // Past 64 escapes only "all" and "none" are asked for.
        bool undo = e < 64 ? (undone >> e & 1) != 0 : undone != 0;
        if (!undo) continue;
        size_t at = escapes[e];
        directory.append(comment.substr(from, at - from));
        directory.push_back(
            char((comment[at + 1] - '0') * 64 + (comment[at + 2] - '0') * 8 + (comment[at + 3] - '0')));
        from = at + 4;
    }
    directory.append(comment.substr(from));
    return directory;
}

// Every escape of a list of `count` undone.
uint64_t allOf(size_t count) {
    return count >= 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1;
}

// Appends `directory` as a string literal: quote and backslash escaped,
// control bytes as octal escapes, every other byte as it is.
void appendQuoted(std::string* out, std::string_view directory) {
    out->push_back('"');
    for (char byte : directory) {
        unsigned char c = static_cast<unsigned char>(byte);
        if (c == '"' || c == '\\') {
            out->push_back('\\');
            out->push_back(char(c));
        } else if (isControlByte(c)) {
            appendOctal(out, c);
        } else {
            out->push_back(char(c));
        }
    }
    out->push_back('"');
}

}  // namespace

// Whether `comment` is its own first reading: no quote opens a literal, and
// no escape, "\\" or "?\?/" is there for a "." to have been added after.
bool isPlainComment(std::string_view comment) {
    bool plain = comment.empty() || comment[0] != '"';
    for (size_t i = 0; plain && i < comment.size(); ++i) plain = comment[i] != '\\' && comment[i] != '?';
    return plain;
}

std::string firstReading(std::string_view comment) {
    if (isPlainComment(comment)) return std::string(comment);
    std::string directory;
    if (readQuoted(comment, &directory)) return directory;
    std::vector<size_t> escapes = controlEscapes(comment);
    return readingOf(comment, escapes, allOf(escapes.size()), mayHaveAddedDot(comment));
}

void appendCommentText(std::string* out, std::string_view text) {
    for (char byte : text) {
        unsigned char c = static_cast<unsigned char>(byte);
        if (isControlByte(c)) {
            appendOctal(out, c);
        } else {
            out->push_back(char(c));
        }
    }
}

void octalEscape(unsigned char c, char escape[4]) {
    escape[0] = '\\';
    escape[1] = char('0' + (c >> 6));
    escape[2] = char('0' + ((c >> 3) & 7));
    escape[3] = char('0' + (c & 7));
}

void formatErrorComment(std::string* line, int code, std::string_view path, std::string_view reason) {
    line->append("// ERROR!!!! ").append(std::to_string(code)).append(" ");
    appendCommentText(line, path);
    line->append(": ");
    appendComment(line, reason);
    line->push_back('\n');
}

std::vector<std::string> commentReadings(std::string_view comment) {
    std::vector<std::string> readings;
    auto add = [&](std::string reading) {
        for (const std::string& known : readings) {
            if (known == reading) return;
        }
        readings.push_back(std::move(reading));
    };
    std::string quoted;
    if (readQuoted(comment, &quoted)) add(quoted);
    std::vector<size_t> escapes = controlEscapes(comment);
    bool dotted = mayHaveAddedDot(comment);
    uint64_t all = allOf(escapes.size());
    add(readingOf(comment, escapes, all, dotted));
    add(readingOf(comment, escapes, 0, false));
    // Every mix, while they are few; beyond that only the two ends.
    std::vector<uint64_t> choices;
    if (escapes.size() <= maxMixedEscapes) {
        for (uint64_t undone = all + 1; undone-- > 0;) choices.push_back(undone);
    } else {
        choices = {all, 0};
    }
    for (bool dropDot : {dotted, false}) {
        for (uint64_t undone : choices) add(readingOf(comment, escapes, undone, dropDot));
    }
    const std::string& first = readings.front();
    size_t from = first.find_first_not_of(" \t");
    add(from == std::string::npos ? std::string()
                                  : first.substr(from, first.find_last_not_of(" \t") + 1 - from));
    return readings;
}

void appendDirectoryComment(std::string* out, std::string_view directory, CommentForm form) {
    bool plain = directory.empty() || directory[0] != '"';
    for (size_t i = 0; plain && i < directory.size(); ++i)
        plain = directory[i] != '\\' && directory[i] != '?' &&
                !isControlByte(static_cast<unsigned char>(directory[i]));
    size_t start = out->size();
    appendComment(out, directory);
    if (form == CommentForm::oneZero || plain) return;
    if (firstReading(std::string_view(*out).substr(start)) == directory) return;
    out->resize(start);
    appendQuoted(out, directory);
}
