/*
 * Checks printing and reading of one kind of table line, a C++ call to Tarvik::addReplacement
 * whose closing comment names a directory. The printing tests compare formatReplacement's output
 * with text written out by hand, and the reading tests turn text back into a key, a reason for
 * refusal, or "other". Several tests join the two by printing a directory and parsing the result,
 * which shows where the older comment form is ambiguous and how commentReadings and the
 * unambiguous form deal with that. The last part compares a quick reader of the printer's own
 * spelling with the general one, which finds the call name through a Lexer that carries state from
 * line to line.
 */
#include "table/cpp_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "table/cpp_call.h"
#include "tests/support/parsed_line.h"

using namespace std::string_literals;

namespace {

// Only the text from the last dot on is replaced, so "a.b.bmp" keeps ".b", and a name without a
// dot gains ".TGA". The row with "{", "@", "[" and "`" holds the characters right beside the ASCII
// letter ranges: an upper-casing test that is off by one would change "{" or "`".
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

// Prints in the older comment form, oneZero. The returned text keeps its closing newline, so a
// caller that parses it has to take that off first.
std::string line(const char* directory, const std::string& replacement, uint32_t hash) {
    std::string text;
    formatReplacement(&text, directory, replacement, hash, CommentForm::oneZero);
    return text;
}

TEST(FormatReplacement, PlainLine) {
    // The hash is written as eight lower-case hexadecimal digits, padded with zeros, so 0 becomes
    // "00000000". The lone "." of the second line gains nothing, because a dot is added only where
    // the comment would otherwise end in a line splice.
    EXPECT_EQ(line("skins", "ROCK.TGA", 0xdad8b8db),
              "Tarvik::addReplacement( \"dad8b8db\", \"ROCK.TGA\" ); // skins\n");
    EXPECT_EQ(line(".", "A.TGA", 0), "Tarvik::addReplacement( \"00000000\", \"A.TGA\" ); // .\n");
}

TEST(FormatReplacement, EscapesTheNameInsideItsLiteral) {
    // Control bytes become octal escapes of exactly three digits, so a digit that follows in the
    // name can't join the escape: a newline is \012, not \12. The question marks of a trigraph are
    // written as \077, since "?\?/" could be taken for a backslash before the literal is read.
    // Bytes from 0x80 up and single quotes pass unchanged.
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

// What a line reads as: its kind, then the key or the reason.
Parsed parse(std::string_view text) {
    return parseWith(parseCppLine, text);
}

TEST(ParseCppLine, ReadsThePrintedLine) {
    // The text has no newline at its end, as parseCppLine reads a single line without its
    // terminator.
    Parsed parsed = parse("Tarvik::addReplacement( \"1a2b3c4d\", \"ROCK.TGA\" ); // skins");
    ASSERT_EQ(parsed.kind, TableLine::key) << parsed.why;
    EXPECT_EQ(parsed.key.hash, 0x1a2b3c4du);
    EXPECT_EQ(parsed.key.replacement, "ROCK.TGA");
    EXPECT_EQ(parsed.key.directory, "skins");
    EXPECT_EQ(parsed.key.literalDirectory, "skins");
    // A C++ line has no place for a file name or a level, so the key reports an empty string and
    // -1 for them.
    EXPECT_EQ(parsed.key.file, "");
    EXPECT_EQ(parsed.key.level, -1);
}

TEST(ParseCppLine, ReadsTheLineAsASourceFileMayKeepIt) {
    // Spacing between tokens and the case of the hash digits are free, and the carriage return of
    // a CRLF file doesn't become part of the directory. In the last line \117 is "O" and \x54 is
    // "T"; the hexadecimal escape stops at "G", which is no hexadecimal digit.
    const char* const lines[] = {
        "Tarvik::addReplacement(\"1a2b3c4d\", \"ROCK.TGA\"); // skins",
        "    Tarvik::addReplacement( \"1A2B3C4D\", \"ROCK.TGA\" ); // skins",
        "\t Tarvik::addReplacement ( \"1a2B3c4D\" , \"ROCK.TGA\" ) ; // skins",
        "Tarvik::addReplacement( \"1a2b3c4d\", \"ROCK.TGA\" );   // skins",
        "Tarvik::addReplacement(\"1a2b3c4d\",\"ROCK.TGA\");//skins",
        "Tarvik::addReplacement( \"1a2b3c4d\", \"ROCK.TGA\" ); // skins\r",
        "Tarvik::addReplacement( \"1a2b3c4d\", \"R\\117CK.\\x54GA\" ); // skins",
    };
    for (const char* text : lines) {
        Parsed parsed = parse(text);
        // The key's fields are worth comparing only when the line was read as a key, so the kind
        // is asserted first and a failure ends the test with the reader's reason.
        ASSERT_EQ(parsed.kind, TableLine::key) << text << ": " << parsed.why;
        EXPECT_EQ(parsed.key.hash, 0x1a2b3c4du) << text;
        EXPECT_EQ(parsed.key.replacement, "ROCK.TGA") << text;
        EXPECT_EQ(parsed.key.directory, "skins") << text;
    }
}

TEST(ParseCppLine, CommentStartsAfterOneSpace) {
    // One space after the slashes belongs to the printer's layout and is dropped; anything beyond
    // it is part of the directory, so three spaces leave two. A tab is not that space and stays. A
    // second "//" is plain text, because the comment runs to the end of the line.
    const std::pair<const char*, const char*> cases[] = {
        {"// skins", "skins"},
        {"//   two spaces", "  two spaces"},
        {"// trailing  ", "trailing  "},
        {"// ", ""},
        {"//", ""},
        {"//\tx", "\tx"},
        {"// a // b", "a // b"},
    };
    for (const auto& c : cases) {
        Parsed parsed = parse(std::string("Tarvik::addReplacement( \"00000001\", \"A.TGA\" ); ") + c.first);
        ASSERT_EQ(parsed.kind, TableLine::key) << c.first;
        EXPECT_EQ(parsed.key.directory, c.second) << c.first;
    }
}

TEST(ParseCppLine, ReadsEveryEscapeOfALiteral) {
    // An octal escape takes at most three digits, so \0777 is \077, a question mark, followed by a
    // plain "7". A hexadecimal escape takes as many digits as there are, so \x000041 is the single
    // byte 0x41, "A".
    Parsed parsed = parse(
        R"x(Tarvik::addReplacement( "00000000", "\"\\\?\'\a\b\f\n\r\t\v|\7\77\377\0777|\x41\xfF\x000041" ); // d)x");
    ASSERT_EQ(parsed.kind, TableLine::key) << parsed.why;
    // The expected string is split where a hexadecimal escape is followed by "7" or "A": in one
    // literal those characters would be read as further digits of the escape.
    EXPECT_EQ(parsed.key.replacement, std::string("\"\\?'\a\b\f\n\r\t\v|\x07\x3f\xff\x3f"
                                                  "7|A\xff"
                                                  "A"));
}

// The comment keeps a backslash as it is, so "\ooo" and a closing "\." may
// be the printer's or the directory's own: the printer's reading, and the
// comment as it stands.
TEST(ParseCppLine, ReadsAnAmbiguousCommentBothWays) {
    // An octal group is decoded only if the printer could have written it: three digits that give
    // a control byte from 001 to 037, or 177. So \000, \040, \200 and the short \12 stay as text,
    // while \0123 is a newline and then "3". A closing dot is dropped only after a backslash or
    // "?\?/", with blanks allowed between, and only when it is the very last character: "end." and
    // "x\.  " keep theirs.
    const std::pair<const char*, const char*> cases[] = {
        {"a\\001b", "a\001b"},
        {"a\\012\\037\\177", "a\n\x1f\x7f"},
        {"a\\000b", "a\\000b"},
        {"a\\040b", "a\\040b"},
        {"a\\200b", "a\\200b"},
        {"a\\12", "a\\12"},
        {"a\\0123", "a\n3"},
        {"a\\\\012", "a\\\n"},
        {"skins\\.", "skins\\"},
        {"skins\\  .", "skins\\  "},
        {"odd?\?/.", "odd?\?/"},
        {"\\.", "\\"},
        {"skins\\", "skins\\"},
        {"end.", "end."},
        {"a\\.b", "a\\.b"},
        {"?\?/", "?\?/"},
        {"\\011\\.", "\t\\"},
        {"x\\.  ", "x\\.  "},
        {"C:\\games\\skins", "C:\\games\\skins"},
    };
    for (const auto& c : cases) {
        Parsed parsed =
            parse(std::string("Tarvik::addReplacement( \"00000001\", \"A.TGA\" ); // ") + c.first);
        ASSERT_EQ(parsed.kind, TableLine::key) << c.first;
        EXPECT_EQ(parsed.key.directory, c.second) << c.first;
        // The literal reading has nothing decoded or dropped, whatever the printer's reading made
        // of the text. Callers rely on it to work out the other readings.
        EXPECT_EQ(parsed.key.literalDirectory, c.first);
    }
}

// Each directory with the printer's reading and the comment as it stands:
// one of the two is the directory, or (a closing backslash) names it as a path.
TEST(ParseCppLine, HostileNamesComeBack) {
    struct Case {
        // What is handed to the printer. The two fields after it are what the parsed key must hold
        // in directory and in literalDirectory.
        const char* directory;
        const char* printers;
        const char* literal;
    };
    // "really ends in\." shows why both readings are kept: the printer adds nothing to it, yet the
    // reader takes its dot for an added one, so only the literal reading is right. For
    // "has\001literally\" neither reading equals the directory, but the literal one, with its
    // extra "\.", names the same place as a path.
    const Case directories[] = {
        {"skins", "skins", "skins"},
        {"new\nline\ttab\rcr\x7f\x01\x1f", "new\nline\ttab\rcr\x7f\x01\x1f",
         "new\\012line\\011tab\\015cr\\177\\001\\037"},
        {"caf\xc3\xa9 \xff\x80", "caf\xc3\xa9 \xff\x80", "caf\xc3\xa9 \xff\x80"},
        {"quote\"s and q?uestions", "quote\"s and q?uestions", "quote\"s and q?uestions"},
        {"C:\\games\\skins\\", "C:\\games\\skins\\", "C:\\games\\skins\\."},
        {"backslash space\\ ", "backslash space\\ ", "backslash space\\ ."},
        {"trigraph?\?/", "trigraph?\?/", "trigraph?\?/."},
        {"\\", "\\", "\\."},
        {"really ends in\\.", "really ends in\\", "really ends in\\."},
        {"has\\001literally", "has\001literally", "has\\001literally"},
        {"has\\001literally\\", "has\001literally\\", "has\\001literally\\."},
        {"", "", ""},
    };
    // Replacement names come back exactly, unlike directories, because they stand in a real
    // literal where a backslash is itself escaped. The name "\012.TGA" prints as "\\012.TGA" and
    // so can't be mistaken for one that starts with a newline.
    const char* const names[] = {
        "SAY \"HI\".TGA",  "BACK\\SLASH\\.TGA", "WHAT?\?/.TGA", "\x01\n\r\t\x7f.TGA",
        "CAF\xe9\xff.TGA", "\\012.TGA",         "X\\",          "?",
    };
    for (const Case& c : directories) {
        for (const char* name : names) {
            std::string text = line(c.directory, name, 0xfedcba98);
            // Takes off the newline that formatReplacement ends the line with, as the reader is
            // given the line alone.
            text.pop_back();
            Parsed parsed = parse(text);
            ASSERT_EQ(parsed.kind, TableLine::key) << text << ": " << parsed.why;
            EXPECT_EQ(parsed.key.replacement, name) << text;
            EXPECT_EQ(parsed.key.hash, 0xfedcba98u) << text;
            EXPECT_EQ(parsed.key.directory, c.printers) << text;
            EXPECT_EQ(parsed.key.literalDirectory, c.literal) << text;
        }
    }
}

// A control byte beside backslash-octal text, or one with a closing "\.",
// prints the same line as another directory does: the line can't tell them.
TEST(ParseCppLine, ReadsTheAmbiguousMixAsThePrinterWould) {
    Parsed parsed = parse("Tarvik::addReplacement( \"00000001\", \"A.TGA\" ); // \\001\\001");
    ASSERT_EQ(parsed.kind, TableLine::key);
    // The first directory is byte 1 followed by the four characters \001, the second is byte 1
    // twice. Both print as \001\001, and neither reading kept in the key gives the first one back;
    // that takes the mixed readings of commentReadings.
    EXPECT_EQ(line("\x01\\001", "A.TGA", 1), line("\x01\x01", "A.TGA", 1));
    EXPECT_EQ(parsed.key.directory, "\x01\x01");
    EXPECT_EQ(parsed.key.literalDirectory, "\\001\\001");
}

// Every reading of a comment, the likeliest first: worked out by hand from
// what the legacy form may have escaped or added.
TEST(CommentReadings, EveryReadingOnce) {
    // Whole vectors are compared, so the order counts and a repeated reading fails. The printer's
    // reading comes first, then the comment as it stands, then the mixes: two octal groups that
    // may each be text or a byte give four. After them comes the first reading without the blanks
    // at its ends, if that differs: "P/\n\t" gives "P/\n", with the newline kept. A comment in
    // quotes is first read as a literal, and then as an older comment whose quotes belong to the
    // name.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"skins", {"skins"}},
        {"a\\001b", {"a\001b", "a\\001b"}},
        {"x\\.", {"x\\", "x\\."}},
        {"P/\\012\\011", {"P/\n\t", "P/\\012\\011", "P/\\012\t", "P/\n\\011", "P/\n"}},
        {"P/tab\\011\\.", {"P/tab\t\\", "P/tab\\011\\.", "P/tab\\011\\", "P/tab\t\\."}},
        {"\"a\\\\b\"", {"a\\b", "\"a\\\\b\""}},
        {"\"P/\\\\012\\011\"",
         {"P/\\012\t", "\"P/\\\n\t\"", "\"P/\\\\012\\011\"", "\"P/\\\\012\t\"", "\"P/\\\n\\011\"",
          "P/\\012"}},
        {" pad ", {" pad ", "pad"}},
        {"", {""}},
    };
    for (const auto& c : cases) EXPECT_EQ(commentReadings(c.first), c.second) << c.first;
}

// The unambiguous form keeps the legacy comment wherever its first reading
// is the directory, and quotes the directory where it is not.
TEST(FormatReplacement, UnambiguousComment) {
    // The directory "odd\." shows when quotes are needed: the older comment would be odd\. too,
    // and its first reading drops the dot, so the quoted "odd\\." is written instead.
    // "C:\games\skins\" reads back correctly with its added dot and needs none. A directory that
    // itself begins and ends with quotes has to be quoted again, or its own quotes would be taken
    // for the printer's. The question marks of a quoted directory stay plain, since the closing
    // quote keeps a trigraph off the end of the line.
    const std::pair<std::string, std::string> cases[] = {
        {"skins", "skins"},
        {"C:\\games\\skins\\", "C:\\games\\skins\\."},
        {"new\nline", "new\\012line"},
        {"what?\?/", "what?\?/."},
        {"a\"b", "a\"b"},
        {"odd\\.", "\"odd\\\\.\""},
        {"P/tab\t\\.", "\"P/tab\\011\\\\.\""},
        {"P/\\012\t", "\"P/\\\\012\\011\""},
        {"P/\\012\\", "\"P/\\\\012\\\\\""},
        {"P/\\\x01\\.", "\"P/\\\\\\001\\\\.\""},
        {"x?\?/.", "\"x?\?/.\""},
        {"\"q\"", "\"\\\"q\\\"\""},
        {"\x01\\001", "\"\\001\\\\001\""},
    };
    for (const auto& c : cases) {
        std::string text;
        formatReplacement(&text, c.first.c_str(), "A.TGA", 1, CommentForm::unambiguous);
        EXPECT_EQ(text, "Tarvik::addReplacement( \"00000001\", \"A.TGA\" ); // " + c.second + "\n")
            << c.first;
        // Parses a view without the final newline and leaves text whole for the failure messages.
        Parsed parsed = parse(std::string_view(text).substr(0, text.size() - 1));
        ASSERT_EQ(parsed.kind, TableLine::key) << text;
        EXPECT_EQ(parsed.key.directory, c.first) << text;
    }
}

// Every directory comes back: from the unambiguous form as its first
// reading, from the legacy form as one of its readings.
TEST(FormatReplacement, EveryDirectoryComesBack) {
    // The pieces are those that the printer escapes or the reader decodes, together with plain
    // ones to stand between them. Three in a row make 1000 directories, among them a backslash
    // before \012, where it is unclear which backslash begins the escape. "\\012" here is four
    // characters of text, not a newline.
    const char* const parts[] = {"a", "\\", ".", "\t", "\\012", "\\001", "?\?/", "\"", " ", "\x7f"};
    for (const char* first : parts) {
        for (const char* second : parts) {
            for (const char* third : parts) {
                std::string directory = std::string(first) + second + third;
                std::string legacy, unambiguous;
                formatReplacement(&legacy, directory.c_str(), "A.TGA", 1, CommentForm::oneZero);
                formatReplacement(&unambiguous, directory.c_str(), "A.TGA", 1, CommentForm::unambiguous);
                Parsed fromNew = parse(std::string_view(unambiguous).substr(0, unambiguous.size() - 1));
                ASSERT_EQ(fromNew.kind, TableLine::key) << unambiguous;
                EXPECT_EQ(fromNew.key.directory, directory) << unambiguous;
                Parsed fromOld = parse(std::string_view(legacy).substr(0, legacy.size() - 1));
                ASSERT_EQ(fromOld.kind, TableLine::key) << legacy;
                // The readings are worked out from the literal comment, because key.directory
                // already has one guess applied and the others can't be recovered from it.
                std::vector<std::string> readings = commentReadings(fromOld.key.literalDirectory);
                // This asks only that the directory is among the readings, not that it comes
                // first: the older form can't promise more.
                EXPECT_NE(std::find(readings.begin(), readings.end(), directory), readings.end()) << legacy;
            }
        }
    }
}

TEST(ParseCppLine, OtherLines) {
    // These have to come out as "other" and not as malformed, since a source file is full of lines
    // that are no table lines. A longer name such as addReplacements or addReplacement_ is a
    // different function. In the line with 1'000 and '"', taking the digit separator or the quoted
    // quote for the start of a literal would hide where the comment begins.
    const char* const lines[] = {
        "",
        "   ",
        "\r",
        "#include \"tarvik.h\"",
        "// Tarvik::addReplacement( \"1a2b3c4d\", \"ROCK.TGA\" ); // skins",
        "void add() {",
        "Tarvik::addReplacements( \"1a2b3c4d\", \"ROCK.TGA\" ); // skins",
        "Tarvik::addReplacement_( \"1a2b3c4d\", \"ROCK.TGA\" ); // skins",
        "Tarvik::add( \"1a2b3c4d\", \"ROCK.TGA\" ); // skins",
        "1a2b3c4d\t0\tskins\trock.bmp\tROCK.TGA",
        "/* Tarvik::addReplacement( \"1a2b3c4d\", \"ROCK.TGA\" ); // skins */",
        "puts(\"Tarvik::addReplacement( \\\"1a2b3c4d\\\", \\\"A.TGA\\\" ); // d\");",
        "int n = 1'000; char c = '\"'; // Tarvik::addReplacement(",
        "Tarvik::addReplacementFor( \"1a2b3c4d\", \"ROCK.TGA\" ); // skins",
    };
    for (const char* text : lines) {
        Parsed parsed = parse(text);
        EXPECT_EQ(parsed.kind, TableLine::other) << text;
    }
}

// A call among other code on its line, qualified from the global scope, or
// with its literals split as a formatter splits them, is a key all the same.
TEST(ParseCppLine, ReadsACallWhereverItStands) {
    // The word before "::" matters: after "else" the "::" means the global scope, while "Game ::
    // Tarvik" names something else and is refused in MalformedLinesSayWhy. Neighbouring literals
    // are joined before they are checked, so "1a2b" "3c4d" passes as eight digits. In "\x52"
    // "OCK.TGA" the escape is "R" and ends with its own literal.
    const char* const lines[] = {
        "if (hd) Tarvik::addReplacement( \"1a2b3c4d\", \"ROCK.TGA\" ); // skins",
        "::Tarvik::addReplacement(\"1a2b3c4d\", \"ROCK.TGA\"); // skins",
        "{ ::Tarvik::addReplacement(\"1a2b3c4d\", \"ROCK.TGA\"); // skins",
        "/* hd */ Tarvik::addReplacement(\"1a2b3c4d\", \"ROCK.TGA\"); // skins",
        "Tarvik::addReplacement(\"1a2b\" \"3c4d\", \"RO\" \"CK.TGA\"); // skins",
        "Tarvik::addReplacement(\"1a2b3c4d\", \"ROCK\"  \".TGA\");  // skins",
        "x = 1; Tarvik::addReplacement(\"1a2b3c4d\", \"\\x52\" \"OCK.TGA\"); // skins",
        "Tarvik :: addReplacement(\"1a2b3c4d\", \"ROCK.TGA\"); // skins",
        "Tarvik:: addReplacement(\"1a2b3c4d\", \"ROCK.TGA\"); // skins",
        "\t:: Tarvik\t::\taddReplacement(\"1a2b3c4d\", \"ROCK.TGA\"); // skins",
        "else :: Tarvik::addReplacement(\"1a2b3c4d\", \"ROCK.TGA\"); // skins",
    };
    for (const char* text : lines) {
        Parsed parsed = parse(text);
        ASSERT_EQ(parsed.kind, TableLine::key) << text << ": " << parsed.why;
        EXPECT_EQ(parsed.key.hash, 0x1a2b3c4du) << text;
        EXPECT_EQ(parsed.key.replacement, "ROCK.TGA") << text;
        EXPECT_EQ(parsed.key.directory, "skins") << text;
    }
}

TEST(ParseCppLine, MalformedLinesSayWhy) {
    // Text is held as std::string because two rows contain a real NUL byte, where a plain C string
    // would end. The reason is the first thing found wrong from the left: in "1a2b3c4d" "A.TGA"
    // the missing comma joins the two literals, so the complaint is about the hash digits. \400
    // and \x100 are both 256, one more than a byte holds. Two calls on a line are refused at the
    // first, as no comment follows its semicolon.
    const std::pair<std::string, const char*> cases[] = {
        {"Tarvik::addReplacement", "expected '(' after Tarvik::addReplacement"},
        {"tarvik::addReplacement( \"1a2b3c4d\", \"A.TGA\" ); // d", "expected Tarvik::addReplacement"},
        {"Game::Tarvik::addReplacement( \"1a2b3c4d\", \"A.TGA\" ); // d", "expected Tarvik::addReplacement"},
        {"addReplacement( \"1a2b3c4d\", \"A.TGA\" ); // d", "expected Tarvik::addReplacement"},
        {"tarvik.addReplacement( \"1a2b3c4d\", \"A.TGA\" ); // d", "expected Tarvik::addReplacement"},
        {"Game :: Tarvik :: addReplacement( \"1a2b3c4d\", \"A.TGA\" ); // d",
         "expected Tarvik::addReplacement"},
        {"Tarvik : : addReplacement( \"1a2b3c4d\", \"A.TGA\" ); // d", "expected Tarvik::addReplacement"},
        {"Tarvik /**/ :: addReplacement( \"1a2b3c4d\", \"A.TGA\" ); // d", "expected Tarvik::addReplacement"},
        {"Tarvik::addReplacement( \"1a2b3c4d\", \"A.TGA\" ); Tarvik::addReplacement( \"1a2b3c4e\", \"B.TGA\" "
         "); // d",
         "no directory comment"},
        {"Tarvik::addReplacement( \"1a2b3c4d\",", "expected the replacement name as a string literal"},
        {"Tarvik::addReplacement \"1a2b3c4d\", \"A.TGA\" ); // d",
         "expected '(' after Tarvik::addReplacement"},
        {"Tarvik::addReplacement( 0x1a2b3c4d, \"A.TGA\" ); // d", "expected the hash as a string literal"},
        {"Tarvik::addReplacement( \"1a2b3c4\", \"A.TGA\" ); // d", "hash is not eight hexadecimal digits"},
        {"Tarvik::addReplacement( \"1a2b3c4d5\", \"A.TGA\" ); // d", "hash is not eight hexadecimal digits"},
        {"Tarvik::addReplacement( \"1a2b3c4g\", \"A.TGA\" ); // d", "hash is not eight hexadecimal digits"},
        {"Tarvik::addReplacement( \" 1a2b3c4d\", \"A.TGA\" ); // d", "hash is not eight hexadecimal digits"},
        {"Tarvik::addReplacement( \"\", \"A.TGA\" ); // d", "hash is not eight hexadecimal digits"},
        {"Tarvik::addReplacement( \"1a2b3c4d", "unterminated string literal"},
        {"Tarvik::addReplacement( \"1a2b3c4d\" \"A.TGA\" ); // d", "hash is not eight hexadecimal digits"},
        {"Tarvik::addReplacement( \"1a2b3c4d\" 1, \"A.TGA\" ); // d", "expected ',' after the hash"},
        {"Tarvik::addReplacement( \"1a2b3c4d\", A.TGA ); // d",
         "expected the replacement name as a string literal"},
        {"Tarvik::addReplacement( \"1a2b3c4d\", \"A.TGA ); // d", "unterminated string literal"},
        {"Tarvik::addReplacement( \"1a2b3c4d\", \"A.TGA\\\" ); // d", "unterminated string literal"},
        {"Tarvik::addReplacement( \"1a2b3c4d\", \"A.TGA\\", "unterminated string literal"},
        {"Tarvik::addReplacement( \"1a2b3c4d\", \"A\\q.TGA\" ); // d", "unknown escape sequence"},
        {"Tarvik::addReplacement( \"1a2b3c4d\", \"A\\u00e9.TGA\" ); // d", "unknown escape sequence"},
        {"Tarvik::addReplacement( \"1a2b3c4d\", \"A\\x.TGA\" ); // d", "\\x with no hexadecimal digits"},
        {"Tarvik::addReplacement( \"1a2b3c4d\", \"A\\x100.TGA\" ); // d", "escape sequence out of range"},
        {"Tarvik::addReplacement( \"1a2b3c4d\", \"A\\400.TGA\" ); // d", "escape sequence out of range"},
        {"Tarvik::addReplacement( \"1a2b3c4d\", \"A.TGA\" ; // d", "expected ')' after the replacement name"},
        {"Tarvik::addReplacement( \"1a2b3c4d\", \"A.TGA\", \"B\" ); // d",
         "expected ')' after the replacement name"},
        {"Tarvik::addReplacement( \"1a2b3c4d\", \"A.TGA\" ) // d", "expected ';' after the call"},
        {"Tarvik::addReplacement( \"1a2b3c4d\", \"A.TGA\" );", "no directory comment"},
        {"Tarvik::addReplacement( \"1a2b3c4d\", \"A.TGA\" ); /* d */", "no directory comment"},
        {"Tarvik::addReplacement( \"1a2b3c4d\", \"A.TGA\" ); / d", "no directory comment"},
        {"Tarvik::addReplacement( \"1a2b3c4d\", \"A.TGA\" ); f(); // d", "no directory comment"},
        {"Tarvik::addReplacement( \"1a2b3c4d\", \"A.TGA\" ); // d\0e"s, "NUL byte in a name"},
        {"Tarvik::addReplacement( \"1a2b3c4d\", \"A\0.TGA\" ); // d"s, "NUL byte in a name"},
        {"Tarvik::addReplacement( \"1a2b3c4d\", \"A\\0.TGA\" ); // d", "NUL byte in a name"},
    };
    expectMalformed(parseCppLine, cases);
}

// The call name is found in code only, past comments, literals (escapes,
// raw strings, digit separators) and names that merely begin or end like
// it; each line is read after the one before, which may leave a comment open.
TEST(ReadLineCode, FindsTheCallNameInCodeAlone) {
    constexpr size_t none = std::string_view::npos;
    struct Case {
        // Text of the row, the offset at which the call name starts (npos if it isn't in code),
        // and how the line's code ends: with a semicolon, with other code, or with no code at all.
        std::string_view line;
        size_t name;
        CodeEnd end;
    };
    const Case cases[] = {
        {"Tarvik::addReplacement( \"1a2b3c4d\", \"A.TGA\" ); // d", 8, CodeEnd::statement},
        {"/* addReplacement */ addReplacement(", 21, CodeEnd::open},
        {"\"addReplacement\" addReplacement", 17, CodeEnd::open},
        {"\"\\\"addReplacement\" x", none, CodeEnd::open},
        {"R\"(addReplacement)\" addReplacement;", 20, CodeEnd::statement},
        {"uR\"x(addReplacement)x\" addReplacement", 23, CodeEnd::open},
        {"xR\"(addReplacement)\"", none, CodeEnd::open},
        {"1'000 addReplacement", 6, CodeEnd::open},
        {"x = 'a'; addReplacement", 9, CodeEnd::open},
        {"addReplacementX addReplacement", 16, CodeEnd::open},
        {"addReplace addReplacement", 11, CodeEnd::open},
        {"/* * addReplacement **/addReplacement", 23, CodeEnd::open},
        {"a/addReplacement", 2, CodeEnd::open},
        {"// addReplacement", none, CodeEnd::none},
        {"f(); /* addReplacement", none, CodeEnd::statement},
        {"addReplacement */ addReplacement", 18, CodeEnd::open},
    };
    Lexer lexer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        LineCode code = readLineCode(c.line, &lexer);
        EXPECT_EQ(code.name, c.name);
        EXPECT_EQ(code.end, c.end);
    }
}

