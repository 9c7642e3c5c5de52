#include "table/cpp_line.h"

#include <cstring>
#include <string_view>

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isControl(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

// Appends the three-digit octal escape of `c`.
void appendOctal(std::string* out, unsigned char c) {
    const char escape[4] = {'\\', char('0' + (c >> 6)), char('0' + ((c >> 3) & 7)), char('0' + (c & 7))};
    out->append(escape, 4);
}

// Appends `text` as the rest of a line comment, with the "." that a
// closing backslash (or ??/) gets, since it would splice the next line in.
void appendComment(std::string* out, const char* text) {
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

void appendLiteral(std::string* out, const std::string& text) {
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out->push_back('\\');
            out->push_back(char(c));
        } else if (isControl(c) || c == '?') {
            appendOctal(out, c);
        } else {
            out->push_back(char(c));
        }
    }
}

void appendCommentText(std::string* out, const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (isControl(c)) {
            appendOctal(out, c);
        } else {
            out->push_back(char(c));
        }
    }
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
        if (hexValue(c) < 0) return false;
        *hash = *hash << 4 | uint32_t(hexValue(c));
    }
    return true;
}

std::string replacementName(const char* name) {
    const char* dot = std::strrchr(name, '.');
    std::string result(name, dot != nullptr ? size_t(dot - name) : std::strlen(name));
    result += ".tga";
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    return result;
}

void formatReplacement(std::string* line, const char* directory, const std::string& replacement,
                       uint32_t hash) {
    line->append("Tarvik::addReplacement( \"");
    line->append(hashText(hash));
    line->append("\", \"");
    appendLiteral(line, replacement);
    line->append("\" ); // ");
    appendComment(line, directory);
    line->push_back('\n');
}

namespace {

// The line being read, and how far.
struct Cursor {
    std::string_view text;
    size_t at;
};

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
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

// Skips white space, then takes `token` if it comes next.
bool take(Cursor* in, std::string_view token) {
    skipBlanks(in);
    if (in->text.substr(in->at, token.size()) != token) return false;
    in->at += token.size();
    return true;
}

bool fail(std::string* why, const char* reason) {
    if (why != nullptr) *why = reason;
    return false;
}

// Reads the escape sequence after a backslash into `out`, as C++ reads it in
// a narrow string literal.
bool readEscape(Cursor* in, std::string* out, std::string* why) {
    std::string_view text = in->text;
    if (in->at == text.size()) return fail(why, "unterminated string literal");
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
            if (value > 0xff) return fail(why, "escape sequence out of range");
        }
        if (in->at == start) return fail(why, "\\x with no hexadecimal digits");
    } else {
        return fail(why, "unknown escape sequence");
    }
    if (value > 0xff) return fail(why, "escape sequence out of range");
    out->push_back(char(value));
    return true;
}

// Reads a string literal, after any white space, into `out`.
bool readLiteral(Cursor* in, std::string* out, const char* missing, std::string* why) {
    if (!take(in, "\"")) return fail(why, missing);
    out->clear();
    while (in->at < in->text.size()) {
        char c = in->text[in->at++];
        if (c == '"') return true;
        if (c != '\\') {
            out->push_back(c);
        } else if (!readEscape(in, out, why)) {
            return false;
        }
    }
    return fail(why, "unterminated string literal");
}

// Whether `text`, trailing spaces aside, ends in what splices the next line in.
bool endsInSplice(std::string_view text) {
    size_t end = text.find_last_not_of(' ');
    if (end == std::string_view::npos) return false;
    text = text.substr(0, end + 1);
    return text.back() == '\\' || (text.size() >= 3 && text.substr(text.size() - 3) == "?\?/");
}

// The directory the printer meant by `comment`: the "." it adds after a
// splicing end dropped, and the octal escapes it writes undone. A "\000" it
// never writes, as no directory holds a NUL, so that stays as it is.
std::string printedDirectory(std::string_view comment) {
    if (!comment.empty() && comment.back() == '.' && endsInSplice(comment.substr(0, comment.size() - 1))) {
        comment.remove_suffix(1);
    }
    std::string directory;
    for (size_t i = 0; i < comment.size(); ++i) {
        if (comment[i] == '\\' && i + 3 < comment.size() && isOctal(comment[i + 1]) &&
            isOctal(comment[i + 2]) && isOctal(comment[i + 3])) {
            unsigned value = unsigned(comment[i + 1] - '0') * 64 + unsigned(comment[i + 2] - '0') * 8 +
                             unsigned(comment[i + 3] - '0');
            if ((value != 0 && value < 0x20) || value == 0x7f) {
                directory.push_back(char(value));
                i += 3;
                continue;
            }
        }
        directory.push_back(comment[i]);
    }
    return directory;
}

bool readCall(Cursor* in, TableKey* key, std::string* why) {
    if (!take(in, "(")) return fail(why, "expected '(' after Tarvik::addReplacement");
    std::string hash;
    if (!readLiteral(in, &hash, "expected the hash as a string literal", why)) return false;
    if (!readHashText(hash, &key->hash)) return fail(why, "hash is not eight hexadecimal digits");
    if (!take(in, ",")) return fail(why, "expected ',' after the hash");
    if (!readLiteral(in, &key->replacement, "expected the replacement name as a string literal", why)) {
        return false;
    }
    if (!take(in, ")")) return fail(why, "expected ')' after the replacement name");
    if (!take(in, ";")) return fail(why, "expected ';' after the call");
    if (!take(in, "//")) return fail(why, "no directory comment");
    if (in->at < in->text.size() && in->text[in->at] == ' ') ++in->at;
    std::string_view comment = in->text.substr(in->at);
    key->literalDirectory.assign(comment.data(), comment.size());
    key->directory = printedDirectory(comment);
    key->file.clear();
    key->level = -1;
    return true;
}

}  // namespace

TableLine parseCppLine(std::string_view line, TableKey* key, std::string* why) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    Cursor in = {line, 0};
    if (!take(&in, "Tarvik::addReplacement")) return TableLine::other;
    // A longer name is some other function's call.
    if (in.at < line.size() && isIdentifier(line[in.at])) return TableLine::other;
    if (line.size() > maxTableLine) {
        fail(why, "line too long");
        return TableLine::malformed;
    }
    if (!readCall(&in, key, why)) return TableLine::malformed;
    if (key->replacement.find('\0') != std::string::npos || line.find('\0') != std::string_view::npos) {
        fail(why, "NUL byte in a name");
        return TableLine::malformed;
    }
    return TableLine::key;
}
