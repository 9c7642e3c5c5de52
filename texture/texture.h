// The texture file: a fixed 44-byte header, then one byte per texel, the top
// level first and, in a mip chain, each smaller level after it.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes in the header; of them only width, height and dataSize are read.
constexpr size_t textureHeaderSize = 44;

// The most bytes that one read takes: small enough that each piece is hashed
// while it is still in the core's cache, large enough that the calls cost
// little beside the hashing. A file no longer than this takes a single read.
constexpr size_t texelPieceSize = 256 * 1024;

// Texel bytes still to come after the first read above which a reader
// that maps large files asks the file's source to map it: below, reading
// it costs less than mapping.
constexpr uint64_t mappedTexelsLeast = 1024 * 1024;

// The header of one texture, with the two values the reader derives.
struct Texture {
    uint32_t width;       // texels per row of the top level, aligned up to a multiple of 4
    uint32_t height;      // rows of the top level
    uint32_t level0Size;  // width * height mod 2^32: the byte length of the top level
    uint32_t dataSize;    // texel bytes the header claims
};

// How reading one file ended.
enum class LoadStatus {
    whole,        // header and all dataSize texel bytes read
    shortHeader,  // the file ends inside its header; the missing bytes count as zero
    endsEarly,    // the file ends before its texel data does
    readError,    // a read failed; `error` holds errno
    noMemory,     // the read buffer could not be allocated; nothing was read
};

// The outcome of reading one file.
struct LoadResult {
    LoadStatus status;
    int error;  // errno for readError, else 0
};

// Texel bytes as read: `size` of them, from texel `offset` on.
struct TexelPiece {
    uint32_t offset;
    const uint8_t* texels;
    size_t size;
};

// Where a texture file's bytes come from: the platform's open file, or
// memory in tests.
struct TextureSource {
    void* file;  // the open file, as `read` takes it
    // Reads up to `size` bytes at the file's position into `buffer` and
    // returns the count, which may fall short anywhere; 0 at the end of the
    // file, or on an error, which sets `*error` to its errno.
    size_t (*read)(void* file, uint8_t* buffer, size_t size, int* error);
    // Maps the whole file, for its texels to be taken from memory rather
    // than read: sets `bytes` to its first byte and `size` to its size, and
    // returns true; false when it is to be read. Null: never mapped.
    bool (*map)(void* file, const uint8_t** bytes, uint64_t* size);
};

// Reads texture files one at a time, in pieces, through one buffer that is
// kept from file to file. Made by textureReader; startTexture sets all but the
// piece size and the buffer afresh for each file.
struct TextureReader {
    size_t pieceSize;        // the most bytes one read takes
    bool mapsLarge;          // a large file's texels are taken from a mapping of it, where its source maps
    uint8_t* allocation;     // the buffer, made by the first file's read
    TextureSource source;    // the file being read
    uint32_t claimed;        // texel bytes the header claims
    uint32_t next;           // the offset of the next piece: texels read so far
    size_t waiting;          // texel bytes that came with the header, not yet handed out
    bool shortHeader;        // the file ended inside its header
    bool ended;              // a read gave nothing more: the end of the file, or an error
    uint32_t heldFromStart;  // texels from the first on that the buffer still holds, in order
    const uint8_t* mapped;   // the file's bytes, when its source mapped it; else null
    uint64_t mappedSize;     // how many there are
    int error;               // errno of a read that failed, else 0
};

// Sets the header fields of `texture` from the first `count` bytes of a file,
// bytes past `count` (or past the header) counting as zero.
void parseHeader(const uint8_t* bytes, size_t count, Texture* texture);

// The number of texel bytes that a file of `fileSize` bytes can supply for a
// header that claims `dataSize`.
uint32_t texelsHeld(uint32_t dataSize, uint64_t fileSize);

// A reader that takes at most `pieceSize` bytes per read, and the header
// whole however small that is.
TextureReader textureReader(size_t pieceSize = texelPieceSize);

// Gets the read buffer of `reader` now rather than at its first file; false
// when memory is short.
bool reserveTextureBuffer(TextureReader* reader);

// Starts on `source`: reads the header, which sets `texture`, and with it the
// first texels. Returns the status so far; noMemory leaves `texture` untouched.
LoadStatus startTexture(TextureReader* reader, TextureSource source, Texture* texture);

// Sets `piece` to the next texels of the file, in order, up to the count the
// header claims; false when they have all been handed out or the file gave
// no more.
bool nextTexels(TextureReader* reader, TexelPiece* piece);

// Tells how reading the file ended: every texel byte the header claims, or why not.
LoadResult finishTexture(const TextureReader& reader);

// The first `count` texels of the file that `reader` read last, still in
// its buffer; null when they aren't all there (a file read in several
// pieces, or mapped).
const uint8_t* heldTexels(const TextureReader& reader, uint32_t count);

// Releases the texel buffer of `reader`.
void freeTexture(TextureReader* reader);
