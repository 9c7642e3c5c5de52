#include "table/table.h"
#include "table/cpp_line.h"
#include "table/patch.h"

#include <gtest/gtest.h>

#include <algorithm>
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

namespace {

// The entries of `table`, fed to the reader `piece` bytes at a time.
std::vector<TableEntry> entriesOf(const std::string& table, size_t piece) {
    TableReader reader;
    std::vector<TableEntry> entries;
    for (size_t at = 0; at < table.size(); at += piece)
        readTablePiece(&reader, table.data() + at, std::min(piece, table.size() - at), &entries);
    endTable(&reader, &entries);
    return entries;
}

// The bytes of `table` that `span` covers.
std::string spanned(const std::string& table, const Span& span) {
    return table.substr(size_t(span.start), size_t(span.size));
}

// A key as the reader found it, in short.
struct Found {
    size_t line;
    size_t lines;
    uint32_t hash;
    std::string replacement;
    std::string directory;
};

// Expects `table`, however it is cut into pieces, to hold exactly the keys `expected`.
void expectKeys(const std::string& table, const std::vector<Found>& expected) {
    for (size_t piece : {size_t(1), size_t(7), table.size()}) {
        std::vector<TableEntry> entries = entriesOf(table, piece);
        ASSERT_EQ(entries.size(), expected.size()) << table;
        for (size_t i = 0; i < expected.size(); ++i) {
            const TableEntry& entry = entries[i];
            ASSERT_EQ(entry.kind, TableLine::key) << entry.line << ": " << entry.why;
            EXPECT_EQ(entry.line, expected[i].line);
            EXPECT_EQ(entry.lines, expected[i].lines);
            EXPECT_EQ(entry.key.hash, expected[i].hash);
            EXPECT_EQ(entry.key.replacement, expected[i].replacement);
            EXPECT_EQ(entry.key.directory, expected[i].directory);
        }
    }
}

// The calls as clang-format's LLVM and Google styles wrap them: the comment
// closes the last line, long literals are split in two.
TEST(TableReader, CallsWrappedOverSeveralLines) {
    const std::string llvm =
        "void addAll() {\n"
        "  Tarvik::addReplacement(\n"
        "      \"dad8b8db\", \"ROCK_WITH_A_LONGER_NAME.TGA\"); // skins/some/deeper/folder\n"
        "  if (hd)\n"
        "    Tarvik::addReplacement(\n"
        "        \"0d5d51ef\", \"WALL.TGA\"); // skins/some/deeper/folder/more/and/more\n"
        "  Tarvik::addReplacement(\"0d5d51ef\", \"A_VERY_LONG_REPLACEMENT_NAME_THAT_GOES_\"\n"
        "                                     \"ON_AND_ON_AND_ON_FOREVER.TGA\"); // x\n"
        "}\n";
    const std::string google =
        "void addAll() {\r\n"
        "  Tarvik::addReplacement(\r\n"
        "      \"dad8b8db\", \"ROCK_WITH_A_LONGER_NAME.TGA\");  // skins/some/deeper/folder\r\n"
        "  if (hd)\r\n"
        "    Tarvik::addReplacement(\r\n"
        "        \"0d5d51ef\", \"WALL.TGA\");  // skins/some/deeper/folder/more/and/more\r\n"
        "  Tarvik::addReplacement(\"0d5d51ef\",\r\n"
        "                         \"A_VERY_LONG_REPLACEMENT_NAME_THAT_GOES_ON_AND_ON_AND_\"\r\n"
        "                         \"ON_FOREVER.TGA\");  // x\r\n"
        "}\r\n";
    const std::string longName = "A_VERY_LONG_REPLACEMENT_NAME_THAT_GOES_ON_AND_ON_AND_ON_FOREVER.TGA";
    expectKeys(llvm, {{2, 2, 0xdad8b8db, "ROCK_WITH_A_LONGER_NAME.TGA", "skins/some/deeper/folder"},
                      {5, 2, 0x0d5d51ef, "WALL.TGA", "skins/some/deeper/folder/more/and/more"},
                      {7, 2, 0x0d5d51ef, longName, "x"}});
    expectKeys(google, {{2, 2, 0xdad8b8db, "ROCK_WITH_A_LONGER_NAME.TGA", "skins/some/deeper/folder"},
                        {5, 2, 0x0d5d51ef, "WALL.TGA", "skins/some/deeper/folder/more/and/more"},
                        {7, 3, 0x0d5d51ef, longName, "x"}});

    std::vector<TableEntry> entries = entriesOf(llvm, llvm.size());
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(spanned(llvm, entries[0].spans.hash), "\"dad8b8db\"");
    EXPECT_EQ(spanned(llvm, entries[0].spans.name), "\"ROCK_WITH_A_LONGER_NAME.TGA\"");
    EXPECT_EQ(spanned(llvm, entries[0].spans.directory), "skins/some/deeper/folder");
    EXPECT_EQ(spanned(llvm, {entries[0].start, entries[0].end - entries[0].start}),
              "  Tarvik::addReplacement(\n"
              "      \"dad8b8db\", \"ROCK_WITH_A_LONGER_NAME.TGA\"); // skins/some/deeper/folder\n");
    EXPECT_EQ(spanned(llvm, entries[2].spans.name),
              "\"A_VERY_LONG_REPLACEMENT_NAME_THAT_GOES_\"\n                                     "
              "\"ON_AND_ON_AND_ON_FOREVER.TGA\"");
    EXPECT_EQ(entries[0].indent, "  ");
    EXPECT_TRUE(entries[0].ownsLines && entries[0].afterStatement && entries[0].newline == "\n");
    // Removing the second would leave its "if" to the next statement.
    EXPECT_FALSE(entries[1].afterStatement);
    EXPECT_TRUE(entries[2].afterStatement);
    entries = entriesOf(google, google.size());
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].newline, "\r\n");
    EXPECT_EQ(spanned(google, entries[2].spans.directory), "x");
}

