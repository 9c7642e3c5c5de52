// The blocks that a table's code opens with braces, followed line by line:
// whether a control statement governs a statement that starts where the
// lines read so far end. Read through the one lexer, so that braces in
// comments and literals are none.
#pragma once

#include <cstdint>
#include <string_view>

#include "table/lexer.h"

// What the code of the statement begun so far tells of the block that a
// "{" ending it would open.
struct Opener {
    bool code = false;         // it holds code
    bool control = false;      // a control statement's word: if, else, for, while, do, switch, try, catch
    bool declaration = false;  // a namespace, extern, struct, class, union, enum, template or typedef
    bool call = false;         // a "(" outside any other, after its first names
    // The names before that "(", up to 2; each part of a qualified name
    // counts, as a constructor's "S::S" needs no other name (and no macro's
    // name is qualified).
    uint8_t names = 0;
    // A lambda's introducer "[...]", then its parameters "(...)", then the
    // names after them (mutable, constexpr, noexcept): what a "{" after
    // them opens is the lambda's body.
    enum class Lambda : uint8_t { none, introduced, parameters, declarator } lambda = Lambda::none;
    uint32_t lambdaNesting = 0;  // the brackets open outside the lambda's parameters
    bool unsure = false;         // a preprocessor conditional stands within it
};

// The blocks open where the lines read so far end, and the statement begun.
struct Blocks {
    // Blocks and conditionals nested deeper than this are not followed:
    // their braces can't be paired.
    static constexpr unsigned maxDepth = 64;
    struct Frame {
        Opener opener;     // the statement that the block's "{" stands in
        uint32_t nesting;  // the brackets open in it before the "{"
    };
    Frame frames[maxDepth] = {};
    unsigned depth = 0;         // the blocks open
    unsigned governedFrom = 0;  // the depth of the outermost block a control statement governs; 0 when none
    Opener opener;              // the statement begun in the innermost block
    uint32_t nesting = 0;       // the "(" and "[" open in that statement
    // The blocks and brackets open where each preprocessor conditional
    // open began: each of its parts must leave them as it found them.
    struct Open {
        unsigned depth;
        uint32_t nesting;
    };
    Open conditionals[maxDepth] = {};
    unsigned conditionalsOpen = 0;
    bool lost = false;  // braces that can't be paired were met: from here on, unsure
};

// Reads the code of `line` (one line, no line end, a preprocessor line
// none), the line starting as `start` says.
void readBlocks(Blocks* blocks, std::string_view line, Lexer start);

// Reads a line whose code is one whole statement ending in ";" and nothing
// else: a key as the printer spells it.
void readStatement(Blocks* blocks);

// Reads the preprocessor line `line` (one line, no line end) outside a
// disabled part, the line starting as `start` says. Braces that do not
// pair within it (a macro that opens or closes a block) leave the blocks
// unsure from here on.
void readDirective(Blocks* blocks, std::string_view line, Lexer start);

// Notes the conditional directive `conditional` (or none), in a disabled
// part or not. The statement it stands in is unsure; a part that leaves
// other blocks open than it found leaves the blocks unsure from here on.
void readConditional(Blocks* blocks, Conditional conditional);

// Notes a line that could not be read whole: from here on, unsure.
void loseBlocks(Blocks* blocks);

// Whether a statement that starts here stands in no block that a control
// statement governs, nor in one nested in such a block. When unsure, false.
bool blocksFree(const Blocks& blocks);
