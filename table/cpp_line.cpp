#include "table/cpp_line.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/ascii.h"

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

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

}  // namespace

void appendLiteral(std::string* out, std::string_view text) {
    size_t plain = 0;
    while (plain < text.size() && text[plain] != '"' && text[plain] != '\\' && text[plain] != '?' &&
           !isControlByte(static_cast<unsigned char>(text[plain])))
        ++plain;
    out->append(text.data(), plain);
    text.remove_prefix(plain);
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out->push_back('\\');
            out->push_back(char(c));
        } else if (isControlByte(c) || c == '?') {
            appendOctal(out, c);
        } else {
            out->push_back(char(c));
        }
    }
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

std::string hashText(uint32_t hash) {
    static const char digits[] = "0123456789abcdef";
    std::string text(8, '0');
    for (int i = 7; i >= 0; --i, hash >>= 4) text[size_t(i)] = digits[hash & 15];
    return text;
}

bool readHashText(std::string_view text, uint32_t* hash) {
    if (text.size() != 8) return false;
    *hash = 0;
    for (char c : text) {
        int value = hexValue(c);
        if (value < 0) return false;
        *hash = *hash << 4 | uint32_t(value);
    }
    return true;
}

std::string replacementName(const char* name) {
    const char* dot = std::strrchr(name, '.');
    std::string result(name, dot != nullptr ? size_t(dot - name) : std::strlen(name));
    return asciiUpperCased(result + ".tga");
}

void formatReplacement(std::string* line, std::string_view directory, std::string_view replacement,
                       uint32_t hash, CommentForm form) {
    line->append("Tarvik::addReplacement( \"");
    line->append(hashText(hash));
    line->append("\", \"");
    appendLiteral(line, replacement);
    line->append("\" ); // ");
    appendDirectoryComment(line, directory, form);
    line->push_back('\n');
}

void formatErrorComment(std::string* line, int code, std::string_view path, std::string_view reason) {
    line->append("// ERROR!!!! ").append(std::to_string(code)).append(" ");
    appendCommentText(line, path);
    line->append(": ");
    appendComment(line, reason);
    line->push_back('\n');
}