// A key spelled as the printer spells it reads the same after a call that
// went wrong over the lines before it, and among the keys around it.
TEST(TableReader, APrintedKeyAfterACallCutShort) {
    const std::string key = "Tarvik::addReplacement( \"5e6f7a8b\", \"ROCK.TGA\" ); // skins\n";
    const std::string table = "Tarvik::addReplacement( \"1a2b3c4d\",\n" + key + key;
    for (size_t piece : {size_t(1), size_t(7), table.size()}) {
        std::vector<TableEntry> entries = entriesOf(table, piece);
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[0].kind, TableLine::malformed);
        for (size_t i : {1, 2}) {
            SCOPED_TRACE(i);
            ASSERT_EQ(entries[i].kind, TableLine::key) << entries[i].why;
            EXPECT_EQ(entries[i].line, i + 1);
            EXPECT_EQ(entries[i].key.hash, 0x5e6f7a8bu);
            EXPECT_EQ(entries[i].key.replacement, "ROCK.TGA");
            EXPECT_EQ(entries[i].key.directory, "skins");
            EXPECT_EQ(spanned(table, entries[i].spans.hash), "\"5e6f7a8b\"");
            EXPECT_EQ(spanned(table, entries[i].spans.name), "\"ROCK.TGA\"");
            EXPECT_EQ(spanned(table, entries[i].spans.directory), "skins");
        }
    }
}

// A byte-order mark is passed over, in either form; the spans still count it.
TEST(TableReader, ByteOrderMark) {
    const std::string cpp = "\xef\xbb\xbfTarvik::addReplacement( \"771a2841\", \"ROCK.TGA\" ); // skins\n";
    expectKeys(cpp, {{1, 1, 0x771a2841, "ROCK.TGA", "skins"}});
    std::vector<TableEntry> entries = entriesOf(cpp, cpp.size());
    EXPECT_EQ(entries[0].start, 3u);
    EXPECT_EQ(entries[0].spans.hash.start, 27u);  // 3 + "Tarvik::addReplacement( "
    EXPECT_TRUE(entries[0].ownsLines);
    const std::string tsv =
        "\xef\xbb\xbf# mipstamp 1.1.0 superfasthash tsv\r\n771a2841\t0\tskins\trock.bmp\tROCK.TGA\r\n";
    expectKeys(tsv, {{2, 1, 0x771a2841, "ROCK.TGA", "skins"}});
    entries = entriesOf(tsv, tsv.size());
    EXPECT_EQ(spanned(tsv, entries[0].spans.file), "rock.bmp");
    EXPECT_EQ(spanned(tsv, entries[0].spans.directory), "skins");
    EXPECT_EQ(entries[0].newline, "\r\n");
}

// Whether the code before a key leaves a statement open, as removing the
// key would show: judged by the last line that holds code, comments (of
// either kind, over several lines too) and literals passed over; a
// backslash at a line's end joins the next line to it, whatever that holds.
TEST(TableReader, WhatTheCodeBeforeAKeyLeavesOpen) {
    const std::string key = "  Tarvik::addReplacement( \"771a2841\", \"ROCK.TGA\" ); // skins\n";
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"g();\n", true},
        {"void f() {\n", true},
        {"}\n", true},
        {"if (hd)\n", false},
        {"if (hd) /* high only */\n", false},
        {"if (hd) // high\n", false},
        {"if (hd)\n// high only\n", false},
        {"if (hd)\n/* high\n   only */\n", false},
        {"if (hd) /* high\n   only */\n", false},
        {"if (hd)\n\n", false},
        {"else\n", false},
        {"g(); /* done */\n", true},
        {"g(); // done\n", true},
        {"g(); /* done\n   */\n", true},
        {"/* if (hd) */\n", true},
        {"if (hd)\n/* a */ g(); /* b */\n", true},
        {"g(\"}\"); /* ; */ if (hd)\n", false},
        {"g(\"/*\"); if (hd) /* x */\n", false},
        {"s = \"a;\" +\n", false},
        {"s = R\"(raw;\n)\" +\n", false},
        {"c = '\"'; if (hd)\n", false},
        {"n = 1'000;\n", true},
        {"#include \"a.h\"\n", true},
        {"if (hd)\n#if HD\n", true},
        {"g();\r\n", true},
        {"\xef\xbb\xbf// made by hand\n", true},
        {"# mipstamp 1.1.0 superfasthash tsv\nnot a record (\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const std::string table =
            c.first +
            (c.first.rfind("# mipstamp", 0) == 0 ? "771a2841\t0\tskins\trock.bmp\tROCK.TGA\n" : key);
        for (size_t piece : {size_t(1), size_t(7), table.size()}) {
            std::vector<TableEntry> entries = entriesOf(table, piece);
            ASSERT_FALSE(entries.empty());
            const TableEntry& last = entries.back();
            ASSERT_EQ(last.kind, TableLine::key);
            EXPECT_EQ(last.afterStatement, c.second);
            EXPECT_FALSE(last.spliced);
        }
    }
    // Code that a backslash joins to the key's line shares it.
    for (const std::string before : {"#define ADD \\\n", "g(); \\\n", "g(); \\  \r\n", "g(); \\\r"}) {
        SCOPED_TRACE(before);
        std::vector<TableEntry> entries = entriesOf(before + key, 1);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_FALSE(entries[0].ownsLines || entries[0].spliced);
        EXPECT_EQ(entries[0].line, 2u);
    }
}

