// What the table parsers make of one line, and the checks that the cpp and
// tsv parsers' tests share.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "table/table.h"

// One line as a parser read it.
struct Parsed {
    TableLine kind;
    TableKey key;
    std::string why;
};

// A parser of one table line.
using LineParser = TableLine (*)(std::string_view line, TableKey* key, std::string* why);

// `text` as `parser` reads it.
inline Parsed parseWith(LineParser parser, std::string_view text) {
    Parsed parsed = {TableLine::other, {}, ""};
    parsed.kind = parser(text, &parsed.key, &parsed.why);
    return parsed;
}

// Expects each line of `cases` to be malformed, for the reason beside it.
template <size_t count>
void expectMalformed(LineParser parser, const std::pair<std::string, const char*> (&cases)[count]) {
    for (const auto& c : cases) {
        Parsed parsed = parseWith(parser, c.first);
        EXPECT_EQ(parsed.kind, TableLine::malformed) << c.first;
        EXPECT_EQ(parsed.why, c.second) << c.first;
    }
}

// Expects a key line of exactly 64 KiB, `start` filled up with `filler`, to
// be read, CR or not, and one byte more to be too long.
inline void expectLongestLine(LineParser parser, const std::string& start, char filler) {
    std::string longest = start + std::string(65536 - start.size(), filler);
    EXPECT_EQ(parseWith(parser, longest).kind, TableLine::key);
    EXPECT_EQ(parseWith(parser, longest + "\r").kind, TableLine::key);
    Parsed parsed = parseWith(parser, longest + filler);
    EXPECT_EQ(parsed.kind, TableLine::malformed);
    EXPECT_EQ(parsed.why, "line too long");
}
