#include "texture/texture.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr size_t widthOffset = 20;
constexpr size_t heightOffset = 24;
constexpr size_t dataSizeOffset = 40;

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

// nextTexels on a mapped file: the piece is the mapping's bytes, no copy
// made. Where the file ends, as it was when mapped, the texels end.
bool nextMappedTexels(TextureReader* reader, TexelPiece* piece) {
    const uint64_t position = textureHeaderSize + uint64_t(reader->next);
    const uint64_t held = reader->mappedSize > position ? reader->mappedSize - position : 0;
    const size_t size = size_t(
        std::min<uint64_t>({uint64_t(reader->pieceSize), uint64_t(reader->claimed - reader->next), held}));
    if (size == 0) {
        reader->ended = true;
        return false;
    }
    *piece = {reader->next, reader->mapped + position, size};
    reader->next += uint32_t(size);
    return true;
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

bool reserveTextureBuffer(TextureReader* reader) {
    if (reader->allocation == nullptr) {
        reader->allocation = static_cast<uint8_t*>(
            std::malloc(std::max(textureHeaderSize, reader->pieceSize) + 2 * readAlignment));
    }
    return reader->allocation != nullptr;
}

LoadStatus startTexture(TextureReader* reader, TextureSource source, Texture* texture) {
    reader->source = source;
    reader->claimed = 0;
    reader->next = 0;
    reader->waiting = 0;
    reader->shortHeader = false;
    reader->ended = false;
    reader->error = 0;
    reader->heldFromStart = 0;
    reader->mapped = nullptr;
    reader->mappedSize = 0;
    if (!reserveTextureBuffer(reader)) return LoadStatus::noMemory;

    // The header and the texels after it, as far as one piece goes. A small
    // texture usually arrives whole in this one read; a read that falls
    // short is only the end of the file when the next one gives nothing.
    uint8_t* start = readStart(reader->allocation);
    size_t first = std::max(textureHeaderSize, reader->pieceSize);
    size_t got = 0;
    do {
        size_t more = readBytes(reader, start + got, first - got);
        if (more == 0) reader->ended = true;
        got += more;
    } while (got < textureHeaderSize && !reader->ended && reader->error == 0);
    if (reader->error != 0) reader->ended = true;
    parseHeader(start, got, texture);
    reader->claimed = texture->dataSize;
    if (got < textureHeaderSize) {
        reader->shortHeader = true;
        return reader->error != 0 ? LoadStatus::readError : LoadStatus::shortHeader;
    }
    reader->waiting = std::min<size_t>(got - textureHeaderSize, reader->claimed);
    reader->heldFromStart = uint32_t(reader->waiting);
    // A read that filled the piece leaves more to come: many texels more
    // are taken from a mapping of the file, the rest read.
    if (got == first && reader->mapsLarge && source.map != nullptr &&
        reader->claimed - reader->waiting >= mappedTexelsLeast &&
        !source.map(source.file, &reader->mapped, &reader->mappedSize))
        reader->mapped = nullptr;
    return LoadStatus::whole;
}

bool nextTexels(TextureReader* reader, TexelPiece* piece) {
    uint8_t* start = reader->allocation == nullptr ? nullptr : readStart(reader->allocation);
    if (reader->waiting != 0) {
        *piece = {0, start + textureHeaderSize, reader->waiting};
        reader->next = uint32_t(reader->waiting);
        reader->waiting = 0;
        return true;
    }
    if (reader->ended || reader->next >= reader->claimed) return false;
    if (reader->mapped != nullptr) return nextMappedTexels(reader, piece);
    // The bytes land at their place in a page, and the read ends on a
    // multiple of the piece size.
    uint64_t position = textureHeaderSize + uint64_t(reader->next);
    uint8_t* at = start + position % readAlignment;
    size_t size = size_t(
        std::min<uint64_t>(reader->pieceSize - position % reader->pieceSize, reader->claimed - reader->next));
    size_t got = readBytes(reader, at, size);
    if (got == 0 || reader->error != 0) reader->ended = true;
    if (got == 0) return false;
    // Bytes that land right after those held extend them; elsewhere, they
    // may have overwritten them.
    const bool follows =
        at == start + textureHeaderSize + reader->heldFromStart && reader->heldFromStart == reader->next;
    reader->heldFromStart = follows ? reader->heldFromStart + uint32_t(got) : 0;
    *piece = {reader->next, at, got};
    reader->next += uint32_t(got);
    return true;
}

LoadResult finishTexture(const TextureReader& reader) {
    if (reader.allocation == nullptr) return {LoadStatus::noMemory, ENOMEM};
    if (reader.error != 0) return {LoadStatus::readError, reader.error};
    if (reader.shortHeader) return {LoadStatus::shortHeader, 0};
    if (reader.next < reader.claimed) return {LoadStatus::endsEarly, 0};
    return {LoadStatus::whole, 0};
}

const uint8_t* heldTexels(const TextureReader& reader, uint32_t count) {
    if (reader.allocation == nullptr || reader.mapped != nullptr || count > reader.heldFromStart)
        return nullptr;
    return readStart(reader.allocation) + textureHeaderSize;
}

void freeTexture(TextureReader* reader) {
    std::free(reader->allocation);
    reader->allocation = nullptr;
}