// Whether a statement may start before a key's line and after it without
// changing what the program means: no unbraced if, else, for, while or do
// governs it (directives passed over), no preprocessor conditional holds
// it, and the code after it (comments, directives and disabled parts
// passed over) goes on with no control statement. The key is the second
// line of each table; whatever the pieces, it is read once, in order.
TEST(TableReader, WhereAStatementMayStartBesideAKey) {
    const std::string key = "  Tarvik::addReplacement( \"771a2841\", \"ROCK.TGA\" ); // skins\n";
    struct Case {
        std::string before, after;
        bool precede, follow;
    };
    const Case cases[] = {
        {"g();\n", "", true, true},
        {"g();\n", "g();\n", true, true},
        {"g();\n", "}\n", true, true},
        {"g();\n", "else\n  g();\n", true, false},
        {"g();\n", "/* a\n */ // b\n\n  else g();\n", true, false},
        {"g();\n", "#define X\n#if 0\ng();\n#endif\nwhile (x);\n", true, false},
        {"g();\n", "whiled();\n", true, true},
        {"g();\n", "/* else */ g();\n", true, true},
        {"g();\n", "#if 0\nelse\n#endif\ng();\n", true, true},
        {"if (hd)\n", "g();\n", false, false},
        {"else\n", "", false, false},
        {"do\n", "while (x);\n", false, false},
        {"for (;;)\n", "", false, false},
        {"if (hd)\n#define X\n", "", false, false},
        {"#ifdef HD\n", "#endif\n", false, false},
        {"#if 1\n#else\n", "#endif\n", false, false},
        {"#if A\n#endif\n", "", true, true},
        {"#if 0\n#else\n", "#endif\n", false, false},
        {"g(); Tarvik::addReplacement( \"00000001\", \"A.TGA\" ); // skins\n", "", true, true},
        {"if (hd) Tarvik::addReplacement( \"00000001\", \"A.TGA\" ); // skins\n", "", true, true},
    };
    for (const Case& c : cases) {
        const std::string table = c.before + key + c.after;
        SCOPED_TRACE(table);
        for (size_t piece : {size_t(1), size_t(5), table.size()}) {
            std::vector<TableEntry> entries = entriesOf(table, piece);
            ASSERT_FALSE(entries.empty());
            const TableEntry& last = entries.back();
            ASSERT_EQ(last.kind, TableLine::key);
            EXPECT_EQ(last.key.replacement, "ROCK.TGA");
            EXPECT_EQ(last.statementMayPrecede, c.precede);
            EXPECT_EQ(last.statementMayFollow, c.follow);
        }
    }
    // Nor beside a key that shares its line.
    std::vector<TableEntry> shared = entriesOf("g();\n{ " + key + "}\n", 1);
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_FALSE(shared[0].statementMayPrecede || shared[0].statementMayFollow);
    // A record always is.
    std::vector<TableEntry> records = entriesOf("771a2841\t0\tskins\trock.bmp\tROCK.TGA\nelse\n", 1);
    ASSERT_FALSE(records.empty());
    EXPECT_TRUE(records[0].statementMayPrecede && records[0].statementMayFollow);
}

// Nor within a braced block that a control statement opens, or one nested
// in it; a block that none opens (a function's body, a bare block, a
// lambda's body, a namespace) is free. Braces the reader can't pair (a
// macro's, one unmatched, conditional parts that differ) leave it unsure
// from there on: no statement is free. The key is the last of each table.
TEST(TableReader, WhereAStatementMayStartInBracedBlocks) {
    const std::string key = "  Tarvik::addReplacement( \"771a2841\", \"ROCK.TGA\" ); // skins\n";
    struct Case {
        std::string before, after;
        bool free;  // a statement may precede and follow it
    };
    const Case cases[] = {
        // Governed.
        {"if (hd) {\n", "}\n", false},
        {"if (hd)\n{\n", "}\n", false},
        {"if (hd) // high only\n  /* { */\n{\n", "}\n", false},
        {"if (a) g();\nelse {\n", "}\n", false},
        {"if (a) {\n} else {\n", "}\n", false},
        {"if (a) {\n}\nelse\n{\n", "}\n", false},
        {"if (a) {\n} else if (b) {\n", "}\n", false},
        {"for (int i = 0; i < n; ++i) {\n", "}\n", false},
        {"while (n--) {\n", "}\n", false},
        {"do {\n", "} while (n--);\n", false},
        {"switch (n) {\ncase 1:\n", "}\n", false},
        {"switch (n) {\ncase 1: {\n", "}\n}\n", false},
        {"try {\n", "} catch (...) {\n}\n", false},
        {"if (hd) {\n  {\n", "  }\n}\n", false},
        {"if (hd) {\n  auto f = [&] {\n", "  };\n}\n", false},
        {"if (std::any_of(v.begin(), v.end(), [](int x) { return x > 0; })) {\n", "}\n", false},
        {"FOREACH (x, v) {\n", "}\n", false},
        // Free.
        {"{\n", "}\n", true},
        {"void f() {\n", "}\n", true},
        {"static void S::f(int x) const\n{\n", "}\n", true},
        {"S::S() : a(1), b{2} {\n", "}\n", true},
        {"namespace skins {\n", "}\n", true},
        {"auto f = [&] {\n", "};\n", true},
        {"auto f = [&](int x) mutable {\n", "};\n", true},
        {"std::for_each(v.begin(), v.end(), [&](int x) {\n", "});\n", true},
        {"void f() {\n  if (hd) {\n    g();\n  } else {\n    g();\n  }\n  for (;;) g();\n", "}\n", true},
        {"if (hd) {\n  g(\"}\");\n}\n", "", true},
        {"g(\"{\", '{', R\"x({\n{)x\");\n", "", true},
        {"/* {\n */ g(); // {\n", "", true},
        {"#define BLOCK(x) { x; }\n", "", true},
        {"#if A\nif (a) { g(); }\n#else\n{ g(); }\n#endif\n", "", true},
        // Unsure.
        {"#define BEGIN_HD if (hd) {\nBEGIN_HD;\n", "}\n", false},
        {"#define END }\nvoid f() {\n", "}\n", false},
        {"}\ng();\n", "", false},
        {"#if A\nif (a) {\n#else\nif (b) {\n#endif\n  g();\n}\n", "", false},
        {"#if A\nif (a) {\n#else\nif (b) { g(); }\n#endif\n  g();\n}\n", "", false},
        {"#ifdef A\n}\n#endif\n", "", false},
    };
    for (const Case& c : cases) {
        const std::string table = c.before + key + c.after;
        SCOPED_TRACE(table);
        for (size_t piece : {size_t(1), size_t(7), table.size()}) {
            std::vector<TableEntry> entries = entriesOf(table, piece);
            ASSERT_FALSE(entries.empty());
            const TableEntry& last = entries.back();
            ASSERT_EQ(last.kind, TableLine::key);
            EXPECT_EQ(last.key.replacement, "ROCK.TGA");
            EXPECT_EQ(last.statementMayPrecede, c.free);
            EXPECT_EQ(last.statementMayFollow, c.free);
        }
    }
}

