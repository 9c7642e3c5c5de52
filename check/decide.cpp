#include "check/decide.h"

#include <algorithm>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/ascii.h"

namespace {

// The verdict on `key`; for a MOVED key, `movedTo` is the texture that has
// its hash now. `run` is the caller's cursor, as directoryOfKey takes it.
Verdict verdictOf(const KeyIndex& index, uint32_t k, const std::multimap<uint32_t, size_t>& newByHash,
                  size_t* movedTo, size_t* run) {
    const Key& key = index.keys[k];
    uint32_t name = placedNameOf(index, k);
    const PlacedName& placed = index.placed[name];
    if (placed.present) {
        if (givesHash(index, name, key.hash)) return Verdict::ok;
        if (placed.unreadable) return Verdict::failedOpenOrRead;
        return placed.damaged ? Verdict::failedDamaged : Verdict::failed;
    }
    if (index.places[placeOf(index, k, run)].unlistable) return Verdict::failedOpenOrRead;
    auto found = newByHash.find(key.hash);
    if (found == newByHash.end()) return Verdict::missing;
    *movedTo = found->second;
    return Verdict::moved;
}

// Counts `verdict` in `tally`.
void count(Verdict verdict, Tally* tally) {
    switch (verdict) {
        case Verdict::ok:
            ++tally->ok;
            break;
        case Verdict::failed:
            ++tally->failed;
            break;
        case Verdict::failedOpenOrRead:
            ++tally->failedOpenOrRead;
            break;
        case Verdict::failedDamaged:
            ++tally->failedDamaged;
            break;
        case Verdict::missing:
            ++tally->missing;
            break;
        case Verdict::moved:
            ++tally->moved;
            break;
    }
}

// Adds the counts of keys in `part` to `tally`.
void addKeyCounts(const Tally& part, Tally* tally) {
    tally->keys += part.keys;
    tally->ok += part.ok;
    tally->failed += part.failed;
    tally->failedOpenOrRead += part.failedOpenOrRead;
    tally->failedDamaged += part.failedDamaged;
    tally->missing += part.missing;
    tally->moved += part.moved;
    tally->noImage += part.noImage;
}

// The mends of the FAILED keys of placed name `placed`, whose keys are
// `keys`, in table order. The name keeps the levels its keys give it: one
// key, the top level; two, the top and the 16-wide level; at most those its
// one texture has now. A kept level that no key has goes to a FAILED key,
// in level order; when its texture has fewer levels than the name has
// keys (a chain become a single level), the FAILED keys beyond go.
void mendName(const KeyIndex& index, const Decisions& decisions, uint32_t placed,
              const std::vector<uint32_t>& keys, std::vector<KeyMend>* mends) {
    const PlacedName& name = index.placed[placed];
    std::vector<uint32_t> failed;
    for (uint32_t k : keys) {
        if (decisions.keys[k].verdict == Verdict::failed) failed.push_back(k);
    }
    if (name.textures > 1) {
        for (uint32_t k : failed)
            mends->push_back({.key = k,
                              .kind = MendKind::leave,
                              .why = LeftBecause::severalTextures,
                              .textures = name.textures});
        return;
    }
    std::vector<uint32_t> levels;  // each once, top level first
    forEachHash(index, placed, [&](uint32_t level) { levels.push_back(level); });
    std::vector<uint32_t> open;  // the kept levels that no key of the name has
    for (size_t i = 0; i < levels.size() && i < keys.size(); ++i) {
        bool ok = false;
        for (uint32_t k : keys) ok = ok || index.keys[k].hash == levels[i];
        if (!ok) open.push_back(levels[i]);
    }
    size_t beyond = keys.size() > levels.size() ? keys.size() - levels.size() : 0;
    bool pairs = open.size() == failed.size() || (!levels.empty() && keys.size() <= maxReportedLevels &&
                                                  open.size() + beyond == failed.size());
    for (size_t i = 0; i < failed.size(); ++i) {
        if (!pairs) {
            mends->push_back({.key = failed[i],
                              .kind = MendKind::leave,
                              .why = LeftBecause::levelsUnpaired,
                              .failed = uint32_t(failed.size()),
                              .levelsNotOk = uint32_t(open.size())});
        } else if (i < open.size()) {
            mends->push_back({.key = failed[i], .kind = MendKind::newHash, .hash = open[i]});
        } else {
            mends->push_back({.key = failed[i], .kind = MendKind::remove});
        }
    }
}

// Decides the mend of each FAILED key, name by name.
void decideMends(const KeyIndex& index, Decisions* decisions) {
    std::map<uint32_t, std::vector<uint32_t>> keysOf;  // the names with a FAILED key, by placed name
    for (uint32_t k = 0; k < index.keys.size(); ++k) {
        if (decisions->keys[k].verdict == Verdict::failed) keysOf[placedNameOf(index, k)];
    }
    if (keysOf.empty()) return;
    for (uint32_t k = 0; k < index.keys.size(); ++k) {
        auto name = keysOf.find(placedNameOf(index, k));
        if (name != keysOf.end()) name->second.push_back(k);
    }
    for (const auto& name : keysOf) mendName(index, *decisions, name.first, name.second, &decisions->mends);
}

// Finds the NEW textures that are copies of an OK key's texture: the top
// level hashes as the key, and its strong hash is that of the top level of
// the texture that gives the key's name. Hashes alike with strong hashes
// that differ are a collision, and no copy.
void findCopies(const KeyIndex& index, const Findings& findings, Decisions* decisions) {
    decisions->copyOf.assign(decisions->newTextures.size(), notACopy);
    if (decisions->newTextures.empty()) return;
    std::unordered_map<uint32_t, uint32_t> okByHash;  // the first such OK key of each hash
    for (uint32_t k = 0; k < index.keys.size(); ++k) {
        const Key& key = index.keys[k];
        const PlacedName& name = index.placed[placedNameOf(index, k)];
        if (decisions->keys[k].verdict == Verdict::ok && name.levelCount > 0 && name.top == key.hash &&
            name.topStrong != 0)
            okByHash.emplace(key.hash, k);
    }
    for (size_t i = 0; i < decisions->newTextures.size(); ++i) {
        const NewTexture& texture = findings.newTextures[decisions->newTextures[i]];
        auto found = okByHash.find(texture.hashes[0]);
        if (found == okByHash.end() || texture.topStrong == 0) continue;
        if (index.placed[placedNameOf(index, found->second)].topStrong == texture.topStrong)
            decisions->copyOf[i] = found->second;
    }
}

// The hash and the index of each key that may share its hash with
// another, by hash, the keys of one hash in table order. One pass marks the
// buckets (of some 8 a key, by the hash's top bits once mixed) that two
// keys fall in; only the keys of those, about one in nine where no hash
// repeats, are sorted.
std::vector<uint64_t> keysMaybeShared(const KeyIndex& index) {
    const size_t count = index.keys.size();
    int bits = 6;
    while (bits < 32 && (size_t(1) << bits) < 8 * count) ++bits;
    auto bucketOf = [bits](uint32_t hash) { return (hash * 0x9e3779b1u) >> (32 - bits); };
    std::vector<uint64_t> once(((size_t(1) << bits) + 63) / 64), twice(once.size());
    for (const Key& key : index.keys) {
        uint32_t bucket = bucketOf(key.hash);
        uint64_t bit = uint64_t(1) << (bucket & 63);
        twice[bucket >> 6] |= once[bucket >> 6] & bit;
        once[bucket >> 6] |= bit;
    }
    std::vector<uint64_t> maybe;  // the hash above the key's index: sorted, by hash, then table order
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t bucket = bucketOf(index.keys[k].hash);
        if ((twice[bucket >> 6] >> (bucket & 63) & 1) != 0)
            maybe.push_back(uint64_t(index.keys[k].hash) << 32 | k);
    }
    std::sort(maybe.begin(), maybe.end());
    return maybe;
}

}  // namespace

