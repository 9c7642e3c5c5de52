// What the scan needs of the platform: the names in a directory, and files
// opened for reading. One implementation per platform, chosen by the build.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "texture/texture.h"

// Entry names kept end to end, each NUL-terminated: a scan of many small
// files then holds its names in little more memory than their bytes.
struct NameList {
    // One entry: where its name begins in `bytes`, and whether the listing
    // saw a regular file there itself, not a link or anything else.
    struct Entry {
        uint32_t start;
        bool regular;
    };
    std::string bytes;           // the names, each followed by its NUL
    std::vector<Entry> entries;  // in scan order
};

// Appends `name` to `list`.
inline void addName(NameList* list, const char* name, bool regular) {
    list->entries.push_back({uint32_t(list->bytes.size()), regular});
    list->bytes.append(name, std::strlen(name) + 1);
}

// The i-th name of `list`.
inline const char* nameAt(const NameList& list, size_t i) {
    return list.bytes.data() + list.entries[i].start;
}

// Fills `names` with the entries of `directory` that match "*.bmp", in the
// order they are to be reported; false with `reason` set when the directory
// can't be listed. A directory without a match is no failure.
bool listTextureNames(const char* directory, NameList* names, std::string* reason);

// A texture file open for reading.
struct TextureFile {
    TextureSource source;  // its bytes, from the start
    uint64_t size;         // its length when opened, or unknownFileSize
};

// How opening an entry ended.
enum class OpenStatus {
    opened,   // `file` is open for binary reading
    skipped,  // gone since the listing, or not a regular file: passed over silently
    failed,   // a regular file that can't be opened; `reason` says why
};

// Opens `path` for binary reading if it is a regular file, without ever
// blocking on a device or FIFO; `listedRegular` is what the listing saw.
OpenStatus openTextureFile(const char* path, bool listedRegular, TextureFile* file, std::string* reason);

// Closes a file that openTextureFile opened.
void closeTextureFile(TextureFile* file);
