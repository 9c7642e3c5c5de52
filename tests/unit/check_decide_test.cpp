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
    // Only a spelling. These tests make no such directory, so two keys are in one place only when
    // they spell it alike.
    std::string directory;
    // Letter case does not tell names apart: "ROCK.TGA" and "rock.tga" in "skins" are one placed
    // name, and its textures count for the keys of both spellings.
    std::string replacement;
    uint32_t hash;
};

// A texture that the scan found giving the name of key `key`.
struct Gives {
    // An index into the case's `keys`. The texture is noted for the key's placed name, so other
    // keys of that name are checked against it too.
    size_t key;
    // Top level first. Empty means that the texture is there but gave no hash, which is not the
    // same as a name with no texture at all.
    std::vector<uint32_t> levels;
    // An unread texture does not fail a key by itself: with levels {0x33} and `unread` set, a key
    // of hash 0x33 is still OK, as the hash was found.
    bool unread = false;
    // 0 stands for having none. Two zeros are not a match, so a key's texture and a NEW one that
    // both have 0 here are not called copies.
    uint32_t strong = 0;      // the top level's strong hash, folded
    const char* damage = "";  // why it is not whole, when it was read but is not
};

// One case: the keys, what the scan found, and what is to be decided.
struct Case {
    const char* what;
    std::vector<KeyOf> keys{};
    std::vector<Gives> gives{};
    // An index into this list is what `moved` gives as its texture and what `newTextures` holds.
    std::vector<NewTexture> uncovered{};  // textures no key covers, in scan order
    // The mark is put on the whole place, so it reaches every key there, not just the one given
    // here.
    std::vector<size_t> unlistable{};     // keys whose place could not be listed
    // `unused` holds indices into this list. An image counts as used even when the key naming it
    // is MISSING and left out of the listing.
    std::vector<std::string> images{};    // --replacements' images, in listed order
    DecideSettings settings{};
    // One for each key, in the order of `keys`, as are `listed` and `noImage` below.
    std::vector<Verdict> verdicts{};
    // A key not listed leaves the tally as well: two keys, one MISSING under `ignoreMissing`, give
    // `keys` = 1 and `missing` = 0.
    std::vector<bool> listed{};
    // Stays false unless `namesImages` is set. Having no images is therefore not enough to mark a
    // key; with the setting on and no images, each listed key is marked.
    std::vector<bool> noImage{};
    // Two keys may find the same texture: with 0x11 in both a.bmp and b.bmp, both keys of that
    // hash get texture 0, and texture 1 stays NEW.
    std::vector<std::pair<uint32_t, uint32_t>> moved{};  // key, texture
    std::vector<uint32_t> newTextures{};
    // From a placed name, numbered by its first key, to how many textures give it beyond one.
    // Three textures for name 0 make {0, 2}; a name with a single texture has no entry.
    std::map<uint32_t, uint32_t> copies{};
    std::vector<size_t> unused{};
    Tally tally{};
};

// The counts of a tally, in its order, to compare whole.
std::vector<size_t> counts(const Tally& t) {
    // A mismatch prints as bare numbers, so the position tells which count is wrong. A count added
    // to Tally is not tested until it is added here too.
    return {t.keys,    t.ok,    t.failed,  t.failedOpenOrRead, t.failedDamaged,
            t.missing, t.moved, t.noImage, t.newTextures,      t.unused};
}

// `topStrong` is not set here; a test that needs strong hashes sets it on the result.
NewTexture uncovered(const char* name, std::vector<uint32_t> hashes) {
    return {.directory = "elsewhere", .name = name, .place = noPlace, .hashes = std::move(hashes)};
}

using V = Verdict;

