// A table mended in place: changes to its bytes, applied whole or shown as
// a unified diff.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One change to a table: the `size` bytes from `start` give way to `text`
// (an insertion when `size` is 0).
struct TableEdit {
    uint64_t start;
    uint64_t size;
    std::string text;
};

// `bytes` with `edits` made, which are sorted by start and don't overlap;
// every byte outside them kept.
std::string applyEdits(const std::string& bytes, const std::vector<TableEdit>& edits);

// Appends the unified diff, with three lines of context and `name` on its
// "---" and "+++" lines (quoted as diff quotes a name, where patch needs
// it), that takes `bytes` to applyEdits(bytes, edits); nothing when the
// edits change nothing.
void appendUnifiedDiff(std::string* out, const std::string& name, const std::string& bytes,
                       const std::vector<TableEdit>& edits);
