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
    uint64_t at = 0;               // the position
    uint64_t failAt = UINT64_MAX;  // a read that reaches this position stops there with EIO
    int reads = 0;                 // read calls made
    int skips = 0;                 // skip calls made
};

// The source that reads `file`.
inline TextureSource memorySource(MemoryFile* file) {
    auto read = [](void* context, uint8_t* buffer, size_t size, int* error) -> size_t {
        MemoryFile* f = static_cast<MemoryFile*>(context);
        ++f->reads;
        uint64_t end = f->at + size;
        if (end > f->failAt) end = f->failAt;
        if (end > f->bytes.size()) end = f->bytes.size();
        size_t got = end > f->at ? size_t(end - f->at) : 0;
        if (got != 0) std::memcpy(buffer, f->bytes.data() + f->at, got);
        f->at += got;
        if (got < size && f->at >= f->failAt) *error = EIO;
        return got;
    };
    auto skip = [](void* context, uint64_t count, int*) {
        MemoryFile* f = static_cast<MemoryFile*>(context);
        ++f->skips;
        f->at += count;
        return true;
    };
    return {file, read, skip};
}
