// Writes the project's own texture files into DIR:
//   make_textures examples DIR    the bundled examples
//   make_textures mixed DIR       every geometry the tool tells apart
//   make_textures unicode DIR     a tree named in several scripts, one path past 300 characters
//   make_textures corpus DIR      the fuzzer's seeds: the mixed files, cut short
//                                 at telling places, and headers that lie
//   make_textures tree DIR COUNT WIDTH HEIGHT chain|single|repainted|liar
//                                 COUNT files for benchmarks, each with texels of its own;
//                                 repainted are the single files under the same names
//                                 with other texels; a liar holds 8 texel bytes and
//                                 claims 4 GiB
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fixture.h"

namespace {

// The byte length of a full mip chain from width x height down to 1x1.
uint32_t chainSize(uint32_t width, uint32_t height) {
    uint32_t size = 0;
    for (uint32_t w = width, h = height;; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1) {
        size += w * h;
        if (w == 1 && h == 1) return size;
    }
}

int writeTree(const std::string& directory, int count, uint32_t width, uint32_t height,
              const std::string& kind) {
    uint32_t size = kind == "chain" ? chainSize(width, height) : kind == "liar" ? 8 : width * height;
    std::filesystem::create_directories(directory);
    std::string file = makeTexture(width, height, kind == "liar" ? 0xFFFFFFFFu : size,
                                   patternBytes(size, kind == "repainted" ? 2 : 1));
    // Where each level starts, so that every level of every file gets texels of its own.
    std::vector<uint32_t> starts = {0};
    for (uint32_t w = width, h = height; kind == "chain" && (w > 1 || h > 1);
         w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1)
        starts.push_back(starts.back() + w * h);
    for (int i = 0; i < count; ++i) {
        for (uint32_t start : starts) {
            for (uint32_t b = 0; b < 4 && start + 4 * b < size; ++b)
                file[44 + start + 4 * b] = char(i >> (8 * b));
        }
        writeFile(directory + "/t" + std::to_string(i) + ".bmp", file);
    }
    return 0;
}

// The fuzzer's seed corpus.
std::vector<ExampleFile> corpusFiles() {
    std::vector<ExampleFile> seeds;
    for (const ExampleFile& file : mixedFiles()) {
        seeds.push_back(file);
        for (size_t cut : {size_t(0), size_t(1), size_t(20), size_t(43), size_t(44), file.bytes.size() / 2}) {
            if (cut < file.bytes.size()) seeds.push_back({"", file.bytes.substr(0, cut)});
        }
    }
    const std::string texels = patternBytes(64, 5);
    const uint32_t lies[][3] = {
        {4, 1, 0xFFFFFFFFu},   {16, 16, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {0x7FFFFFFFu, 1, 64},  {65536, 65536, 64},    {0x40000000u, 4, 0x10000000u},
        {32, 0x7FFFFFFFu, 65}, {0, 0x80000000u, 65},  {3, 5, 0},
    };
    for (const auto& lie : lies) seeds.push_back({"", makeTexture(lie[0], lie[1], lie[2], texels)});
    return seeds;
}

int writeCorpus(const std::string& directory) {
    std::filesystem::create_directories(directory);
    int n = 0;
    for (const ExampleFile& seed : corpusFiles())
        writeFile(directory + "/seed" + std::to_string(n++), seed.bytes);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::strcmp(argv[1], "tree") == 0) {
        return writeTree(argv[2], std::atoi(argv[3]), uint32_t(std::atol(argv[4])),
                         uint32_t(std::atol(argv[5])), argv[6]);
    }
    if (argc == 3 && std::strcmp(argv[1], "corpus") == 0) return writeCorpus(argv[2]);
    bool examples = argc == 3 && std::strcmp(argv[1], "examples") == 0;
    bool mixed = argc == 3 && std::strcmp(argv[1], "mixed") == 0;
    bool unicode = argc == 3 && std::strcmp(argv[1], "unicode") == 0;
    if (!examples && !mixed && !unicode) {
        std::fprintf(stderr,
                     "usage: make_textures examples|mixed|unicode|corpus DIR\n"
                     "       make_textures tree DIR COUNT WIDTH HEIGHT chain|single|repainted|liar\n");
        return 2;
    }
    for (const ExampleFile& file : examples ? exampleFiles() : mixed ? mixedFiles() : unicodeFiles()) {
        std::string path = std::string(argv[2]) + "/" + file.name;
        std::filesystem::create_directories(std::filesystem::u8path(path).parent_path());
        writeFile(path, file.bytes);
    }
    return 0;
}
