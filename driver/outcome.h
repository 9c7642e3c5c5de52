// The outcome of one file: opening, reading and hashing it, and the words
// for what went wrong.
#pragma once

#include <string>

#include "driver/texture_file.h"
#include "platform/platform.h"
#include "texture/fingerprint.h"

// What became of one planned file.
struct FileOutcome {
    OpenStatus open;    // skipped files have nothing more to say
    int error;          // errno when the file could not be opened
    Fingerprint print;  // for an opened file: how reading went, and the hashes
    bool replaced;      // skipped: its directory is no longer the one listed
};

// True when the file's header was read, so that its fields and levels are
// known: it was opened and a buffer to read it had.
bool headerRead(const FileOutcome& outcome);

// The reason `outcome` gives for its file not being read whole; empty when it was.
std::string problemOf(const FileOutcome& outcome);

// A file to read, and what the listing saw it as.
struct ListedFile {
    const FilePlace& place;
    EntryKind listed;
    // The file at `place`, opened already as openRegularFile opens it (its
    // read hinted, say), handed over to be read and closed; null: it is
    // opened here.
    const FileHandle* opened = nullptr;
};

// Opens, reads and hashes `file` through `reader`, calling `whenWaiting`
// when its first read would wait for the device; prints nothing.
FileOutcome fingerprintFile(const ListedFile& file, Hashing hashing, TextureReader* reader,
                            const WhenWaiting& whenWaiting);

// fingerprintFile on two files at once, hashed as two chains in one loop,
// through `readers`, one for each; `whenWaiting` is called for the first
// that opened.
void fingerprintFilePair(const ListedFile files[2], Hashing hashing, TextureReader* readers[2],
                         const WhenWaiting& whenWaiting, FileOutcome outcomes[2]);
