#include "table/cpp_line.h"

#include <cstring>

namespace {

bool isControl(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

// Appends the three-digit octal escape of `c`.
void appendOctal(std::string* out, unsigned char c) {
    const char escape[4] = {'\\', char('0' + (c >> 6)), char('0' + ((c >> 3) & 7)), char('0' + (c & 7))};
    out->append(escape, 4);
}

// Appends `text` as the inside of a C++ string literal: quote and backslash
// escaped, control characters and "?" (against trigraphs) as octal escapes;
// every other byte, 0x80 and above included, as it is.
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

// Appends `text` as the rest of a line comment. Control characters become
// octal escapes so that no newline ends the comment early, and a "." follows
// a closing backslash (or ??/), which would splice the next line in.
void appendComment(std::string* out, const char* text) {
    size_t start = out->size();
    for (const char* p = text; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (isControl(c)) {
            appendOctal(out, c);
        } else {
            out->push_back(char(c));
        }
    }
    // A backslash still splices when only spaces stand between it and the newline.
    size_t end = out->find_last_not_of(' ');
    if (end == std::string::npos || end < start) return;
    size_t length = end + 1 - start;
    const char* last = out->data() + end;
    bool splices = *last == '\\' || (length >= 3 && std::memcmp(last - 2, "?\?/", 3) == 0);
    if (splices) out->push_back('.');
}

}  // namespace

std::string hashText(uint32_t hash) {
    static const char digits[] = "0123456789abcdef";
    std::string text(8, '0');
    for (int i = 7; i >= 0; --i, hash >>= 4) text[size_t(i)] = digits[hash & 15];
    return text;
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
