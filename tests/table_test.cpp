#include "table/table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ParseTableLine, TellsTsvFromCpp) {
    TableKey key = {};
    std::string why;
    ASSERT_EQ(parseTableLine("771a2841\t16\tskins\trock.bmp\tROCK.TGA", &key, &why), TableLine::key);
    EXPECT_EQ(key.level, 16);
    EXPECT_EQ(key.file, "rock.bmp");
    ASSERT_EQ(
        parseTableLine("  Tarvik::addReplacement( \"771a2841\", \"ROCK.TGA\" ); // skins\r", &key, &why),
        TableLine::key);
    EXPECT_EQ(key.level, -1);
    EXPECT_EQ(key.hash, 0x771a2841u);
    EXPECT_EQ(key.directory, "skins");
    EXPECT_EQ(key.file, "");
}

TEST(ParseTableLine, SaysWhyInEitherForm) {
    const std::pair<const char*, const char*> cases[] = {
        {"771a2841\t3\tskins\trock.bmp\tROCK.TGA", "level is neither 0 nor 16"},
        {"ABCDEF01\t0\tskins", "a record is five tab-separated fields"},
        {"Tarvik::addReplacement( \"771a2841\", \"ROCK.TGA\" );", "no directory comment"},
    };
    for (const auto& c : cases) {
        TableKey key = {};
        std::string why;
        EXPECT_EQ(parseTableLine(c.first, &key, &why), TableLine::malformed) << c.first;
        EXPECT_EQ(why, c.second) << c.first;
    }
}

// Only eight hexadecimal digits and a tab make a tsv record; any other line
// is the cpp form's to judge.
TEST(ParseTableLine, OtherLines) {
    const char* const lines[] = {
        "# mipstamp 1.1.0 superfasthash tsv",
        "#error\tskins\tshort.bmp\tfile ends before its header",
        "#include \"tarvik.h\"",
        "",
        "\r",
        "771a2841 0 skins rock.bmp ROCK.TGA",
        "771a284\t0\tskins\trock.bmp\tROCK.TGA",
        "771a28411\t0\tskins\trock.bmp\tROCK.TGA",
        "771a284g\t0\tskins\trock.bmp\tROCK.TGA",
        "\t771a2841\t0\tskins\trock.bmp\tROCK.TGA",
    };
    for (const char* text : lines) {
        TableKey key = {};
        std::string why;
        EXPECT_EQ(parseTableLine(text, &key, &why), TableLine::other) << text;
    }
}

TEST(ParseTableLine, ReadsAWholeTableOfEitherForm) {
    const std::string tables[] = {
        "// Made by hand.\r\n"
        "#include \"tarvik.h\"\r\n"
        "void addAll() {\r\n"
        "    Tarvik::addReplacement( \"771a2841\", \"ROCK.TGA\" ); // skins\r\n"
        "\r\n"
        "    Tarvik::addReplacement(\"0D5D51EF\", \"NEW.TGA\"); // skins\\cave\\.\r\n"
        "}\r\n",
        "# mipstamp 1.1.0 superfasthash tsv\n"
        "771a2841\t0\tskins\trock.bmp\tROCK.TGA\n"
        "#error\tskins\tshort.bmp\tfile ends before its header\n"
        "0d5d51ef\t16\tskins\\\\cave\\\\\tnew.bmp\tNEW.TGA\n",
    };
    for (const std::string& table : tables) {
        std::vector<TableKey> keys;
        size_t others = 0;
        for (size_t start = 0, end; start < table.size(); start = end + 1) {
            end = table.find('\n', start);
            TableKey key = {};
            std::string why;
            TableLine kind = parseTableLine(std::string_view(table).substr(start, end - start), &key, &why);
            ASSERT_NE(kind, TableLine::malformed) << why;
            if (kind == TableLine::key) keys.push_back(key);
            others += kind == TableLine::other;
        }
        ASSERT_EQ(keys.size(), 2u) << table;
        EXPECT_EQ(others, table[0] == '#' ? 2u : 5u);
        EXPECT_EQ(keys[0].hash, 0x771a2841u);
        EXPECT_EQ(keys[0].directory, "skins");
        EXPECT_EQ(keys[0].replacement, "ROCK.TGA");
        EXPECT_EQ(keys[1].hash, 0x0d5d51efu);
        EXPECT_EQ(keys[1].directory, "skins\\cave\\");
        EXPECT_EQ(keys[1].replacement, "NEW.TGA");
    }
}

}  // namespace
