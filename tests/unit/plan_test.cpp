#include "table/plan.h"

#include "table/form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string rock = "Tarvik::addReplacement( \"771a2841\", \"ROCK.TGA\" ); // skins\n";
const std::string tsvHeader = "# mipstamp 1.2.0 superfasthash tsv\n";
const std::string tsvRock = "771a2841\t0\tskins\trock.bmp\tROCK.TGA\n";
const std::string ice = "Tarvik::addReplacement( \"0000beef\", \"ICE.TGA\" ); // skins\n";

// The planned key of a cpp line of `directory`, standing at `at`.
PlannedKey cppKey(uint64_t at, bool added, uint32_t hash, const char* replacement,
                  const char* directory = "skins") {
    return {.at = at,
            .added = added,
            .key = {.directory = directory,
                    .literalDirectory = directory,
                    .file = "",
                    .replacement = replacement,
                    .hash = hash,
                    .level = -1}};
}

// The planned key of the record tsvRock, standing at `at`.
PlannedKey tsvRockKey(uint64_t at) {
    return {.at = at,
            .added = false,
            .key = {.directory = "skins",
                    .literalDirectory = "skins",
                    .file = "rock.bmp",
                    .replacement = "ROCK.TGA",
                    .hash = 0x771a2841,
                    .level = 0,
                    .form = KeyForm::tsv}};
}

// Makes `plan`'s edits; the bytes as they are when one runs past them.
std::string made(const std::string& bytes, const TablePlan& plan) {
    for (const TableEdit& edit : plan.edits) {
        if (edit.start + edit.size > bytes.size()) return bytes;
    }
    return applyEdits(bytes, plan.edits);
}

struct PlanCase {
    const char* name;
    std::string bytes;
    TablePlan plan;
    std::string fault;  // empty: the plan is sound
};

TEST(PlanFault, ReadsTheMendedTableBackAgainstThePlan) {
    const std::string table = "// the table\n" + rock + "{\n" + ice + "}\n";
    const uint64_t rockAt = 13, iceAt = rockAt + rock.size() + 2;
    const uint64_t rockDigits = rockAt + 25;  // after `Tarvik::addReplacement( "`
    const PlanCase cases[] = {
        {"a hash mended where its digits stand",
         table,
         {{{rockDigits, 8, "4718f3f0"}},
          {cppKey(rockAt, false, 0x4718f3f0, "ROCK.TGA"), cppKey(iceAt, false, 0xbeef, "ICE.TGA")}},
         ""},
        {"a line added after a key, before the next",
         table,
         {{{rockAt + rock.size(), 0, ice}},
          {cppKey(rockAt, false, 0x771a2841, "ROCK.TGA"),
           cppKey(rockAt + rock.size(), true, 0xbeef, "ICE.TGA"), cppKey(iceAt, false, 0xbeef, "ICE.TGA")}},
         ""},
        {"a line added where a key begins stands before it",
         table,
         {{{rockAt, 0, ice}},
          {cppKey(rockAt, false, 0x771a2841, "ROCK.TGA"), cppKey(rockAt, true, 0xbeef, "ICE.TGA"),
           cppKey(iceAt, false, 0xbeef, "ICE.TGA")}},
         ""},
        {"a key removed whole",
         table,
         {{{rockAt, rock.size(), ""}}, {cppKey(iceAt, false, 0xbeef, "ICE.TGA")}},
         ""},
        {"an added line the plan does not list",
         table,
         {{{rockAt + rock.size(), 0, ice}},
          {cppKey(rockAt, false, 0x771a2841, "ROCK.TGA"), cppKey(iceAt, false, 0xbeef, "ICE.TGA")}},
         "read back, it would hold a key that was not planned"},
        {"a removed key the plan still lists",
         table,
         {{{rockAt, rock.size(), ""}},
          {cppKey(rockAt, false, 0x771a2841, "ROCK.TGA"), cppKey(iceAt, false, 0xbeef, "ICE.TGA")}},
         "read back, it would lose a key"},
        {"a line added inside a block comment is no key",
         "/*\n" + rock + "*/\n" + ice,
         {{{3, 0, rock}},
          {cppKey(3, true, 0x771a2841, "ROCK.TGA"), cppKey(3 + rock.size() + 3, false, 0xbeef, "ICE.TGA")}},
         "read back, it would lose a key"},
        {"keys in another order than planned",
         rock + ice,
         {{{0, 0, ice}},
          {cppKey(0, false, 0x771a2841, "ROCK.TGA"), cppKey(rock.size(), true, 0xbeef, "ICE.TGA"),
           cppKey(rock.size(), false, 0xbeef, "ICE.TGA")}},
         "read back, it would lose a key"},
        {"edits that overlap", table, {{{rockAt, 10, "x"}, {rockAt + 5, 2, "y"}}, {}}, "its changes overlap"},
        {"an edit past the end", table, {{{table.size(), 1, ""}}, {}}, "its changes overlap"},
        {"a cpp line added to a tsv table",
         tsvHeader + tsvRock,
         {{{tsvHeader.size() + tsvRock.size(), 0, rock}}, {tsvRockKey(tsvHeader.size())}},
         "read back, it would hold another count of malformed lines"},
        // The form tells where NEW lines go, beside keys of it: with none left, there is none to keep.
        {"a cpp table's calls removed, its record kept, reads as tsv",
         tsvRock + rock,
         {{{tsvRock.size(), rock.size(), ""}}, {tsvRockKey(0)}},
         ""},
        // A key on a "#" line is C++: while it stays, the table does.
        {"a key on a \"#\" line kept, the other calls removed, stays cpp",
         "#define K " + ice + tsvRock + rock,
         {{{10 + ice.size() + tsvRock.size(), rock.size(), ""}},
          {cppKey(0, false, 0xbeef, "ICE.TGA"), tsvRockKey(10 + ice.size())}},
         ""},
        {"code added to a headerless tsv table",
         tsvRock,
         {{{tsvRock.size(), 0, "int x;\n"}}, {tsvRockKey(0)}},
         "read back, it would be read in another form"},
        {"a key's line joined to the next by a backslash",
         rock + "// a comment\n",
         {{{rock.size() - 1, 0, "\\"}}, {cppKey(0, false, 0x771a2841, "ROCK.TGA")}},
         "read back, it would hold a key that was not planned"},
    };
    for (const PlanCase& c : cases) {
        EXPECT_EQ(planFault(c.bytes, c.plan, made(c.bytes, c.plan)), c.fault) << c.name;
    }
}