// A key held back for the line of code after it, while a piece ends and
// keys of preprocessor lines follow, is handed back in table order.
TEST(TableReader, AKeyHeldBackKeepsItsPlaceAmongTheEntries) {
    const std::string table =
        "  Tarvik::addReplacement( \"00000001\", \"A.TGA\" ); // skins\n"
        "#define B Tarvik::addReplacement( \"00000002\", \"B.TGA\" ); // skins\n"
        "#define C Tarvik::addReplacement( \"00000003\", \"C.TGA\" ); // skins\n"
        "  Tarvik::addReplacement( \"00000004\", \"D.TGA\" ); // skins\n";
    for (size_t piece : {size_t(1), size_t(7), size_t(64), table.size()}) {
        SCOPED_TRACE(piece);
        std::vector<std::string> names;
        for (const TableEntry& entry : entriesOf(table, piece)) names.push_back(entry.key.replacement);
        EXPECT_EQ(names, (std::vector<std::string>{"A.TGA", "B.TGA", "C.TGA", "D.TGA"}));
    }
}

// A backslash before a line end joins the lines, as C++ joins them before
// it reads any: a key's line joined to a comment is no key; a call split
// anywhere, within its tokens too, is read whole, its parts where they lie
// in the table; a key whose comment takes the next line in is spliced.
TEST(TableReader, BackslashesJoinLines) {
    const std::string key = "  Tarvik::addReplacement( \"771a2841\", \"ROCK.TGA\" ); // skins\n";
    const std::string other = "Tarvik::addReplacement( \"0000abcd\", \"B.TGA\" ); // b\n";
    const std::pair<std::string, size_t> comments[] = {
        {"// old textures \\\n", 3},
        {"// old \\  \r\n", 3},
        {"// old \\\r", 3},
        {"/* a */ // b \\\n// c \\\n", 4},
    };
    for (const auto& comment : comments) {
        SCOPED_TRACE(comment.first);
        expectKeys(comment.first + key + other, {{comment.second, 1, 0x0000abcd, "B.TGA", "b"}});
    }
    const std::string split =
        "Tarvik::addRe\\\nplacement( \"771a\\\r\n2841\", \\\n  \"ROCK.TGA\" ); // skins\n";
    expectKeys(split + other, {{1, 4, 0x771a2841, "ROCK.TGA", "skins"}, {5, 1, 0x0000abcd, "B.TGA", "b"}});
    std::vector<TableEntry> entries = entriesOf(split, 3);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(spanned(split, entries[0].spans.hash), "\"771a\\\r\n2841\"");
    EXPECT_EQ(spanned(split, entries[0].spans.name), "\"ROCK.TGA\"");
    EXPECT_EQ(spanned(split, entries[0].spans.directory), "skins");
    EXPECT_EQ(spanned(split, {entries[0].spans.start, 6}), "Tarvik");
    EXPECT_FALSE(entries[0].spliced);
    EXPECT_TRUE(entries[0].ownsLines);

    // The comment of the first takes the second key's line in; the third
    // follows a statement that ended.
    const std::string spliced = "  Tarvik::addReplacement( \"771a2841\", \"ROCK.TGA\" ); // skins\\\n";
    entries = entriesOf(spliced + other + key, 7);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].spliced && entries[0].afterStatement);
    EXPECT_EQ(entries[0].key.directory, "skins\\");
    EXPECT_EQ(entries[0].lines, 2u);
    EXPECT_EQ(entries[0].end, spliced.size() + other.size());
    EXPECT_EQ(entries[1].line, 3u);
    EXPECT_TRUE(entries[1].afterStatement && !entries[1].spliced);
    // A backslash that ends the table, with or without a line end after it.
    for (const std::string& end : {std::string("\\"), std::string("\\\n"), std::string("\\\r")}) {
        std::string table = key.substr(0, key.size() - 1) + end;
        entries = entriesOf(table, 1);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_TRUE(entries[0].spliced);
        EXPECT_EQ(entries[0].end, table.size());
    }
    // A tsv record's escaped backslash joins nothing.
    expectKeys(
        "# mipstamp 1.1.0 superfasthash tsv\n771a2841\t0\tskins\\\\\trock.bmp\tROCK.TGA\\\\\n"
        "0000abcd\t0\tb\tb.bmp\tB.TGA\n",
        {{2, 1, 0x771a2841, "ROCK.TGA\\", "skins\\"}, {3, 1, 0x0000abcd, "B.TGA", "b"}});
}

