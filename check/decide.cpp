#include "check/decide.h"

#include <set>
#include <string>

#include "platform/ascii.h"

namespace {

// The verdict on `key`; for a MOVED key, `movedTo` is the texture that has its hash now.
Verdict verdictOf(const KeyIndex& index, const Key& key, const std::multimap<uint32_t, size_t>& newByHash,
                  size_t* movedTo) {
    const PlacedName& placed = index.placed[key.placed];
    if (placed.present) {
        if (givesHash(index, key.placed, key.hash)) return Verdict::ok;
        return placed.unreadable ? Verdict::failedOpenOrRead : Verdict::failed;
    }
    if (index.places[placeOf(index, key)].unlistable) return Verdict::failedOpenOrRead;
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
        KeyDecision decision = {.verdict = verdictOf(index, key, newByHash, &movedTo)};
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
    for (uint32_t k = 0; k < index.keys.size(); ++k) {
        uint32_t textures = index.placed[k].textures;
        if (index.keys[k].placed == k && textures > 1) decisions.copies[k] = textures - 1;
    }
    for (size_t i = 0; i < images.inOrder.size(); ++i) {
        if (used.count(images.inOrder[i]->first) == 0) decisions.unused.push_back(i);
    }
    decisions.tally.unused = decisions.unused.size();
    return decisions;
}
