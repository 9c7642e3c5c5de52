// Reads the given texture files into memory, then hashes the top level of
// each (and with -Y its 16-wide level, as the tool would) and prints how long
// the hashing alone took, in seconds: the floor for the whole tool.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "texture/texel_hash.h"
#include "texture/texture.h"

int main(int argc, char** argv) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    auto start = std::chrono::steady_clock::now();
    uint32_t combined = 0;
    for (const std::string& file : files) {
        if (file.size() < textureHeaderSize) continue;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(file.data());
        int32_t length = int32_t(file.size() - textureHeaderSize);
        combined ^= texelHash(bytes + textureHeaderSize, length);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.6f %08x\n", seconds, combined);
    return 0;
}
