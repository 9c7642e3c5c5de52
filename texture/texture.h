// The texture file: a fixed 44-byte header, then one byte per texel, the top
// level first and, in a mip chain, each smaller level after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Bytes in the header; of them only width, height and dataSize are read.
constexpr size_t textureHeaderSize = 44;

// One texture as the driver sees it, reused from file to file.
struct Texture {
    uint32_t width;         // texels per row of the top level, aligned up to a multiple of 4
    uint32_t height;        // rows of the top level
    uint32_t level0Size;    // width * height mod 2^32: the byte length of the top level
    uint32_t dataSize;      // texel bytes the header claims
    const uint8_t* texels;  // the first `stored` texel bytes; every later one counts as zero
    uint32_t stored;        // texel bytes the file really holds, at most dataSize
    uint8_t* buffer;        // the allocation that reads fill, reused from file to file
    size_t capacity;        // bytes a read can take there
};

// How reading one file ended.
enum class LoadStatus {
    whole,        // header and all dataSize texel bytes read
    shortHeader,  // the file ends inside its header; the missing bytes count as zero
    endsEarly,    // the file ends before its texel data does
    readError,    // the stream reported an error; `error` holds errno
    noMemory,     // the texel buffer could not be allocated; nothing printed
};

// The outcome of readTexture.
struct LoadResult {
    LoadStatus status;
    int error;  // errno for readError, else 0
};

// Sets the header fields of `texture` from the first `count` bytes of a file,
// bytes past `count` (or past the header) counting as zero; touches no texels.
void parseHeader(const uint8_t* bytes, size_t count, Texture* texture);

// The number of texel bytes that a file of `fileSize` bytes can supply for a
// header that claims `dataSize`.
uint32_t texelsHeld(uint32_t dataSize, uint64_t fileSize);

// Reads one texture from `stream`, a file of `fileSize` bytes, into `texture`,
// growing its buffer only to what the file holds. Prints the format's error
// line "ERROR!!!! %x" on `out` once when the data ends early or fails to read.
// The stream is best left unbuffered: a file of the usual length, its header
// and texels and nothing more, then takes a single read.
LoadResult readTexture(FILE* stream, uint64_t fileSize, Texture* texture, FILE* out);

// Releases the buffer of `texture` and empties it.
void freeTexture(Texture* texture);
