// Fuzz target: --update of arbitrary tables against made-up packs. The
// first eight bytes choose what the pack gives each key's name (its hash,
// another, nothing) and which textures no key covers; the rest is the
// table. The mend is planned as --update --dry-run plans it, and the plan
// must read back as planned: a mend the guard refuses is a fault of the
// planner, never of the table.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "check/decide.h"
#include "check/index.h"
#include "check/mend.h"
#include "check/read.h"
#include "table/form.h"
#include "table/table.h"

namespace {

// A little generator of choices, seeded by the input.
struct Choices {
    uint64_t state;
    uint32_t next() {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return uint32_t(state >> 33);
    }
};

// Reads `bytes` as check mode reads a table that is to be mended.
void readAll(const std::string& bytes, KeyIndex* index, TableText* text) {
    TableReader reader;
    std::vector<TableEntry> entries;
    auto take = [&] {
        for (TableEntry& entry : entries) {
            if (entry.kind != TableLine::key) {
                ++text->malformed;
                continue;
            }
            addKey(index, entry.key);
            text->entries.push_back(std::move(entry));
        }
        recycleEntries(&reader, &entries);
    };
    readTablePiece(&reader, bytes.data(), bytes.size(), &entries);
    take();
    endTable(&reader, &entries);
    take();
    text->bytes = bytes;
    text->form = tableFormOf(reader);
    text->laterTsvHeader = laterTsvHeader(reader);
}

// What the made-up pack gives each placed name, and the textures no key covers.
void makePack(KeyIndex* index, Choices* choices, Findings* findings) {
    for (uint32_t k = 0; k < index->keys.size(); ++k) {
        const Key& key = index->keys[k];
        if (placedNameOf(*index, k) != k) continue;
        uint32_t other = choices->next();
        uint32_t levels[2] = {key.hash, other};
        switch (choices->next() % 4) {
            case 0:
                noteTexture(index, k,
                            {.hashes = levels, .count = 1, .topStrong = 0, .unread = false, .damage = {}});
                break;
            case 1:
                noteTexture(
                    index, k,
                    {.hashes = levels + 1, .count = 1, .topStrong = 0, .unread = false, .damage = {}});
                break;
            case 2:
                noteTexture(index, k,
                            {.hashes = levels, .count = 2, .topStrong = 0, .unread = false, .damage = {}});
                break;
            default:
                break;  // MISSING, or MOVED when a texture below has its hash
        }
    }
    for (uint32_t i = choices->next() % 4; i > 0; --i) {
        uint32_t hash = choices->next();
        if (!index->keys.empty() && choices->next() % 2 == 0)
            hash = index->keys[choices->next() % index->keys.size()].hash;
        uint32_t place = noPlace;
        std::string directory = "elsewhere";
        if (!index->keys.empty() && choices->next() % 2 == 0) {
            place = placeOf(*index, uint32_t(choices->next() % index->keys.size()));
            directory = placeDirectory(*index, place);
        }
        findings->newTextures.push_back({.directory = directory,
                                         .name = "new" + std::to_string(i) + ".bmp",
                                         .place = place,
                                         .hashes = {hash},
                                         .topStrong = 0});
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8 || size > 4096) return 0;
    Choices choices = {};
    std::memcpy(&choices.state, data, 8);
    KeyIndex index;
    TableText text;
    readAll(std::string(reinterpret_cast<const char*>(data) + 8, size - 8), &index, &text);
    if (index.keys.empty()) return 0;
    Findings findings;
    makePack(&index, &choices, &findings);
    Decisions decisions = decide(index, findings, Images{}, DecideSettings{});

    Options options;
    options.check = "table";
    options.update = true;
    options.dryRun = true;
    options.prune = choices.next() % 2 == 0;
    options.rename = choices.next() % 2 == 0;
    FILE* diff = std::tmpfile();
    FILE* messages = std::tmpfile();
    if (diff == nullptr || messages == nullptr) std::abort();
    Output out;
    out.stream = diff;
    out.messages = messages;
    mendTable({.index = index, .text = text, .findings = findings, .decisions = decisions}, options, &out);
    std::fflush(messages);
    std::rewind(messages);
    std::string said;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, messages)) != 0;) said.append(buffer, got);
    std::fclose(diff);
    std::fclose(messages);
    for (const char* fault :
         {"read back", "changes overlap", "outside its changes", "not be made as planned"}) {
        if (said.find(fault) == std::string::npos) continue;
        std::fprintf(stderr, "fuzz check failed: the planned mend does not read back as planned:\n%s",
                     said.c_str());
        std::abort();
    }
    return 0;
}
