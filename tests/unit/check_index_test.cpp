// The key index: directories as the table names them, the places they are,
// and the placed names found by place and upper-cased name.
#include "check/index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "table/form.h"
#include "tests/support/fixture.h"

namespace {

// A key as the cpp form reads it back: `comment` is the directory comment's text.
TableKey cppKey(const std::string& comment, const std::string& replacement, uint32_t hash) {
    return {.directory = comment,
            .literalDirectory = comment,
            .file = "",
            .replacement = replacement,
            .hash = hash,
            .level = -1,
            .form = KeyForm::cpp};
}

// A key as the tsv form reads it back.
TableKey tsvKey(const std::string& directory, const std::string& replacement, uint32_t hash) {
    return {.directory = directory,
            .literalDirectory = directory,
            .file = "x.bmp",
            .replacement = replacement,
            .hash = hash,
            .level = 0,
            .form = KeyForm::tsv};
}

class KeyIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = makeTempDirectory();
        index.root = root;
    }
    void TearDown() override { removeTree(root); }
    void directory(const std::string& name) { std::filesystem::create_directories(root + "/" + name); }
    // The directory the index names key `k`'s place by.
    std::string placeOfKey(size_t k) { return placeDirectory(index, placeOf(index, uint32_t(k))); }

    std::string root;
    KeyIndex index;
};

// Spellings of one directory that is there are one place, named as the
// first key named it; a directory that is not there is a place by its
// spelling alone.
TEST_F(KeyIndexTest, SpellingsOfOneDirectoryAreOnePlace) {
    directory("skins");
    const char* const spellings[] = {"skins", "./skins", "skins/", "gone", "./gone"};
    for (const char* spelled : spellings) addKey(&index, cppKey(spelled, "ROCK.TGA", 1));
    ASSERT_EQ(index.keys.size(), 5u);
    EXPECT_EQ(index.directories.size(), 5u);
    EXPECT_EQ(index.places.size(), 3u);
    const char* const named[] = {"skins", "skins", "skins", "gone", "./gone"};
    for (size_t k = 0; k < 5; ++k) EXPECT_EQ(placeOfKey(k), named[k]) << spellings[k];
    EXPECT_EQ(index.shownDirectories[1], "./skins/");
    EXPECT_EQ(placeAt(index, root + "/skins/"), placeOf(index, 0));
    EXPECT_EQ(placeAt(index, root + "/elsewhere"), noPlace);
}