// The planned key of the record tsvRock, moved to `directory`, standing at `at`.
PlannedKey tsvRockIn(uint64_t at, const char* directory) {
    PlannedKey key = tsvRockKey(at);
    key.key.directory = key.key.literalDirectory = directory;
    return key;
}

// A cpp table is compiled: what a mend writes must leave the rest read as
// the compiler read it, though the table's reader reads no C++ in a record.
TEST(PlanFault, AMendLeavesTheCompilerWhereItWas) {
    const uint64_t inComment = rock.size() + 3;  // tsvRock's start, after "/*\n"
    const uint64_t directory = 11;               // in tsvRock, after "771a2841\t0\t"
    const std::string commented = rock + "/*\n" + tsvRock + "*/\n";
    const PlanCase cases[] = {
        {"a record in a comment moved to a directory that ends the comment",
         commented,
         {{{inComment + directory, 5, "a*/b"}},
          {cppKey(0, false, 0x771a2841, "ROCK.TGA"), tsvRockIn(inComment, "a*/b")}},
         "read as C++, a change would reach into the lines after it"},
        {"a record in a comment moved to a plain directory",
         commented,
         {{{inComment + directory, 5, "a/b"}},
          {cppKey(0, false, 0x771a2841, "ROCK.TGA"), tsvRockIn(inComment, "a/b")}},
         ""},
        // A record in code is no C++: the table never compiled.
        {"a record in code moved to a directory that opens a comment",
         tsvRock + rock,
         {{{directory, 5, "a/*b"}},
          {tsvRockIn(0, "a/*b"), cppKey(tsvRock.size(), false, 0x771a2841, "ROCK.TGA")}},
         ""},
        {"a raw string literal opened in a key's comment is no change",
         rock + ice,
         {{{rock.size() - 6, 5, "R\"(x"}},
          {cppKey(0, false, 0x771a2841, "ROCK.TGA", "R\"(x"), cppKey(rock.size(), false, 0xbeef, "ICE.TGA")}},
         ""},
        // The end of the file closes a // comment, not a /* comment.
        {"the last line, with no line end, removed after a line end",
         rock + ice.substr(0, ice.size() - 1),
         {{{rock.size(), ice.size() - 1, ""}}, {cppKey(0, false, 0x771a2841, "ROCK.TGA")}},
         ""},
        {"a block comment opened at the end",
         rock,
         {{{rock.size(), 0, "/* a note\n"}}, {cppKey(0, false, 0x771a2841, "ROCK.TGA")}},
         "read as C++, a change would reach into the lines after it"},
    };
    for (const PlanCase& c : cases) {
        EXPECT_EQ(planFault(c.bytes, c.plan, made(c.bytes, c.plan)), c.fault) << c.name;
    }
}

