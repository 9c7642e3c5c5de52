/*
 * Checks a tab-separated table format in both directions: text written from hashes, levels and
 * names, and lines parsed back into keys or refused with a reason. The two directions are first
 * held to fixed strings, then joined in a round trip where awkward names must survive writing and
 * parsing unchanged. Expected text is spelled out byte by byte, so a change to a separator, an
 * escape or a message shows up here. The tests share no state; each builds its own strings.
 */
#include "table/tsv.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/parsed_line.h"

using namespace std::string_literals;

namespace {

std::string record(uint32_t hash, int level, const std::string& directory, const std::string& file,
                   const std::string& replacement) {
    std::string text;
    formatTsvLine(&text, hash, level, directory, file, replacement);
    return text;
}

TEST(FormatTsv, HeaderAndRecords) {
    EXPECT_EQ(tsvHeader("1.1.0"), "# mipstamp 1.1.0 superfasthash tsv\n");
    EXPECT_EQ(record(0x771a2841, 0, "skins", "rock.bmp", "ROCK.TGA"),
              "771a2841\t0\tskins\trock.bmp\tROCK.TGA\n");
    // The hash is padded to eight digits, so 0xa becomes 0000000a, while the level is plain
    // decimal.
    EXPECT_EQ(record(0x0000000a, 16, ".", "a.bmp", "A.TGA"), "0000000a\t16\t.\ta.bmp\tA.TGA\n");
    // Empty names still get their tabs, which keeps the field count at five.
    EXPECT_EQ(record(0xffffffff, 0, "", "", ""), "ffffffff\t0\t\t\t\n");
}

TEST(FormatTsv, EscapesOnlyTabNewlineReturnAndBackslash) {
    EXPECT_EQ(record(1, 0, "a\tb\nc\rd\\e", "\\t.bmp", "Q\"?\?/'\x01\x7f\xff.TGA"),
              "00000001\t0\ta\\tb\\nc\\rd\\\\e\t\\\\t.bmp\tQ\"?\?/'\x01\x7f\xff.TGA\n");
}

TEST(FormatTsv, ErrorLines) {
    std::string text;
    formatTsvError(&text, "skins", "short.bmp", "file ends before its header");
    // Goes into the same string as the call before, so the second line must be added after the
    // first, not replace it.
    formatTsvError(&text, "tab\there", "new\nline.bmp", "back\\slash\r");
    EXPECT_EQ(text,
              "#error\tskins\tshort.bmp\tfile ends before its header\n"
              "#error\ttab\\there\tnew\\nline.bmp\tback\\\\slash\\r\n");
}

Parsed parse(std::string_view text) {
    return parseWith(parseTsvLine, text);
}

TEST(ParseTsv, ReadsARecord) {
    // Upper-case digits and a trailing carriage return must give the same key as the plain line.
    for (const char* text :
         {"771a2841\t16\tskins\trock.bmp\tROCK.TGA", "771A2841\t16\tskins\trock.bmp\tROCK.TGA\r"}) {
        Parsed parsed = parse(text);
        ASSERT_EQ(parsed.kind, TableLine::key) << text << ": " << parsed.why;
        EXPECT_EQ(parsed.key.hash, 0x771a2841u);
        EXPECT_EQ(parsed.key.level, 16);
        EXPECT_EQ(parsed.key.directory, "skins");
        EXPECT_EQ(parsed.key.literalDirectory, "skins");
        EXPECT_EQ(parsed.key.file, "rock.bmp");
        EXPECT_EQ(parsed.key.replacement, "ROCK.TGA");
    }
}

TEST(ParseTsv, UndoesTheEscapes) {
    // The directory ends in an escaped backslash right before a real tab, which must still
    // separate the fields. The bare return at the end is dropped, while the escaped one inside the
    // directory is kept.
    Parsed parsed = parse("00000000\t0\ta\\tb\\nc\\rd\\\\e\\\\\t\\\\t\tr\x01\xff\"\r");
    ASSERT_EQ(parsed.kind, TableLine::key) << parsed.why;
    EXPECT_EQ(parsed.key.level, 0);
    EXPECT_EQ(parsed.key.directory, "a\tb\nc\rd\\e\\");
    EXPECT_EQ(parsed.key.file, "\\t");
    EXPECT_EQ(parsed.key.replacement, "r\x01\xff\"");
}

TEST(ParseTsv, HostileNamesComeBack) {
    const std::string names[] = {
        "",
        "\t",
        "\\",
        "\\t",
        "\n\r",
        "\r",
        "a\\",
        "\\\\n",
        "q\"?\?/\x7f\x01",
        "caf\xc3\xa9\xff",
        " lead and trail ",
    };
    for (const std::string& directory : names) {
        for (const std::string& file : names) {
            // Joining the two names puts special characters side by side and at the end of the
            // line: a replacement ending in a return survives only because it is escaped, since a
            // bare one would be dropped as part of the line ending.
            std::string text = record(0xdeadbeef, 16, directory, file, file + directory);
            ASSERT_EQ(text.back(), '\n');
            // The parser takes a line without its newline.
            text.pop_back();
            Parsed parsed = parse(text);
            ASSERT_EQ(parsed.kind, TableLine::key) << text << ": " << parsed.why;
            EXPECT_EQ(parsed.key.directory, directory) << text;
            EXPECT_EQ(parsed.key.literalDirectory, directory) << text;
            EXPECT_EQ(parsed.key.file, file) << text;
            EXPECT_EQ(parsed.key.replacement, file + directory) << text;
            EXPECT_EQ(parsed.key.hash, 0xdeadbeefu);
        }
    }
}

TEST(ParseTsv, OtherLines) {
    // A leading # wins even when a well-formed record follows it.
    for (const char* text : {"# mipstamp 1.1.0 superfasthash tsv", "#error\tskins\tshort.bmp\ttoo short", "#",
                             "", "\r", "#771a2841\t0\td\tf\tR"}) {
        EXPECT_EQ(parse(text).kind, TableLine::other) << text;
    }
}

TEST(ParseTsv, MalformedLinesSayWhy) {
    // A trailing tab opens a sixth, empty field, so it is refused like any extra field. A
    // backslash at the end of a field is an unfinished escape, also when a carriage return follows
    // it. The s suffix keeps the bytes after an embedded NUL, where a plain literal would be cut
    // short.
    const std::pair<std::string, const char*> cases[] = {
        {"771a2841\t0\tskins\trock.bmp", "a record is five tab-separated fields"},
        {"771a2841\t0\tskins\trock.bmp\tROCK.TGA\t", "a record is five tab-separated fields"},
        {"771a2841\t0\tskins\trock.bmp\tROCK.TGA\textra", "a record is five tab-separated fields"},
        {"771a2841", "a record is five tab-separated fields"},
        {" ", "a record is five tab-separated fields"},
        {"771a284\t0\td\tf\tR", "hash is not eight hexadecimal digits"},
        {"771a28411\t0\td\tf\tR", "hash is not eight hexadecimal digits"},
        {"771a284g\t0\td\tf\tR", "hash is not eight hexadecimal digits"},
        {"0x771a28\t0\td\tf\tR", "hash is not eight hexadecimal digits"},
        {"\t0\td\tf\tR", "hash is not eight hexadecimal digits"},
        {"771a2841\t1\td\tf\tR", "level is neither 0 nor 16"},
        {"771a2841\t00\td\tf\tR", "level is neither 0 nor 16"},
        {"771a2841\t016\td\tf\tR", "level is neither 0 nor 16"},
        {"771a2841\t 16\td\tf\tR", "level is neither 0 nor 16"},
        {"771a2841\t\td\tf\tR", "level is neither 0 nor 16"},
        {"771a2841\t0\td\\x\tf\tR", "invalid escape sequence in a field"},
        {"771a2841\t0\td\tf\\\tR", "invalid escape sequence in a field"},
        {"771a2841\t0\td\tf\tR\\", "invalid escape sequence in a field"},
        {"771a2841\t0\td\tf\tR\\\r", "invalid escape sequence in a field"},
        {"771a2841\t0\td\tf\tR\\0", "invalid escape sequence in a field"},
        {"771a2841\t0\td\0\tf\tR"s, "NUL byte in a name"},
        {"771a2841\t0\td\tf\t\0"s, "NUL byte in a name"},
    };
    expectMalformed(parseTsvLine, cases);
}

TEST(ParseTsv, LinesPast64KiBAreTooLong) {
    expectLongestLine(parseTsvLine, "771a2841\t0\td\tf\t", 'R');
    // The length limit doesn't apply to # lines: 100001 characters still count as other.
    EXPECT_EQ(parse("#" + std::string(100000, ' ')).kind, TableLine::other);
}

}  // namespace
