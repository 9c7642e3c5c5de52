// Reading the files a thread has claimed: their paths and directories,
// copied from the plan, the directory held while they are opened in it,
// and the readers, two files at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "driver/outcome.h"
#include "driver/seen_keys.h"
#include "driver/walk.h"

// Files a worker claims at a time, at most, as a rule: enough that
// claiming costs little beside small files, few enough that few large
// files still spread over every thread.
constexpr size_t largestBatch = 16;

// Files a claim holds at most, and a thread claims at a time once the
// last files it read were small and waited for: they are all opened and
// their reads started at once, so that the device has many reads to serve
// and merges neighbours. On a disk with a queue of 256, 64 a thread took
// the reads to a fifth of the files (16: a half), and 128 or 256 gained
// nothing more.
constexpr size_t coldBatch = 64;

// One file a thread has claimed, with what reading it needs.
struct ClaimedFile {
    std::string path;
    EntryKind kind;
    bool noPath;            // memory ran out making the path
    uint32_t directory;     // the index of the file's directory
    FileIdentity identity;  // that directory as it was listed
    size_t directoryEnd;    // where the directory's path ends in the file's
    size_t nameStart;       // where the file's name begins there
    // The file opened ahead, its read started, when `openedAhead`: read
    // through that descriptor, which the claiming thread alone may close.
    FileHandle ahead;
    bool openedAhead;
};

// The files a thread has claimed, with what reading them needs, copied
// from the plan while it could not change.
struct Claim {
    size_t first = 0;
    size_t end = 0;
    ClaimedFile near[largestBatch];  // the first files
    // The rest, up to coldBatch: got once a claim needs them, so that a
    // thread that never claims so many never holds their room.
    std::unique_ptr<ClaimedFile[]> far;
    bool readAhead = false;  // the claim's first read had to wait for the device
};

// Claimed file `at` of `claim`.
inline ClaimedFile& claimedFile(Claim& claim, size_t at) {
    return at < largestBatch ? claim.near[at] : claim.far[at - largestBatch];
}

// Claimed file `at` of `claim`.
inline const ClaimedFile& claimedFile(const Claim& claim, size_t at) {
    return at < largestBatch ? claim.near[at] : claim.far[at - largestBatch];
}

// The directory a thread holds while files of it follow each other, and
// what holding it said.
struct Held {
    enum class State {
        none,      // nothing held
        held,      // `directory` is the one listed: its files are opened in it
        byPath,    // its identity is unknown: its files are opened by their paths
        gone,      // nothing is at its path: its files are passed over, as gone
        replaced,  // another is at its path now: its files are not opened
        failed,    // it can't be held, for `error`: neither can its files be opened
    };
    State state = State::none;
    uint32_t index = noParent;  // of the directory in the plan
    HeldDirectory directory;
    int error = 0;
};

// True when `held` is what holding directory `index` of the plan said:
// its files need no hold of their own.
bool holds(const Held& held, uint32_t index);

// A thread's means of reading: two readers, for two files at a time, the
// files it has claimed, and the directory they are opened in.
struct Means {
    TextureReader readers[2] = {textureReader(), textureReader()};
    Claim claim;
    DirectoryCache directory;
    Held held;
    bool single = false;  // descriptors ran short for two files at once: one at a time
    // The keys met so far: a level whose key came before has its strong
    // hash taken as it is read, where its texels are still in the buffer.
    // Null: none taken so.
    SeenKeys* seen = nullptr;
};

// True when `outcome` failed for want of a descriptor, the process's or
// the system's. On a thread beside others that is never the file's
// outcome: it is read again where a descriptor can be had, so that what
// is printed is what one thread prints under the same limit.
bool shortOfDescriptors(const FileOutcome& outcome);

// Lets go of the directory that `held` holds, if any. On Linux a worker's
// descriptors are its own, so it lets go of its directory on its own thread.
void letGo(Held* held);

// Lets go of every descriptor `means` holds: its directory's, and those of
// the files opened ahead and not read. On its own thread, as letGo.
void letGoOpen(Means* means);

// Copies the path and the kind of files `first` to `end` of `plan` into
// the claim of `means`, at most coldBatch, or largestBatch when memory
// for more is short, and sets the claim's end to the file after the last
// copied; closes what the claim before left open ahead.
void copyClaim(const ScanPlan& plan, size_t first, size_t end, Means* means);

// Files to copy into the claim of `means` next, at most, when its files
// are small: coldBatch after a claim whose files were opened ahead, else
// largestBatch.
size_t nextBatch(const Means& means);

// Sets `outcomes` to those of claimed files `index` and, when `count` is 2,
// the one after it, reading the two at once; the first file of a claim
// probes the cache for the rest, and a file opened ahead is read through
// the descriptor opened for it.
void readClaimed(size_t index, int count, Hashing hashing, Means* means, FileOutcome outcomes[2]);

// The most threads reading at once for which large files are mapped: a
// mapping costs its unmapping, which on many threads at once costs more
// than reading the file saves.
constexpr unsigned mappedThreadsMost = 8;

// Readies `means` to read beside `threads` threads in all, its readers
// mapping large files when at most mappedThreadsMost read, noting keys in
// `seen` (null: none).
void readBeside(Means* means, unsigned threads, SeenKeys* seen);

// Gets what `means` will need before its thread starts; false when memory is short.
bool readyMeans(Means* means);

// Releases what `means` holds.
void freeMeans(Means* means);
