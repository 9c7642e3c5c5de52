#include "table/cpp_call.h"

#include <algorithm>

#include "table/comment.h"

const std::string& qualifiedCallName() {
    static const std::string name = std::string(callScope) + "::" + std::string(callName);
    return name;
}

void startCallScan(CallScan* scan, const Lexer& start) {
    *scan = CallScan();
    scan->lexer = start;
}

namespace {

// Notes the name `name`, read at once in code, as scanForCall notes its bytes one by one.
void noteName(CallScan* scan, std::string_view name) {
    CodeEnds& code = scan->code;
    if (!code.ends.any) code.ends = {.any = true, .first = name.front()};
    code.ends.last = name.back();
    scan->matches = scan->matches && scan->word + name.size() <= callName.size() &&
                    callName.substr(scan->word, name.size()) == name;
    scan->word += name.size();
    scan->at += name.size();
}

}  // namespace

void scanForCall(CallScan* scan, std::string_view piece) {
    for (size_t at = 0; at < piece.size();) {
        // A run that changes nothing: a comment's or a literal's bytes,
        // after the byte that opened it ended any name.
        size_t end = plainRunEnd(scan->lexer, piece, at);
        scan->at += end - at;
        at = end;
        if (at == piece.size()) break;
        end = lexName(&scan->lexer, piece, at);
        if (end != at) {
            noteName(scan, piece.substr(at, end - at));
            at = end;
            continue;
        }
        char c = piece[at++];
        Lexeme lexeme = lexByte(&scan->lexer, c);
        noteCode(&scan->code, lexeme, c);
        if (lexeme == Lexeme::code && isIdentifier(c)) {
            scan->matches = scan->matches && scan->word < callName.size() && callName[scan->word] == c;
            ++scan->word;
        } else if (scan->word != 0) {
            endCallWord(scan);
        }
        ++scan->at;
    }
}

void endCallWord(CallScan* scan) {
    if (scan->word == callName.size() && scan->matches && scan->found == std::string_view::npos)
        scan->found = scan->at - scan->word;
    scan->word = 0;
    scan->matches = true;
}

LineCode endCallScan(CallScan* scan, std::string_view kept, Lexer* lexer) {
    endCallWord(scan);
    *lexer = nextLine(scan->lexer);
    return {.name = scan->found,
            .end = codeEndOf(kept, scan->lexer, scan->code),
            .directive = scan->code.ends.any && scan->code.ends.first == '#'};
}

LineCode readLineCode(std::string_view line, Lexer* lexer) {
    CallScan scan;
    startCallScan(&scan, *lexer);
    scanForCall(&scan, line);
    return endCallScan(&scan, line, lexer);
}