KeyDeciding keyDeciding(const KeyIndex& index, const Findings& findings, const Images& images,
                        const DecideSettings& settings) {
    KeyDeciding deciding = {.index = index, .findings = findings, .images = images, .settings = settings};
    for (size_t i = 0; i < findings.newTextures.size(); ++i) {
        for (uint32_t hash : findings.newTextures[i].hashes) deciding.newByHash.emplace(hash, i);
    }
    return deciding;
}

void decideKeyRange(const KeyDeciding& deciding, uint32_t first, uint32_t end, std::vector<KeyDecision>* keys,
                    DecidedRange* decided) {
    const KeyIndex& index = deciding.index;
    const DecideSettings& settings = deciding.settings;
    decided->moved.clear();
    decided->tally = {};
    decided->used.clear();
    size_t run = 0;  // this range's cursor into the index's directory runs
    for (uint32_t k = first; k < end; ++k) {
        const Key& key = index.keys[k];
        size_t movedTo = 0;
        KeyDecision decision = {.verdict = verdictOf(index, k, deciding.newByHash, &movedTo, &run)};
        if (decision.verdict == Verdict::moved) decided->moved.push_back({k, uint32_t(movedTo)});
        // The tool writes names upper-cased, and compares them so.
        std::string upper;
        if (settings.namesImages) upper = asciiUpperCased(std::string(replacementOf(index, key)));
        if (!deciding.images.inOrder.empty()) decided->used.insert(upper);
        decision.listed = !(decision.verdict == Verdict::missing && settings.ignoreMissing);
        decision.noImage =
            decision.listed && settings.namesImages && deciding.images.byName.count(upper) == 0;
        if (decision.listed) {
            ++decided->tally.keys;
            count(decision.verdict, &decided->tally);
        }
        decided->tally.noImage += decision.noImage;
        (*keys)[k] = decision;
    }
}