// A key spelled as the printer spells it is read at once, as the long way
// reads it; any other spelling is left to the long way.
TEST(ReadPrintedCall, ReadsThePrintersSpellingAlone) {
    // The last line has the sequence that ends the call a second time inside its comment. The name
    // must stop at the first one, giving "A" and the directory d" ); // e.
    const std::string_view printed[] = {
        "Tarvik::addReplacement( \"1a2b3c4d\", \"ROCK.TGA\" ); // skins",
        "Tarvik::addReplacement( \"1A2B3C4D\", \"R'O?CK.TGA\" ); // my \"skins\" here",
        "Tarvik::addReplacement( \"1a2b3c4d\", \"\" ); //  two spaces",
        "Tarvik::addReplacement( \"1a2b3c4d\", \"A\" ); // d\" ); // e",
    };
    for (std::string_view line : printed) {
        SCOPED_TRACE(line);
        TableKey fast = {}, slow = {};
        KeySpans fastSpans = {}, slowSpans = {};
        LineCode code = {};
        ASSERT_TRUE(readPrintedCall(line, &fast, &fastSpans, &code));
        // A new lexer for each line, so that none starts inside a comment left open by another.
        Lexer lexer;
        LineCode longWay = readLineCode(line, &lexer);
        EXPECT_EQ(code.name, longWay.name);
        EXPECT_EQ(code.end, longWay.end);
        EXPECT_EQ(code.directive, longWay.directive);
        std::string why;
        bool incomplete = false;
        // The general reader needs the offset of the call name from readLineCode. The quick one
        // finds it by itself and also fills in the LineCode, so both results can be compared.
        ASSERT_EQ(readCppCall(line, longWay.name, &slow, &slowSpans, &why, &incomplete), TableLine::key)
            << why;
        EXPECT_EQ(fast.hash, slow.hash);
        EXPECT_EQ(fast.replacement, slow.replacement);
        EXPECT_EQ(fast.directory, slow.directory);
        EXPECT_EQ(fast.literalDirectory, slow.literalDirectory);
        EXPECT_EQ(fast.level, slow.level);
        for (auto [a, b] : {std::pair{fastSpans.hash, slowSpans.hash},
                            {fastSpans.name, slowSpans.name},
                            {fastSpans.directory, slowSpans.directory},
                            {fastSpans.file, slowSpans.file}}) {
            EXPECT_EQ(a.start, b.start);
            EXPECT_EQ(a.size, b.size);
        }
        EXPECT_EQ(fastSpans.start, slowSpans.start);
        ASSERT_EQ(fastSpans.digits.count, slowSpans.digits.count);
        EXPECT_EQ(fastSpans.digits.runs[0].start, slowSpans.digits.runs[0].start);
        EXPECT_EQ(fastSpans.digits.runs[0].size, slowSpans.digits.runs[0].size);
    }
    // Where the parts of the first lie, counted by hand.
    TableKey key = {};
    // Both readers could agree on a wrong place, so one line is also checked against fixed
    // offsets. "Tarvik::" takes 8 bytes, the name 14, and "( " two more, which puts the hash
    // literal at 24. The spans of hash and name include their quotes, hence 10 for eight
    // characters, while the digits start one further, at 25. The directory's span leaves out "//
    // ".
    KeySpans spans = {};
    LineCode code = {};
    ASSERT_TRUE(readPrintedCall(printed[0], &key, &spans, &code));
    EXPECT_EQ(key.hash, 0x1a2b3c4du);
    EXPECT_EQ(key.replacement, "ROCK.TGA");
    EXPECT_EQ(key.directory, "skins");
    EXPECT_EQ(code.name, 8u);
    EXPECT_EQ(spans.hash.start, 24u);
    EXPECT_EQ(spans.hash.size, 10u);
    EXPECT_EQ(spans.digits.runs[0].start, 25u);
    EXPECT_EQ(spans.name.start, 36u);
    EXPECT_EQ(spans.name.size, 10u);
    EXPECT_EQ(spans.directory.start, 53u);
    EXPECT_EQ(spans.directory.size, 5u);

    // A false return is not a verdict on the line. The first of these is a valid key to
    // parseCppLine, and the one with a hash of seven digits is malformed; the quick reader just
    // leaves both to the general one. Quotes around the comment, a "?" at its end or a backslash
    // in it could change how the directory is read, so those are left as well.
    const std::string_view others[] = {
        "Tarvik::addReplacement(\"1a2b3c4d\", \"ROCK.TGA\"); // skins",
        "Tarvik::addReplacement( \"1a2b3c4d\", \"R\\x4fCK.TGA\" ); // skins",
        "Tarvik::addReplacement( \"1a2b3c4d\", \"ROCK.TGA\" ); // \"skins\"",
        "Tarvik::addReplacement( \"1a2b3c4d\", \"ROCK.TGA\" ); // skins?",
        "Tarvik::addReplacement( \"1a2b3c4d\", \"ROCK.TGA\" ); // a\\b",
        "Tarvik::addReplacement( \"1a2b3c4d\", \"ROCK.TGA\" ); //",
        "Tarvik::addReplacement( \"1a2b3c4\", \"ROCK.TGA\" ); // skins",
        "Tarvik::addReplacement( \"1a2b3c4d\" \"\", \"ROCK.TGA\" ); // skins",
        "Tarvik::addReplacement( \"1a2b3c4d\", \"ROCK.TGA\" \"\" ); // skins",
        "Tarvik::addReplacement( \"1a2b3c4d\", \"ROCK.TGA\" ); f(); // skins",
        "Tarvik::addReplacement( \"1a2b3c4d\", \"RO\tCK.TGA\" ); // skins",
        " Tarvik::addReplacement( \"1a2b3c4d\", \"ROCK.TGA\" ); // skins",
    };
    for (std::string_view line : others) EXPECT_FALSE(readPrintedCall(line, &key, &spans, &code)) << line;
}

TEST(ParseCppLine, LinesPast64KiBAreTooLong) {
    expectLongestLine(parseCppLine, "Tarvik::addReplacement( \"1a2b3c4d\", \"A.TGA\" ); // ", 'x');
    // Length alone doesn't make a line malformed: 100000 blanks are well past 65536 bytes, yet
    // with no call among them the line is still "other".
    EXPECT_EQ(parse(std::string(100000, ' ')).kind, TableLine::other);
}

}  // namespace