// Lines end in LF, CR LF or a CR alone, mixed as an editor may leave them;
// each key keeps how its line ends, and one that ends the table without a
// line end takes the line before's.
TEST(TableReader, EveryLineEnd) {
    const std::string a = "Tarvik::addReplacement( \"0000000a\", \"A.TGA\" ); // p";
    const std::string b = "Tarvik::addReplacement( \"0000000b\", \"B.TGA\" ); // p";
    const std::string c = "Tarvik::addReplacement(\r  \"0000000c\", \"C.TGA\" ); // q";
    const struct {
        std::string table;
        std::vector<std::string> newlines;
    } cases[] = {
        {a + "\r" + b + "\r" + c + "\r", {"\r", "\r", "\r"}},
        {a + "\r\n" + b + "\r" + c + "\n", {"\r\n", "\r", "\n"}},
        {a + "\n" + b + "\r\r\n" + c, {"\n", "\r", "\r"}},
        {"// x\r" + a + "\r" + b + "\r\n\r" + c, {"\r", "\r\n", "\r"}},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.table);
        size_t first = t.table[0] == '/' ? 2 : 1;
        size_t third = first + 2 + (t.table.find("\r\r\n") != std::string::npos || t.table[0] == '/');
        expectKeys(t.table, {{first, 1, 0xa, "A.TGA", "p"},
                             {first + 1, 1, 0xb, "B.TGA", "p"},
                             {third, 2, 0xc, "C.TGA", "q"}});
        for (size_t piece : {size_t(1), size_t(2), t.table.size()}) {
            std::vector<TableEntry> entries = entriesOf(t.table, piece);
            ASSERT_EQ(entries.size(), 3u);
            for (size_t i = 0; i < 3; ++i) EXPECT_EQ(entries[i].newline, t.newlines[i]) << i;
            EXPECT_EQ(spanned(t.table, entries[2].spans.directory), "q");
            EXPECT_EQ(entries[2].end, t.table.size());
        }
    }
}

// The qualified name may break after, or before, either "::", as a
// formatter breaks a call that is deep in or narrow; a name that an earlier
// line qualifies is some other function's.
TEST(TableReader, QualifiedNameOverLines) {
    const std::string call = "addReplacement( \"771a2841\", \"ROCK.TGA\" ); // skins\n";
    for (const std::string lead :
         {"Tarvik::\n    ", "  Tarvik\r\n  ::", ":: Tarvik ::\n", "::\nTarvik::", "Tarvik ::\n\n  "}) {
        SCOPED_TRACE(lead);
        size_t lines = 1;
        for (char c : lead) lines += c == '\n';
        expectKeys("x();\n" + lead + call, {{2, lines, 0x771a2841, "ROCK.TGA", "skins"}});
        std::vector<TableEntry> entries = entriesOf("x();\n" + lead + call, 1);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_TRUE(entries[0].ownsLines && entries[0].afterStatement);
        EXPECT_EQ(entries[0].start, 5u);
    }
    // A lead that no call follows, or one that the call's own line does not take up.
    expectKeys("y = Tarvik::\nz; Tarvik::" + call, {{2, 1, 0x771a2841, "ROCK.TGA", "skins"}});
    expectKeys("// Tarvik::\n\"Tarvik::\"\nTarvik::" + call, {{3, 1, 0x771a2841, "ROCK.TGA", "skins"}});
    for (const std::string& table :
         {"Game::\nTarvik::" + call, "// Tarvik::\n" + call, "Game ::\n Tarvik::" + call}) {
        SCOPED_TRACE(table);
        std::vector<TableEntry> entries = entriesOf(table, 1);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].kind, TableLine::malformed);
        EXPECT_EQ(entries[0].why, "expected Tarvik::addReplacement");
    }
}

// What is malformed, and on which line: a call that never ends, one that
// another call cuts short, calls in a /* comment */ over several lines, and
// lines past the limit only where they would be keys.
TEST(TableReader, MalformedCallsAndLongLines) {
    struct Case {
        std::string table;
        std::vector<std::pair<size_t, std::string>> malformed;  // line and why
        size_t keys;
    };
    const std::string key = "Tarvik::addReplacement( \"771a2841\", \"ROCK.TGA\" ); // skins\n";
    const std::string pad(maxTableLine, ' ');
    const Case cases[] = {
        {"Tarvik::addReplacement(\n  \"771a2841\",\n",
         {{1, "expected the replacement name as a string literal"}},
         0},
        {"Tarvik::addReplacement(\n" + key, {{1, "expected the hash as a string literal"}}, 1},
        {"Tarvik::addReplacement( \"771a2841\",\n  \"ROCK.TGA\" ) // skins\n" + key,
         {{1, "expected ';' after the call"}},
         1},
        {"Tarvik::addReplacement(\n" + std::string(20, '\n') + key, {{1, "the call does not end"}}, 1},
        {"/* old:\n" + key + "*/ " + key, {}, 1},
        {"// " + pad + "\n" + key, {}, 1},
        {"// " + pad + "Tarvik::addReplacement(\n" + key, {}, 1},
        {"int a[] = {" + pad + "}; // addReplacement\n" + key, {}, 1},
        {"s = \"" + pad + "addReplacement\";\n" + key, {}, 1},
        {"s = '" + pad + "\\' addReplacement';\n" + key, {}, 1},
        {"x = 1; /* " + pad + " addReplacement */ y();\n" + key, {}, 1},
        {"x = 1; /* " + pad + " */ addReplacement();\n" + key, {{1, "line too long"}}, 1},
        {"x = 1; " + pad + " Tarvik::addReplacement();\n" + key, {{1, "line too long"}}, 1},
        {"x = 1; " + pad + " add\\\nReplacement();\n" + key, {}, 1},
        {"x = 1; /* " + pad + " \n" + key + "*/" + key, {}, 1},
        {"x = 1; // " + pad + " \\\n" + key + key, {}, 1},
        {"Tarvik::addReplacement( \"771a2841\", \"ROCK.TGA\" ); // " + pad + "\n" + key,
         {{1, "line too long"}},
         1},
        {"# mipstamp 1.1.0 superfasthash tsv\n#" + pad + "\n771a2841\t0\tskins\trock.bmp\tROCK.TGA\n", {}, 1},
        {"# mipstamp 1.1.0 superfasthash tsv\n771a2841\t0\tskins\trock.bmp\tROCK.TGA" + pad + "\n",
         {{2, "line too long"}},
         0},
    };
    for (const Case& c : cases) {
        for (size_t piece : {size_t(5), c.table.size()}) {
            std::vector<TableEntry> entries = entriesOf(c.table, piece);
            std::vector<std::pair<size_t, std::string>> malformed;
            size_t keys = 0;
            for (const TableEntry& entry : entries) {
                if (entry.kind == TableLine::malformed) malformed.emplace_back(entry.line, entry.why);
                keys += entry.kind == TableLine::key;
            }
            EXPECT_EQ(malformed, c.malformed) << c.table.substr(0, 80);
            EXPECT_EQ(keys, c.keys) << c.table.substr(0, 80);
        }
    }
}

}  // namespace

