// What a scan tells the table of one file, whichever form prints it.
#pragma once

#include <cstdint>
#include <string_view>

// One reported level of a file.
struct TableLevel {
    int level;  // 0 for the top level, 16 for the 16-wide one
    uint32_t offset;
    uint32_t size;
    uint32_t hash;
};

// What the table says of one file.
struct TableFile {
    std::string_view directory, file, replacement;
    std::string_view path;  // the file as messages name it
    uint32_t width, height, dataSize;
    int levelCount;
    TableLevel levels[2];
    const char* problem;  // why the file was not read whole; nullptr when it was
    bool headerRead;      // false: no header fields known (open failed): omit width/height/data_size/levels
    bool readFailed;      // a read failed, rather than the file ending early
};
