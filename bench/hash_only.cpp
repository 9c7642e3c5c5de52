// Times two ways of hashing the given texture files from memory: the levels
// that `mipstamp DIR Y` reports, and every texel byte in one piece:
//   hash_only [-t N] FILE...
// Each file is read into a buffer of its thread's, reused, and only the
// hashing is timed: holding them all at once would push the tree out of the
// page cache that the other programs read it from. With N threads (default
// 1) the files are shared out as the tool shares them, and a time is that
// of the thread that hashed longest. Prints both times in seconds: floors
// for the whole tool.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

// What one thread hashed, and how long it took.
struct Share {
    double levels = 0;
    double all = 0;
    uint32_t combined = 0;
};

// Hashes files claimed one at a time from `next` until none is left.
void hashFiles(const std::vector<const char*>& files, std::atomic<size_t>* next, Share* share) {
    std::string file;
    for (size_t i; (i = next->fetch_add(1)) < files.size();) {
        std::ifstream in(files[i], std::ios::binary | std::ios::ate);
        file.resize(size_t(in.tellg()));
        in.seekg(0);
        in.read(&file[0], std::streamsize(file.size()));
        InMemory view = viewOf(file);
        share->levels += timed(view, &share->combined, [](const InMemory& v) {
            LevelRange ranges[maxReportedLevels];
            int count = selectLevels(v.texture, true, ranges);
            uint32_t hashes = 0;
            for (int r = 0; r < count; ++r) hashes ^= levelHash(v.texels, v.stored, ranges[r]);
            return hashes;
        });
        share->all += timed(view, &share->combined,
                            [](const InMemory& v) { return texelHash(v.texels, int32_t(v.stored)); });
    }
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    unsigned threads = 1;
    if (argc > 2 && std::strcmp(argv[1], "-t") == 0) {
        threads = unsigned(std::max(1, std::atoi(argv[2])));
        first = 3;
    }
    std::vector<const char*> files(argv + first, argv + argc);
    std::vector<Share> shares(threads);
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(hashFiles, std::cref(files), &next, &shares[t]);
    for (std::thread& thread : pool) thread.join();
    Share longest;
    for (const Share& share : shares) {
        longest.levels = std::max(longest.levels, share.levels);
        longest.all = std::max(longest.all, share.all);
        longest.combined ^= share.combined;
    }
    std::printf("%.6f %.6f %08x\n", longest.levels, longest.all, longest.combined);
    return 0;
}
