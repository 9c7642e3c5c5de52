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

// What a byte is, as lexByte reads it.
enum class Lexeme : uint8_t {
    code,          // a byte of code; a "/" is code until the byte after it opens a comment
    opensComment,  // the byte after a "/" that opens a comment: that "/" is no code after all
    comment,       // a byte of a comment
    literal,       // a byte of a string or character literal, its quotes included
};

// Where the lexer stands: in code, in a comment or in a literal.
struct Lexer {
    enum class Mode : uint8_t {
        code,
        slash,
        block,
        blockStar,
        lineComment,
        literal,
        escape,
        rawDelimiter,  // a raw string literal's delimiter, up to its "("
        raw,           // a raw string literal's text, which may span lines
    };
    Mode mode = Mode::code;
    char quote = '\0';             // the quote of the literal open
    bool afterIdentifier = false;  // the byte before, in code, continues a name
    // The name being read in code, as far as it may prefix a raw string
    // literal: its first bytes, and its length up to 4.
    char name[3] = {};
    uint8_t nameLength = 0;
    // The delimiter of the raw string literal open, and how many bytes of
    // its close ")delimiter" the last bytes match, or -1.
    char delimiter[16] = {};
    uint8_t delimiterLength = 0;
    int8_t closing = -1;
};

// Reads the byte `c` of a raw string literal, its delimiter or its text.
Lexeme lexRaw(Lexer* lexer, char c);

// Opens the string literal whose quote has been read: a raw one when the
// name before it is a raw string's prefix (R, u8R, uR, UR or LR).
void openString(Lexer* lexer);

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
        case Mode::rawDelimiter:
        case Mode::raw:
            return lexRaw(lexer, c);
        case Mode::code:
            break;
    }
    if (c == '"') {
        openString(lexer);
        return Lexeme::literal;
    }
    if (c == '\'' && !lexer->afterIdentifier) {
        lexer->mode = Mode::literal;
        lexer->quote = c;
        lexer->afterIdentifier = false;
        lexer->nameLength = 0;
        return Lexeme::literal;
    }
    if (c == '/') lexer->mode = Mode::slash;
    lexer->afterIdentifier = isIdentifier(c);
    if (!lexer->afterIdentifier) {
        lexer->nameLength = 0;
    } else if (lexer->nameLength < 4) {
        if (lexer->nameLength < 3) lexer->name[lexer->nameLength] = c;
        ++lexer->nameLength;
    }
    return Lexeme::code;
}

// Where the run of bytes from `at` in `text` ends that lexByte would read
// without changing `lexer` or saying more than the byte before said: the
// rest of a // comment, a /* comment */'s bytes up to a "*", a literal's
// up to its quote or a backslash. `at` itself where no such run begins.
// Readers pass over such runs at once.
inline size_t plainRunEnd(const Lexer& lexer, std::string_view text, size_t at) {
    using Mode = Lexer::Mode;
    switch (lexer.mode) {
        case Mode::lineComment:
            return text.size();
        case Mode::block:
            while (at < text.size() && text[at] != '*') ++at;
            return at;
        case Mode::literal:
            while (at < text.size() && text[at] != lexer.quote && text[at] != '\\') ++at;
            return at;
        default:
            return at;
    }
}

// Where the run of name bytes (isIdentifier) from `at` in `text` ends,
// read in code as lexByte reads them one by one; `at` itself unless the
// lexer is in code. Readers take a name at once.
inline size_t lexName(Lexer* lexer, std::string_view text, size_t at) {
    if (lexer->mode != Lexer::Mode::code) return at;
    size_t end = at;
    while (end < text.size() && isIdentifier(text[end])) ++end;
    if (end == at) return at;
    if (!lexer->afterIdentifier) lexer->nameLength = 0;
    for (size_t i = at; i < end && lexer->nameLength < 4; ++i) {
        if (lexer->nameLength < 3) lexer->name[lexer->nameLength] = text[i];
        ++lexer->nameLength;
    }
    lexer->afterIdentifier = true;
    return end;
}

// The lexer at the start of the line after the one that left it as
// `end`: a /* comment */ or a raw string literal goes on; a // comment, or
// any other literal that its line leaves open, ends with the line.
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

// Whether `line` (one line, no line end) holds code, the line starting as
// `start` says; `word` is set to the name its code begins with, empty when
// it begins with any other byte.
bool leadingCode(std::string_view line, Lexer start, std::string_view* word);

// The conditional directive that a preprocessor line is.
enum class Conditional {
    none,        // no conditional
    opensFalse,  // "#if 0": known false
    opens,       // any other "#if", "#ifdef" or "#ifndef"
    elseFalse,   // "#elif 0"
    elseOther,   // "#else", or any other "#elif", "#elifdef" or "#elifndef"
    closes,      // "#endif"
};

// The conditional directive that `line` (one line, no line end) is, its
// comments read as blanks, the line starting as `start` says. Only a
// condition that is the literal 0 is known false.
Conditional conditionalOf(std::string_view line, Lexer start);

// Reads the string literal whose opening quote is at `*at` in `text`,
// appending the bytes it stands for to `out` and setting `*at` past its
// closing quote. Its escapes are read as C++ reads them in a narrow string
// literal; no literal goes on past its line. False with `why` (when not
// null) set when it does not close or holds an escape that can't be read.
bool readStringLiteral(std::string_view text, size_t* at, std::string* out, std::string* why);
