#include "texture/texture.h"

#include <cerrno>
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

// Makes room for `size` texel bytes; false when memory can't be had.
bool reserveTexels(Texture* texture, size_t size) {
    if (size <= texture->capacity) return true;
    void* grown = std::realloc(texture->texels, size);
    if (grown == nullptr) return false;
    texture->texels = static_cast<uint8_t*>(grown);
    texture->capacity = size;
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
    uint8_t header[textureHeaderSize];
    errno = 0;
    size_t got = std::fread(header, 1, sizeof header, stream);
    parseHeader(header, got, texture);
    texture->stored = 0;
    if (got < sizeof header) return reportEarlyEnd(stream, out, LoadStatus::shortHeader);

    uint32_t wanted = texelsHeld(texture->dataSize, fileSize);
    if (!reserveTexels(texture, wanted)) return {LoadStatus::noMemory, ENOMEM};
    if (wanted != 0) texture->stored = uint32_t(std::fread(texture->texels, 1, wanted, stream));
    if (texture->stored < texture->dataSize) return reportEarlyEnd(stream, out, LoadStatus::endsEarly);
    return {LoadStatus::whole, 0};
}

void freeTexture(Texture* texture) {
    std::free(texture->texels);
    texture->texels = nullptr;
    texture->capacity = 0;
    texture->stored = 0;
}
