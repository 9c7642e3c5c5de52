#include "table/lexer.h"

#include <cstring>

#include "table/key.h"

Lexer nextLine(const Lexer& end) {
    Lexer next;
    if (inBlockComment(end)) next.mode = Lexer::Mode::block;
    return next;
}

bool inBlockComment(const Lexer& lexer) {
    return lexer.mode == Lexer::Mode::block || lexer.mode == Lexer::Mode::blockStar;
}

bool isCodeAt(std::string_view line, Lexer start, size_t pos) {
    if (pos >= line.size()) return false;
    for (size_t at = 0; at < pos; ++at) lexByte(&start, line[at]);
    return lexByte(&start, line[pos]) == Lexeme::code;
}

CodeEnd codeEndOf(std::string_view line, const Lexer& end, const CodeEnds& code) {
    size_t last = line.find_last_not_of(" \t\v\f\r");
    if (last == std::string_view::npos) return CodeEnd::none;
    // A backslash splices before comments are seen: it joins a comment's
    // line to the next too. Blanks after it still splice, as compilers take it.
    if (line[last] == '\\') return CodeEnd::spliced;
    // A literal that doesn't close on its line (a raw string, a quote the
    // lexer misread) leaves it unsure what follows.
    if (end.mode == Lexer::Mode::literal || end.mode == Lexer::Mode::escape) return CodeEnd::open;
    const CodeEnds::Ends& ends = code.ends;
    if (!ends.any) return CodeEnd::none;
    if (ends.first == '#' || ends.last == ';' || ends.last == '{' || ends.last == '}')
        return CodeEnd::statement;
    return CodeEnd::open;
}

namespace {

// Reads the escape sequence after a backslash at `*at` into `out`, as C++
// reads it in a narrow string literal.
bool readEscape(std::string_view text, size_t* at, std::string* out, std::string* why) {
    if (*at == text.size() || text[*at] == '\n') return failBecause(why, "unterminated string literal");
    char c = text[(*at)++];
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
        for (int digits = 1; digits < 3 && *at < text.size() && isOctal(text[*at]); ++digits) {
            value = value * 8 + unsigned(text[(*at)++] - '0');
        }
    } else if (c == 'x') {
        size_t start = *at;
        for (; *at < text.size() && hexValue(text[*at]) >= 0; ++*at) {
            value = value * 16 + unsigned(hexValue(text[*at]));
            if (value > 0xff) return failBecause(why, "escape sequence out of range");
        }
        if (*at == start) return failBecause(why, "\\x with no hexadecimal digits");
    } else {
        return failBecause(why, "unknown escape sequence");
    }
    if (value > 0xff) return failBecause(why, "escape sequence out of range");
    out->push_back(char(value));
    return true;
}

}  // namespace

bool readStringLiteral(std::string_view text, size_t* at, std::string* out, std::string* why) {
    ++*at;
    while (*at < text.size()) {
        // The plain bytes up to the next one that needs a look, at once.
        size_t plain = *at;
        while (plain < text.size() && text[plain] != '"' && text[plain] != '\\' && text[plain] != '\n' &&
               text[plain] != '\r')
            ++plain;
        out->append(text.data() + *at, plain - *at);
        *at = plain;
        if (*at == text.size()) break;
        char c = text[(*at)++];
        if (c == '"') return true;
        if (c == '\n' || (c == '\r' && (*at == text.size() || text[*at] == '\n'))) break;
        if (c != '\\') {
            out->push_back(c);
        } else if (!readEscape(text, at, out, why)) {
            return false;
        }
    }
    return failBecause(why, "unterminated string literal");
}
