#include "table/blocks.h"

namespace {

using Lambda = Opener::Lambda;

// Whether `name` is a control statement's word: what it opens runs when,
// or as often as, something decides, or not at all. A try is one too:
// what follows a throw in its block does not run.
bool isControlWord(std::string_view name) {
    for (std::string_view word : {"if", "else", "for", "while", "do", "switch", "try", "catch"})
        if (name == word) return true;
    return false;
}

// Whether `name` declares what a "{" after it opens the body of: no statement governs it.
bool isDeclarationWord(std::string_view name) {
    for (std::string_view word :
         {"namespace", "extern", "struct", "class", "union", "enum", "template", "typedef"})
        if (name == word) return true;
    return false;
}

// Whether a control statement governs the block that a "{" ending
// `opener` opens. Only the forms known to open no such block are free: a
// bare block, a declaration's body, a lambda's body and a function's body
// ("void f() {", "S::S() : m(1) {": two names before its parameters, as
// no macro's loop, "FOREACH (x) {", is spelled). Anything else is unsure, and governed.
bool governs(const Opener& opener) {
    if (opener.unsure || opener.control) return true;
    if (!opener.code || opener.declaration) return false;
    if (opener.lambda == Lambda::introduced || opener.lambda == Lambda::declarator) return false;
    return !(opener.call && opener.names >= 2);
}

// Opens a block with a "{" that ends the statement begun.
void openBlock(Blocks* blocks) {
    if (blocks->depth == Blocks::maxDepth) {
        blocks->lost = true;
        return;
    }
    bool governed = governs(blocks->opener);
    blocks->frames[blocks->depth++] = {.opener = blocks->opener, .nesting = blocks->nesting};
    if (governed && blocks->governedFrom == 0) blocks->governedFrom = blocks->depth;
    blocks->opener = Opener();
    blocks->nesting = 0;
}

// Closes the innermost block with a "}"; one that none opened can't be paired.
void closeBlock(Blocks* blocks) {
    if (blocks->depth == 0) {
        blocks->lost = true;
        return;
    }
    if (blocks->governedFrom == blocks->depth) blocks->governedFrom = 0;
    const Blocks::Frame& frame = blocks->frames[--blocks->depth];
    blocks->nesting = frame.nesting;
    if (frame.nesting == 0) {
        // A block at a statement's level ends that statement, as far as a
        // "{" after it goes; but the block of a control statement may be
        // followed by more of it ("} else {"): the next "{" is governed.
        blocks->opener = {.control = frame.opener.control, .unsure = frame.opener.unsure};
    } else {
        // A lambda's body within brackets: the statement goes on.
        blocks->opener = frame.opener;
        blocks->opener.lambda = Lambda::none;
        blocks->opener.code = true;
    }
}

// Reads the name `name` in code.
void readName(Blocks* blocks, std::string_view name) {
    Opener& opener = blocks->opener;
    if (isControlWord(name)) opener.control = true;
    bool number = name[0] >= '0' && name[0] <= '9';
    if (!number && blocks->nesting == 0 && !opener.call) {
        if (isDeclarationWord(name)) opener.declaration = true;
        if (opener.names < 2) ++opener.names;
    }
    // Names go on with a lambda: its parameters', and "mutable" or
    // "noexcept" after them.
    if (number) opener.lambda = Lambda::none;
    opener.code = true;
}

// Reads a bracket: "(", "[", ")" or "]".
void readBracket(Blocks* blocks, char c) {
    Opener& opener = blocks->opener;
    if (c == '(' || c == '[') {
        if (c == '(' && blocks->nesting == 0 && opener.code) opener.call = true;
        if (c == '(' && opener.lambda == Lambda::introduced) {
            opener.lambda = Lambda::parameters;
            opener.lambdaNesting = blocks->nesting;
        } else if (opener.lambda != Lambda::parameters) {
            opener.lambda = Lambda::none;
        }
        ++blocks->nesting;
    } else if (blocks->nesting == 0) {
        // Closing what this code did not open: a macro did.
        blocks->lost = true;
        return;
    } else {
        --blocks->nesting;
        if (c == ']') {
            opener.lambda = Lambda::introduced;
        } else if (opener.lambda == Lambda::parameters && blocks->nesting == opener.lambdaNesting) {
            opener.lambda = Lambda::declarator;
        } else if (opener.lambda != Lambda::parameters) {
            opener.lambda = Lambda::none;
        }
    }
    opener.code = true;
}

// Reads the byte of code `c`, or of a literal when `literal`.
void readByte(Blocks* blocks, char c, bool literal) {
    Opener& opener = blocks->opener;
    if (literal) {
        if (opener.lambda != Lambda::parameters) opener.lambda = Lambda::none;
        opener.code = true;
    } else if (c == '{') {
        openBlock(blocks);
    } else if (c == '}') {
        closeBlock(blocks);
    } else if (c == ';' && blocks->nesting == 0) {
        opener = Opener();
    } else if (c == '(' || c == '[' || c == ')' || c == ']') {
        readBracket(blocks, c);
    } else {
        if (opener.lambda != Lambda::parameters) opener.lambda = Lambda::none;
        opener.code = true;
    }
}

// Whether the directive's braces pair within it, the line starting as `lexer` says.
bool bracesPair(std::string_view line, Lexer lexer) {
    unsigned open = 0;
    for (size_t at = 0; at < line.size(); ++at) {
        at = plainRunEnd(lexer, line, at);
        if (at == line.size()) break;
        if (lexByte(&lexer, line[at]) != Lexeme::code) continue;
        if (line[at] == '{') ++open;
        if (line[at] == '}' && open-- == 0) return false;
    }
    return open == 0;
}

}  // namespace

