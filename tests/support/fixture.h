// Texture files and directories made by the tests themselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The bytes of a texture file: a header giving `width`, `height` and
// `dataSize` (every other header byte `filler`), followed by `texels`.
std::string makeTexture(uint32_t width, uint32_t height, uint32_t dataSize, const std::string& texels,
                        char filler = 0);

// `count` texel bytes of a fixed pseudo-random pattern chosen by `seed`.
std::string patternBytes(size_t count, uint32_t seed);

// Writes `bytes` to `path`, replacing what was there.
void writeFile(const std::string& path, const std::string& bytes);

// The whole content of `path`.
std::string readFile(const std::string& path);

// Creates a new empty directory under the system's temporary directory.
std::string makeTempDirectory();

// Removes `path` and everything below it.
void removeTree(const std::string& path);

// The hex form "%08x" of `hash`.
std::string hex8(uint32_t hash);

// The line the tool prints for `hash`, `replacement` and `directory`, ending in "\n".
std::string replacementLine(uint32_t hash, const std::string& replacement, const std::string& directory);

// The reference hash of the `length` bytes of `text` from `offset`.
uint32_t hashOf(const std::string& text, size_t offset, size_t length);

// One texture file of the bundled examples.
struct ExampleFile {
    std::string name;
    std::string bytes;
};

// The bundled example directory: a single level and a 32x16 mip chain (with
// its 16x8 level), and in its subdirectory damaged/ a file that ends before
// its texel data.
std::vector<ExampleFile> exampleFiles();

// A tree of textures named in several scripts, in UTF-8: Japanese, Cyrillic,
// accented Latin (in both cases), a character outside the Basic Multilingual
// Plane, folders so named at several depths, and one texture whose path
// below the tree is more than 300 characters long.
std::vector<ExampleFile> unicodeFiles();

// A directory's worth of textures with every geometry the tool tells apart:
// single levels, chains with and without a 16-wide level, empty and
// oversized chains, short files and headers, lying sizes, and odd names.
std::vector<ExampleFile> mixedFiles();
