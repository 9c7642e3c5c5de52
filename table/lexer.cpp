#include "table/lexer.h"

#include <cstring>
#include <string_view>

#include "table/key.h"

namespace {

// Whether the name just read prefixes a raw string literal.
bool namesRawPrefix(const Lexer& lexer) {
    std::string_view name(lexer.name, lexer.nameLength < 3 ? lexer.nameLength : 3);
    if (lexer.nameLength > 3 || name.empty() || name.back() != 'R') return false;
    return name == "R" || name == "uR" || name == "UR" || name == "LR" || name == "u8R";
}

// Whether `c` may stand in a raw string literal's delimiter.
bool isDelimiterByte(char c) {
    return c != ' ' && c != '(' && c != ')' && c != '\\' && !isControlByte(static_cast<unsigned char>(c));
}

}  // namespace

void openString(Lexer* lexer) {
    if (lexer->afterIdentifier && namesRawPrefix(*lexer)) {
        lexer->mode = Lexer::Mode::rawDelimiter;
        lexer->delimiterLength = 0;
    } else {
        lexer->mode = Lexer::Mode::literal;
        lexer->quote = '"';
    }
    lexer->afterIdentifier = false;
    lexer->nameLength = 0;
}

Lexeme lexRaw(Lexer* lexer, char c) {
    if (lexer->mode == Lexer::Mode::rawDelimiter) {
        if (c == '(') {
            lexer->mode = Lexer::Mode::raw;
            lexer->closing = -1;
        } else if (isDelimiterByte(c) && lexer->delimiterLength < sizeof lexer->delimiter) {
            lexer->delimiter[lexer->delimiterLength++] = c;
        } else {
            // No raw string after all (a compiler refuses it): read on as
            // a plain literal.
            lexer->mode = c == '"'    ? Lexer::Mode::code
                          : c == '\\' ? Lexer::Mode::escape
                                      : Lexer::Mode::literal;
            lexer->quote = '"';
        }
        return Lexeme::literal;
    }
    if (lexer->closing == lexer->delimiterLength && c == '"') {
        lexer->mode = Lexer::Mode::code;
    } else if (lexer->closing >= 0 && lexer->closing < lexer->delimiterLength &&
               c == lexer->delimiter[lexer->closing]) {
        ++lexer->closing;
    } else {
        lexer->closing = c == ')' ? 0 : -1;
    }
    return Lexeme::literal;
}

Lexer nextLine(const Lexer& end) {
    Lexer next;
    if (inBlockComment(end)) next.mode = Lexer::Mode::block;
    if (end.mode == Lexer::Mode::raw) {
        // The line end is of the literal's text: no close goes on over it.
        next = end;
        next.closing = -1;
    }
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
    if (end.mode == Lexer::Mode::literal || end.mode == Lexer::Mode::escape || end.mode == Lexer::Mode::raw ||
        end.mode == Lexer::Mode::rawDelimiter)
        return CodeEnd::open;
    const CodeEnds::Ends& ends = code.ends;
    if (!ends.any) return CodeEnd::none;
    if (ends.first == '#' || ends.last == ';' || ends.last == '{' || ends.last == '}')
        return CodeEnd::statement;
    return CodeEnd::open;
}

bool leadingCode(std::string_view line, Lexer lexer, std::string_view* word) {
    size_t first = std::string_view::npos;  // the first byte of code
    for (size_t at = 0; at < line.size(); ++at) {
        Lexeme lexeme = lexByte(&lexer, line[at]);
        if (lexeme == Lexeme::opensComment) {
            // The "/" before opened a comment: it was no code.
            if (first + 1 == at) first = std::string_view::npos;
            continue;
        }
        if (first != std::string_view::npos) break;
        if (lexeme == Lexeme::literal || (lexeme == Lexeme::code && !isBlank(line[at]))) {
            first = at;
            if (line[at] != '/') break;
        }
    }
    if (first == std::string_view::npos) return false;
    size_t end = first;
    while (end < line.size() && isIdentifier(line[end])) ++end;
    *word = line.substr(first, end - first);
    return true;
}

Conditional conditionalOf(std::string_view line, Lexer lexer) {
    // The line's code, each comment a blank.
    std::string code;
    for (char c : line) {
        Lexeme lexeme = lexByte(&lexer, c);
        if (lexeme == Lexeme::opensComment) code.back() = ' ';
        if (lexeme == Lexeme::code || lexeme == Lexeme::literal) code.push_back(isBlank(c) ? ' ' : c);
    }
    size_t at = code.find_first_not_of(' ');
    if (at == std::string::npos || code[at] != '#') return Conditional::none;
    at = code.find_first_not_of(' ', at + 1);
    size_t wordEnd = at;
    while (wordEnd < code.size() && isIdentifier(code[wordEnd])) ++wordEnd;
    if (at == std::string::npos) return Conditional::none;
    std::string_view word = std::string_view(code).substr(at, wordEnd - at);
    std::string_view condition = std::string_view(code).substr(wordEnd);
    size_t first = condition.find_first_not_of(' ');
    condition = first == std::string_view::npos
                    ? std::string_view()
                    : condition.substr(first, condition.find_last_not_of(' ') + 1 - first);
    // "#if0" is no directive "if": the word must end before the condition.
    bool zero = condition == "0" && wordEnd < code.size() && code[wordEnd] == ' ';
    if (word == "if") return zero ? Conditional::opensFalse : Conditional::opens;
    if (word == "ifdef" || word == "ifndef") return Conditional::opens;
    if (word == "elif") return zero ? Conditional::elseFalse : Conditional::elseOther;
    if (word == "else" || word == "elifdef" || word == "elifndef") return Conditional::elseOther;
    if (word == "endif") return Conditional::closes;
    return Conditional::none;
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