// The key index of `keys` in directories of `root`, given what `gives` says.
KeyIndex indexOf(const std::string& root, const std::vector<KeyOf>& keys, const std::vector<Gives>& gives) {
    // The root has to be set before the first addKey, because places are told apart by what is
    // found under it.
    KeyIndex index;
    index.root = root;
    for (const KeyOf& key : keys) {
        // Keys are numbered in the order they are added, so a key's position in `keys` is its
        // index in all that the tests expect.
        addKey(&index, {.directory = key.directory,
                        .literalDirectory = key.directory,
                        .file = "",
                        .replacement = key.replacement,
                        .hash = key.hash,
                        .level = -1,
                        .form = KeyForm::cpp});
    }
    // This comes after all the keys are in, since a texture is noted under a placed name and that
    // name exists only once its key is added.
    for (const Gives& g : gives) {
        noteTexture(&index, placedNameOf(index, uint32_t(g.key)),
                    {.hashes = g.levels.data(),
                     .count = int(g.levels.size()),
                     .topStrong = g.strong,
                     .unread = g.unread,
                     .damage = g.damage});
    }
    return index;
}

TEST(Decide, EachKeyTexturesAndImages) {
    // `sand` is in lower case on purpose of the match with the image "SAND.TGA": the key must get
    // no NO IMAGE, and the image must not be UNUSED.
    const KeyOf rock = {"skins", "ROCK.TGA", 0x11}, sand = {"skins", "sand.tga", 0x22};
    // A field that a case leaves out is still compared, as empty or zero. A case without `moved`
    // or `copies` thus also checks that there are none.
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
        {.what = "FAILED damaged: a texture of the name was read but is not whole",
         .keys = {rock, {"walls", "ICE.TGA", 0x33}},
         .gives = {{.key = 0, .levels = {}, .damage = "file ends before its texel data"}, {1, {0x33}}},
         .verdicts = {V::failedDamaged, V::ok},
         .listed = {true, true},
         .noImage = {false, false},
         .tally = {.keys = 2, .ok = 1, .failedDamaged = 1}},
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
    // Nothing is made inside it, yet a key is not failed for that: what could not be listed comes
    // from the mark set below, not from the disk.
    std::string root = makeTempDirectory();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyIndex index = indexOf(root, c.keys, c.gives);
        for (size_t k : c.unlistable) index.places[placeOf(index, uint32_t(k))].unlistable = true;
        Findings findings;
        findings.newTextures = c.uncovered;
        Images images;
        // `inOrder` points at the entries held in `byName`, so those entries must stay where they
        // are while later ones are added, and `images` must outlive the call to decide.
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
        // EXPECT rather than ASSERT, so that one wrong field does not hide the others, and the
        // test still reaches the removal of its directory.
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

// A key's mend, to compare whole.
struct Mend {
    uint32_t key;
    MendKind kind;
    // The hash to put in the key, for `newHash` alone; 0 when the key is removed or left.
    uint32_t hash = 0;
    // Tells something only for `leave`. It is compared for the other kinds too, so decide has to
    // leave it at this same value for them.
    LeftBecause why = LeftBecause::severalTextures;
    // `textures` goes with `severalTextures`, the other two with `levelsUnpaired`. Three failed
    // keys against levels {0x21, 0x22}, neither of them any key's hash, give 0, 3 and 2.
    uint32_t textures = 0, failed = 0, levelsNotOk = 0;
    bool operator==(const Mend& o) const {
        return key == o.key && kind == o.kind && hash == o.hash && why == o.why && textures == o.textures &&
               failed == o.failed && levelsNotOk == o.levelsNotOk;
    }
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Mend's namespace;
// otherwise a failure prints the raw bytes.
void PrintTo(const Mend& m, std::ostream* os) {
    *os << "{key " << m.key << ", kind " << int(m.kind) << ", hash " << m.hash << ", why " << int(m.why)
        << ", " << m.textures << " textures, " << m.failed << " failed, " << m.levelsNotOk
        << " levels not OK}";
}

// The name keeps the levels its keys give it: one key the top level, two
// the top and the 16-wide level, at most those its texture has now.
TEST(Decide, EachFailedKeyIsMendedToTheLevelsItsNameKeeps) {
    // Both are one placed name, so they are mended together. A key whose hash is still there keeps
    // its level: with {0x21, 0x12}, `wall16` holds 0x12, which leaves 0x21 to `wall`.
    const KeyOf wall = {"skins", "WALL.TGA", 0x11}, wall16 = {"skins", "WALL.TGA", 0x12};
    const KeyOf rock = {"skins", "ROCK.TGA", 0x31};
    using K = MendKind;
    const struct {
        const char* what;
        std::vector<KeyOf> keys;
        std::vector<Gives> gives;
        // Grouped by name, not sorted by key: keys 0 and 2 of WALL.TGA come before key 1 of
        // ROCK.TGA. An OK key has no entry.
        std::vector<Mend> mends;
    } cases[] = {
        {"one key, a repainted chain: the new top level, the 16-wide level not kept",
         {rock, wall},
         {{0, {0x31}}, {1, {0x21, 0x22}}},
         {{1, K::newHash, 0x21}}},
        {"two keys, the top level repainted: the top level",
         {wall, wall16},
         {{0, {0x21, 0x12}}},
         {{0, K::newHash, 0x21}}},
        {"two keys, both levels repainted: each its level, in table order",
         {wall, rock, wall16},
         {{0, {0x21, 0x22}}, {1, {0x31}}},
         {{0, K::newHash, 0x21}, {2, K::newHash, 0x22}}},
        {"two keys, the chain become a single level: the first gets it, the second goes",
         {wall, wall16},
         {{0, {0x21}}},
         {{0, K::newHash, 0x21}, {1, K::remove}}},
        {"two keys, the chain become its own top level alone: the 16-wide key goes",
         {wall, wall16},
         {{0, {0x11}}},
         {{1, K::remove}}},
        {"names in table order of their first keys",
         {wall, rock, wall16},
         {{0, {0x21}}, {1, {0x41}}},
         {{0, K::newHash, 0x21}, {2, K::remove}, {1, K::newHash, 0x41}}},
        {"two textures give the name: left",
         {wall},
         {{0, {0x21}}, {0, {0x22}}},
         {{0, K::leave, 0, LeftBecause::severalTextures, 2}}},
        {"a texture that gives no level: left, never removed",
         {wall, wall16},
         {{0, {}}},
         {{0, K::leave, 0, LeftBecause::levelsUnpaired, 0, 2, 0},
          {1, K::leave, 0, LeftBecause::levelsUnpaired, 0, 2, 0}}},
        {"three keys of one name: left",
         {wall, wall, wall16},
         {{0, {0x21, 0x22}}},
         {{0, K::leave, 0, LeftBecause::levelsUnpaired, 0, 3, 2},
          {1, K::leave, 0, LeftBecause::levelsUnpaired, 0, 3, 2},
          {2, K::leave, 0, LeftBecause::levelsUnpaired, 0, 3, 2}}},
    };
    std::string root = makeTempDirectory();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The index is a temporary that is gone after this statement, so what is read from
        // `decisions` below must be held by value.
        Decisions decisions = decide(indexOf(root, c.keys, c.gives), Findings(), Images(), {});
        std::vector<Mend> mends;
        for (const KeyMend& m : decisions.mends)
            mends.push_back({m.key, m.kind, m.hash, m.why, m.textures, m.failed, m.levelsNotOk});
        EXPECT_EQ(mends, c.mends);
    }
    removeTree(root);
}

// A NEW texture is a copy of an OK key's texture when its top level has the
// key's hash and the strong hash of that texture's top level; a hash alike
// with other texels is a collision. The table keying one hash to two names
// (compared upper-cased) is told once a hash.
TEST(Decide, CopiesOfKeysAndHashesKeyedToTwoNames) {
    const KeyOf rock = {"skins", "ROCK.TGA", 0x11};
    auto strong = [](const char* name, uint32_t hash, uint32_t strongHash) {
        NewTexture texture = uncovered(name, {hash});
        texture.topStrong = strongHash;
        return texture;
    };
    const struct {
        const char* what;
        std::vector<KeyOf> keys;
        std::vector<Gives> gives;
        std::vector<NewTexture> uncovered;
        // One entry for each of `uncovered`, in its order: the index of the first OK key it
        // copies, or `notACopy`.
        std::vector<uint32_t> copyOf;
        // `again` is the first key whose name differs from that of `first`, and the entries are in
        // order of `again`. With 0x99 at keys 0, 2 and 4, where key 2 repeats the name of key 0,
        // and 0x55 at keys 1 and 3, {1, 3, 2} comes before {0, 4, 2}.
        std::vector<std::vector<uint32_t>> shared;  // first, again, names
    } cases[] = {
        {"a copy, a collision, a texture of its own",
         {rock},
         {{0, {0x11, 0x12}, false, 7}},
         {strong("a.bmp", 0x11, 7), strong("b.bmp", 0x11, 8), strong("c.bmp", 0x33, 7)},
         {0, notACopy, notACopy},
         {}},
        {"no copy of a FAILED key, or without strong hashes",
         {rock, {"skins", "SAND.TGA", 0x22}},
         {{0, {0x13}, false, 7}, {1, {0x22}}},
         {strong("a.bmp", 0x11, 7), strong("b.bmp", 0x22, 0)},
         {notACopy, notACopy},
         {}},
        {"a copy of the first OK key of its hash, which the table keys to three names",
         {{"skins", "SAND.TGA", 0x11}, rock, {"walls", "rock.tga", 0x11}, {"skins", "ICE.TGA", 0x11}},
         {{0, {0x11}, false, 5}, {1, {0x11}, false, 5}, {2, {0x11}}, {3, {0x11}}},
         {strong("a.bmp", 0x11, 5)},
         {0},
         {{0, 1, 3}}},
        {"one name in two directories, in either case, is no second name; told in table order",
         {{"skins", "A.TGA", 0x99},
          {"skins", "B.TGA", 0x55},
          {"walls", "a.tga", 0x99},
          {"skins", "C.TGA", 0x55},
          {"skins", "D.TGA", 0x99}},
         {},
         {},
         {},
         {{1, 3, 2}, {0, 4, 2}}},
        {"hashes alike in one half of their bits are told apart",
         {{"skins", "A.TGA", 0x00010001},
          {"skins", "B.TGA", 0x00020001},
          {"skins", "C.TGA", 0x00010001},
          {"skins", "D.TGA", 0x00020001},
          {"skins", "E.TGA", 0x00010002},
          {"skins", "F.TGA", 0x00010002}},
         {},
         {},
         {},
         {{0, 2, 2}, {1, 3, 2}, {4, 5, 2}}},
    };
    std::string root = makeTempDirectory();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Findings findings;
        findings.newTextures = c.uncovered;
        // Keys without textures are MISSING, and their shared hashes are told all the same.
        Decisions decisions = decide(indexOf(root, c.keys, c.gives), findings, Images(), {});
        EXPECT_EQ(decisions.copyOf, c.copyOf);
        std::vector<std::vector<uint32_t>> shared;
        for (const SharedHash& h : decisions.sharedHashes) shared.push_back({h.first, h.again, h.names});
        EXPECT_EQ(shared, c.shared);
    }
    removeTree(root);
}

