// The pack scan: the textures the command line names and the places the
// table names, what each file gives taken into the key index.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "check/index.h"
#include "check/read.h"
#include "driver/options.h"
#include "driver/output.h"

// A texture that no key covers: NEW, unless a MOVED key finds it.
struct NewTexture {
    std::string directory;         // as the lines show it
    std::string name;              // its file name
    uint32_t place;                // the table's place it lies in, or noPlace
    std::vector<uint32_t> hashes;  // its levels, top level first
    uint32_t topStrong = 0;        // its top level's strong hash, folded; 0 where strong hashes are not taken
};

// What the scans found beside the key index.
struct Findings {
    std::vector<NewTexture> newTextures;  // in scan order
    bool whole = true;                    // every texture and directory was read whole
    // With --replacements: the top-level hash and directory each replacement
    // name first stood for, and the warnings of names standing for two.
    std::map<std::string, std::pair<uint32_t, std::string>> firstTexels;
    std::set<std::string> warned;
    std::vector<std::string> twoTexels;
    std::string shortOfMemory;  // where memory ran out in the scan, for its message
};

// How a scan ended.
enum class ScanEnd {
    done,
    noMemory,     // memory ran out, in findings' shortOfMemory
    tableUnread,  // the table read beside it could not be read
};

// Scans the operands of the command line (their trees with -r), then the
// table's places that they did not reach, on `threads` threads; without
// operands, the table's places alone, and with `reading` those as the
// table is read.
ScanEnd scanPack(KeyIndex* index, const Options& options, unsigned threads, TableRead* reading,
                 Findings* findings, Output* out);
