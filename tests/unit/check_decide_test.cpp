// The decisions of the check: what became of each key, and of the textures
// and images beside the keys, from what the scan gave.
#include "check/decide.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table/form.h"
#include "tests/support/fixture.h"

namespace {

// A key of the table, in directory `directory` of the temporary root.
struct KeyOf {
    std::string directory;
    std::string replacement;
    uint32_t hash;
};

// A texture that the scan found giving the name of key `key`.
struct Gives {
    size_t key;
    std::vector<uint32_t> levels;
    bool unread = false;
};

// One case: the keys, what the scan found, and what is to be decided.
struct Case {
    const char* what;
    std::vector<KeyOf> keys{};
    std::vector<Gives> gives{};
    std::vector<NewTexture> uncovered{};  // textures no key covers, in scan order
    std::vector<size_t> unlistable{};     // keys whose place could not be listed
    std::vector<std::string> images{};    // --replacements' images, in listed order
    DecideSettings settings{};
    std::vector<Verdict> verdicts{};
    std::vector<bool> listed{};
    std::vector<bool> noImage{};
    std::vector<std::pair<uint32_t, uint32_t>> moved{};  // key, texture
    std::vector<uint32_t> newTextures{};
    std::map<uint32_t, uint32_t> copies{};
    std::vector<size_t> unused{};
    Tally tally{};
};

// The counts of a tally, in its order, to compare whole.
std::vector<size_t> counts(const Tally& t) {
    return {t.keys,    t.ok,          t.failed, t.failedOpenOrRead, t.missing, t.moved,
            t.noImage, t.newTextures, t.unused};
}

NewTexture uncovered(const char* name, std::vector<uint32_t> hashes) {
    return {.directory = "elsewhere", .name = name, .place = noPlace, .hashes = std::move(hashes)};
}

using V = Verdict;

TEST(Decide, EachKeyTexturesAndImages) {
    const KeyOf rock = {"skins", "ROCK.TGA", 0x11}, sand = {"skins", "sand.tga", 0x22};
    const Case cases[] = {
        {.what = "OK: the name gives the key's hash, at any level",
         .keys = {rock, {"skins", "ROCK.TGA", 0x12}},
         .gives = {{0, {0x12, 0x11}}},
         .verdicts = {V::ok, V::ok},
         .listed = {true, true},
         .noImage = {false, false},
         .tally = {.keys = 2, .ok = 2}},
        {.what = "FAILED: the name is there without the hash",
         .keys = {rock},
         .gives = {{0, {0x99}}},
         .verdicts = {V::failed},
         .listed = {true},
         .noImage = {false},
         .tally = {.keys = 1, .failed = 1}},
        {.what = "FAILED open or read: a texture of the name could not be read, or its place listed",
         .keys = {rock, {"walls", "SAND.TGA", 0x22}, {"more", "ICE.TGA", 0x33}},
         .gives = {{0, {}, true}, {2, {0x33}, true}},
         .unlistable = {1},
         .verdicts = {V::failedOpenOrRead, V::failedOpenOrRead, V::ok},
         .listed = {true, true, true},
         .noImage = {false, false, false},
         .tally = {.keys = 3, .ok = 1, .failedOpenOrRead = 2}},
        {.what = "MISSING, and not listed with --ignore-missing",
         .keys = {rock, sand},
         .gives = {{1, {0x22}}},
         .settings = {.ignoreMissing = true},
         .verdicts = {V::missing, V::ok},
         .listed = {false, true},
         .noImage = {false, false},
         .tally = {.keys = 1, .ok = 1}},
        {.what = "MOVED: a texture no key covers has the hash; both keys of one hash find its first",
         .keys = {rock, {"walls", "STONE.TGA", 0x11}, sand},
         .uncovered = {uncovered("a.bmp", {0x44, 0x11}), uncovered("b.bmp", {0x11}),
                       uncovered("c.bmp", {0x55})},
         .verdicts = {V::moved, V::moved, V::missing},
         .listed = {true, true, true},
         .noImage = {false, false, false},
         .moved = {{0, 0}, {1, 0}},
         .newTextures = {1, 2},
         .tally = {.keys = 3, .missing = 1, .moved = 2, .newTextures = 2}},
        {.what = "no NEW texture with --no-new, and a MOVED key still finds one",
         .keys = {rock},
         .uncovered = {uncovered("a.bmp", {0x11}), uncovered("b.bmp", {0x66})},
         .settings = {.noNew = true},
         .verdicts = {V::moved},
         .listed = {true},
         .noImage = {false},
         .moved = {{0, 0}},
         .tally = {.keys = 1, .moved = 1}},
        {.what = "copies: the textures beyond the first that give a placed name",
         .keys = {rock, {"skins", "rock.tga", 0x77}, sand},
         .gives = {{0, {0x11}}, {0, {0x77}}, {0, {0x78}}, {2, {0x22}}},
         .verdicts = {V::ok, V::ok, V::ok},
         .listed = {true, true, true},
         .noImage = {false, false, false},
         .copies = {{0, 2}},
         .tally = {.keys = 3, .ok = 3}},
        {.what = "NO IMAGE for a listed key whose name has none, UNUSED for an image no key names",
         .keys = {rock, sand, {"skins", "ICE.TGA", 0x33}},
         .gives = {{0, {0x11}}, {1, {0x22}}},
         .images = {"EXTRA.TGA", "SAND.TGA", "ICE.TGA", "MORE.TGA"},
         .settings = {.ignoreMissing = true, .namesImages = true},
         .verdicts = {V::ok, V::ok, V::missing},
         .listed = {true, true, false},
         .noImage = {true, false, false},
         .unused = {0, 3},
         .tally = {.keys = 2, .ok = 2, .noImage = 1, .unused = 2}},
        {.what = "every key NO IMAGE when --replacements holds none",
         .keys = {rock},
         .gives = {{0, {0x11}}},
         .settings = {.namesImages = true},
         .verdicts = {V::ok},
         .listed = {true},
         .noImage = {true},
         .tally = {.keys = 1, .ok = 1, .noImage = 1}},
    };
    std::string root = makeTempDirectory();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyIndex index;
        index.root = root;
        for (const KeyOf& key : c.keys) {
            addKey(&index, {.directory = key.directory,
                            .literalDirectory = key.directory,
                            .file = "",
                            .replacement = key.replacement,
                            .hash = key.hash,
                            .level = -1,
                            .form = &cppForm});
        }
        for (const Gives& g : c.gives) {
            const Key& key = index.keys[g.key];
            noteTexture(&index, key.placed, g.levels.data(), int(g.levels.size()), g.unread);
        }
        for (size_t k : c.unlistable) index.places[placeOf(index, index.keys[k])].unlistable = true;
        Findings findings;
        findings.newTextures = c.uncovered;
        Images images;
        for (const std::string& name : c.images)
            images.inOrder.push_back(&*images.byName.emplace(name, std::make_pair("art", name)));

        Decisions decisions = decide(index, findings, images, c.settings);
        std::vector<Verdict> verdicts;
        std::vector<bool> listed, noImage;
        for (const KeyDecision& d : decisions.keys) {
            verdicts.push_back(d.verdict);
            listed.push_back(d.listed);
            noImage.push_back(d.noImage);
        }
        EXPECT_EQ(verdicts, c.verdicts);
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(noImage, c.noImage);
        std::vector<std::pair<uint32_t, uint32_t>> moved;
        for (const MovedKey& m : decisions.moved) moved.emplace_back(m.key, m.texture);
        EXPECT_EQ(moved, c.moved);
        EXPECT_EQ(decisions.newTextures, c.newTextures);
        EXPECT_EQ(decisions.copies, c.copies);
        EXPECT_EQ(decisions.unused, c.unused);
        EXPECT_EQ(counts(decisions.tally), counts(c.tally));
    }
    removeTree(root);
}

}  // namespace
