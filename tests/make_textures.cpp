// Writes the project's own texture files: `make_textures examples DIR` for
// the bundled examples.
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/fixture.h"

int main(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "examples") != 0) {
        std::fprintf(stderr, "usage: make_textures examples DIR\n");
        return 2;
    }
    for (const ExampleFile& example : exampleFiles()) writeFile(std::string(argv[2]) + "/" + example.name, example.bytes);
    return 0;
}
