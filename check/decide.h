// What became of each key, and of the textures and images beside them:
// decided from the key index and the scan's findings, printing nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "check/images.h"
#include "check/index.h"
#include "check/scan.h"

// What became of one key.
enum class Verdict : uint8_t { ok, failed, failedOpenOrRead, failedDamaged, missing, moved };

// The decision on one key.
struct KeyDecision {
    Verdict verdict;
    bool listed = false;   // counted, and given its line: every key but one MISSING under --ignore-missing
    bool noImage = false;  // listed, and --replacements holds no image of its name
};

// A MOVED key and the texture that has its hash now.
struct MovedKey {
    uint32_t key;      // an index into the keys
    uint32_t texture;  // an index into Findings::newTextures
};

// What --update does with a FAILED key.
enum class MendKind : uint8_t {
    newHash,  // the key gets `hash`
    remove,   // its name keeps fewer levels than it has keys now: the key's line goes
    leave,    // it stays as it is, for `why`
};

// Why a FAILED key stays as it is.
enum class LeftBecause : uint8_t {
    severalTextures,  // `textures` textures give its name
    levelsUnpaired,   // its name's `failed` FAILED keys and `levelsNotOk` levels not OK don't pair
};

// The mend of one FAILED key, or of a key of its name.
struct KeyMend {
    uint32_t key;  // an index into the keys
    MendKind kind;
    uint32_t hash = 0;  // the new hash
    LeftBecause why = LeftBecause::severalTextures;
    uint32_t textures = 0;
    uint32_t failed = 0;
    uint32_t levelsNotOk = 0;
};

// A NEW texture that is no copy of a key's texture.
constexpr uint32_t notACopy = UINT32_MAX;

// A hash that the table keys to more than one replacement name.
struct SharedHash {
    uint32_t first;  // the key that first gives it, an index into the keys
    uint32_t again;  // the first key that gives it under another name
    uint32_t names;  // how many names it is the key of
};

// How many keys, textures and images came out each way.
struct Tally {
    size_t keys = 0;  // those listed
    size_t ok = 0;
    size_t failed = 0;
    size_t failedOpenOrRead = 0;
    size_t failedDamaged = 0;
    size_t missing = 0;
    size_t moved = 0;
    size_t noImage = 0;
    size_t newTextures = 0;
    size_t unused = 0;
};

// What the check decided.
struct Decisions {
    std::vector<KeyDecision> keys;  // one a key, in table order
    std::vector<MovedKey> moved;    // in table order
    // The textures that are NEW: those no MOVED key found, in scan order;
    // none with --no-new.
    std::vector<uint32_t> newTextures;
    // For each NEW texture: the OK key whose texture it is a copy of, texels
    // and all, or notACopy. A copy's levels are keys already: the game keeps
    // one image a key, and --update adds none.
    std::vector<uint32_t> copyOf;
    // The mends of the FAILED keys, name by name in table order of their
    // first keys, and in table order within a name.
    std::vector<KeyMend> mends;
    std::vector<SharedHash> sharedHashes;  // in table order of their `again`
    // By placed name: the textures beyond the first that give it, where there are any.
    std::map<uint32_t, uint32_t> copies;
    std::vector<size_t> unused;  // the images no key names: indices into Images::inOrder
    Tally tally;
};

// What the decisions take of the command line.
struct DecideSettings {
    bool ignoreMissing = false;  // MISSING keys are neither listed nor counted
    bool noNew = false;          // no texture is NEW
    bool namesImages = false;    // --replacements was given: a key's name needs an image
};

// What deciding the keys a range at a time reads, made once and then read
// by every thread at once.
struct KeyDeciding {
    const KeyIndex& index;
    const Findings& findings;
    const Images& images;
    DecideSettings settings;
    // Each level of the textures no key covers, and the texture, the first of each hash first.
    std::multimap<uint32_t, size_t> newByHash{};
};

// What deciding a range of keys gives beside the keys' decisions.
struct DecidedRange {
    std::vector<MovedKey> moved;  // in table order
    Tally tally;                  // of the range's keys
    std::set<std::string> used;   // the upper-cased names they use, when there are images to name
};

// What deciding the keys of `index` a range at a time reads.
KeyDeciding keyDeciding(const KeyIndex& index, const Findings& findings, const Images& images,
                        const DecideSettings& settings);

// Decides the keys from `first` to `end` into their places in `keys`
// (sized for every key), and what they give beside into `decided`. It
// changes nothing else, so that ranges may be decided on several threads
// at once.
void decideKeyRange(const KeyDeciding& deciding, uint32_t first, uint32_t end, std::vector<KeyDecision>* keys,
                    DecidedRange* decided);

// Joins `decided`, the range after those joined before, into `decisions`,
// and the names it uses into `used`.
void joinDecidedRange(DecidedRange* decided, Decisions* decisions, std::set<std::string>* used);

// Decides, once every key is decided and joined, which textures are NEW,
// and which of those copies, which images are UNUSED (those not in
// `used`), and how --update mends each FAILED key.
void finishDecisions(const KeyDeciding& deciding, const std::set<std::string>& used, Decisions* decisions);

// Each hash that the table keys to more than one name, names compared
// upper-cased as the tool writes them, in table order of their `again`.
// It reads only the index's keys and names, so that it may run beside
// decideKeyRange.
std::vector<SharedHash> sharedHashesOf(const KeyIndex& index);

// Decides each key of `index`, in table order, from what the scan gave the
// placed names and `findings`' textures; then which textures are NEW, and
// which of those copies, which of `images` are UNUSED, how --update mends
// each FAILED key, and which hashes the table keys to two names.
Decisions decide(const KeyIndex& index, const Findings& findings, const Images& images,
                 const DecideSettings& settings);
