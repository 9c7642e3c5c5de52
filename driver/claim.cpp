#include "driver/claim.h"

#include <cerrno>
#include <cstring>
#include <new>

// Lets go of the directory that `held` holds, if any. On Linux a worker's
// descriptors are its own, so it lets go of its directory on its own thread.
void letGo(Held* held) {
    if (held->state == Held::State::held) releaseDirectory(&held->directory);
    held->state = Held::State::none;
}

bool holds(const Held& held, uint32_t index) {
    return held.state != Held::State::none && held.index == index;
}

namespace {

// Room kept in each path for its directory and name, so that a worker
// rarely allocates.
constexpr size_t pathRoom = 256;

// Holds the directory of claimed file `at`, whose path was made, letting go
// of the one held before, unless it is that one.
void holdDirectoryOf(Means* means, size_t at) {
    Claim& claim = means->claim;
    Held& held = means->held;
    if (holds(held, claim.directories[at])) return;
    letGo(&held);
    held.index = claim.directories[at];
    if (sameFile(claim.identities[at], unknownIdentity)) {
        held.state = Held::State::byPath;
        return;
    }
    // The directory's path is the file's, cut short for the while: nothing
    // to allocate, however short memory is.
    std::string& path = claim.paths[at];
    const size_t end = claim.directoryEnds[at];
    const char kept = path[end];
    path[end] = '\0';
    FileIdentity identity;
    int error = holdDirectory(path.c_str(), &held.directory, &identity);
    path[end] = kept;
    held.error = error;
    if (error == 0 && sameFile(identity, claim.identities[at])) {
        held.state = Held::State::held;
    } else if (error == 0) {
        releaseDirectory(&held.directory);
        held.state = Held::State::replaced;
    } else if (error == ENOENT) {
        held.state = Held::State::gone;
    } else if (error == ENOTDIR || error == ELOOP) {
        held.state = Held::State::replaced;
    } else {
        held.state = Held::State::failed;
    }
}

// Sets `place` to where claimed file `at`, whose path was made, is opened,
// its directory held first; false, with `outcome` set, when what its
// directory has become leaves the file unopened.
bool placeOf(Means* means, size_t at, FilePlace* place, FileOutcome* outcome) {
    holdDirectoryOf(means, at);
    const Claim& claim = means->claim;
    const Held& held = means->held;
    *place = {.path = claim.paths[at].c_str(), .directory = nullptr, .name = nullptr};
    if (held.state == Held::State::byPath) return true;
    if (held.state == Held::State::held) {
        place->directory = &held.directory;
        place->name = claim.paths[at].c_str() + claim.nameStarts[at];
        return true;
    }
    *outcome = {};
    outcome->open = held.state == Held::State::failed ? OpenStatus::failed : OpenStatus::skipped;
    outcome->error = held.error;
    outcome->replaced = held.state == Held::State::replaced;
    return false;
}

// The claimed files that the probe of the first may start reading: those
// from claimed file `from` on.
struct Ahead {
    Means* means;
    size_t from;
};

// On a disk that has to be waited for, starts the reading of the claim's
// files from `ahead` on at once, so that the device has many reads to
// serve rather than one a thread; called only when the first read of the
// claim's first file found none of it in memory: hints on files already
// there cost more than they save. Only files of the first one's directory
// are hinted, so that the directory held stays the one its open files
// were opened in.
void readClaimAhead(void* ahead) {
    Means* means = static_cast<Ahead*>(ahead)->means;
    const Claim& claim = means->claim;
    for (size_t at = static_cast<Ahead*>(ahead)->from;
         at < claim.end - claim.first && claim.directories[at] == claim.directories[0]; ++at) {
        if (claim.kinds[at] != EntryKind::regular || claim.noPath[at]) continue;
        FilePlace place;
        FileOutcome unopened;
        if (!placeOf(means, at, &place, &unopened)) return;
        readAhead(place, texelPieceSize);
    }
}

// Notes the keys of `outcome`, which `reader` read, and takes the strong
// hash of each that came before, while the file's texels are in the buffer.
void noteKeys(Means* means, const TextureReader& reader, Hashing hashing, FileOutcome* outcome) {
    if (means->seen == nullptr || hashing.strong || !headerRead(*outcome)) return;
    Fingerprint& print = outcome->print;
    for (int i = 0; i < print.count; ++i) {
        // Left 0, it is taken after the scan, should the key be warned of.
        if (seenBefore(means->seen, print.hashes[i])) strongHashOfHeld(reader, print, i, &print.strong[i]);
    }
}

}  // namespace

