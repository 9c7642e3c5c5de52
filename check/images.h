// The replacement images of --replacements.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "check/scan.h"
#include "driver/output.h"

// Each image's directory and file name, by the upper-cased name that would
// use it, and the same in the order they were listed.
struct Images {
    std::multimap<std::string, std::pair<std::string, std::string>> byName;
    std::vector<const std::pair<const std::string, std::pair<std::string, std::string>>*> inOrder;
};

// Lists the images, the "*.tga" files, in `directory` and its subdirectories; false when
// memory ran out, which has been reported. A folder that can't be listed
// is reported and makes the check fail (findings' whole).
bool findImages(const std::string& directory, Images* images, Findings* findings, Output* out);