namespace {

// The edits and their diff, worked out by hand: a change within a line, a
// line removed, lines added after the last line that no newline ends, and
// hunks that their context keeps apart or joins.
TEST(TablePatch, EditsAndTheirUnifiedDiff) {
    std::string text;
    for (int i = 1; i <= 12; ++i) text += "line " + std::to_string(i) + "\n";
    text += "end";
    // "line 2" -> "LINE 2", line 4 removed, "line 12" -> "line 12!", "x\n" after "end".
    const size_t line2 = 7, line4 = 21, line12 = text.find("line 12") + 7;
    const std::vector<TableEdit> edits = {
        {line2, 4, "LINE"}, {line4, 7, ""}, {line12, 0, "!"}, {text.size(), 0, "\nx\n"}};
    std::string expected = text;
    expected.replace(line12, 0, "!");
    expected.replace(line4, 7, "");
    expected.replace(line2, 4, "LINE");
    expected += "\nx\n";
    EXPECT_EQ(applyEdits(text, edits), expected);
    std::string diff;
    appendUnifiedDiff(&diff, "t.inc", text, edits);
    EXPECT_EQ(diff,
              "--- t.inc\n+++ t.inc\n"
              "@@ -1,7 +1,6 @@\n"
              " line 1\n-line 2\n+LINE 2\n line 3\n-line 4\n line 5\n line 6\n line 7\n"
              "@@ -9,5 +8,6 @@\n"
              " line 9\n line 10\n line 11\n-line 12\n-end\n\\ No newline at end of file\n"
              "+line 12!\n+end\n+x\n");
    std::string none;
    appendUnifiedDiff(&none, "t.inc", text, {});
    EXPECT_EQ(none, "");
}

}  // namespace

namespace {

// Every field of `entry`, for comparing entries whole.
std::string fieldsOf(const TableEntry& entry) {
    const TableKey& key = entry.key;
    std::string fields = std::to_string(int(entry.kind)) + " " + std::to_string(entry.line) + "+" +
                         std::to_string(entry.lines) + " " + std::to_string(entry.start) + "-" +
                         std::to_string(entry.end) + " [" + entry.why + "] [" + entry.indent + "] " +
                         std::to_string(entry.ownsLines) + std::string(entry.newline) +
                         std::to_string(entry.afterStatement) + std::to_string(entry.spliced) + " " +
                         std::to_string(key.hash) + " " + std::to_string(key.level) + " [" + key.directory +
                         "|" + key.literalDirectory + "|" + key.file + "|" + key.replacement + "]";
    for (const Span& span : {entry.spans.hash, entry.spans.name, entry.spans.directory, entry.spans.file})
        fields += " " + std::to_string(span.start) + ":" + std::to_string(span.size);
    return fields + " " + std::to_string(entry.spans.start);
}

}  // namespace

// Entries handed back between pieces lend their room to the next ones and
// nothing else: a short malformed line after a long key, a key after a
// malformed line, a call over two lines, each comes out as it does fresh.
TEST(TableReader, EntriesHandedBackLendOnlyTheirRoom) {
    const std::string table =
        "  Tarvik::addReplacement( \"771a2841\", \"A_RATHER_LONG_NAME.TGA\" ); // skins/a/long/directory\r\n"
        "Tarvik::addReplacement( \"0000abcc\", \"S.TGA\" ); // spliced \\\n"
        "// joined\n"
        "Tarvik::addReplacement( \"12\", \"X.TGA\" ); // y\n"
        "Tarvik::addReplacement( \"0000abcd\", \"B.TGA\" ); // s\n"
        "if (x)\n"
        "Tarvik::addReplacement(\n"
        "    \"0000abce\", \"C.TGA\" ); // skins/\"q\"\n"
        "Tarvik::addReplacement( \"0000abcf\", \"\" ); // \n";
    std::vector<std::string> fresh;
    for (const TableEntry& entry : entriesOf(table, table.size())) fresh.push_back(fieldsOf(entry));
    ASSERT_EQ(fresh.size(), 6u);
    for (size_t piece : {size_t(1), size_t(40)}) {
        TableReader reader;
        std::vector<TableEntry> entries;
        std::vector<std::string> recycled;
        for (size_t at = 0; at < table.size(); at += piece) {
            readTablePiece(&reader, table.data() + at, std::min(piece, table.size() - at), &entries);
            for (const TableEntry& entry : entries) recycled.push_back(fieldsOf(entry));
            recycleEntries(&reader, &entries);
        }
        endTable(&reader, &entries);
        for (const TableEntry& entry : entries) recycled.push_back(fieldsOf(entry));
        EXPECT_EQ(recycled, fresh) << piece;
    }
}

namespace {

// The hashes of the entries of `table`, however it is cut into pieces;
// a malformed entry as 0.
std::vector<uint32_t> hashesOf(const std::string& table) {
    std::vector<uint32_t> hashes;
    for (size_t piece : {size_t(1), size_t(5), table.size()}) {
        std::vector<uint32_t> cut;
        for (const TableEntry& entry : entriesOf(table, piece))
            cut.push_back(entry.kind == TableLine::key ? entry.key.hash : 0);
        if (piece != 1) {
            EXPECT_EQ(cut, hashes) << piece;
        }
        hashes = cut;
    }
    return hashes;
}

// The line of a key with `hash`.
std::string keyLine(const char* hash) {
    return std::string("Tarvik::addReplacement( \"") + hash + "\", \"ROCK.TGA\" ); // skins\n";
}

}  // namespace