TEST(PlanFault, TheMendedBytesMustBeTheEditsMade) {
    const std::string table = rock + ice;
    TablePlan plan = {
        {{25, 8, "4718f3f0"}},
        {cppKey(0, false, 0x4718f3f0, "ROCK.TGA"), cppKey(rock.size(), false, 0xbeef, "ICE.TGA")}};
    std::string mended = made(table, plan);
    ASSERT_EQ(planFault(table, plan, mended), "");

    std::string outside = mended;
    outside[outside.size() - 2] = 'X';  // the last comment's text
    EXPECT_EQ(planFault(table, plan, outside), "a byte outside its changes would change");
    EXPECT_EQ(planFault(table, plan, mended + "\n"), "a byte outside its changes would change");
    std::string other = mended;
    other[25] = '5';
    EXPECT_EQ(planFault(table, plan, other), "a change would not be made as planned");
}

// The entries of the table `bytes`, read in one piece.
std::vector<TableEntry> entriesOf(const std::string& bytes) {
    TableReader reader;
    std::vector<TableEntry> entries;
    readTablePiece(&reader, bytes.data(), bytes.size(), &entries);
    endTable(&reader, &entries);
    return entries;
}

// A directory written after a key's "//", on a NEW line in that key's
// spacing or in the key renamed, reads back as itself whether a space
// follows the "//" or not: the reader takes one space there as the
// comment's own, and a directory may begin with a space.
TEST(CppFormRow, DirectoriesReadBackAfterAKeysOwnSpacing) {
    for (const std::string after : {"//", "// ", "//  "}) {
        const std::string table =
            "Tarvik::addReplacement( \"771a2841\", \"ROCK.TGA\" ); " + after + "skins\n";
        const std::vector<TableEntry> read = entriesOf(table);
        ASSERT_EQ(read.size(), 1u);
        for (const std::string directory : {" odd", "  two", " ", "skins", "", "trailing "}) {
            SCOPED_TRACE("\"" + after + "\" then \"" + directory + "\"");
            const KeyLineFields fields = {.hash = 0xbeef,
                                          .level = 0,
                                          .directory = directory,
                                          .file = "new.bmp",
                                          .replacement = "NEW.TGA"};
            std::string added = table;
            cppForm.appendKeyLine(&added, cppForm.styleOf(table, read[0]), fields);
            std::vector<TableEntry> entries = entriesOf(added + "\n");
            ASSERT_EQ(entries.size(), 2u);
            EXPECT_EQ(entries[1].key.directory, directory);
            EXPECT_EQ(entries[1].key.hash, 0xbeefu);

            std::vector<TableEdit> edits;
            cppForm.renameEdits(table, read[0].spans, fields, &edits);
            entries = entriesOf(applyEdits(table, edits));
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].key.directory, directory);
            EXPECT_EQ(entries[0].key.replacement, "NEW.TGA");
        }
    }
}

TEST(PlanFault, KeptKeyIsTheEntryAsRead) {
    TableEntry entry = {};
    entry.start = 7;
    entry.key = {.directory = "a/b",
                 .literalDirectory = "a/b",
                 .file = "",
                 .replacement = "ROCK.TGA",
                 .hash = 0x771a2841,
                 .level = -1};
    PlannedKey key = keptKey(entry);
    EXPECT_EQ(key.at, 7u);
    EXPECT_FALSE(key.added);
    EXPECT_EQ(key.key.directory, "a/b");
    EXPECT_EQ(key.key.replacement, "ROCK.TGA");
    EXPECT_EQ(key.key.hash, 0x771a2841u);
}

}  // namespace
