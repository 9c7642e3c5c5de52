/*
 * Checks how replacement tables are read and edited, in both their forms: tab-separated records
 * and C++ source with addReplacement calls. The first tests give parseTableLine single lines. The
 * next feed whole tables to a TableReader, cut into pieces of several sizes, because the reader
 * carries its state from one piece to the next and endTable has to deliver what is still pending.
 * They check the keys, line numbers, byte spans and flags of the entries. The rest apply edits at
 * byte offsets and compare the unified diff, and hand entries back to the reader for reuse.
 */
#include "table/table.h"
#include "table/patch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TEST(ParseTableLine, TellsTsvFromCpp) {
    TableKey key = {};
    std::string why;
    // A record's fields are hash, level, directory, file and replacement, in that order.
    ASSERT_EQ(parseTableLine("771a2841\t16\tskins\trock.bmp\tROCK.TGA", &key, &why), TableLine::key);
    EXPECT_EQ(key.level, 16);
    EXPECT_EQ(key.file, "rock.bmp");
    ASSERT_EQ(
        parseTableLine("  Tarvik::addReplacement( \"771a2841\", \"ROCK.TGA\" ); // skins\r", &key, &why),
        TableLine::key);
    // The key still holds level 16 and "rock.bmp" from the record above, so the parser has to
    // overwrite what the call form does not supply: the level becomes -1 and the file empty. The
    // directory comes from the comment, without the carriage return that ends the line.
    EXPECT_EQ(key.level, -1);
    EXPECT_EQ(key.hash, 0x771a2841u);
    EXPECT_EQ(key.directory, "skins");
    EXPECT_EQ(key.file, "");
}

TEST(ParseTableLine, SaysWhyInEitherForm) {
    // Each line begins well enough to be meant as a key, so it must come out as malformed with a
    // reason, not as other: a level of 3, three fields in place of five, and a call with no
    // comment to name its directory.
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
    // The later lines are near misses of a record: spaces for tabs, seven digits, nine digits, a
    // "g" among the digits, and a tab before the hash.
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
            // Both tables end in a newline, so the search always finds one. A carriage return
            // stays on the line for the parser to deal with.
            end = table.find('\n', start);
            TableKey key = {};
            std::string why;
            TableLine kind = parseTableLine(std::string_view(table).substr(start, end - start), &key, &why);
            ASSERT_NE(kind, TableLine::malformed) << why;
            if (kind == TableLine::key) keys.push_back(key);
            others += kind == TableLine::other;
        }
        ASSERT_EQ(keys.size(), 2u) << table;
        // The records have four lines and the calls seven; two of either are keys, which leaves 2
        // and 5.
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
    // One reader takes all the pieces, and the entries pile up in one vector. Only after endTable
    // is the list complete, since a call or line may still be pending after the last byte. With a
    // table that isn't empty, `piece` must not be 0, or the loop would never advance.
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
    // Counted from 1; for a call over several lines, the line it begins on.
    size_t line;
    size_t lines;
    uint32_t hash;
    std::string replacement;
    std::string directory;
};

