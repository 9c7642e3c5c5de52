// Times two ways of hashing the given texture files from memory: the levels
// that `mipstamp DIR Y` reports, and every texel byte in one piece. Each file
// is read into one buffer, reused, and only the hashing is timed: holding
// them all at once would push the tree out of the page cache that the other
// programs read it from. Prints both times in seconds: floors for the whole tool.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "texture/levels.h"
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

// Seconds that `hash` takes over `view`, folding its result into `combined`.
template <typename Hash>
double timed(const InMemory& view, uint32_t* combined, Hash hash) {
    auto start = std::chrono::steady_clock::now();
    *combined ^= hash(view);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    std::string file;
    uint32_t combined = 0;
    double levels = 0;
    double all = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary | std::ios::ate);
        file.resize(size_t(in.tellg()));
        in.seekg(0);
        in.read(&file[0], std::streamsize(file.size()));
        InMemory view = viewOf(file);
        levels += timed(view, &combined, [](const InMemory& v) {
            LevelRange ranges[maxReportedLevels];
            int count = selectLevels(v.texture, true, ranges);
            uint32_t hashes = 0;
            for (int r = 0; r < count; ++r) hashes ^= levelHash(v.texels, v.stored, ranges[r]);
            return hashes;
        });
        all +=
            timed(view, &combined, [](const InMemory& v) { return texelHash(v.texels, int32_t(v.stored)); });
    }
    std::printf("%.6f %.6f %08x\n", levels, all, combined);
    return 0;
}