namespace {

// The text being read, and how far.
struct Cursor {
    std::string_view text;
    size_t at;
};

// White space within a line.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

bool isIdentifier(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isOctal(char c) {
    return c >= '0' && c <= '7';
}

void skipBlanks(Cursor* in) {
    while (in->at < in->text.size() && isBlank(in->text[in->at])) ++in->at;
}

// Skips white space, line ends included.
void skipSpace(Cursor* in) {
    while (in->at < in->text.size() && (isBlank(in->text[in->at]) || in->text[in->at] == '\n')) ++in->at;
}

// How reading one part of a call went.
struct CallState {
    std::string* why;
    bool incomplete = false;  // the text ended where the part was due
};

// Skips white space, line ends included, then takes `token` if it comes
// next; else fails with `missing`, the text's end noted.
bool expect(Cursor* in, std::string_view token, const char* missing, CallState* state) {
    skipSpace(in);
    if (in->at == in->text.size()) state->incomplete = true;
    if (in->text.substr(in->at, token.size()) != token) return failBecause(state->why, missing);
    in->at += token.size();
    return true;
}

// Reads the escape sequence after a backslash into `out`, as C++ reads it in
// a narrow string literal.
bool readEscape(Cursor* in, std::string* out, std::string* why) {
    std::string_view text = in->text;
    if (in->at == text.size() || text[in->at] == '\n') return failBecause(why, "unterminated string literal");
    char c = text[in->at++];
    static const char names[] = "'\"?\\abfnrtv";
    static const char values[] = "'\"?\\\a\b\f\n\r\t\v";
    const char* simple = c != '\0' ? std::strchr(names, c) : nullptr;
    if (simple != nullptr) {
        out->push_back(values[simple - names]);
        return true;
    }
    unsigned value = 0;
    if (isOctal(c)) {
        value = unsigned(c - '0');
        for (int digits = 1; digits < 3 && in->at < text.size() && isOctal(text[in->at]); ++digits) {
            value = value * 8 + unsigned(text[in->at++] - '0');
        }
    } else if (c == 'x') {
        size_t start = in->at;
        for (; in->at < text.size() && hexValue(text[in->at]) >= 0; ++in->at) {
            value = value * 16 + unsigned(hexValue(text[in->at]));
            if (value > 0xff) return failBecause(why, "escape sequence out of range");
        }
        if (in->at == start) return failBecause(why, "\\x with no hexadecimal digits");
    } else {
        return failBecause(why, "unknown escape sequence");
    }
    if (value > 0xff) return failBecause(why, "escape sequence out of range");
    out->push_back(char(value));
    return true;
}

// Reads one string literal that starts at the cursor, its opening quote
// included, appending its bytes to `out`. No literal goes on past its line.
bool readOneLiteral(Cursor* in, std::string* out, std::string* why) {
    ++in->at;
    while (in->at < in->text.size()) {
        // The plain bytes up to the next one that needs a look, at once.
        size_t plain = in->at;
        while (plain < in->text.size() && in->text[plain] != '"' && in->text[plain] != '\\' &&
               in->text[plain] != '\n' && in->text[plain] != '\r')
            ++plain;
        out->append(in->text.data() + in->at, plain - in->at);
        in->at = plain;
        if (in->at == in->text.size()) break;
        char c = in->text[in->at++];
        if (c == '"') return true;
        if (c == '\n' || (c == '\r' && (in->at == in->text.size() || in->text[in->at] == '\n'))) break;
        if (c != '\\') {
            out->push_back(c);
        } else if (!readEscape(in, out, why)) {
            return false;
        }
    }
    return failBecause(why, "unterminated string literal");
}

// Reads a string literal, after any white space, into `out`, with the
// literals that follow it joined on as C++ joins them; `span` covers them,
// quotes included.
bool readLiteral(Cursor* in, std::string* out, Span* span, const char* missing, CallState* state) {
    if (!expect(in, "\"", missing, state)) return false;
    --in->at;
    out->clear();
    span->start = in->at;
    for (;;) {
        if (!readOneLiteral(in, out, state->why)) return false;
        span->size = in->at - span->start;
        size_t end = in->at;
        skipSpace(in);
        if (in->at == in->text.size() || in->text[in->at] != '"') {
            in->at = end;
            return true;
        }
    }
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
    Cursor in = {comment, 0};
    directory->clear();
    return readOneLiteral(&in, directory, nullptr) && in.at == comment.size() &&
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

// The likeliest reading of `comment`: the first of commentReadings.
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

// White space, line ends included.
bool isSpace(char c) {
    return isBlank(c) || c == '\n';
}

// Whether the byte at `pos` of `line` (one line) is code: no comment or
// literal takes it in; `inComment` says whether a /* comment */ is open at
// the line's start.
bool isCodeAt(std::string_view line, bool inComment, size_t pos) {
    bool open = inComment;
    for (size_t at = 0; at < line.size();) {
        if (open) {
            size_t close = line.find("*/", at);
            if (close == std::string_view::npos || close + 2 > pos) return false;
            at = close + 2;
            open = false;
            continue;
        }
        if (at == pos) return true;
        if (at > pos) return false;
        char c = line[at];
        char next = at + 1 < line.size() ? line[at + 1] : '\0';
        if (c == '/' && next == '/') return false;
        if (c == '/' && next == '*') {
            open = true;
            at += 2;
        } else if (c == '"' || (c == '\'' && (at == 0 || !isIdentifier(line[at - 1])))) {
            for (++at; at < line.size() && line[at] != c; ++at) {
                if (line[at] == '\\') ++at;
            }
            if (at >= pos) return false;
            ++at;
        } else {
            ++at;
        }
    }
    return false;
}

// Steps `*at` over the comments from there on, `*open` telling whether a
// /* */ comment is open; false once the line's code has ended: at its end,
// or at a // comment.
bool skipComments(std::string_view line, size_t* at, bool* open) {
    while (*at < line.size()) {
        if (*open) {
            size_t close = line.find("*/", *at);
            if (close == std::string_view::npos) {
                *at = line.size();
                return false;
            }
            *at = close + 2;
            *open = false;
            continue;
        }
        if (line[*at] != '/' || *at + 1 >= line.size()) return true;
        if (line[*at + 1] == '/') return false;
        if (line[*at + 1] != '*') return true;
        *open = true;
        *at += 2;
    }
    return false;
}

// True when a literal opens at `line[at]`: a '"', or a "'" that does not
// follow a digit or a letter, where it separates digits.
bool opensLiteral(std::string_view line, size_t at) {
    return line[at] == '"' || (line[at] == '\'' && (at == 0 || !isIdentifier(line[at - 1])));
}

// Where the literal that opens at `at` ends, its close passed, escapes
// skipped; past the line's end when it does not close on the line.
size_t literalEnd(std::string_view line, size_t at) {
    const char quote = line[at];
    for (++at; at < line.size() && line[at] != quote; ++at) {
        if (line[at] == '\\') ++at;
    }
    return at + 1;
}

}  // namespace

size_t qualifiedStart(std::string_view text, size_t name) {
    size_t at = name;
    while (at > 0 && isSpace(text[at - 1])) --at;
    if (at < 2 || text.substr(at - 2, 2) != "::") return std::string_view::npos;
    at -= 2;
    while (at > 0 && isSpace(text[at - 1])) --at;
    if (at < 6 || text.substr(at - 6, 6) != "Tarvik") return std::string_view::npos;
    size_t start = at - 6;
    at = start;
    while (at > 0 && isSpace(text[at - 1])) --at;
    if (at >= 2 && text.substr(at - 2, 2) == "::") {
        start = at - 2;
        // A name before the leading "::" qualifies it, white space or not,
        // unless it is a keyword that a statement may begin with.
        at = start;
        while (at > 0 && isSpace(text[at - 1])) --at;
        size_t word = at;
        while (word > 0 && isIdentifier(text[word - 1])) --word;
        std::string_view name = text.substr(word, at - word);
        if (at < start && !name.empty() && name != "else" && name != "do" && name != "return")
            return std::string_view::npos;
    }
    if (start > 0 && (isIdentifier(text[start - 1]) || text[start - 1] == ':')) return std::string_view::npos;
    return start;
}

bool endsInQualifier(std::string_view line, bool inComment) {
    size_t last = line.find_last_not_of(" \t\v\f");
    if (last == std::string_view::npos) return false;
    size_t from;
    if (line[last] == ':' && last >= 1 && line[last - 1] == ':') {
        from = last - 1;
    } else if (line[last] == 'k' && last >= 5 && line.substr(last - 5, 6) == "Tarvik" &&
               (last == 5 || !isIdentifier(line[last - 6]))) {
        from = last - 5;
    } else {
        return false;
    }
    return isCodeAt(line, inComment, from);
}

void startCallScan(CallScan* scan, bool inComment) {
    *scan = CallScan();
    if (inComment) scan->mode = CallScan::Mode::block;
}

void scanForCall(CallScan* scan, std::string_view piece) {
    static const std::string_view callee = "addReplacement";
    using Mode = CallScan::Mode;
    for (char c : piece) {
        switch (scan->mode) {
            case Mode::lineComment:
                return;
            case Mode::block:
                if (c == '*') scan->mode = Mode::blockStar;
                continue;
            case Mode::blockStar:
                if (c == '/')
                    scan->mode = Mode::code;
                else if (c != '*')
                    scan->mode = Mode::block;
                continue;
            case Mode::literal:
                if (c == '\\')
                    scan->mode = Mode::escape;
                else if (c == scan->quote)
                    scan->mode = Mode::code;
                continue;
            case Mode::escape:
                scan->mode = Mode::literal;
                continue;
            case Mode::slash:
                if (c == '/') {
                    scan->mode = Mode::lineComment;
                    return;
                }
                if (c == '*') {
                    scan->mode = Mode::block;
                    continue;
                }
                scan->mode = Mode::code;
                break;
            case Mode::code:
                break;
        }
        if (isIdentifier(c)) {
            scan->matches = scan->matches && scan->word < callee.size() && callee[scan->word] == c;
            ++scan->word;
            scan->afterIdentifier = true;
            continue;
        }
        endCallWord(scan);
        if (c == '/') {
            scan->mode = Mode::slash;
        } else if (c == '"' || (c == '\'' && !scan->afterIdentifier)) {
            scan->mode = Mode::literal;
            scan->quote = c;
        }
        scan->afterIdentifier = false;
    }
}

void endCallWord(CallScan* scan) {
    if (scan->word == std::strlen("addReplacement") && scan->matches) scan->found = true;
    scan->word = 0;
    scan->matches = true;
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

size_t findCallName(std::string_view line, bool* inComment) {
    static const std::string_view callee = "addReplacement";
    size_t found = std::string_view::npos;
    for (size_t at = 0; skipComments(line, &at, inComment);) {
        if (opensLiteral(line, at)) {
            at = literalEnd(line, at);
        } else if (isIdentifier(line[at])) {
            size_t start = at;
            while (at < line.size() && isIdentifier(line[at])) ++at;
            if (found == std::string_view::npos && line.substr(start, at - start) == callee) found = start;
        } else {
            ++at;
        }
    }
    return found;
}

CodeEnd codeEndOf(std::string_view line, bool inComment) {
    size_t last = line.find_last_not_of(" \t\v\f\r");
    if (last == std::string_view::npos) return CodeEnd::none;
    // A backslash splices before comments are seen: it joins a comment's
    // line to the next too. Blanks after it still splice, as compilers take it.
    if (line[last] == '\\') return CodeEnd::spliced;
    size_t first = std::string_view::npos;  // the first byte of code
    char end = '\0';                        // the last byte of code; '"' for a literal
    for (size_t at = 0; skipComments(line, &at, &inComment);) {
        if (isBlank(line[at])) {
            ++at;
            continue;
        }
        if (first == std::string_view::npos) first = at;
        if (opensLiteral(line, at)) {
            // A literal that doesn't close on its line (a raw string, a
            // quote the scan misread) leaves it unsure what follows.
            at = literalEnd(line, at);
            if (at > line.size()) return CodeEnd::open;
            end = '"';
            continue;
        }
        end = line[at++];
    }
    if (first == std::string_view::npos) return CodeEnd::none;
    if (line[first] == '#' || end == ';' || end == '{' || end == '}') return CodeEnd::statement;
    return CodeEnd::open;
}

TableLine readCppCall(std::string_view text, size_t name, TableKey* key, KeySpans* spans, std::string* why,
                      bool* incomplete) {
    CallState state = {why};
    *incomplete = false;
    size_t start = qualifiedStart(text, name);
    if (start == std::string_view::npos) {
        failBecause(why, "expected Tarvik::addReplacement");
        return TableLine::malformed;
    }
    Cursor in = {text, name + std::strlen("addReplacement")};
    std::string hash;
    bool read =
        expect(&in, "(", "expected '(' after Tarvik::addReplacement", &state) &&
        readLiteral(&in, &hash, &spans->hash, "expected the hash as a string literal", &state) &&
        (readHashText(hash, &key->hash) || failBecause(why, "hash is not eight hexadecimal digits")) &&
        expect(&in, ",", "expected ',' after the hash", &state) &&
        readLiteral(&in, &key->replacement, &spans->name, "expected the replacement name as a string literal",
                    &state) &&
        expect(&in, ")", "expected ')' after the replacement name", &state) &&
        expect(&in, ";", "expected ';' after the call", &state);
    if (!read) {
        *incomplete = state.incomplete;
        return TableLine::malformed;
    }
    // The comment closes the line of the ";".
    skipBlanks(&in);
    if (text.substr(in.at, 2) != "//") {
        failBecause(why, "no directory comment");
        return TableLine::malformed;
    }
    in.at += 2;
    if (in.at < text.size() && text[in.at] == ' ') ++in.at;
    size_t end = std::min(text.find('\n', in.at), text.size());
    if (end > in.at && text[end - 1] == '\r') --end;
    std::string_view comment = text.substr(in.at, end - in.at);
    if (key->replacement.find('\0') != std::string::npos || comment.find('\0') != std::string_view::npos) {
        failBecause(why, "NUL byte in a name");
        return TableLine::malformed;
    }
    spans->directory = {in.at, comment.size()};
    spans->file = {};
    spans->start = start;
    key->literalDirectory.assign(comment.data(), comment.size());
    // A plain comment is its directory, taken in the room the key has.
    if (isPlainComment(comment)) {
        key->directory.assign(comment.data(), comment.size());
    } else {
        key->directory = firstReading(comment);
    }
    key->file.clear();
    key->level = -1;
    return TableLine::key;
}

TableLine parseCppLine(std::string_view line, TableKey* key, std::string* why) {
    bool inComment = false;
    size_t name = findCallName(line, &inComment);
    if (name == std::string_view::npos) return TableLine::other;
    if (line.size() - (!line.empty() && line.back() == '\r') > maxTableLine) {
        failBecause(why, "line too long");
        return TableLine::malformed;
    }
    KeySpans spans;
    bool incomplete = false;
    return readCppCall(line, name, key, &spans, why, &incomplete);
}