void joinDecidedRange(DecidedRange* decided, Decisions* decisions, std::set<std::string>* used) {
    decisions->moved.insert(decisions->moved.end(), decided->moved.begin(), decided->moved.end());
    addKeyCounts(decided->tally, &decisions->tally);
    used->merge(decided->used);
}

void finishDecisions(const KeyDeciding& deciding, const std::set<std::string>& used, Decisions* decisions) {
    const KeyIndex& index = deciding.index;
    const Findings& findings = deciding.findings;
    const Images& images = deciding.images;
    std::vector<bool> found(findings.newTextures.size(), false);  // by a MOVED key
    for (const MovedKey& moved : decisions->moved) found[moved.texture] = true;
    for (uint32_t i = 0; i < findings.newTextures.size() && !deciding.settings.noNew; ++i) {
        if (!found[i]) decisions->newTextures.push_back(i);
    }
    decisions->tally.newTextures = decisions->newTextures.size();
    findCopies(index, findings, decisions);
    for (uint32_t k = 0; k < index.keys.size(); ++k) {
        const PlacedName& name = index.placed[k];
        if (!name.follows && name.textures > 1) decisions->copies[k] = name.textures - 1;
    }
    for (size_t i = 0; i < images.inOrder.size(); ++i) {
        if (used.count(images.inOrder[i]->first) == 0) decisions->unused.push_back(i);
    }
    decisions->tally.unused = decisions->unused.size();
    decideMends(index, decisions);
}

Decisions decide(const KeyIndex& index, const Findings& findings, const Images& images,
                 const DecideSettings& settings) {
    const KeyDeciding deciding = keyDeciding(index, findings, images, settings);
    Decisions decisions;
    decisions.keys.assign(index.keys.size(), KeyDecision{});
    std::set<std::string> used;  // upper-cased names
    DecidedRange decided;
    decideKeyRange(deciding, 0, uint32_t(index.keys.size()), &decisions.keys, &decided);
    joinDecidedRange(&decided, &decisions, &used);
    finishDecisions(deciding, used, &decisions);
    decisions.sharedHashes = sharedHashesOf(index);
    return decisions;
}

std::vector<SharedHash> sharedHashesOf(const KeyIndex& index) {
    std::vector<SharedHash> found;
    const std::vector<uint64_t> byHash = keysMaybeShared(index);
    auto hashAt = [&](size_t i) { return uint32_t(byHash[i] >> 32); };
    auto keyAt = [&](size_t i) { return uint32_t(byHash[i]); };
    for (size_t first = 0, next; first < byHash.size(); first = next) {
        next = first + 1;
        while (next < byHash.size() && hashAt(next) == hashAt(first)) ++next;
        if (next == first + 1) continue;
        std::vector<std::string> names;  // upper-cased, each once
        SharedHash shared = {.first = keyAt(first), .again = 0, .names = 0};
        for (size_t i = first; i < next; ++i) {
            std::string upper = asciiUpperCased(std::string(replacementOf(index, index.keys[keyAt(i)])));
            if (std::find(names.begin(), names.end(), upper) != names.end()) continue;
            if (names.size() == 1) shared.again = keyAt(i);
            names.push_back(std::move(upper));
        }
        shared.names = uint32_t(names.size());
        if (shared.names > 1) found.push_back(shared);
    }
    std::sort(found.begin(), found.end(),
              [](const SharedHash& a, const SharedHash& b) { return a.again < b.again; });
    return found;
}
