#include "driver/duplicates.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "driver/outcome.h"
#include "table/cpp_line.h"

namespace {

// True when some use of `count` at `uses` is under another replacement
// name than the first's, `original`.
bool namedTwice(const KeyUse* uses, size_t count, const ScanPlan& plan, const std::string& original) {
    for (size_t i = 1; i < count; ++i) {
        if (replacementName(plannedName(plan, uses[i].file)) != original) return true;
    }
    return false;
}

// Sets the strong hash of `use`, reading its file again through `reader`;
// false, nothing set, when no descriptor could be had for it. A file that
// can't be read again, or whose level no longer has the key, was changed
// since the scan: its level is told apart from every other.
bool takeStrongHash(KeyUse* use, const ScanPlan& plan, TextureReader* reader) {
    // The 16-wide level comes second, after the top one, with or without it.
    const Hashing hashing = {.with16 = use->level == 1, .strong = true};
    const std::string path = plannedPath(plan, use->file);
    const FilePlace place = {.path = path.c_str(), .directory = nullptr, .name = nullptr};
    FileOutcome again = fingerprintFile({.place = place, .listed = plan.files[use->file].kind}, hashing,
                                        reader, {.call = nullptr, .context = nullptr});
    if (again.open == OpenStatus::failed && (again.error == EMFILE || again.error == ENFILE)) return false;
    const Fingerprint& print = again.print;
    if (headerRead(again) && print.count > int(use->level) && print.hashes[use->level] == use->hash)
        use->strong = print.strong[use->level];
    else
        use->strong = uint64_t(1) << 63 | uint64_t(use->file) << 1 | use->level;
    return true;
}

// The uses whose strong hashes are taken, shared by the threads that take them.
struct StrongWork {
    KeyUse* uses;
    const std::vector<size_t>* wanted;  // the indices into `uses` to take
    std::vector<uint8_t>* left;         // 1 where a thread had no descriptor for it
    const ScanPlan* plan;
    std::atomic<size_t> next{0};  // the next of `wanted` no thread has taken
};

// One thread beside the calling one: the work and its own reader.
struct StrongHelper {
    StrongWork* work;
    TextureReader reader;
    ThreadHandle thread;
};

// Takes the strong hashes of `work` that no thread has taken yet, through
// `reader`. One short of a descriptor, or of memory for its path, is left
// for the calling thread once it is alone.
void takeShare(StrongWork* work, TextureReader* reader) {
    for (size_t at; (at = work->next.fetch_add(1)) < work->wanted->size();) {
        try {
            if (!takeStrongHash(&work->uses[(*work->wanted)[at]], *work->plan, reader)) (*work->left)[at] = 1;
        } catch (const std::bad_alloc&) {
            (*work->left)[at] = 1;
        }
    }
}

void helpTake(void* helper) {
    prepareWorkerThread();
    takeShare(static_cast<StrongHelper*>(helper)->work, &static_cast<StrongHelper*>(helper)->reader);
}

// Takes the strong hashes of the uses at `wanted` in `uses`, on up to
// `threads` threads: the values are the files', whichever thread reads
// them. A helper that can't have its buffer is not started; what one had
// no descriptor for is taken again on the calling thread, as one thread
// alone takes it.
void takeStrongHashes(KeyUse* uses, const std::vector<size_t>& wanted, const ScanPlan& plan,
                      unsigned threads) {
    std::vector<uint8_t> left(wanted.size(), 0);
    StrongWork work;
    work.uses = uses;
    work.wanted = &wanted;
    work.left = &left;
    work.plan = &plan;
    // This thread's buffer first, as one thread alone gets it.
    TextureReader reader = textureReader();
    reserveTextureBuffer(&reader);
    // Files enough for each helper to be worth its start.
    const size_t helpers = std::min<size_t>(threads > 0 ? threads - 1 : 0, wanted.size() / 64);
    std::unique_ptr<StrongHelper[]> helping(helpers > 0 ? new (std::nothrow) StrongHelper[helpers] : nullptr);
    size_t started = 0;
    for (; helping && started < helpers; ++started) {
        StrongHelper& helper = helping[started];
        helper = {.work = &work, .reader = textureReader(), .thread = 0};
        if (!reserveTextureBuffer(&helper.reader) ||
            !startThread(helpTake, &helper, 256 * 1024, &helper.thread)) {
            freeTexture(&helper.reader);
            break;
        }
    }
    takeShare(&work, &reader);
    for (size_t i = 0; i < started; ++i) {
        joinThread(helping[i].thread);
        freeTexture(&helping[i].reader);
    }
    for (size_t at = 0; at < wanted.size(); ++at) {
        // The calling thread short of a descriptor too: the file can't be read again.
        if (left[at] != 0 && !takeStrongHash(&uses[wanted[at]], plan, &reader))
            uses[wanted[at]].strong =
                uint64_t(1) << 63 | uint64_t(uses[wanted[at]].file) << 1 | uses[wanted[at]].level;
    }
    freeTexture(&reader);
}

// "warning: hash <hash> (<name>) is already the key of <path> (<original>)".
std::string alreadyTheKey(const char* what, const KeyUse& again, const std::string& name,
                          const ScanPlan& plan, const KeyUse& kept, const std::string& original) {
    return std::string("warning: ") + what + hashText(again.hash) + " (" + name + ") is already the key of " +
           plannedPath(plan, kept.file) + " (" + original + ")";
}

}  // namespace

size_t warnOfDuplicateKeys(std::vector<KeyUse> uses, const ScanPlan& plan, DuplicateWarnings warnings,
                           unsigned threads, Output* out) {
    const bool eachFile = warnings == DuplicateWarnings::eachFile;
    std::stable_sort(uses.begin(), uses.end(),
                     [](const KeyUse& a, const KeyUse& b) { return a.hash < b.hash; });
    // The files of each key that came under two names whose strong hashes
    // weren't taken as they were read are read again for them, all at once.
    // A strong hash 0 is taken again, which gives it again.
    std::vector<size_t> wanted;
    for (size_t first = 0, next; !eachFile && first < uses.size(); first = next) {
        next = first + 1;
        while (next < uses.size() && uses[next].hash == uses[first].hash) ++next;
        if (next != first + 1 && namedTwice(&uses[first], next - first, plan,
                                            replacementName(plannedName(plan, uses[first].file))))
            for (size_t i = first; i < next; ++i)
                if (uses[i].strong == 0) wanted.push_back(i);
    }
    if (!wanted.empty()) takeStrongHashes(uses.data(), wanted, plan, threads);
    size_t repeated = 0;
    for (size_t first = 0, next; first < uses.size(); first = next) {
        const KeyUse& kept = uses[first];
        next = first + 1;
        while (next < uses.size() && uses[next].hash == kept.hash) ++next;
        if (next == first + 1) continue;
        const std::string original = replacementName(plannedName(plan, kept.file));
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
    return repeated;
}