// Expects `table`, however it is cut into pieces, to hold exactly the keys `expected`.
void expectKeys(const std::string& table, const std::vector<Found>& expected) {
    // Pieces of one byte put a cut at every place a cut can fall, pieces of seven cut tokens at
    // shifting places, and the last size makes no cut. The entries must be the same each time.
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
    // The spans of the hash and the name take in their quotes; that of the directory is the bare
    // text after the comment signs. The entry itself runs from the indentation of its first line
    // through the newline of its last.
    EXPECT_EQ(spanned(llvm, entries[0].spans.hash), "\"dad8b8db\"");
    EXPECT_EQ(spanned(llvm, entries[0].spans.name), "\"ROCK_WITH_A_LONGER_NAME.TGA\"");
    EXPECT_EQ(spanned(llvm, entries[0].spans.directory), "skins/some/deeper/folder");
    EXPECT_EQ(spanned(llvm, {entries[0].start, entries[0].end - entries[0].start}),
              "  Tarvik::addReplacement(\n"
              "      \"dad8b8db\", \"ROCK_WITH_A_LONGER_NAME.TGA\"); // skins/some/deeper/folder\n");
    // The span of a split name reaches from the first opening quote to the last closing one, with
    // the line break and indentation between, so that one edit over it replaces both literals.
    EXPECT_EQ(spanned(llvm, entries[2].spans.name),
              "\"A_VERY_LONG_REPLACEMENT_NAME_THAT_GOES_\"\n                                     "
              "\"ON_AND_ON_AND_ON_FOREVER.TGA\"");
    EXPECT_EQ(entries[0].indent, "  ");
    EXPECT_TRUE(entries[0].ownsLines && entries[0].afterStatement && !entries[0].crlf);
    // Removing the second would leave its "if" to the next statement.
    EXPECT_FALSE(entries[1].afterStatement);
    EXPECT_TRUE(entries[2].afterStatement);
    entries = entriesOf(google, google.size());
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_TRUE(entries[2].crlf);
    EXPECT_EQ(spanned(google, entries[2].spans.directory), "x");
}

// A byte-order mark is passed over, in either form; the spans still count it.
TEST(TableReader, ByteOrderMark) {
    const std::string cpp = "\xef\xbb\xbfTarvik::addReplacement( \"771a2841\", \"ROCK.TGA\" ); // skins\n";
    expectKeys(cpp, {{1, 1, 0x771a2841, "ROCK.TGA", "skins"}});
    std::vector<TableEntry> entries = entriesOf(cpp, cpp.size());
    // The entry begins after the mark, so cutting the entry out would leave the mark in place. Nor
    // does the mark count as something else on the key's line.
    EXPECT_EQ(entries[0].start, 3u);
    EXPECT_EQ(entries[0].spans.hash.start, 27u);  // 3 + "Tarvik::addReplacement( "
    EXPECT_TRUE(entries[0].ownsLines);
    const std::string tsv =
        "\xef\xbb\xbf# mipstamp 1.1.0 superfasthash tsv\r\n771a2841\t0\tskins\trock.bmp\tROCK.TGA\r\n";
    expectKeys(tsv, {{2, 1, 0x771a2841, "ROCK.TGA", "skins"}});
    entries = entriesOf(tsv, tsv.size());
    EXPECT_EQ(spanned(tsv, entries[0].spans.file), "rock.bmp");
    EXPECT_EQ(spanned(tsv, entries[0].spans.directory), "skins");
    EXPECT_TRUE(entries[0].crlf);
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
        {"s = R\"(raw;\n", false},
        {"c = '\"'; if (hd)\n", false},
        {"n = 1'000;\n", true},
        {"#include \"a.h\"\n", true},
        {"if (hd)\n#if HD\n", true},
        {"#define ADD \\\n", false},
        {"g(); \\\n", false},
        {"g(); \\  \n", false},
        {"g(); // note \\\n", false},
        {"g();\r\n", true},
        {"\xef\xbb\xbf// made by hand\n", true},
        {"# mipstamp 1.1.0 superfasthash tsv\nnot a record (\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // The search from position 0 asks whether the text begins with the record form's header;
        // the key added has to be in the same form.
        const std::string table =
            c.first +
            (c.first.rfind("# mipstamp", 0) == 0 ? "771a2841\t0\tskins\trock.bmp\tROCK.TGA\n" : key);
        for (size_t piece : {size_t(1), size_t(7), table.size()}) {
            std::vector<TableEntry> entries = entriesOf(table, piece);
            ASSERT_FALSE(entries.empty());
            // The key under test was appended last, so its entry is the last one, whatever comes
            // before it.
            const TableEntry& last = entries.back();
            ASSERT_EQ(last.kind, TableLine::key);
            EXPECT_EQ(last.afterStatement, c.second);
            // This flag is about the key's own line, so a backslash on the line before must not
            // set it.
            EXPECT_FALSE(last.spliced);
        }
    }
    // A key whose own line a backslash ends takes the next line into its
    // comment, and leaves what follows that open.
    const std::string spliced = "  Tarvik::addReplacement( \"771a2841\", \"ROCK.TGA\" ); // skins\\\n";
    std::vector<TableEntry> entries = entriesOf(spliced + key + key, 7);
    // The second key is still reported, although it lies in the first one's comment, but not as
    // following a finished statement. Its own line ends without a backslash, so the third is clear
    // again.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_TRUE(entries[0].spliced && entries[0].afterStatement);
    EXPECT_FALSE(entries[1].spliced || entries[1].afterStatement);
    EXPECT_TRUE(entries[2].afterStatement);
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
    // As long as the limit by itself, so that any line it is joined to is past the limit.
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
        {"// " + pad + "Tarvik::addReplacement(\n" + key, {{1, "line too long"}}, 1},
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
            // Only the first 80 bytes are shown, to keep the padding out of the message.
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
    // Worked from the back, so that the offsets of the earlier edits still hold.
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
    // Without edits not even the two file lines are written.
    std::string none;
    appendUnifiedDiff(&none, "t.inc", text, {});
    EXPECT_EQ(none, "");
}

}  // namespace