size_t qualifiedStart(std::string_view text, size_t name) {
    size_t at = name;
    while (at > 0 && isSpace(text[at - 1])) --at;
    if (at < 2 || text.substr(at - 2, 2) != "::") return std::string_view::npos;
    at -= 2;
    while (at > 0 && isSpace(text[at - 1])) --at;
    const size_t scope = callScope.size();
    if (at < scope || text.substr(at - scope, scope) != callScope) return std::string_view::npos;
    size_t start = at - scope;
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

bool endsInQualifier(std::string_view line, const Lexer& start) {
    size_t last = line.find_last_not_of(" \t\v\f");
    if (last == std::string_view::npos) return false;
    const size_t scope = callScope.size();
    size_t from;
    if (line[last] == ':' && last >= 1 && line[last - 1] == ':') {
        from = last - 1;
    } else if (last + 1 >= scope && line.substr(last + 1 - scope, scope) == callScope &&
               (last + 1 == scope || !isIdentifier(line[last - scope]))) {
        from = last + 1 - scope;
    } else {
        return false;
    }
    return isCodeAt(line, start, from);
}

bool continuesQualifier(std::string_view line, const Lexer& start) {
    // The bytes a line of a qualified name may hold: blanks, ":" and the scope's letters.
    static const std::string bytes = " \t\v\f:" + std::string(callScope);
    if (line.find_first_not_of(bytes) != std::string_view::npos) return false;
    return line.find_first_not_of(" \t\v\f") == std::string_view::npos || endsInQualifier(line, start);
}

namespace {

// The text being read, and how far.
struct Cursor {
    std::string_view text;
    size_t at;
};

void skipBlanks(Cursor* in) {
    while (in->at < in->text.size() && isBlank(in->text[in->at])) ++in->at;
}

// Skips white space, line ends included.
void skipSpace(Cursor* in) {
    while (in->at < in->text.size() && isSpace(in->text[in->at])) ++in->at;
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

// Notes where the digits of the literal that `at` spans (quotes included)
// in `text` stand, unless an escape spells one.
void noteDigits(std::string_view text, Span at, DigitRuns* digits, bool* escaped) {
    Span inside = {at.start + 1, at.size - 2};
    if (text.substr(size_t(inside.start), size_t(inside.size)).find('\\') != std::string_view::npos)
        *escaped = true;
    if (inside.size == 0 || *escaped) return;
    if (size_t(digits->count) == std::size(digits->runs)) {
        *escaped = true;  // more pieces than digits: the hash is not read anyway
        return;
    }
    digits->runs[digits->count++] = inside;
}

// Reads a string literal, after any white space, into `out`, with the
// literals that follow it joined on as C++ joins them; `span` covers them,
// quotes included, and `digits` (when not null) where each one's bytes stand.
bool readLiteral(Cursor* in, std::string* out, Span* span, DigitRuns* digits, const char* missing,
                 CallState* state) {
    if (!expect(in, "\"", missing, state)) return false;
    --in->at;
    out->clear();
    span->start = in->at;
    bool escaped = false;
    if (digits != nullptr) *digits = {};
    for (;;) {
        size_t from = in->at;
        if (!readStringLiteral(in->text, &in->at, out, state->why)) return false;
        if (digits != nullptr) noteDigits(in->text, {from, in->at - from}, digits, &escaped);
        span->size = in->at - span->start;
        size_t end = in->at;
        skipSpace(in);
        // The text may end where a literal that goes on with this one is due.
        if (in->at == in->text.size()) state->incomplete = true;
        if (in->at == in->text.size() || in->text[in->at] != '"') {
            in->at = end;
            if (escaped) *digits = {};
            return true;
        }
    }
}

// Forgets that the text ended after a part that was read whole; true.
bool clearIncomplete(CallState* state) {
    state->incomplete = false;
    return true;
}

// Reads the call's arguments and ";" from the cursor, past its name. A
// hash that is not yet eight digits where the text ends may go on in a
// literal on the lines that follow.
bool readArguments(Cursor* in, TableKey* key, KeySpans* spans, CallState* state) {
    static const std::string afterName = "expected '(' after " + qualifiedCallName();
    std::string hash;
    return expect(in, "(", afterName.c_str(), state) &&
           readLiteral(in, &hash, &spans->hash, &spans->digits, "expected the hash as a string literal",
                       state) &&
           (readHashText(hash, &key->hash) ||
            failBecause(state->why, "hash is not eight hexadecimal digits")) &&
           clearIncomplete(state) && expect(in, ",", "expected ',' after the hash", state) &&
           readLiteral(in, &key->replacement, &spans->name, nullptr,
                       "expected the replacement name as a string literal", state) &&
           expect(in, ")", "expected ')' after the replacement name", state) &&
           expect(in, ";", "expected ';' after the call", state);
}

}  // namespace

TableLine readCppCall(std::string_view text, size_t name, TableKey* key, KeySpans* spans, std::string* why,
                      bool* incomplete) {
    static const std::string expectedCall = "expected " + qualifiedCallName();
    CallState state = {why};
    *incomplete = false;
    size_t start = qualifiedStart(text, name);
    if (start == std::string_view::npos) {
        failBecause(why, expectedCall.c_str());
        return TableLine::malformed;
    }
    Cursor in = {text, name + callName.size()};
    if (!readArguments(&in, key, spans, &state)) {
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
    key->form = KeyForm::cpp;
    return TableLine::key;
}

bool readPrintedCall(std::string_view line, TableKey* key, KeySpans* spans, LineCode* code) {
    static const std::string opening = qualifiedCallName() + "( \"";
    constexpr std::string_view between = "\", \"", closing = "\" ); // ";
    constexpr size_t digits = 8;
    if (line.size() < opening.size() + digits + between.size() + closing.size() ||
        line.compare(0, opening.size(), opening) != 0)
        return false;
    const size_t hashAt = opening.size() - 1;  // its opening quote
    uint32_t hash;
    if (!readHashText(line.substr(hashAt + 1, digits), &hash) ||
        line.compare(hashAt + 1 + digits, between.size(), between) != 0)
        return false;
    const size_t nameAt = hashAt + 1 + digits + between.size() - 1;
    size_t nameEnd = nameAt + 1;
    while (nameEnd < line.size() && line[nameEnd] != '"' && line[nameEnd] != '\\' &&
           !isControlByte(static_cast<unsigned char>(line[nameEnd])))
        ++nameEnd;
    if (line.compare(nameEnd, closing.size(), closing) != 0) return false;
    const size_t commentAt = nameEnd + closing.size();
    std::string_view comment = line.substr(commentAt);
    if (!isPlainComment(comment) || comment.find('\0') != std::string_view::npos) return false;
    key->hash = hash;
    key->replacement.assign(line.data() + nameAt + 1, nameEnd - nameAt - 1);
    key->literalDirectory.assign(comment.data(), comment.size());
    key->directory.assign(comment.data(), comment.size());
    key->file.clear();
    key->level = -1;
    key->form = KeyForm::cpp;
    spans->hash = {hashAt, digits + 2};
    spans->digits = {};
    spans->digits.runs[spans->digits.count++] = {hashAt + 1, digits};
    spans->name = {nameAt, nameEnd + 1 - nameAt};
    spans->directory = {commentAt, comment.size()};
    spans->file = {};
    spans->start = 0;
    // The call name follows the scope and "::"; the code ends in ";", and
    // the // comment with the line.
    *code = {.name = callScope.size() + 2, .end = CodeEnd::statement, .directive = false};
    return true;
}

TableLine parseCppLine(std::string_view line, TableKey* key, std::string* why) {
    Lexer lexer;
    size_t name = readLineCode(line, &lexer).name;
    if (name == std::string_view::npos) return TableLine::other;
    if (line.size() - (!line.empty() && line.back() == '\r') > maxTableLine) {
        failBecause(why, "line too long");
        return TableLine::malformed;
    }
    KeySpans spans;
    bool incomplete = false;
    return readCppCall(line, name, key, &spans, why, &incomplete);
}