// A raw string literal, of every prefix and with any delimiter, is a
// literal: what it holds over its lines is no key, and a ")" or a quote
// in it closes nothing until its own close.
TEST(TableReader, RawStringLiteralsAreNoCode) {
    for (const std::string prefix : {"R", "u8R", "uR", "UR", "LR"}) {
        for (const std::string delimiter : {"", "x", "end_of;it"}) {
            SCOPED_TRACE(prefix + " " + delimiter);
            const std::string falseClose = delimiter.empty() ? ")\\\" \"" : ")\" )" + delimiter + "x\"";
            const std::string table = "auto s = " + prefix + "\"" + delimiter + "(\n" + keyLine("11111111") +
                                      falseClose + " " + keyLine("22222222") + ")" + delimiter + "\";\n" +
                                      keyLine("33333333") + "auto t = " + prefix + "\"" + delimiter +
                                      "(say \"hi\" " + keyLine("44444444").substr(0, 60) + ")" + delimiter +
                                      "\"; " + keyLine("55555555");
            EXPECT_EQ(hashesOf(table), (std::vector<uint32_t>{0x33333333, 0x55555555})) << table;
            std::vector<TableEntry> entries = entriesOf(table, table.size());
            ASSERT_EQ(entries.size(), 2u);
            EXPECT_TRUE(entries[0].afterStatement);
            EXPECT_EQ(entries[0].line, 5u);
        }
    }
    // A name that is no raw prefix makes a plain literal, which ends with its line.
    EXPECT_EQ(hashesOf("auto s = xR\"(\n" + keyLine("11111111")), (std::vector<uint32_t>{0x11111111}));
}

// The part of a conditional whose condition is the literal 0 (blanks and
// comments aside) holds no keys and no malformed lines, nested
// conditionals in it too, up to its own #else, #elif or #endif; any
// other condition may be true.
TEST(TableReader, KeysInsideIfZeroAreNoKeys) {
    const std::string one = keyLine("11111111"), two = keyLine("22222222"), three = keyLine("33333333");
    const std::vector<uint32_t> none, first = {0x11111111}, second = {0x22222222}, third = {0x33333333};
    const std::pair<std::string, std::vector<uint32_t>> cases[] = {
        {"#if 0\n" + one + "#endif\n" + two, second},
        {"#if 0 /* off */\n" + one + "#if HD\n" + one + "#else\n" + one + "#endif\n" + one + "#endif\n" + two,
         second},
        {"#if 0\n" + one + "#else\n" + two + "#endif\n", second},
        {"#if 0\n" + one + "#elif HD\n" + two + "#endif\n", second},
        {"#if 0\n" + one + "#elif 0\n" + one + "#else\n" + three + "#endif\n", third},
        {"#if HD\n" + one + "#elif 0\n" + two + "#endif\n" + three, {0x11111111, 0x33333333}},
        {"  #  if  0  // off\n" + one + "# endif\n" + two, second},
        {"#if \\\n0\n" + one + "#endif\n" + two, second},
        {"#if 0\n/* #endif */\n" + one + "#endif\n" + two, second},
        {"#if 0\nTarvik::addReplacement( \"zz\" );\nTarvik::addReplacement(\n#endif\n", none},
        {"Tarvik::addReplacement(\n#if 0\n\"11111111\", \"A.TGA\"); // a\n#endif\n", {0}},
        {"/*\n#if 0\n*/\n" + one, first},
        {"#if 00\n" + one + "#endif\n", first},
        {"#if 0x0\n" + one + "#endif\n", first},
        {"#if (0)\n" + one + "#endif\n", first},
        {"#if0\n" + one + "#endif\n", first},
        {"#ifdef NOPE\n" + one + "#endif\n", first},
        {"#if 0 || HD\n" + one + "#endif\n", first},
    };
    for (const auto& c : cases) EXPECT_EQ(hashesOf(c.first), c.second) << c.first;
}

// A hash split over adjacent literals, on one line or several (as
// clang-format wraps it at a narrow column limit) or by a backslash and a
// line end, reads as the one hash; its new hash's digits go where the old
// ones stand, and nothing else of the table changes.
TEST(TableReader, HashSplitOverLiteralsMendedWhereItsDigitsStand) {
    const std::pair<std::string, std::string> cases[] = {
        {"Tarvik::addReplacement(\n    \"e888de0\"\n    \"8\",\n    \"ROCK.TGA\"); // skins\n",
         "Tarvik::addReplacement(\n    \"4718f3f\"\n    \"0\",\n    \"ROCK.TGA\"); // skins\n"},
        {"Tarvik::addReplacement(\"e888de0\"\r\n                       \"8\",\r\n  \"ROCK.TGA\"); // "
         "skins\r\n",
         "Tarvik::addReplacement(\"4718f3f\"\r\n                       \"0\",\r\n  \"ROCK.TGA\"); // "
         "skins\r\n"},
        {"Tarvik::addReplacement( \"e888\" \"de08\", \"ROCK.TGA\" ); // skins\n",
         "Tarvik::addReplacement( \"4718\" \"f3f0\", \"ROCK.TGA\" ); // skins\n"},
        {"Tarvik::addReplacement( \"\" \"E888\" \"\" \"DE08\", \"ROCK.TGA\" ); // skins\n",
         "Tarvik::addReplacement( \"\" \"4718\" \"\" \"f3f0\", \"ROCK.TGA\" ); // skins\n"},
        {"Tarvik::addReplacement( \"e88\\\n8de08\", \"ROCK.TGA\" ); // skins\n",
         "Tarvik::addReplacement( \"471\\\n8f3f0\", \"ROCK.TGA\" ); // skins\n"},
        // A digit an escape spells: the literal is mended whole.
        {"Tarvik::addReplacement( \"\\x65\" \"888de08\", \"ROCK.TGA\" ); // skins\n",
         "Tarvik::addReplacement( \"4718f3f0\", \"ROCK.TGA\" ); // skins\n"},
        {"771a2841\t0\tskins\trock.bmp\tROCK.TGA\n", "4718f3f0\t0\tskins\trock.bmp\tROCK.TGA\n"},
    };
    for (const auto& [table, mended] : cases) {
        SCOPED_TRACE(table);
        for (size_t piece : {size_t(1), size_t(3), table.size()}) {
            std::vector<TableEntry> entries = entriesOf(table, piece);
            ASSERT_EQ(entries.size(), 1u);
            ASSERT_EQ(entries[0].kind, TableLine::key) << entries[0].why;
            EXPECT_EQ(entries[0].key.hash, table[0] == '7' ? 0x771a2841u : 0xe888de08u);
            std::vector<TableEdit> edits;
            appendHashEdits(&edits, entries[0].spans, "4718f3f0");
            EXPECT_EQ(applyEdits(table, edits), mended);
        }
        EXPECT_EQ(hashesOf(mended), (std::vector<uint32_t>{0x4718f3f0}));
    }
}

