// The one reading of C++ source that the table's readers share: which bytes
// are code and which lie in comments and string or character literals, a
// byte at a time, and what a string literal holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// White space within a line, a CR included.
inline bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

// White space, line ends included.
inline bool isSpace(char c) {
    return isBlank(c) || c == '\n';
}

// A byte that may continue a name (or a number).
inline bool isIdentifier(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

inline bool isOctal(char c) {
    return c >= '0' && c <= '7';
}

// Where the lexer stands: in code, in a comment or in a literal.
struct Lexer {
    enum class Mode : uint8_t { code, slash, block, blockStar, lineComment, literal, escape };
    Mode mode = Mode::code;
    char quote = '\0';             // the quote of the literal open
    bool afterIdentifier = false;  // the byte before, in code, continues a name
};

// What a byte is, as lexByte reads it.
enum class Lexeme : uint8_t {
    code,          // a byte of code; a "/" is code until the byte after it opens a comment
    opensComment,  // the byte after a "/" that opens a comment: that "/" is no code after all
    comment,       // a byte of a comment
    literal,       // a byte of a string or character literal, its quotes included
};

// Reads the next byte `c` of a line. A "'" right after a name or a digit
// separates digits and opens no literal.
// Inline: every byte of a table passes through it.
inline Lexeme lexByte(Lexer* lexer, char c) {
    using Mode = Lexer::Mode;
    switch (lexer->mode) {
        case Mode::lineComment:
            return Lexeme::comment;
        case Mode::block:
            if (c == '*') lexer->mode = Mode::blockStar;
            return Lexeme::comment;
        case Mode::blockStar:
            if (c == '/')
                lexer->mode = Mode::code;
            else if (c != '*')
                lexer->mode = Mode::block;
            return Lexeme::comment;
        case Mode::literal:
            if (c == '\\')
                lexer->mode = Mode::escape;
            else if (c == lexer->quote)
                lexer->mode = Mode::code;
            return Lexeme::literal;
        case Mode::escape:
            lexer->mode = Mode::literal;
            return Lexeme::literal;
        case Mode::slash:
            if (c == '/' || c == '*') {
                lexer->mode = c == '/' ? Mode::lineComment : Mode::block;
                return Lexeme::opensComment;
            }
            lexer->mode = Mode::code;
            break;
        case Mode::code:
            break;
    }
    if (c == '"' || (c == '\'' && !lexer->afterIdentifier)) {
        lexer->mode = Mode::literal;
        lexer->quote = c;
        lexer->afterIdentifier = false;
        return Lexeme::literal;
    }
    if (c == '/') lexer->mode = Mode::slash;
    lexer->afterIdentifier = isIdentifier(c);
    return Lexeme::code;
}

// The lexer at the start of the line after the one that left it as
// `end`: a /* comment */ goes on; a // comment, or a literal that its line
// leaves open, ends with the line.
Lexer nextLine(const Lexer& end);

// Whether a /* comment */ is open.
bool inBlockComment(const Lexer& lexer);

// Whether the byte at `pos` of `line` (one line) is code: no comment or
// literal takes it in, the line starting as `start` says.
bool isCodeAt(std::string_view line, Lexer start, size_t pos);

// How a line of C++ ends, for the code that follows it.
enum class CodeEnd {
    none,       // no code: blank, or comments only
    statement,  // its last token is ";", "{" or "}", or it is a preprocessor line
    open,       // anything else: an "if (x)", an expression going on, a literal left open
    spliced,    // it ends in a backslash, which joins the next line to it
};

// The first and the last byte of a line's code so far, a literal's as '"'.
struct CodeEnds {
    struct Ends {
        bool any = false;
        char first = '\0';
        char last = '\0';
    };
    Ends ends;
    Ends beforeSlash;  // what they were before a "/" that may open a comment
};

// Notes the byte `c` of a line, which lexByte read as `lexeme`.
inline void noteCode(CodeEnds* code, Lexeme lexeme, char c) {
    if (lexeme == Lexeme::opensComment) code->ends = code->beforeSlash;
    if (lexeme == Lexeme::opensComment || lexeme == Lexeme::comment) return;
    if (lexeme == Lexeme::code && isBlank(c)) return;
    if (c == '/' && lexeme == Lexeme::code) code->beforeSlash = code->ends;
    if (!code->ends.any) code->ends = {.any = true, .first = c};
    code->ends.last = lexeme == Lexeme::literal ? '"' : c;
}

// How `line` (one line, no line end) ends, comments and literals passed
// over: `code` noted its bytes, and they left the lexer as `end`.
CodeEnd codeEndOf(std::string_view line, const Lexer& end, const CodeEnds& code);

// Reads the string literal whose opening quote is at `*at` in `text`,
// appending the bytes it stands for to `out` and setting `*at` past its
// closing quote. Its escapes are read as C++ reads them in a narrow string
// literal; no literal goes on past its line. False with `why` (when not
// null) set when it does not close or holds an escape that can't be read.
bool readStringLiteral(std::string_view text, size_t* at, std::string* out, std::string* why);
