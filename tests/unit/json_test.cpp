/*
 * Checks the JSON writer, which builds a document by appending a start, one object for each
 * texture and an end to the same string. Some tests compare the exact text, so layout and field
 * order count; others read the document back with nlohmann::json to make sure that an independent
 * parser accepts it and finds the same values. Much of the care goes into names that aren't valid
 * UTF-8, which JSON strings can't hold: they get replacement characters and a separate array with
 * their bytes.
 */
#include "table/json.h"

#include <gtest/gtest.h>

#include <deque>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A record of the names given, which must outlive it.
TableFile named(std::string_view directory, std::string_view file, std::string_view replacement) {
    // The fields are filled by position, so a change to the order in TableFile has to be followed
    // here. After the sizes comes the number of levels in use, here 1, and then the levels
    // themselves, each with its level, offset, size and hash. nullptr means no problem, and the
    // true after it is headerRead.
    TableFile texture = {directory, file, replacement, "", 1, 1, 4, 1, {{0, 0, 4, 0x12345678}, {}},
                         nullptr,   true, false};
    return texture;
}

std::string document(const std::vector<TableFile>& textures) {
    std::string text;
    formatJsonStart(&text, "1.1.0");
    // The flag marks the first texture. The separator is written before an object and not after
    // it, so the end needs no knowledge of what came before and no comma is left over.
    for (size_t i = 0; i < textures.size(); ++i) formatJsonTexture(&text, i == 0, textures[i]);
    formatJsonEnd(&text);
    return text;
}

TEST(FormatJson, Document) {
    // Three states of a record. The chain has two levels in use, and its second hash keeps the
    // leading zero as "0d5d51ef". The short file has a header but no levels, so its sizes and an
    // empty array are written along with the problem. For the unread file headerRead is false, and
    // sizes and levels are left out instead of being written as zeros.
    TableFile chain = {"skins", "rock.bmp", "ROCK.TGA",
                       "",      32,         16,
                       680,     2,          {{0, 0, 512, 0x771a2841}, {16, 512, 128, 0x0d5d51ef}},
                       nullptr, true,       false};
    TableFile shortFile = {".",  "short.bmp", "SHORT.TGA", "", 4, 4, 64, 0, {}, "file ends before its texels",
                           true, false};
    TableFile unread = {".", "locked.bmp", "LOCKED.TGA",        "",    0,    0, 0,
                        0,   {},           "Permission denied", false, false};
    EXPECT_EQ(
        document({chain, shortFile, unread}),
        "{\"tool\": \"mipstamp\", \"version\": \"1.1.0\", \"hash\": \"superfasthash\", \"textures\": [\n"
        "  {\"directory\": \"skins\", \"file\": \"rock.bmp\", \"replacement\": \"ROCK.TGA\", "
        "\"width\": 32, \"height\": 16, \"data_size\": 680, \"levels\": ["
        "{\"level\": 0, \"offset\": 0, \"size\": 512, \"hash\": \"771a2841\"}, "
        "{\"level\": 16, \"offset\": 512, \"size\": 128, \"hash\": \"0d5d51ef\"}]},\n"
        "  {\"directory\": \".\", \"file\": \"short.bmp\", \"replacement\": \"SHORT.TGA\", "
        "\"width\": 4, \"height\": 4, \"data_size\": 64, \"levels\": [], "
        "\"problem\": \"file ends before its texels\"},\n"
        "  {\"directory\": \".\", \"file\": \"locked.bmp\", \"replacement\": \"LOCKED.TGA\", "
        "\"problem\": \"Permission denied\"}\n"
        "]}\n");
    EXPECT_EQ(document({}),
              "{\"tool\": \"mipstamp\", \"version\": \"1.1.0\", \"hash\": \"superfasthash\", \"textures\": "
              "[\n]}\n");
}

