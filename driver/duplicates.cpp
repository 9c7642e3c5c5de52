#include "driver/duplicates.h"

#include <algorithm>
#include <string>
#include <utility>

#include "driver/outcome.h"
#include "table/cpp_line.h"

namespace {

// Sets the strong hash of each of the `count` uses at `uses`, which share
// a key, reading their files again through `reader`. A file that can't be
// read again, or whose level no longer has the key, was changed since the
// scan: its level is told apart from every other.
void takeStrongHashes(KeyUse* uses, size_t count, const ScanPlan& plan, TextureReader* reader) {
    for (size_t i = 0; i < count; ++i) {
        KeyUse& use = uses[i];
        // The 16-wide level comes second, after the top one, with or without it.
        const Hashing hashing = {.with16 = use.level == 1, .strong = true};
        const std::string path = plannedPath(plan, use.file);
        FileOutcome again = fingerprintFile({.path = path.c_str(), .directory = nullptr, .name = nullptr},
                                            plan.files[use.file].kind, hashing, reader,
                                            {.call = nullptr, .context = nullptr});
        const Fingerprint& print = again.print;
        if (headerRead(again) && print.count > int(use.level) && print.hashes[use.level] == use.hash)
            use.strong = print.strong[use.level];
        else
            use.strong = uint64_t(1) << 63 | uint64_t(use.file) << 1 | use.level;
    }
}

// True when some use of `count` at `uses` is under another replacement
// name than the first's, `original`.
bool namedTwice(const KeyUse* uses, size_t count, const ScanPlan& plan, const std::string& original) {
    for (size_t i = 1; i < count; ++i) {
        if (replacementName(plannedName(plan, uses[i].file)) != original) return true;
    }
    return false;
}

// "warning: hash <hash> (<name>) is already the key of <path> (<original>)".
std::string alreadyTheKey(const char* what, const KeyUse& again, const std::string& name,
                          const ScanPlan& plan, const KeyUse& kept, const std::string& original) {
    return std::string("warning: ") + what + hashText(again.hash) + " (" + name + ") is already the key of " +
           plannedPath(plan, kept.file) + " (" + original + ")";
}

}  // namespace

size_t warnOfDuplicateKeys(std::vector<KeyUse> uses, const ScanPlan& plan, DuplicateWarnings warnings,
                           Output* out) {
    const bool eachFile = warnings == DuplicateWarnings::eachFile;
    std::stable_sort(uses.begin(), uses.end(),
                     [](const KeyUse& a, const KeyUse& b) { return a.hash < b.hash; });
    size_t repeated = 0;
    TextureReader reader = textureReader();
    for (size_t first = 0, next; first < uses.size(); first = next) {
        const KeyUse& kept = uses[first];
        next = first + 1;
        while (next < uses.size() && uses[next].hash == kept.hash) ++next;
        if (next == first + 1) continue;
        const std::string original = replacementName(plannedName(plan, kept.file));
        if (!eachFile && namedTwice(&uses[first], next - first, plan, original))
            takeStrongHashes(&uses[first], next - first, plan, &reader);
        // The files that hold a copy of the kept level, itself included.
        size_t sharing = 1;
        for (size_t i = first + 1; !eachFile && i < next; ++i) {
            bool newFile = uses[i].file != uses[i - 1].file;
            if (uses[i].strong == kept.strong && newFile &&
                replacementName(plannedName(plan, uses[i].file)) != original)
                ++sharing;
        }
        bool copyTold = false;
        bool warned = false;
        for (size_t i = first + 1; i < next; ++i) {
            const KeyUse& again = uses[i];
            std::string name = replacementName(plannedName(plan, again.file));
            if (name == original) continue;
            warned = true;
            if (eachFile) {
                reportProblem(out, plannedPath(plan, again.file),
                              alreadyTheKey("hash ", again, name, plan, kept, original));
            } else if (again.strong != kept.strong) {
                reportProblem(out, plannedPath(plan, again.file),
                              alreadyTheKey("hash collision: ", again, name, plan, kept, original) +
                                  ", whose texels differ");
            } else if (!copyTold) {
                copyTold = true;
                std::string text = alreadyTheKey("hash ", again, name, plan, kept, original);
                if (sharing > 2) text += "; " + std::to_string(sharing) + " files share it";
                reportProblem(out, plannedPath(plan, again.file), text);
            }
        }
        if (warned) ++repeated;
    }
    freeTexture(&reader);
    return repeated;
}
