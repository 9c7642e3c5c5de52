// The json table: one document, written a texture at a time.
#pragma once

#include <cstdint>
#include <string>

// One reported level of a texture.
struct JsonLevel {
    int level;
    uint32_t offset;
    uint32_t size;
    uint32_t hash;
};

// What the document says of one texture.
struct JsonTexture {
    std::string directory, file, replacement;
    uint32_t width, height, dataSize;
    int levelCount;
    JsonLevel levels[2];
    const char* problem;  // nullptr when none
    bool headerRead;      // false: no header fields known (open failed): omit width/height/data_size/levels
};

// Appends the document's opening, up to the "[" of its textures, to `out`.
void formatJsonStart(std::string* out, const char* version);

// Appends `texture` as one line of the textures array; `first` for the first of them.
// A name that isn't valid UTF-8 gets a lossy string and the array of its bytes.
void formatJsonTexture(std::string* out, bool first, const JsonTexture& texture);

// Appends the close of the textures array and of the document, newline included.
void formatJsonEnd(std::string* out);