TEST(FormatJson, LargestNumbers) {
    // 0xffffffff is 4294967295 unsigned but -1 as a signed 32-bit number, so a signed conversion
    // anywhere in the writer would show. The hash 0 must still come out as eight digits.
    TableFile texture = {
        "d",     "f",  "R",  "", 0xffffffff, 0xffffffff, 0xffffffff, 1, {{16, 0xffffffff, 0xffffffff, 0}, {}},
        nullptr, true, false};
    nlohmann::json parsed = nlohmann::json::parse(document({texture}));
    const nlohmann::json& object = parsed["textures"][0];
    EXPECT_EQ(object["width"], 4294967295u);
    EXPECT_EQ(object["data_size"], 4294967295u);
    EXPECT_EQ(object["levels"][0]["offset"], 4294967295u);
    EXPECT_EQ(object["levels"][0]["hash"], "00000000");
}

TEST(FormatJson, EscapesStrings) {
    std::string text;
    formatJsonTexture(
        &text, true,
        named("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "R"));
    EXPECT_EQ(text.substr(0, text.find(", \"replacement\"")),
              "\n  {\"directory\": \"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\\u007f\", "
              "\"file\": \"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"");
}

// Each byte that is no part of a well-formed sequence becomes U+FFFD, and
// the name's bytes follow as numbers.
TEST(FormatJson, NamesThatAreNotUtf8) {
    // One U+FFFD stands for each bad byte, not for each bad sequence: e2 82 before "A" gives two
    // of them, then the "A", and the array lists 226, 130 and 65. The last two rows are the
    // highest code point and the last one before the surrogates; both are valid, so they get no
    // array.
    const std::pair<std::string, std::string> cases[] = {
        {"caf\xe9", "caf\xef\xbf\xbd\", \"directory_bytes\": [99, 97, 102, 233]"},
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd\", \"directory_bytes\": [192, 175]"},  // overlong "/"
        {"\xe0\x80\xaf", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\", \"directory_bytes\": [224, 128, 175]"},
        {"\xed\xa0\x80",
         "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\", \"directory_bytes\": [237, 160, 128]"},  // surrogate
        {"\xf4\x90\x80\x80",
         "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\", \"directory_bytes\": [244, 144, 128, 128]"},
        {"\xe2\x82"
         "A",
         "\xef\xbf\xbd\xef\xbf\xbd"
         "A\", \"directory_bytes\": [226, 130, 65]"},  // cut short
        {"\x80\"", "\xef\xbf\xbd\\\"\", \"directory_bytes\": [128, 34]"},
        {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf\""},  // U+10FFFF
        {"\xed\x9f\xbf", "\xed\x9f\xbf\""},          // U+D7FF
    };
    for (const auto& c : cases) {
        std::string text;
        formatJsonTexture(&text, true, named(c.first, "f", "R"));
        EXPECT_EQ(text.substr(0, text.find(", \"file\"")), "\n  {\"directory\": \"" + c.second) << c.first;
    }
}

// What the writer wrote, read back by another parser: each name exactly,
// from its bytes where it has them.
std::string nameOf(const nlohmann::json& object, const std::string& field) {
    // The array is preferred when it exists, because the string beside it has lost the original
    // bytes to U+FFFD.
    if (!object.contains(field + "_bytes")) return object[field].get<std::string>();
    std::string bytes;
    for (const nlohmann::json& byte : object[field + "_bytes"]) bytes.push_back(char(byte.get<int>()));
    return bytes;
}

TEST(FormatJson, HostileNamesRoundTrip) {
    const std::string names[] = {
        "plain",
        "",
        "q\"b\\s",
        "\n\r\t\x01\x7f",
        "caf\xc3\xa9",
        "caf\xe9",
        "\xff\xfe",
        "\xed\xa0\x80\xed\xb0\x80",
        "\xf0\x9f\x98",
        "\xc3",
        "\xe2\x80\xa8 line separator",
        "?\?/",
    };
    std::vector<TableFile> textures;
    // A TableFile only refers to its names, so these strings mustn't move while more are added. A
    // deque leaves its elements in place on push_back, where a vector would move them as it grows.
    std::deque<std::string> replacements;
    for (const std::string& directory : names) {
        for (const std::string& file : names) {
            replacements.push_back(file + directory);
            textures.push_back(named(directory, file, replacements.back()));
        }
    }
    // Two records are changed after the loop: number 1 gets a problem that is itself not UTF-8,
    // and number 2 loses its header. The checks on i below depend on these two positions.
    textures[1].problem = "caf\xe9 \"quoted\"\n";
    textures[2].headerRead = false;
    nlohmann::json parsed = nlohmann::json::parse(document(textures));
    EXPECT_EQ(parsed["tool"], "mipstamp");
    EXPECT_EQ(parsed["version"], "1.1.0");
    EXPECT_EQ(parsed["hash"], "superfasthash");
    ASSERT_EQ(parsed["textures"].size(), textures.size());
    for (size_t i = 0; i < textures.size(); ++i) {
        const nlohmann::json& object = parsed["textures"][i];
        EXPECT_EQ(nameOf(object, "directory"), textures[i].directory) << i;
        EXPECT_EQ(nameOf(object, "file"), textures[i].file) << i;
        EXPECT_EQ(nameOf(object, "replacement"), textures[i].replacement) << i;
        EXPECT_EQ(object.contains("width"), i != 2) << i;
        EXPECT_EQ(object.contains("levels"), i != 2) << i;
        EXPECT_EQ(object.contains("problem"), i == 1) << i;
    }
    EXPECT_EQ(parsed["textures"][0]["levels"][0],
              nlohmann::json::parse(R"({"level": 0, "offset": 0, "size": 4, "hash": "12345678"})"));
    EXPECT_EQ(parsed["textures"][1]["problem"], "caf\xef\xbf\xbd \"quoted\"\n");
}

// Whether `bytes` is valid UTF-8, as the other parser's strict writer judges.
bool isUtf8ToTheOtherParser(const std::string& bytes) {
    try {
        // dump() throws a type_error when a string isn't valid UTF-8, which is its default
        // handling, so the exception is the answer here.
        nlohmann::json(bytes).dump();
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

// Every sequence of one and two bytes, and those of three and four bytes
// round each boundary of the second byte: the bytes array is there exactly
// when the other parser finds the name not UTF-8, and the document always parses.
TEST(FormatJson, TellsUtf8AsAStrictParserDoes) {
    std::vector<std::string> samples;
    for (int a = 0; a < 256; ++a) {
        samples.push_back(std::string(1, char(a)));
        for (int b = 0; b < 256; ++b) samples.push_back(std::string{char(a), char(b)});
    }
    // The values on either side of each limit for a continuation byte: 80 to bf in general, with
    // 8f/90 and 9f/a0 where some lead bytes narrow the range of the second byte.
    const int edges[] = {0x00, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xff};
    for (int a = 0xe0; a <= 0xf7; ++a) {
        for (int b = 0; b < 256; ++b) {
            for (int c : edges) {
                samples.push_back(std::string{char(a), char(b), char(c)});
                // Lead bytes below f0 begin sequences of three bytes at most, so a fourth is tried
                // only from f0 on. f5 to f7 are included although no valid sequence starts with
                // them.
                if (a < 0xf0) continue;
                for (int d : edges) samples.push_back(std::string{char(a), char(b), char(c), char(d)});
            }
        }
    }
    size_t invalid = 0;
    for (const std::string& sample : samples) {
        std::string text = document({named(sample, "f", "R")});
        // With the last argument false the parser returns a discarded value instead of throwing,
        // so the assertion below can show the text that failed.
        nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << text;
        bool valid = isUtf8ToTheOtherParser(sample);
        invalid += !valid;
        const nlohmann::json& object = parsed["textures"][0];
        ASSERT_EQ(object.contains("directory_bytes"), !valid) << testing::PrintToString(sample);
        ASSERT_EQ(nameOf(object, "directory"), sample);
        if (valid) {
            ASSERT_EQ(object["directory"], sample);
        }
    }
    // Makes sure the other parser did refuse some samples; if it had accepted them all, the
    // comparison above would have tested only one side.
    EXPECT_GT(invalid, 0u);
}

}  // namespace
