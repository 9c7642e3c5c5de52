#include "table/joined.h"

#include <iterator>

#include "table/comment.h"

namespace {

// Where byte `at` of a line read lies in the table, the line beginning at
// `start` with `joins` taken out of it.
uint64_t tableOffset(uint64_t start, const std::vector<Join>& joins, size_t at) {
    uint64_t offset = start + at;
    for (const Join& join : joins) {
        if (join.at > at) break;
        offset += join.removed;
    }
    return offset;
}

// `span` of a line read, as it lies in the table.
void placeSpan(Span* span, uint64_t start, const std::vector<Join>& joins) {
    if (span->size == 0) {
        span->start = tableOffset(start, joins, size_t(span->start));
        return;
    }
    uint64_t first = tableOffset(start, joins, size_t(span->start));
    span->size = tableOffset(start, joins, size_t(span->start + span->size - 1)) + 1 - first;
    span->start = first;
}

// Places the digit runs of a key read from lines that backslashes joined:
// a run that a backslash and a line end cut is two, one on each line.
void placeDigits(DigitRuns* digits, uint64_t start, const std::vector<Join>& joins) {
    DigitRuns placed;
    for (uint8_t i = 0; i < digits->count; ++i) {
        uint64_t from = digits->runs[i].start;
        const uint64_t end = from + digits->runs[i].size;
        for (const Join& join : joins) {
            if (join.at <= from || join.at >= end) continue;
            if (size_t(placed.count) + 1 >= std::size(placed.runs)) {
                *digits = {};  // more pieces than a hash has digits: no key
                return;
            }
            placed.runs[placed.count++] = {from, join.at - from};
            from = join.at;
        }
        placed.runs[placed.count++] = {from, end - from};
    }
    for (uint8_t i = 0; i < placed.count; ++i) placeSpan(&placed.runs[i], start, joins);
    *digits = placed;
}

}  // namespace

void placeJoined(TableEntry* entry, const KeySpans& spans, TableKey* key, uint64_t start,
                 const std::vector<Join>& joins) {
    for (const Join& join : joins) {
        if (join.at > spans.start) break;
        ++entry->line;
        --entry->lines;
    }
    uint64_t nameEnd = spans.name.start + spans.name.size;
    for (const Join& join : joins) {
        if (join.at < nameEnd) continue;
        entry->spliced = true;
        Span& directory = entry->spans.directory;
        if (join.at < directory.start || join.at > directory.start + directory.size) break;
        directory.size = join.at - directory.start;
        key->literalDirectory.resize(size_t(directory.size));
        key->literalDirectory.push_back('\\');
        key->directory = commentReadings(key->literalDirectory)[0];
        break;
    }
    for (Span* span : {&entry->spans.hash, &entry->spans.name, &entry->spans.directory, &entry->spans.file})
        placeSpan(span, start, joins);
    entry->spans.start = tableOffset(start, joins, size_t(spans.start));
    placeDigits(&entry->spans.digits, start, joins);
}
