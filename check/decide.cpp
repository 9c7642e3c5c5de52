#include "check/decide.h"

#include <algorithm>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/ascii.h"

namespace {

// The verdict on `key`; for a MOVED key, `movedTo` is the texture that has its hash now.
Verdict verdictOf(const KeyIndex& index, uint32_t k, const std::multimap<uint32_t, size_t>& newByHash,
                  size_t* movedTo) {
    const Key& key = index.keys[k];
    uint32_t name = placedNameOf(index, k);
    const PlacedName& placed = index.placed[name];
    if (placed.present) {
        if (givesHash(index, name, key.hash)) return Verdict::ok;
        if (placed.unreadable) return Verdict::failedOpenOrRead;
        return placed.damaged ? Verdict::failedDamaged : Verdict::failed;
    }
    if (index.places[placeOf(index, k)].unlistable) return Verdict::failedOpenOrRead;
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

// Decides each key, and notes the upper-cased names they use in `used`
// when there are images to name.
void decideKeys(const KeyIndex& index, const Findings& findings, const Images& images,
                const DecideSettings& settings, std::set<std::string>* used, Decisions* decisions) {
    std::multimap<uint32_t, size_t> newByHash;  // the first texture of each hash first
    for (size_t i = 0; i < findings.newTextures.size(); ++i) {
        for (uint32_t hash : findings.newTextures[i].hashes) newByHash.emplace(hash, i);
    }
    decisions->keys.reserve(index.keys.size());
    for (uint32_t k = 0; k < index.keys.size(); ++k) {
        const Key& key = index.keys[k];
        size_t movedTo = 0;
        KeyDecision decision = {.verdict = verdictOf(index, k, newByHash, &movedTo)};
        if (decision.verdict == Verdict::moved) decisions->moved.push_back({k, uint32_t(movedTo)});
        // The tool writes names upper-cased, and compares them so.
        std::string upper;
        if (settings.namesImages) upper = asciiUpperCased(std::string(replacementOf(index, key)));
        if (!images.inOrder.empty()) used->insert(upper);
        decision.listed = !(decision.verdict == Verdict::missing && settings.ignoreMissing);
        decision.noImage = decision.listed && settings.namesImages && images.byName.count(upper) == 0;
        if (decision.listed) {
            ++decisions->tally.keys;
            count(decision.verdict, &decisions->tally);
        }
        decisions->tally.noImage += decision.noImage;
        decisions->keys.push_back(decision);
    }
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

// The hash and the index of every key, by hash, the keys of one hash in
// table order: two passes of a radix sort, 16 bits each, a key's bytes
// read in order.
std::vector<std::pair<uint32_t, uint32_t>> keysByHash(const KeyIndex& index) {
    const size_t count = index.keys.size();
    std::vector<std::pair<uint32_t, uint32_t>> sorted(count), passed(count);
    for (uint32_t k = 0; k < count; ++k) passed[k] = {index.keys[k].hash, k};
    std::vector<size_t> starts(size_t(1) << 16);
    for (int shift : {0, 16}) {
        std::fill(starts.begin(), starts.end(), 0);
        for (const auto& key : passed) ++starts[(key.first >> shift) & 0xffff];
        size_t start = 0;
        for (size_t& at : starts) start += std::exchange(at, start);
        for (const auto& key : passed) sorted[starts[(key.first >> shift) & 0xffff]++] = key;
        std::swap(sorted, passed);
    }
    return passed;
}

// Finds each hash that the table keys to more than one name, names
// compared upper-cased as the tool writes them.
void findSharedHashes(const KeyIndex& index, Decisions* decisions) {
    const std::vector<std::pair<uint32_t, uint32_t>> byHash = keysByHash(index);  // the hash and the key
    for (size_t first = 0, next; first < byHash.size(); first = next) {
        next = first + 1;
        while (next < byHash.size() && byHash[next].first == byHash[first].first) ++next;
        if (next == first + 1) continue;
        std::vector<std::string> names;  // upper-cased, each once
        SharedHash shared = {.first = byHash[first].second, .again = 0, .names = 0};
        for (size_t i = first; i < next; ++i) {
            std::string upper =
                asciiUpperCased(std::string(replacementOf(index, index.keys[byHash[i].second])));
            if (std::find(names.begin(), names.end(), upper) != names.end()) continue;
            if (names.size() == 1) shared.again = byHash[i].second;
            names.push_back(std::move(upper));
        }
        shared.names = uint32_t(names.size());
        if (shared.names > 1) decisions->sharedHashes.push_back(shared);
    }
    std::sort(decisions->sharedHashes.begin(), decisions->sharedHashes.end(),
              [](const SharedHash& a, const SharedHash& b) { return a.again < b.again; });
}

}  // namespace

Decisions decide(const KeyIndex& index, const Findings& findings, const Images& images,
                 const DecideSettings& settings) {
    Decisions decisions;
    std::set<std::string> used;  // upper-cased names
    decideKeys(index, findings, images, settings, &used, &decisions);
    std::vector<bool> found(findings.newTextures.size(), false);  // by a MOVED key
    for (const MovedKey& moved : decisions.moved) found[moved.texture] = true;
    for (uint32_t i = 0; i < findings.newTextures.size() && !settings.noNew; ++i) {
        if (!found[i]) decisions.newTextures.push_back(i);
    }
    decisions.tally.newTextures = decisions.newTextures.size();
    findCopies(index, findings, &decisions);
    for (uint32_t k = 0; k < index.keys.size(); ++k) {
        const PlacedName& name = index.placed[k];
        if (!name.follows && name.textures > 1) decisions.copies[k] = name.textures - 1;
    }
    for (size_t i = 0; i < images.inOrder.size(); ++i) {
        if (used.count(images.inOrder[i]->first) == 0) decisions.unused.push_back(i);
    }
    decisions.tally.unused = decisions.unused.size();
    decideMends(index, &decisions);
    findSharedHashes(index, &decisions);
    return decisions;
}