// Among thousands of keys, many of whose hashes fall in one bucket of the
// filter that finds repeats, only a hash keyed to a second name is told;
// one repeated under its own name, in either case, is not.
TEST(Decide, HashesKeyedToTwoNamesAmongManyKeys) {
    std::vector<KeyOf> keys;
    // Multiplying by an odd number modulo 2^32 maps no two values to one, and adding 1 keeps that,
    // so no repeat arises by chance. The unsigned product wraps, which is well defined.
    auto hashOfKey = [](uint32_t i) { return i * 2654435761u + 1; };  // each i its own
    for (uint32_t i = 0; i < 5000; ++i)
        keys.push_back({"skins", "K" + std::to_string(i) + ".TGA", hashOfKey(i)});
    // Replaces K4000.TGA and its hash, so key 10's hash now stands under a second name.
    keys[4000] = {"skins", "OTHER.TGA", hashOfKey(10)};
    // The same name as key 20 but for its case, so this repeat must not be told.
    keys[4500] = {"skins", "k20.tga", hashOfKey(20)};
    std::string root = makeTempDirectory();
    Decisions decisions = decide(indexOf(root, keys, {}), Findings(), Images(), {});
    std::vector<std::vector<uint32_t>> shared;
    for (const SharedHash& h : decisions.sharedHashes) shared.push_back({h.first, h.again, h.names});
    // The whole list is compared, so a false report among the 4998 different hashes fails the test
    // just as a missed one does.
    EXPECT_EQ(shared, (std::vector<std::vector<uint32_t>>{{10, 4000, 2}}));
    removeTree(root);
}

}  // namespace
