// Writes a nested tree of small textures for the scan benchmark:
//   make_tree DIR COUNT FANOUT DEPTH WIDTH HEIGHT [FLAT_DIR]
// COUNT single levels of WIDTH x HEIGHT, each with pseudo-random texels of
// its own (files alike but for a few bytes would often share a hash), split
// evenly over the FANOUT^DEPTH directories DEPTH levels below DIR (names
// d0, d1, ... on each level). With FLAT_DIR, every file is also linked into
// that one directory, its path joined with '-' as its name: the same bytes
// and the same inodes, listed flat.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "tests/support/fixture.h"

namespace {

// The path below the root of leaf directory `leaf`, its parts joined by `separator`.
std::string leafPath(long leaf, long fanout, long depth, char separator) {
    std::string path;
    for (long level = 0; level < depth; ++level, leaf /= fanout) {
        std::string part = "d" + std::to_string(leaf % fanout);
        path = path.empty() ? part : part + separator + path;
    }
    return path;
}

int writeNestedTree(const std::string& root, long count, long fanout, long depth, uint32_t width,
                    uint32_t height, const std::string& flat) {
    long leaves = 1;
    for (long level = 0; level < depth; ++level) leaves *= fanout;
    const uint32_t size = width * height;
    std::error_code error;
    if (!flat.empty() && !std::filesystem::create_directories(flat, error) && error) {
        std::fprintf(stderr, "make_tree: %s: %s\n", flat.c_str(), error.message().c_str());
        return 1;
    }
    const long perLeaf = (count + leaves - 1) / leaves;
    for (long i = 0; i < count; ++i) {
        long leaf = i / perLeaf;
        std::string directory = root + "/" + leafPath(leaf, fanout, depth, '/');
        if (i % perLeaf == 0 && !std::filesystem::create_directories(directory, error) && error) {
            std::fprintf(stderr, "make_tree: %s: %s\n", directory.c_str(), error.message().c_str());
            return 1;
        }
        std::string name = "t" + std::to_string(i) + ".bmp";
        writeFile(directory + "/" + name,
                  makeTexture(width, height, size, patternBytes(size, uint32_t(i) + 1)));
        if (flat.empty()) continue;
        std::string prefix = leafPath(leaf, fanout, depth, '-');
        std::string link = flat + "/" + (prefix.empty() ? name : prefix + "-" + name);
        std::filesystem::create_hard_link(directory + "/" + name, link, error);
        if (error) {
            std::fprintf(stderr, "make_tree: %s: %s\n", link.c_str(), error.message().c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7 && argc != 8) {
        std::fprintf(stderr, "usage: make_tree DIR COUNT FANOUT DEPTH WIDTH HEIGHT [FLAT_DIR]\n");
        return 2;
    }
    long count = std::atol(argv[2]);
    long fanout = std::atol(argv[3]);
    long depth = std::atol(argv[4]);
    if (count < 0 || fanout < 1 || depth < 0) {
        std::fprintf(stderr, "make_tree: COUNT must be 0 or more, FANOUT 1 or more, DEPTH 0 or more\n");
        return 2;
    }
    return writeNestedTree(argv[1], count, fanout, depth, uint32_t(std::atol(argv[5])),
                           uint32_t(std::atol(argv[6])), argc == 8 ? argv[7] : "");
}
