// Writes the project's own texture files into DIR:
//   make_textures examples DIR    the bundled examples
//   make_textures mixed DIR       every geometry the tool tells apart
//   make_textures tree DIR COUNT WIDTH HEIGHT chain|single|liar
//                                 COUNT files for benchmarks, each with texels of its own;
//                                 a liar holds 8 texel bytes and claims 4 GiB
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fixture.h"

namespace {

// The byte length of a full mip chain from width x height down to 1x1.
uint32_t chainSize(uint32_t width, uint32_t height) {
    uint32_t size = 0;
    for (uint32_t w = width, h = height;; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1) {
        size += w * h;
        if (w == 1 && h == 1) return size;
    }
}

int writeTree(const std::string& directory, int count, uint32_t width, uint32_t height, const std::string& kind) {
    uint32_t size = kind == "chain" ? chainSize(width, height) : kind == "liar" ? 8 : width * height;
    std::string file = makeTexture(width, height, kind == "liar" ? 0xFFFFFFFFu : size, patternBytes(size, 1));
    // Where each level starts, so that every level of every file gets texels of its own.
    std::vector<uint32_t> starts = {0};
    for (uint32_t w = width, h = height; kind == "chain" && (w > 1 || h > 1); w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1)
        starts.push_back(starts.back() + w * h);
    for (int i = 0; i < count; ++i) {
        for (uint32_t start : starts) {
            for (uint32_t b = 0; b < 4 && start + 4 * b < size; ++b) file[44 + start + 4 * b] = char(i >> (8 * b));
        }
        writeFile(directory + "/t" + std::to_string(i) + ".bmp", file);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::strcmp(argv[1], "tree") == 0) {
        return writeTree(argv[2], std::atoi(argv[3]), uint32_t(std::atol(argv[4])), uint32_t(std::atol(argv[5])),
                         argv[6]);
    }
    bool examples = argc == 3 && std::strcmp(argv[1], "examples") == 0;
    bool mixed = argc == 3 && std::strcmp(argv[1], "mixed") == 0;
    if (!examples && !mixed) {
        std::fprintf(stderr, "usage: make_textures examples|mixed DIR\n"
                             "       make_textures tree DIR COUNT WIDTH HEIGHT chain|single|liar\n");
        return 2;
    }
    for (const ExampleFile& file : examples ? exampleFiles() : mixedFiles())
        writeFile(std::string(argv[2]) + "/" + file.name, file.bytes);
    return 0;
}
