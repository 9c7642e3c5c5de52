#include "driver/texture_file.h"

namespace {

// TextureSource::read on the TextureFile that `file` points to. Its first
// read asks memory alone when something is to be done before waiting: a
// file in memory then costs no probe beside its read.
size_t readTextureFile(void* file, uint8_t* buffer, size_t size, int* error) {
    TextureFile* opened = static_cast<TextureFile*>(file);
    const WhenWaiting whenWaiting = opened->whenWaiting;
    if (whenWaiting.call == nullptr) return readFile(&opened->handle, buffer, size, error);
    opened->whenWaiting = {.call = nullptr, .context = nullptr};
    bool wouldWait = false;
    size_t got = readFileUnlessWaiting(&opened->handle, buffer, size, &wouldWait, error);
    if (!wouldWait) return got;
    whenWaiting.call(whenWaiting.context);
    return readFile(&opened->handle, buffer, size, error);
}

// TextureSource::map on the TextureFile that `file` points to.
bool mapTextureFile(void* file, const uint8_t** bytes, uint64_t* size) {
    TextureFile* opened = static_cast<TextureFile*>(file);
    if (mapFile(opened->handle, &opened->mapping) != 0) return false;
    *bytes = opened->mapping.bytes;
    *size = opened->mapping.size;
    return true;
}

// Readies `file`, whose mapping was cut short, to be read again from its
// start without one; false, with `print` saying why, when it can't be.
bool readAgainUnmapped(TextureFile* file, Fingerprint* print) {
    unmapFile(&file->mapping);
    file->source.map = nullptr;
    int error = rewindFile(&file->handle);
    if (error == 0) return true;
    *print = {};
    print->loaded = {LoadStatus::readError, error};
    return false;
}

// What a guarded fingerprint takes and gives: one file, or two at once.
struct GuardedPrint {
    TextureReader** readers;
    TextureFile* files;
    Hashing hashing;
    Fingerprint** results;
    int count;
};

// Fingerprints the files of `print`, a GuardedPrint.
void printGuarded(void* print) {
    const GuardedPrint& what = *static_cast<GuardedPrint*>(print);
    if (what.count == 1) {
        *what.results[0] = fingerprintTexture(what.readers[0], what.files[0].source, what.hashing);
        return;
    }
    fingerprintTexturePair(
        {.reader = what.readers[0], .source = what.files[0].source, .result = what.results[0]},
        {.reader = what.readers[1], .source = what.files[1].source, .result = what.results[1]}, what.hashing);
}

// Runs `print` guarded; a fault on a mapping cut short runs it again with
// every file read, unmapped.
void fingerprintGuarded(GuardedPrint print) {
    if (runGuarded(printGuarded, &print) == 0) return;
    bool ready = true;
    for (int i = 0; i < print.count; ++i)
        ready = readAgainUnmapped(&print.files[i], print.results[i]) && ready;
    if (ready) printGuarded(&print);
}

}  // namespace

OpenStatus openTextureFile(const FilePlace& place, EntryKind listed, TextureFile* file, int* error) {
    FileHandle handle;
    OpenStatus status = openRegularFile(place, listed, &handle, error);
    if (status == OpenStatus::opened) takeTextureFile(handle, file);
    return status;
}

void takeTextureFile(const FileHandle& handle, TextureFile* file) {
    file->handle = handle;
    file->mapping = {.bytes = nullptr, .size = 0};
    file->whenWaiting = {.call = nullptr, .context = nullptr};
    file->source = {.file = file, .read = readTextureFile, .map = mapTextureFile};
}

Fingerprint fingerprintTextureFile(TextureReader* reader, TextureFile* file, Hashing hashing) {
    Fingerprint print = {};
    Fingerprint* results[1] = {&print};
    fingerprintGuarded(
        {.readers = &reader, .files = file, .hashing = hashing, .results = results, .count = 1});
    return print;
}

void fingerprintTextureFilePair(TextureReader* readers[2], TextureFile files[2], Hashing hashing,
                                Fingerprint* results[2]) {
    fingerprintGuarded(
        {.readers = readers, .files = files, .hashing = hashing, .results = results, .count = 2});
}

void closeTextureFile(TextureFile* file) {
    unmapFile(&file->mapping);
    closeFile(&file->handle);
}
