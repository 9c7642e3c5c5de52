// Reads the given texture files into memory, then times two ways of hashing
// them: the levels that `mipstamp DIR Y` reports, and every texel byte in one
// piece. Prints both times in seconds: floors for the whole tool.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/levels.h"
#include "texture/texel_hash.h"
#include "texture/texture.h"

namespace {

// A texture file held in memory.
struct InMemory {
    Texture texture;
    const uint8_t* texels;
    uint32_t stored;
};

// The texture in `file`, its texels pointing into it.
InMemory viewOf(const std::string& file) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(file.data());
    InMemory view = {};
    parseHeader(bytes, file.size(), &view.texture);
    view.texels = bytes + textureHeaderSize;
    view.stored = texelsHeld(view.texture.dataSize, file.size());
    return view;
}

// Seconds that `hash` takes over every file, folding its results into `combined`.
template <typename Hash>
double timed(const std::vector<std::string>& files, uint32_t* combined, Hash hash) {
    auto start = std::chrono::steady_clock::now();
    for (const std::string& file : files) *combined ^= hash(viewOf(file));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    uint32_t combined = 0;
    double levels = timed(files, &combined, [](const InMemory& view) {
        LevelRange ranges[maxReportedLevels];
        int count = selectLevels(view.texture, true, ranges);
        uint32_t hashes = 0;
        for (int i = 0; i < count; ++i) hashes ^= levelHash(view.texels, view.stored, ranges[i]);
        return hashes;
    });
    double all = timed(files, &combined, [](const InMemory& view) {
        return texelHash(view.texels, int32_t(view.stored));
    });
    std::printf("%.6f %.6f %08x\n", levels, all, combined);
    return 0;
}
