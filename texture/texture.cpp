#include "texture/texture.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t widthOffset = 20;
constexpr size_t heightOffset = 24;
constexpr size_t dataSizeOffset = 40;

// The value the error line shows when the stream's error indicator is set.
constexpr unsigned streamErrorCode = 0x20;

// The little-endian 32-bit word at `offset` of a header of which only `count`
// bytes exist; missing bytes count as zero.
uint32_t headerWord(const uint8_t* bytes, size_t count, size_t offset) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        if (offset + i < count) value |= uint32_t(bytes[offset + i]) << (8 * i);
    }
    return value;
}

// The least that the first read of a file asks for, so that small files
// take one read however little the buffer has held so far.
constexpr size_t firstReadMinimum = 64 * 1024;

// Reads land on this alignment: a read into memory a few bytes past a page
// boundary, where malloc puts large blocks, makes the kernel's copy from the
// page cache several times slower, its loads and stores aliasing.
constexpr size_t readAlignment = 64;

// The first byte of `allocation` that reads fill.
uint8_t* readStart(uint8_t* allocation) {
    return allocation + (readAlignment - uintptr_t(allocation) % readAlignment) % readAlignment;
}

// Makes room for `size` bytes from readStart, keeping the first `keep`; false
// when memory can't be had, or the size can't be addressed at all.
bool reserve(Texture* texture, uint64_t size, size_t keep) {
    if (size <= texture->capacity) return true;
    if (size > SIZE_MAX - readAlignment) return false;
    uint8_t* grown = static_cast<uint8_t*>(std::malloc(size_t(size) + readAlignment));
    if (grown == nullptr) return false;
    if (keep != 0) std::memcpy(readStart(grown), readStart(texture->buffer), keep);
    std::free(texture->buffer);
    texture->buffer = grown;
    texture->capacity = size_t(size);
    return true;
}

// Prints the error line for a read that stopped early on `stream`; `ended`
// is what it was when the stream merely ran out.
LoadResult reportEarlyEnd(FILE* stream, FILE* out, LoadStatus ended) {
    bool failed = std::ferror(stream) != 0;
    int error = errno;
    std::fprintf(out, "ERROR!!!! %x\n", failed ? streamErrorCode : 0u);
    if (failed) return {LoadStatus::readError, error};
    return {ended, 0};
}

}  // namespace

void parseHeader(const uint8_t* bytes, size_t count, Texture* texture) {
    uint32_t width = headerWord(bytes, count, widthOffset);
    // Rows are stored padded to four bytes, so the width is aligned up; the
    // sum wraps, which turns the three largest widths into 0.
    if (width % 4 != 0) width = width - width % 4 + 4;
    texture->width = width;
    texture->height = headerWord(bytes, count, heightOffset);
    texture->level0Size = width * texture->height;
    texture->dataSize = headerWord(bytes, count, dataSizeOffset);
}

uint32_t texelsHeld(uint32_t dataSize, uint64_t fileSize) {
    if (fileSize <= textureHeaderSize) return 0;
    uint64_t available = fileSize - textureHeaderSize;
    return available < dataSize ? uint32_t(available) : dataSize;
}

LoadResult readTexture(FILE* stream, uint64_t fileSize, Texture* texture, FILE* out) {
    texture->stored = 0;
    texture->texels = nullptr;

    // The first read takes the header and as much after it as the buffer
    // holds: in a file of the usual length, all of the texels.
    uint64_t first = std::max<uint64_t>(
        textureHeaderSize, std::min<uint64_t>(fileSize, std::max(texture->capacity, firstReadMinimum)));
    if (!reserve(texture, first, 0)) return {LoadStatus::noMemory, ENOMEM};
    uint8_t* start = readStart(texture->buffer);
    errno = 0;
    size_t got = std::fread(start, 1, size_t(first), stream);
    parseHeader(start, got, texture);
    if (got < textureHeaderSize) return reportEarlyEnd(stream, out, LoadStatus::shortHeader);

    // Memory follows what the file holds, never what the header claims.
    uint64_t needed = textureHeaderSize + uint64_t(texelsHeld(texture->dataSize, fileSize));
    if (got == first && got < needed) {
        if (!reserve(texture, needed, got)) return {LoadStatus::noMemory, ENOMEM};
        start = readStart(texture->buffer);
        got += std::fread(start + got, 1, size_t(needed - got), stream);
    }
    texture->texels = start + textureHeaderSize;
    texture->stored = uint32_t(std::min<uint64_t>(got - textureHeaderSize, texture->dataSize));
    if (texture->stored < texture->dataSize) return reportEarlyEnd(stream, out, LoadStatus::endsEarly);
    return {LoadStatus::whole, 0};
}

void freeTexture(Texture* texture) {
    std::free(texture->buffer);
    texture->buffer = nullptr;
    texture->capacity = 0;
    texture->texels = nullptr;
    texture->stored = 0;
}
