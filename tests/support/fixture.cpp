/*
 * Builds texture files as byte strings in memory, and separately moves byte strings to and from
 * disk. The sets of example files are put together from makeTexture and patternBytes with fixed
 * seeds, so their bytes are the same on every run. Nothing is written until a caller passes a
 * file's bytes to writeFile. The hash helpers give the expected values and output lines to compare
 * the tool with.
 */
#include "tests/support/fixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "tests/support/reference_hash.h"

namespace fs = std::filesystem;

namespace {

// Stores the value low byte first whatever the host's byte order: 683, or 0x2AB, becomes AB 02 00
// 00. The four bytes must already exist in the string.
void putWord(std::string* bytes, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) (*bytes)[offset + i] = char((value >> (8 * i)) & 0xff);
}

}  // namespace

std::string makeTexture(uint32_t width, uint32_t height, uint32_t dataSize, const std::string& texels,
                        char filler) {
    // The header is 44 bytes and the texels follow at once. dataSize is stored as given and not
    // compared with the texels, which lets a file claim more than it holds.
    std::string bytes(44, filler);
    putWord(&bytes, 20, width);
    putWord(&bytes, 24, height);
    putWord(&bytes, 40, dataSize);
    return bytes + texels;
}

std::string patternBytes(size_t count, uint32_t seed) {
    // The standard fixes the output of mt19937, so a seed gives the same bytes on every platform,
    // and a shorter pattern is the beginning of a longer one with the same seed.
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes) c = char(generator() & 0xff);
    return bytes;
}

namespace {

// `path`, in UTF-8, as the file system calls take it.
fs::path named(const std::string& path) {
    // A plain char string would be read in the system's code page on Windows, which would garble
    // names outside it.
    return fs::u8path(path);
}

}  // namespace

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(named(path), std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    // A failed open leaves the stream in a failed state, so this check also catches a missing
    // parent directory, which is not created here.
    if (!file) throw std::runtime_error("cannot write " + path);
}

// A file that can't be opened gives an empty string, not an error.
std::string readFile(const std::string& path) {
    std::ifstream file(named(path), std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

std::string makeTempDirectory() {
    static std::mt19937_64 generator(std::random_device{}());
    for (;;) {
        fs::path candidate =
            fs::temp_directory_path() / ("mipstamp-test-" + std::to_string(generator() % 1000000000));
        // create_directory returns false when the name is already taken, and the loop then draws
        // another number; other failures throw.
        if (fs::create_directory(candidate)) return candidate.string();
    }
}

void removeTree(const std::string& path) {
    // Taking the error code keeps remove_all from throwing, so a failed cleanup goes unreported.
    std::error_code ignored;
    fs::remove_all(named(path), ignored);
}

std::string hex8(uint32_t hash) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", hash);
    return text;
}

std::string replacementLine(uint32_t hash, const std::string& replacement, const std::string& directory) {
    return "Tarvik::addReplacement( \"" + hex8(hash) + "\", \"" + replacement + "\" ); // " + directory +
           "\n";
}

uint32_t hashOf(const std::string& text, size_t offset, size_t length) {
    // The range must lie within the text, as nothing here checks it.
    return referenceHash(reinterpret_cast<const uint8_t*>(text.data()) + offset, int32_t(length));
}

// Wall's 683 bytes are its whole chain, 512 + 128 + 32 + 8 + 2 + 1; torn claims 256 bytes and
// holds 100.
std::vector<ExampleFile> exampleFiles() {
    return {
        {"Rock.bmp", makeTexture(8, 8, 64, patternBytes(64, 1))},
        {"Wall.bmp", makeTexture(32, 16, 683, patternBytes(683, 2))},
        {"damaged/torn.bmp", makeTexture(16, 16, 256, patternBytes(100, 3))},
    };
}

std::vector<ExampleFile> mixedFiles() {
    std::vector<ExampleFile> files = exampleFiles();
    // Drops the damaged/ folder so that the whole set fits in one flat directory; the index relies
    // on the order in exampleFiles.
    files[2].name = "torn.bmp";
    const std::string texels = patternBytes(1400, 9);
    std::vector<ExampleFile> more = {
        {"rock.BMP", makeTexture(4, 1, 4, "abcd")},
        {"a.b.bmp", makeTexture(30, 2, 64, texels.substr(0, 64))},
        {".bmp", makeTexture(1, 1, 4, texels.substr(0, 4))},
        {"chain30.bmp", makeTexture(30, 30, 1271, texels.substr(0, 1271))},
        {"sixteen.bmp", makeTexture(16, 16, 341, texels.substr(0, 341))},
        {"tall.bmp", makeTexture(0, 8, 15, texels.substr(0, 15))},
        {"wide.bmp", makeTexture(64, 4, 400, texels.substr(0, 400))},
        {"empty-chain.bmp", makeTexture(0, 0, 5, texels.substr(0, 5))},
        {"huge-dimension.bmp", makeTexture(0x80000000u, 1, 0xFFFFFFFFu, texels.substr(0, 16))},
        {"wrapped-width.bmp", makeTexture(0xFFFFFFFEu, 3, 4, "wrap")},
        {"empty.bmp", makeTexture(4, 4, 0, "")},
        {"nothing.bmp", makeTexture(0, 0, 0, "")},
        {"short-header.bmp", makeTexture(8, 8, 64, "").substr(0, 30)},
        {"liar.bmp", makeTexture(32, 8, 0xFFFFFFFFu, texels.substr(0, 8))},
        {"unaligned.bmp", makeTexture(5, 3, 15, texels.substr(0, 15))},
        {"filler.bmp", makeTexture(4, 1, 4, "abcd", '\x7f')},
    };
    files.insert(files.end(), more.begin(), more.end());
    return files;
}

std::vector<ExampleFile> unicodeFiles() {
    const std::string japanese = "\u30c6\u30af\u30b9\u30c1\u30e3";                    // テクスチャ
    const std::string cyrillic = "\u0422\u0435\u043a\u0441\u0442\u0443\u0440\u044b";  // Текстуры
    const std::string clef = "\U0001d11e";  // a musical symbol, a surrogate pair in UTF-16
    // Forty characters a folder, eight deep: 328 characters before the file's name.
    std::string deep;
    // Each folder is 2 Japanese characters, 38 letters and a slash, so 8 x 41 = 328.
    for (int i = 0; i < 8; ++i) deep += "\u9577\u3044" + std::string(38, char('a' + i)) + "/";
    const std::string texels = patternBytes(2048, 31);
    int seed = 0;
    auto single = [&](uint32_t side) {
        // A braced list is evaluated from left to right, so each call gets a fixed seed of its own
        // and no two of these files share a pattern.
        return makeTexture(side, side, side * side, patternBytes(side * side, ++seed));
    };
    return {
        {japanese + ".bmp", single(8)},
        {"caf\u00e9.bmp", single(4)},
        {"CAF\u00c9.bmp", single(4)},
        {"Cafe.bmp", single(4)},
        {cyrillic + ".BMP", single(8)},
        {clef + " clef.bmp", single(4)},
        {"chain " + japanese + ".bmp", makeTexture(32, 16, 683, texels.substr(0, 683))},
        {japanese + "/" + cyrillic + ".bmp", single(4)},
        {japanese + "/" + cyrillic + "/\u00e0 la cr\u00e8me.bmp", single(8)},
        {japanese + "/" + cyrillic + "/" + clef + "/" + japanese + ".bmp", single(4)},
        {cyrillic + "/caf\u00e9.bmp", single(4)},
        {deep + japanese + ".bmp", single(4)},
    };
}
