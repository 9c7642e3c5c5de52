// Writes the project's own texture files into DIR: `examples` for the bundled
// examples, `mixed` for a directory of every geometry the tool tells apart.
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/fixture.h"

int main(int argc, char** argv) {
    bool examples = argc == 3 && std::strcmp(argv[1], "examples") == 0;
    bool mixed = argc == 3 && std::strcmp(argv[1], "mixed") == 0;
    if (!examples && !mixed) {
        std::fprintf(stderr, "usage: make_textures examples|mixed DIR\n");
        return 2;
    }
    for (const ExampleFile& file : examples ? exampleFiles() : mixedFiles())
        writeFile(std::string(argv[2]) + "/" + file.name, file.bytes);
    return 0;
}
