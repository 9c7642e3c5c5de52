// The texture file: a fixed 44-byte header, then one byte per texel, the top
// level first and, in a mip chain, each smaller level after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Bytes in the header; of them only width, height and dataSize are read.
constexpr size_t textureHeaderSize = 44;

// The most bytes that one read takes: small enough that each piece is hashed
// while it is still in the core's cache, large enough that the calls cost
// little beside the hashing. A file no longer than this takes a single read.
constexpr size_t texelPieceSize = 256 * 1024;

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
    readError,    // the stream reported an error; `error` holds errno
    noMemory,     // the read buffer could not be allocated; nothing printed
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
    void* file;  // the open file, as the two calls take it
    // Reads up to `size` bytes at the file's position into `buffer` and
    // returns the count, short only at the end of the file or on an error,
    // which sets `*error` to its errno.
    size_t (*read)(void* file, uint8_t* buffer, size_t size, int* error);
    // Moves the file's position `count` bytes on; false on an error, which
    // sets `*error`.
    bool (*skip)(void* file, uint64_t count, int* error);
};

// Reads texture files one at a time, in pieces, through one buffer that is
// kept from file to file. Made by textureReader; startTexture sets all but the
// piece size and the buffer afresh for each file.
struct TextureReader {
    size_t pieceSize;      // the most bytes one read takes
    uint8_t* allocation;   // the buffer, made by the first file's read
    TextureSource source;  // the file being read
    uint32_t claimed;      // texel bytes the header claims
    uint32_t held;         // texel bytes the file holds as far as known: where reading stops
    uint32_t next;         // the offset of the next piece: texels read or skipped so far
    size_t waiting;        // texel bytes that came with the header, not yet handed out
    bool shortHeader;      // the file ended inside its header
    int error;             // errno of a read or skip that failed, else 0
};

// The file size to give startTexture when it isn't known: the file then ends
// at the first read that comes back short.
constexpr uint64_t unknownFileSize = UINT64_MAX;

// Sets the header fields of `texture` from the first `count` bytes of a file,
// bytes past `count` (or past the header) counting as zero.
void parseHeader(const uint8_t* bytes, size_t count, Texture* texture);

// The number of texel bytes that a file of `fileSize` bytes can supply for a
// header that claims `dataSize`.
uint32_t texelsHeld(uint32_t dataSize, uint64_t fileSize);

// A reader that takes at most `pieceSize` bytes per read, and the header
// whole however small that is.
TextureReader textureReader(size_t pieceSize = texelPieceSize);

// Starts on `source`, a file of `fileSize` bytes or of unknownFileSize: one
// read takes the header, which sets `texture`, and the first texels after it.
// Returns the status so far; noMemory leaves `texture` untouched.
LoadStatus startTexture(TextureReader* reader, TextureSource source, uint64_t fileSize, Texture* texture);

// Sets `piece` to the next texels of the file, the first of them at texel
// `wanted` or later, the bytes before it skipped unread; false when nothing
// from `wanted` on is left, or a read fell short.
bool nextTexels(TextureReader* reader, uint64_t wanted, TexelPiece* piece);

// Ends the file: prints the format's error line "ERROR!!!! %x" on `out` when
// the file holds less than the header claims or a read failed, and tells how
// reading ended. Texels never read can't fail to.
LoadResult finishTexture(TextureReader* reader, FILE* out);

// Releases the texel buffer of `reader`.
void freeTexture(TextureReader* reader);
