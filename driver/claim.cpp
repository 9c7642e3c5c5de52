#include "driver/claim.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

// Lets go of the directory that `held` holds, if any. On Linux a worker's
// descriptors are its own, so it lets go of its directory on its own thread.
void letGo(Held* held) {
    if (held->state == Held::State::held) releaseDirectory(&held->directory);
    held->state = Held::State::none;
}

namespace {

// Closes claimed file `at` of `claim` if it was opened ahead.
void closeAheadAt(Claim* claim, size_t at) {
    ClaimedFile& file = claimedFile(*claim, at);
    if (file.openedAhead) closeFile(&file.ahead);
    file.openedAhead = false;
}

// Closes the files of `claim` opened ahead and not read.
void closeAhead(Claim* claim) {
    for (size_t at = 0; at < claim->end - claim->first; ++at) closeAheadAt(claim, at);
}

}  // namespace

void letGoOpen(Means* means) {
    letGo(&means->held);
    closeAhead(&means->claim);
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
    ClaimedFile& file = claimedFile(means->claim, at);
    Held& held = means->held;
    if (holds(held, file.directory)) return;
    letGo(&held);
    held.index = file.directory;
    if (sameFile(file.identity, unknownIdentity)) {
        held.state = Held::State::byPath;
        return;
    }
    // The directory's path is the file's, cut short for the while: nothing
    // to allocate, however short memory is.
    std::string& path = file.path;
    const size_t end = file.directoryEnd;
    const char kept = path[end];
    path[end] = '\0';
    FileIdentity identity;
    int error = holdDirectory(path.c_str(), &held.directory, &identity);
    path[end] = kept;
    held.error = error;
    if (error == 0 && sameFile(identity, file.identity)) {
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
    const ClaimedFile& file = claimedFile(means->claim, at);
    const Held& held = means->held;
    *place = {.path = file.path.c_str(), .directory = nullptr, .name = nullptr};
    if (held.state == Held::State::byPath) return true;
    if (held.state == Held::State::held) {
        place->directory = &held.directory;
        place->name = file.path.c_str() + file.nameStart;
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

// True when opening ahead said `error`, after which no more of the claim
// is opened ahead: descriptors ran short, or the system takes no hints.
bool endsOpeningAhead(int error) {
    return error == EMFILE || error == ENFILE || error == ENOSYS;
}

// On a disk that has to be waited for, opens the claim's files from
// `ahead` on at once, each with its reading started, so that the device
// has many reads to serve rather than one a thread; called only when the
// first read of the claim's first file found none of it in memory: hints
// on files already there cost more than they save. Each is opened as its
// read would open it, in the directory held, and read through that
// descriptor. Only files of the first one's directory are opened so, so
// that the directory held stays the one they were opened in. Short of
// descriptors, it opens no more: a descriptor kept ahead never takes the
// place of one that a read needs (readClaim lets them go when one does).
void readClaimAhead(void* ahead) {
    Means* means = static_cast<Ahead*>(ahead)->means;
    Claim& claim = means->claim;
    claim.readAhead = true;
    const uint32_t directory = claimedFile(claim, 0).directory;
    for (size_t at = static_cast<Ahead*>(ahead)->from; at < claim.end - claim.first; ++at) {
        ClaimedFile& file = claimedFile(claim, at);
        if (file.directory != directory) return;
        if (file.noPath) continue;
        FilePlace place;
        FileOutcome unopened;
        if (!placeOf(means, at, &place, &unopened)) return;
        const int error = openAhead(place, file.kind, texelPieceSize, &file.ahead);
        file.openedAhead = error == 0;
        if (endsOpeningAhead(error)) return;
    }
}

// What reading claimed file `at` opens it by, taking over the descriptor
// opened ahead for it, if any.
ListedFile listedClaimed(Claim* claim, size_t at, const FilePlace& place) {
    ClaimedFile& file = claimedFile(*claim, at);
    const bool opened = file.openedAhead;
    file.openedAhead = false;
    return {.place = place, .listed = file.kind, .opened = opened ? &file.ahead : nullptr};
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

// Copies the path and the kind of files `first` to `end` of `plan` into
// the claim of `means`, at most coldBatch, or largestBatch when memory for
// more is short, and sets the claim's end to the file after the last
// copied; closes what the claim before left open ahead.
void copyClaim(const ScanPlan& plan, size_t first, size_t end, Means* means) {
    Claim& claim = means->claim;
    closeAhead(&claim);
    if (end - first > largestBatch && !claim.far)
        claim.far.reset(new (std::nothrow) ClaimedFile[coldBatch - largestBatch]);
    end = std::min(end, first + (claim.far ? coldBatch : largestBatch));
    claim.first = first;
    claim.end = end;
    claim.readAhead = false;
    for (size_t index = first; index < end; ++index) {
        const PlannedFile& planned = plan.files[index];
        ClaimedFile& file = claimedFile(claim, index - first);
        file.kind = planned.kind;
        file.noPath = false;
        file.openedAhead = false;
        file.directory = planned.directory;
        file.identity = plan.directories[planned.directory].identity;
        try {
            file.path.assign(cachedDirectory(plan, planned.directory, &means->directory));
            file.directoryEnd = file.path.size();
            extendPath(&file.path, plannedName(plan, index));
            file.nameStart = file.path.size() - std::strlen(plannedName(plan, index));
        } catch (const std::bad_alloc&) {
            file.noPath = true;
        }
    }
}

size_t nextBatch(const Means& means) {
    return means.claim.readAhead ? coldBatch : largestBatch;
}

// Sets `outcomes` to those of claimed files `index` and, when `count` is 2,
// the one after it, reading the two at once; the first file of a claim
// probes the cache for the rest, and a file opened ahead is read through
// the descriptor opened for it.
void readClaimed(size_t index, int count, Hashing hashing, Means* means, FileOutcome outcomes[2]) {
    Claim& claim = means->claim;
    size_t at = index - claim.first;
    // Two files are read at once only from the one directory held.
    if (count == 2 && claimedFile(claim, at).directory != claimedFile(claim, at + 1).directory) {
        readClaimed(index, 1, hashing, means, outcomes);
        readClaimed(index + 1, 1, hashing, means, outcomes + 1);
        return;
    }
    if (claimedFile(claim, at).noPath || (count == 2 && claimedFile(claim, at + 1).noPath)) {
        for (int i = 0; i < count; ++i) {
            closeAheadAt(&claim, at + size_t(i));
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
        const ListedFile files[2] = {listedClaimed(&claim, at, places[0]),
                                     listedClaimed(&claim, at + 1, places[1])};
        fingerprintFilePair(files, hashing, readers, whenWaiting, outcomes);
        for (int i = 0; i < count; ++i) noteKeys(means, means->readers[i], hashing, &outcomes[i]);
    } else {
        for (int i = 0; i < count; ++i) {
            outcomes[i] =
                fingerprintFile(listedClaimed(&claim, at + size_t(i), places[i]), hashing, &means->readers[0],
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
        for (ClaimedFile& file : means->claim.near) file.path.reserve(pathRoom);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return reserveTextureBuffer(&means->readers[0]) && reserveTextureBuffer(&means->readers[1]);
}

// Releases what `means` holds.
void freeMeans(Means* means) {
    letGoOpen(means);
    freeTexture(&means->readers[0]);
    freeTexture(&means->readers[1]);
    for (ClaimedFile& file : means->claim.near) std::string().swap(file.path);
    means->claim.far.reset();
}