// True when `outcome` failed for want of a descriptor, the process's or
// the system's. On a thread beside others that is never the file's
// outcome: it is read again where a descriptor can be had, so that what
// is printed is what one thread prints under the same limit.
bool shortOfDescriptors(const FileOutcome& outcome) {
    return outcome.open == OpenStatus::failed && (outcome.error == EMFILE || outcome.error == ENFILE);
}

// Copies the path and the kind of files `first` to `end` of `plan` into `claim`.
void copyClaim(const ScanPlan& plan, size_t first, size_t end, Means* means) {
    Claim& claim = means->claim;
    claim.first = first;
    claim.end = end;
    for (size_t index = first; index < end; ++index) {
        size_t at = index - first;
        const PlannedFile& file = plan.files[index];
        claim.kinds[at] = file.kind;
        claim.noPath[at] = false;
        claim.directories[at] = file.directory;
        claim.identities[at] = plan.directories[file.directory].identity;
        try {
            claim.paths[at].assign(cachedDirectory(plan, file.directory, &means->directory));
            claim.directoryEnds[at] = claim.paths[at].size();
            extendPath(&claim.paths[at], plannedName(plan, index));
            claim.nameStarts[at] = claim.paths[at].size() - std::strlen(plannedName(plan, index));
        } catch (const std::bad_alloc&) {
            claim.noPath[at] = true;
        }
    }
}

// Sets `outcomes` to those of claimed files `index` and, when `count` is 2,
// the one after it, reading the two at once; the first
// file of a claim probes the cache for the rest.
void readClaimed(size_t index, int count, Hashing hashing, Means* means, FileOutcome outcomes[2]) {
    const Claim& claim = means->claim;
    size_t at = index - claim.first;
    // Two files are read at once only from the one directory held.
    if (count == 2 && claim.directories[at] != claim.directories[at + 1]) {
        readClaimed(index, 1, hashing, means, outcomes);
        readClaimed(index + 1, 1, hashing, means, outcomes + 1);
        return;
    }
    if (claim.noPath[at] || (count == 2 && claim.noPath[at + 1])) {
        for (int i = 0; i < count; ++i) {
            outcomes[i] = {};
            outcomes[i].open = OpenStatus::failed;
            outcomes[i].error = ENOMEM;
        }
        return;
    }
    FilePlace places[2];
    if (!placeOf(means, at, &places[0], &outcomes[0])) {
        if (count == 2) outcomes[1] = outcomes[0];  // the same directory says the same of both
        return;
    }
    if (count == 2) placeOf(means, at + 1, &places[1], &outcomes[1]);
    Ahead ahead = {.means = means, .from = at + size_t(count)};
    const bool first = at == 0 && ahead.from < claim.end - claim.first;
    const WhenWaiting whenWaiting = {.call = first ? readClaimAhead : nullptr, .context = &ahead};
    // Without a buffer for the second reader, the first reads both in turn:
    // a thread short of memory reads more slowly, but every file it can.
    if (count == 2 && reserveTextureBuffer(&means->readers[0]) && reserveTextureBuffer(&means->readers[1])) {
        TextureReader* readers[2] = {&means->readers[0], &means->readers[1]};
        const ListedFile files[2] = {{.place = places[0], .listed = claim.kinds[at]},
                                     {.place = places[1], .listed = claim.kinds[at + 1]}};
        fingerprintFilePair(files, hashing, readers, whenWaiting, outcomes);
        for (int i = 0; i < count; ++i) noteKeys(means, means->readers[i], hashing, &outcomes[i]);
    } else {
        for (int i = 0; i < count; ++i) {
            outcomes[i] =
                fingerprintFile(places[i], claim.kinds[at + size_t(i)], hashing, &means->readers[0],
                                i == 0 ? whenWaiting : WhenWaiting{.call = nullptr, .context = nullptr});
            noteKeys(means, means->readers[0], hashing, &outcomes[i]);
        }
    }
}

void readBeside(Means* means, unsigned threads, SeenKeys* seen) {
    for (TextureReader& reader : means->readers) reader.mapsLarge = threads <= mappedThreadsMost;
    means->seen = seen;
}

// Gets what `means` will need before its thread starts; false when memory is short.
bool readyMeans(Means* means) {
    try {
        for (std::string& path : means->claim.paths) path.reserve(pathRoom);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return reserveTextureBuffer(&means->readers[0]) && reserveTextureBuffer(&means->readers[1]);
}

// Releases what `means` holds.
void freeMeans(Means* means) {
    letGo(&means->held);
    freeTexture(&means->readers[0]);
    freeTexture(&means->readers[1]);
    for (std::string& path : means->claim.paths) std::string().swap(path);
}
