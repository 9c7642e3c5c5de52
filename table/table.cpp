#include "table/table.h"

#include "table/cpp_line.h"
#include "table/tsv.h"

TableLine parseTableLine(std::string_view line, TableKey* key, std::string* why) {
    if (!line.empty() && line[0] == '#') return TableLine::other;
    uint32_t hash;
    bool tsv = line.size() > 8 && line[8] == '\t' && readHashText(line.substr(0, 8), &hash);
    return tsv ? parseTsvLine(line, key, why) : parseCppLine(line, key, why);
}