void readBlocks(Blocks* blocks, std::string_view line, Lexer lexer) {
    size_t at = 0;
    while (at < line.size() && !blocks->lost) {
        size_t run = plainRunEnd(lexer, line, at);
        if (run != at) {
            at = run;
            continue;
        }
        char c = line[at];
        if (lexer.mode == Lexer::Mode::slash && c != '/' && c != '*') {
            // The "/" before opened no comment: it was code. The lexer
            // reads on in code, as lexByte would.
            lexer.mode = Lexer::Mode::code;
            readByte(blocks, '/', false);
            continue;
        }
        if (lexer.mode == Lexer::Mode::code && isIdentifier(c)) {
            size_t end = lexName(&lexer, line, at);
            readName(blocks, line.substr(at, end - at));
            at = end;
            continue;
        }
        Lexeme lexeme = lexByte(&lexer, c);
        ++at;
        // A "/" waits for the byte after it to say whether it is code.
        if (lexeme == Lexeme::code && c != '/' && !isBlank(c)) readByte(blocks, c, false);
        if (lexeme == Lexeme::literal) readByte(blocks, c, true);
    }
    if (lexer.mode == Lexer::Mode::slash && !blocks->lost) readByte(blocks, '/', false);
}

void readStatement(Blocks* blocks) {
    // Its brackets pair within it: its ";" is what tells.
    readByte(blocks, ';', false);
}

void readDirective(Blocks* blocks, std::string_view line, Lexer start) {
    if (!bracesPair(line, start)) blocks->lost = true;
}

void readConditional(Blocks* blocks, Conditional conditional) {
    if (conditional == Conditional::none || blocks->lost) return;
    blocks->opener.unsure = true;
    if (conditional == Conditional::opens || conditional == Conditional::opensFalse) {
        if (blocks->conditionalsOpen == Blocks::maxDepth) {
            blocks->lost = true;
            return;
        }
        blocks->conditionals[blocks->conditionalsOpen++] = {.depth = blocks->depth,
                                                            .nesting = blocks->nesting};
        return;
    }
    // An "#else", "#elif" or "#endif": the part before it ends.
    if (blocks->conditionalsOpen == 0) {
        blocks->lost = true;
        return;
    }
    const Blocks::Open& open = blocks->conditionals[blocks->conditionalsOpen - 1];
    if (open.depth != blocks->depth || open.nesting != blocks->nesting) blocks->lost = true;
    if (conditional == Conditional::closes) --blocks->conditionalsOpen;
}

void loseBlocks(Blocks* blocks) {
    blocks->lost = true;
}

bool blocksFree(const Blocks& blocks) {
    return !blocks.lost && blocks.governedFrom == 0;
}
