#include "texture/texture.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr size_t widthOffset = 20;
constexpr size_t heightOffset = 24;
constexpr size_t dataSizeOffset = 40;

// The value the error line shows after a failed read.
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

// Reads land on a page boundary and cover the file in stretches that end on
// multiples of the piece size, so that the kernel copies page to page: were
// the bytes' places in the page to differ by a little, the copy's loads and
// stores would alias and run several times slower.
constexpr size_t readAlignment = 4096;

// The first byte of `allocation` that reads fill.
uint8_t* readStart(uint8_t* allocation) {
    return allocation + (readAlignment - uintptr_t(allocation) % readAlignment) % readAlignment;
}

// Reads up to `size` bytes of the reader's file into `at` and returns the count.
size_t readBytes(TextureReader* reader, uint8_t* at, size_t size) {
    return reader->source.read(reader->source.file, at, size, &reader->error);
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

TextureReader textureReader(size_t pieceSize) {
    TextureReader reader = {};
    // Bounded so that the buffer's size can't wrap.
    reader.pieceSize = std::min<size_t>(std::max<size_t>(pieceSize, 1), SIZE_MAX / 2);
    return reader;
}

LoadStatus startTexture(TextureReader* reader, TextureSource source, uint64_t fileSize, Texture* texture) {
    reader->source = source;
    reader->claimed = 0;
    reader->held = 0;
    reader->next = 0;
    reader->waiting = 0;
    reader->shortHeader = false;
    reader->error = 0;
    if (reader->allocation == nullptr) {
        reader->allocation = static_cast<uint8_t*>(
            std::malloc(std::max(textureHeaderSize, reader->pieceSize) + 2 * readAlignment));
        if (reader->allocation == nullptr) return LoadStatus::noMemory;
    }

    // The header and the texels after it, as far as one piece goes.
    uint8_t* start = readStart(reader->allocation);
    size_t first =
        size_t(std::max<uint64_t>(textureHeaderSize, std::min<uint64_t>(fileSize, reader->pieceSize)));
    size_t got = readBytes(reader, start, first);
    parseHeader(start, got, texture);
    reader->claimed = texture->dataSize;
    if (got < textureHeaderSize) {
        reader->shortHeader = true;
        return LoadStatus::shortHeader;
    }
    // The file's size bounds the reading, never the header's claim; a file
    // that shrank since it was measured ends where the read did.
    reader->held = texelsHeld(texture->dataSize, fileSize);
    if (got < first) reader->held = std::min<uint32_t>(reader->held, uint32_t(got - textureHeaderSize));
    reader->waiting = std::min<size_t>(got - textureHeaderSize, reader->held);
    return LoadStatus::whole;
}

bool nextTexels(TextureReader* reader, uint64_t wanted, TexelPiece* piece) {
    uint8_t* start = reader->allocation == nullptr ? nullptr : readStart(reader->allocation);
    if (reader->waiting != 0) {
        *piece = {0, start + textureHeaderSize, reader->waiting};
        reader->next = uint32_t(reader->waiting);
        reader->waiting = 0;
        return true;
    }
    if (wanted >= reader->held || reader->next >= reader->held) return false;
    if (wanted > reader->next) {
        if (!reader->source.skip(reader->source.file, wanted - reader->next, &reader->error)) {
            reader->held = reader->next;
            return false;
        }
        reader->next = uint32_t(wanted);
    }
    // The bytes land at their place in a page, and the read ends on a
    // multiple of the piece size.
    uint64_t position = textureHeaderSize + uint64_t(reader->next);
    uint8_t* at = start + position % readAlignment;
    size_t size =
        std::min<uint64_t>(reader->pieceSize - position % reader->pieceSize, reader->held - reader->next);
    size_t got = readBytes(reader, at, size);
    if (got < size) reader->held = reader->next + uint32_t(got);
    if (got == 0) return false;
    *piece = {reader->next, at, got};
    reader->next += uint32_t(got);
    return true;
}

LoadResult finishTexture(TextureReader* reader, FILE* out) {
    if (reader->allocation == nullptr) return {LoadStatus::noMemory, ENOMEM};
    if (!reader->shortHeader && reader->held >= reader->claimed && reader->error == 0)
        return {LoadStatus::whole, 0};
    bool failed = reader->error != 0;
    std::fprintf(out, "ERROR!!!! %x\n", failed ? streamErrorCode : 0u);
    if (failed) return {LoadStatus::readError, reader->error};
    return {reader->shortHeader ? LoadStatus::shortHeader : LoadStatus::endsEarly, 0};
}

void freeTexture(TextureReader* reader) {
    std::free(reader->allocation);
    reader->allocation = nullptr;
}