// A table is tsv when the tsv header comes first but for blank lines and
// comments, or when it has none but lines that begin as records and no
// other code: the reader then never joins a record to the next line. A key
// read as C++ is code, on a "#" line too; the header is a "#" line of the
// tsv form, with no key, whatever it holds.
TEST(TableReader, TsvKnownByItsContent) {
    const std::string header = "# mipstamp 1.1.0 superfasthash tsv\n";
    const std::string record = "771a2841\t0\tskins\trock.bmp\tROCK.TGA\n";
    const std::pair<std::string, bool> cases[] = {
        {header + record, true},
        {"\n" + header + record, true},
        {"# made by hand\n\n" + header + record, true},
        {"// made by hand\r\n" + header + record, true},
        {record + record, true},
        {"\n# a note\n" + record, true},
        {header, true},
        {"int x;\n" + header + record, false},
        {record + keyLine("11111111"), false},
        {keyLine("11111111") + record, false},
        {"/*\n" + header + "*/\n" + keyLine("11111111"), false},
        {"#define K " + keyLine("11111111") + record, false},
        {record + "# " + keyLine("11111111"), false},
        {"#define K " + keyLine("11111111") + header + record, false},
        {"# mipstamp " + keyLine("11111111").substr(0, 58) + " tsv\n" + record, true},
        {"", false},
        {"// nothing\n", false},
    };
    for (const auto& c : cases) {
        for (size_t piece : {size_t(1), c.first.size() + 1}) {
            TableReader reader;
            std::vector<TableEntry> entries;
            for (size_t at = 0; at < c.first.size(); at += piece)
                readTablePiece(&reader, c.first.data() + at, std::min(piece, c.first.size() - at), &entries);
            endTable(&reader, &entries);
            EXPECT_EQ(tableIsTsv(reader), c.second) << c.first;
        }
    }
    EXPECT_EQ(hashesOf("# mipstamp " + keyLine("11111111").substr(0, 58) + " tsv\n" + record),
              (std::vector<uint32_t>{0x771a2841}));
    EXPECT_EQ(hashesOf(record + "#define K " + keyLine("11111111")),
              (std::vector<uint32_t>{0x771a2841, 0x11111111}));
    // A last field that ends in an escaped backslash joins no line to it,
    // with no header as with one.
    const std::string slashed = "771a2841\t0\tskins\trock.bmp\tROCK\\\\\n";
    for (const std::string& before : {std::string(), "\n" + header}) {
        std::vector<TableEntry> entries = entriesOf(before + slashed + record, 1);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].key.replacement, "ROCK\\");
        EXPECT_EQ(entries[1].key.hash, 0x771a2841u);
    }
}

// A line read as a record holds no C++, wherever it stands: what its
// fields hold opens or closes no comment or literal for the lines after
// it, so that a record renamed or removed leaves how they read, and the
// table's form, as they were. Line ends of every kind, a CR alone among
// them. A record is one line: one that a backslash joins to the line
// before is C++, whatever it begins as, and its hash mended could not
// keep the backslash.
TEST(TableReader, ARecordHoldsNoCpp) {
    auto record = [](const std::string& name, const char* end) {
        return "771a2841\t0\tskins\trock.bmp\t" + name + end;
    };
    const std::string call = keyLine("11111111");
    const std::string broken = "Tarvik::addReplacement( \"zz\", \"A.TGA\" ); // a\n";
    struct Case {
        std::string table;
        std::vector<uint32_t> hashes;  // a malformed line as 0
        bool tsv;
    };
    const Case cases[] = {
        {record("ROCK/*.TGA", "\n") + call, {0x771a2841, 0x11111111}, false},
        {record("ROCK/*.TGA", "\r") + call, {0x771a2841, 0x11111111}, false},
        {record("ROCK/*.TGA", "\r\n") + broken, {0x771a2841, 0}, false},
        {record("R\"(ROCK.TGA", "\r") + call, {0x771a2841, 0x11111111}, false},
        {record("ROCK/*.TGA", "\r") + "int x;\r" + record("ICE.TGA", "\r"), {0x771a2841, 0x771a2841}, false},
        {record("ROCK/*.TGA", "\n") + "# a note\n" + record("ICE.TGA", "\n"), {0x771a2841, 0x771a2841}, true},
        // In a block comment, a record's "*/" ends nothing: the comment goes on.
        {"/*\n" + record("*/ROCK.TGA", "\r") + call + "*/\n", {0x771a2841}, true},
        {"771a\\\n" + record("ROCK.TGA", "\n").substr(4), {}, false},
        {"\\\r" + record("ROCK.TGA", "\r") + call, {0x11111111}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hashesOf(c.table), c.hashes) << c.table;
        TableReader reader;
        std::vector<TableEntry> entries;
        readTablePiece(&reader, c.table.data(), c.table.size(), &entries);
        endTable(&reader, &entries);
        EXPECT_EQ(tableIsTsv(reader), c.tsv) << c.table;
    }
}