// A cpp comment may read several ways: the first that is a directory is
// taken, else the first. A tsv field reads one way, however it looks.
TEST_F(KeyIndexTest, ACommentNamesTheReadingThatIsADirectory) {
    struct Case {
        TableKey key;
        bool madeAsSpelled;  // a directory spelled as the comment stands is there
        std::string named;
    };
    const Case cases[] = {
        {cppKey("a\\001b", "A.TGA", 1), false, "a\001b"},
        {cppKey("c\\001d", "A.TGA", 1), true, "c\\001d"},
        {tsvKey("e\\001f", "A.TGA", 1), false, "e\\001f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.literalDirectory);
        if (c.madeAsSpelled) directory(c.key.literalDirectory);
        addKey(&index, c.key);
        EXPECT_EQ(index.directories[directoryOfKey(index, uint32_t(index.keys.size() - 1))].text, c.named);
    }
}

// Names are one placed name in one place whatever their case, and keys
// spelled alike share the bytes of their name.
TEST_F(KeyIndexTest, PlacedNamesByPlaceAndUpperCasedName) {
    directory("skins");
    directory("walls");
    addKey(&index, cppKey("skins", "ROCK.TGA", 1));
    addKey(&index, cppKey("skins", "rock.tga", 2));
    addKey(&index, cppKey("./skins", "Rock.Tga", 3));
    addKey(&index, cppKey("walls", "ROCK.TGA", 4));
    addKey(&index, tsvKey("skins", "ROCK.TGA", 5));
    const uint32_t placedOf[] = {0, 0, 0, 3, 0};
    for (size_t k = 0; k < 5; ++k) EXPECT_EQ(placedNameOf(index, uint32_t(k)), placedOf[k]) << k;
    EXPECT_EQ(replacementOf(index, index.keys[1]), "rock.tga");
    EXPECT_EQ(index.keys[4].replacement, index.keys[0].replacement);
    uint32_t skins = placeOf(index, 0), walls = placeOf(index, 3);
    EXPECT_EQ(findPlaced(index, skins, "ROCK.TGA"), 0u);
    EXPECT_EQ(findPlaced(index, walls, "ROCK.TGA"), 3u);
    EXPECT_EQ(findPlaced(index, skins, "rock.tga"), noPlacedName);  // asked upper-cased only
    EXPECT_EQ(findPlaced(index, skins, "SAND.TGA"), noPlacedName);
    // Found as well from a placed name found before, whichever comes next.
    const struct {
        uint32_t place;
        const char* upper;
        uint32_t near;
        uint32_t found;
    } near[] = {
        {walls, "ROCK.TGA", 0, 3},  // the keys of placed name 0 between passed over
        {skins, "ROCK.TGA", 0, 0},  // the next is another place's
        {skins, "ROCK.TGA", 3, 0},  // the next gives placed name 0 again
        {skins, "SAND.TGA", 3, noPlacedName},
        {walls, "ROCK.TGA", 4, 3},  // the last key: none next
    };
    for (const auto& n : near) EXPECT_EQ(findPlaced(index, n.place, n.upper, n.near), n.found) << n.near;
}

// A name ending in ".TGA", as the tool spells every one, is kept without
// it; each name comes back byte for byte, and is found upper-cased only by
// its whole name, its ending as much as the rest.
TEST_F(KeyIndexTest, NamesComeBackWithTheirEndings) {
    const char* const names[] = {"ROCK.TGA",     "rock.TGA", ".TGA",   "SAND.tga",
                                 "WALL.TGA.TGA", "MOSS",     "ASH.TG", ""};
    for (const char* name : names) addKey(&index, tsvKey(name[0] == 'r' ? "e" : "d", name, 1));
    uint32_t d = placeOf(index, 0), e = placeOf(index, 1);
    for (size_t k = 0; k < std::size(names); ++k)
        EXPECT_EQ(replacementOf(index, index.keys[k]), names[k]) << k;
    const struct {
        uint32_t place;
        const char* upper;
        uint32_t found;
    } finds[] = {
        {d, "ROCK.TGA", 0},
        {e, "ROCK.TGA", 1},
        {d, ".TGA", 2},
        {d, "SAND.TGA", 3},
        {d, "WALL.TGA.TGA", 4},
        {d, "WALL.TGA", noPlacedName},
        {d, "MOSS", 5},
        {d, "MOSS.TGA", noPlacedName},
        {d, "ASH.TG", 6},
        {d, "ASH.TGA", noPlacedName},
        {d, "", 7},
        {d, "ROCK", noPlacedName},
    };
    for (const auto& f : finds) EXPECT_EQ(findPlaced(index, f.place, f.upper), f.found) << f.upper;
}

// Past the first slots' four in five, the slots grow and every name is found still.
TEST_F(KeyIndexTest, EveryNameFoundAfterTheSlotsGrow) {
    const int count = 5000;
    for (int i = 0; i < count; ++i)
        addKey(&index, tsvKey("d", "N" + std::to_string(i) + ".TGA", uint32_t(i)));
    uint32_t place = placeOf(index, 0);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(findPlaced(index, place, "N" + std::to_string(i) + ".TGA"), uint32_t(i)) << i;
}

// What the textures giving one placed name give: the first one's levels,
// each once, then the levels of later ones that the first lacks.
TEST_F(KeyIndexTest, TheHashesThatTexturesGive) {
    struct Texture {
        std::vector<uint32_t> levels;
        bool unread;
    };
    struct Case {
        const char* what;
        std::vector<Texture> textures;
        std::vector<uint32_t> given;
        bool unreadable;
    };
    const Case cases[] = {
        {"none", {}, {}, false},
        {"one", {{{7, 8}, false}}, {7, 8}, false},
        {"one with a level twice", {{{7, 7}, false}}, {7}, false},
        {"no level", {{{}, false}}, {}, false},
        {"two", {{{7, 8}, false}, {{8, 9}, true}}, {7, 8, 9}, true},
        {"three", {{{7}, false}, {{9}, false}, {{9, 10}, false}}, {7, 9, 10}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyIndex fresh;
        fresh.root = root;
        addKey(&fresh, tsvKey("d", "A.TGA", 1));
        for (const Texture& t : c.textures)
            noteTexture(&fresh, 0,
                        {.hashes = t.levels.data(),
                         .count = int(t.levels.size()),
                         .topStrong = 0,
                         .unread = t.unread,
                         .damage = {}});
        std::vector<uint32_t> given;
        forEachHash(fresh, 0, [&](uint32_t hash) { given.push_back(hash); });
        EXPECT_EQ(given, c.given);
        EXPECT_EQ(fresh.placed[0].textures, c.textures.size());
        EXPECT_EQ(fresh.placed[0].present, !c.textures.empty());
        EXPECT_EQ(fresh.placed[0].unreadable, c.unreadable);
        EXPECT_EQ(givesNoHash(fresh, 0), c.given.empty());
        for (uint32_t hash : {7u, 8u, 9u, 10u}) {
            bool listed = std::find(c.given.begin(), c.given.end(), hash) != c.given.end();
            EXPECT_EQ(givesHash(fresh, 0, hash), listed) << hash;
        }
    }
}

}  // namespace
