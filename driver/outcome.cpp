/*
 * Takes one listed texture, or two at once, through opening, fingerprinting and closing, and
 * records how far each got in its FileOutcome. A file that doesn't open returns early with its
 * status. For one that does, the print is filled before the close, which may still turn the status
 * to skipped. The two query functions read the finished outcome.
 */
#include "driver/outcome.h"

#include <string>

#include "driver/reason.h"
#include "driver/texture_file.h"

bool headerRead(const FileOutcome& outcome) {
    return outcome.open == OpenStatus::opened && outcome.print.loaded.status != LoadStatus::noMemory;
}

std::string problemOf(const FileOutcome& outcome) {
    // The error of opening and that of reading are kept apart: this one in the outcome, the other
    // in print.loaded.
    if (outcome.open == OpenStatus::failed) return errorReason(outcome.error);
    switch (outcome.print.loaded.status) {
        case LoadStatus::whole:
            return "";
        case LoadStatus::shortHeader:
            return "file ends inside its 44-byte header";
        case LoadStatus::endsEarly:
            return "file ends before its texel data";
        case LoadStatus::readError:
            return errorReason(outcome.print.loaded.error);
        case LoadStatus::noMemory:
            return "not enough memory to read it";
    }
    return "";
}

namespace {

// Opens `listed` for `outcome`, unless it was opened already; true when it is to be read.
bool openFile(const ListedFile& listed, TextureFile* file, FileOutcome* outcome) {
    *outcome = {};
    if (listed.opened != nullptr) {
        // From here the handle belongs to file, and closeFile closes it.
        takeTextureFile(*listed.opened, file);
        outcome->open = OpenStatus::opened;
        return true;
    }
    outcome->open = openTextureFile(listed.place, listed.listed, file, &outcome->error);
    return outcome->open == OpenStatus::opened;
}

// Closes the file that `outcome` read. Whatever was really opened decides:
// a file swapped for a directory or a FIFO since the listing is passed
// over, as it would have been before.
void closeFile(TextureFile* file, FileOutcome* outcome) {
    // Must run before the close, since it asks the open handle; a file read whole skips the
    // question.
    if (outcome->print.loaded.status != LoadStatus::whole && !isRegularFile(&file->handle))
        outcome->open = OpenStatus::skipped;
    closeTextureFile(file);
}

}  // namespace

FileOutcome fingerprintFile(const ListedFile& listed, Hashing hashing, TextureReader* reader,
                            const WhenWaiting& whenWaiting) {
    FileOutcome outcome;
    TextureFile file;
    // Nothing was opened, so there is nothing to close.
    if (!openFile(listed, &file, &outcome)) return outcome;
    file.whenWaiting = whenWaiting;
    outcome.print = fingerprintTextureFile(reader, &file, hashing);
    closeFile(&file, &outcome);
    return outcome;
}

void fingerprintFilePair(const ListedFile listedFiles[2], Hashing hashing, TextureReader* readers[2],
                         const WhenWaiting& whenWaiting, FileOutcome outcomes[2]) {
    TextureFile files[2];
    // Braces evaluate from left to right, so the first file is opened first, and both before
    // either is read.
    bool opened[2] = {openFile(listedFiles[0], &files[0], &outcomes[0]),
                      openFile(listedFiles[1], &files[1], &outcomes[1])};
    if (opened[0] || opened[1]) files[opened[0] ? 0 : 1].whenWaiting = whenWaiting;
    // The paired loop needs two open files; with one, the loop below hashes it alone through its
    // own reader.
    if (opened[0] && opened[1]) {
        Fingerprint* results[2] = {&outcomes[0].print, &outcomes[1].print};
        fingerprintTextureFilePair(readers, files, hashing, results);
    } else {
        for (int i = 0; i < 2; ++i) {
            if (opened[i]) outcomes[i].print = fingerprintTextureFile(readers[i], &files[i], hashing);
        }
    }
    for (int i = 0; i < 2; ++i) {
        if (opened[i]) closeFile(&files[i], &outcomes[i]);
    }
}