namespace {

// Every field of `entry`, for comparing entries whole.
std::string fieldsOf(const TableEntry& entry) {
    const TableKey& key = entry.key;
    // Brackets set off the texts, so that an empty one still shows and its neighbours can't run
    // together.
    std::string fields = std::to_string(int(entry.kind)) + " " + std::to_string(entry.line) + "+" +
                         std::to_string(entry.lines) + " " + std::to_string(entry.start) + "-" +
                         std::to_string(entry.end) + " [" + entry.why + "] [" + entry.indent + "] " +
                         std::to_string(entry.ownsLines) + std::to_string(entry.crlf) +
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
    // The "if" gives no entry and the call after it takes two lines, so the eight lines make six
    // entries.
    const std::string table =
        "  Tarvik::addReplacement( \"771a2841\", \"A_RATHER_LONG_NAME.TGA\" ); // skins/a/long/directory\r\n"
        "Tarvik::addReplacement( \"0000abcc\", \"S.TGA\" ); // spliced \\\n"
        "Tarvik::addReplacement( \"12\", \"X.TGA\" ); // y\n"
        "Tarvik::addReplacement( \"0000abcd\", \"B.TGA\" ); // s\n"
        "if (x)\n"
        "Tarvik::addReplacement(\n"
        "    \"0000abce\", \"C.TGA\" ); // skins/\"q\"\n"
        "Tarvik::addReplacement( \"0000abcf\", \"\" ); // \n";
    // The reference: one piece, a new reader and nothing handed back.
    std::vector<std::string> fresh;
    for (const TableEntry& entry : entriesOf(table, table.size())) fresh.push_back(fieldsOf(entry));
    ASSERT_EQ(fresh.size(), 6u);
    for (size_t piece : {size_t(1), size_t(40)}) {
        TableReader reader;
        std::vector<TableEntry> entries;
        std::vector<std::string> recycled;
        for (size_t at = 0; at < table.size(); at += piece) {
            readTablePiece(&reader, table.data() + at, std::min(piece, table.size() - at), &entries);
            // The fields are copied out before the entries go back to the reader. The vector has
            // to come back empty, or the next round would record the same entries twice.
            for (const TableEntry& entry : entries) recycled.push_back(fieldsOf(entry));
            recycleEntries(&reader, &entries);
        }
        endTable(&reader, &entries);
        for (const TableEntry& entry : entries) recycled.push_back(fieldsOf(entry));
        EXPECT_EQ(recycled, fresh) << piece;
    }
}
