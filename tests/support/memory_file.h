// A texture file held in memory, read through a TextureSource: for tests and
// the fuzzer, with a failure that can be put at any position.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "texture/texture.h"

struct MemoryFile {
    std::string bytes;
    uint64_t at = 0;                // the position
    uint64_t failAt = UINT64_MAX;   // a read that reaches this position stops there with EIO
    size_t mostPerRead = SIZE_MAX;  // a read gives at most this many bytes, as a pipe or a signal may
    int reads = 0;                  // read calls made
    bool mappable = false;          // the source maps the file, as the platform maps a large one
    int maps = 0;                   // map calls made
};

// The source that reads `file`.
inline TextureSource memorySource(MemoryFile* file) {
    auto read = [](void* context, uint8_t* buffer, size_t size, int* error) -> size_t {
        MemoryFile* f = static_cast<MemoryFile*>(context);
        ++f->reads;
        uint64_t end = f->at + (size < f->mostPerRead ? size : f->mostPerRead);
        if (end > f->failAt) end = f->failAt;
        if (end > f->bytes.size()) end = f->bytes.size();
        size_t got = end > f->at ? size_t(end - f->at) : 0;
        if (got != 0) std::memcpy(buffer, f->bytes.data() + f->at, got);
        f->at += got;
        // The error comes on the read that reaches the failing position
        // with nothing left before it, as the system's read reports it.
        if (got == 0 && size != 0 && f->at >= f->failAt) *error = EIO;
        return got;
    };
    auto map = [](void* context, const uint8_t** bytes, uint64_t* size) {
        MemoryFile* f = static_cast<MemoryFile*>(context);
        ++f->maps;
        if (!f->mappable) return false;
        *bytes = reinterpret_cast<const uint8_t*>(f->bytes.data());
        *size = f->bytes.size();
        return true;
    };
    return {.file = file, .read = read, .map = map};
}
