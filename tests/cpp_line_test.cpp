/*
 * Pins the exact text of a printed cpp table line: first the replacement name made from a file
 * name, then the whole call with its directory comment. The line() helper hands formatReplacement
 * an empty string, so each expectation covers one complete line, newline included.
 */
#include "table/cpp_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Only the last dot counts: "a.b.bmp" keeps "A.B", and a name without a dot just gains ".TGA".
TEST(ReplacementName, ReplacesTheLastExtensionAndUpperCases) {
    const std::pair<const char*, const char*> cases[] = {
        {"Rock.bmp", "ROCK.TGA"},         {"rock.BMP", "ROCK.TGA"},
        {"a.b.bmp", "A.B.TGA"},           {".bmp", ".TGA"},
        {"noext", "NOEXT.TGA"},           {"x.longextension", "X.TGA"},
        {"caf\xe9.bmp", "CAF\xe9.TGA"},  // bytes of 0x80 and above stay as they are
        {"{z}_@[`].bmp", "{Z}_@[`].TGA"},
    };
    for (const auto& c : cases) EXPECT_EQ(replacementName(c.first), c.second) << c.first;
}

std::string line(const char* directory, const std::string& replacement, uint32_t hash) {
    std::string text;
    formatReplacement(&text, directory, replacement, hash);
    return text;
}

// A hash of 0 still prints as eight digits.
TEST(FormatReplacement, PlainLine) {
    EXPECT_EQ(line("skins", "ROCK.TGA", 0xdad8b8db),
              "Tarvik::addReplacement( \"dad8b8db\", \"ROCK.TGA\" ); // skins\n");
    EXPECT_EQ(line(".", "A.TGA", 0), "Tarvik::addReplacement( \"00000000\", \"A.TGA\" ); // .\n");
}

TEST(FormatReplacement, EscapesTheNameInsideItsLiteral) {
    const std::pair<std::string, std::string> cases[] = {
        {"SAY \"HI\".TGA", "SAY \\\"HI\\\".TGA"},  {"BACK\\SLASH.TGA", "BACK\\\\SLASH.TGA"},
        {"LINE\nBREAK.TGA", "LINE\\012BREAK.TGA"}, {"TAB\tDEL\x7f.TGA", "TAB\\011DEL\\177.TGA"},
        {"WHAT?\?/.TGA", "WHAT\\077\\077/.TGA"},   {"\x01\x1f.TGA", "\\001\\037.TGA"},
        {"CAF\xe9 'X'.TGA", "CAF\xe9 'X'.TGA"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(line("d", c.first, 0x12345678),
                  "Tarvik::addReplacement( \"12345678\", \"" + c.second + "\" ); // d\n")
            << c.first;
    }
}

TEST(FormatReplacement, CommentNeverSplicesOrBreaksTheLine) {
    const std::pair<const char*, const char*> cases[] = {
        {".\\skins\\", ".\\skins\\."},
        {"skins\\  ", "skins\\  ."},
        {"odd?\?/", "odd?\?/."},
        {"new\nline", "new\\012line"},
        {"\\", "\\."},
        {"back\\slash", "back\\slash"},
        {"C:\\games\\skins", "C:\\games\\skins"},
        {"quote\"s", "quote\"s"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(line(c.first, "A.TGA", 1),
                  std::string("Tarvik::addReplacement( \"00000001\", \"A.TGA\" ); // ") + c.second + "\n")
            << c.first;
    }
}

}  // namespace
