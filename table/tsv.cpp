/*
 * Writes and reads back the tab-separated table. Going out, names pass through appendTsvField, so
 * a raw tab or newline stands only between fields or records. Coming in, readTsvLine sorts out
 * blank and "#" lines and hands the rest to readRecord, which splits at the raw tabs first and
 * undoes the escapes of each name with readField after. No state is kept between calls.
 */
#include "table/tsv.h"

#include <algorithm>
#include <cstring>

#include "table/key.h"

namespace {

// The bytes a field escapes, and the letter that follows the backslash for each.
const char escapedBytes[4] = {'\t', '\n', '\r', '\\'};
// Runs parallel to escapedBytes: an index found in one array picks from the other, so both must
// keep the same order and length, as must the 4 given to memchr.
const char escapeLetters[4] = {'t', 'n', 'r', '\\'};

}  // namespace

void appendTsvField(std::string* out, std::string_view text) {
    for (char c : text) {
        const void* at = std::memchr(escapedBytes, c, 4);
        if (at == nullptr) {
            out->push_back(c);
        } else {
            out->push_back('\\');
            // A tab is found at index 0, so it goes out as a backslash and "t".
            out->push_back(escapeLetters[static_cast<const char*>(at) - escapedBytes]);
        }
    }
}

namespace {

// Undoes the escapes of one field.
bool readField(std::string_view field, std::string* out, std::string* why) {
    out->clear();
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\0') return failBecause(why, "NUL byte in a name");
        if (field[i] != '\\') {
            out->push_back(field[i]);
            continue;
        }
        // Steps onto the letter after the backslash; a backslash that ends the field has none, and
        // is refused like an unknown letter.
        const void* at = ++i < field.size() ? std::memchr(escapeLetters, field[i], 4) : nullptr;
        if (at == nullptr) return failBecause(why, "invalid escape sequence in a field");
        out->push_back(escapedBytes[static_cast<const char*>(at) - escapeLetters]);
    }
    return true;
}

// Fills `key` as it goes, so a failure may leave it partly written; `spans` is set only on success
// and measures the text still escaped.
bool readRecord(std::string_view line, TableKey* key, KeySpans* spans, std::string* why) {
    Span fields[5];
    size_t count = 0;
    for (size_t start = 0;;) {
        size_t tab = std::min(line.find('\t', start), line.size());
        // Fields past the fifth are counted but not stored, so a sixth makes the record malformed.
        if (count < 5) fields[count] = {start, tab - start};
        ++count;
        if (tab == line.size()) break;
        start = tab + 1;
    }
    if (count != 5) return failBecause(why, "a record is five tab-separated fields");
    auto field = [&](int i) { return line.substr(fields[i].start, fields[i].size); };
    if (!readHashText(field(0), &key->hash)) return failBecause(why, "hash is not eight hexadecimal digits");
    if (field(1) == "0") {
        key->level = 0;
    } else if (field(1) == "16") {
        key->level = 16;
    } else {
        return failBecause(why, "level is neither 0 nor 16");
    }
    if (!readField(field(2), &key->directory, why) || !readField(field(3), &key->file, why) ||
        !readField(field(4), &key->replacement, why)) {
        return false;
    }
    key->literalDirectory = key->directory;
    key->form = KeyForm::tsv;
    *spans = {.hash = fields[0],
              .name = fields[4],
              .directory = fields[2],
              .file = fields[3],
              .start = 0,
              .digits = {.runs = {fields[0]}, .count = 1}};
    return true;
}

}  // namespace

std::string tsvHeader(const char* version) {
    return std::string("# mipstamp ") + version + " superfasthash tsv\n";
}

void formatTsvLine(std::string* out, uint32_t hash, int level, std::string_view directory,
                   std::string_view file, std::string_view replacement) {
    out->append(hashText(hash));
    out->append(level == 16 ? "\t16\t" : "\t0\t");
    appendTsvField(out, directory);
    out->push_back('\t');
    appendTsvField(out, file);
    out->push_back('\t');
    appendTsvField(out, replacement);
    out->push_back('\n');
}

// The leading "#" makes readTsvLine take this line as other, not as a malformed record.
void formatTsvError(std::string* out, std::string_view directory, std::string_view file,
                    std::string_view reason) {
    out->append("#error\t");
    appendTsvField(out, directory);
    out->push_back('\t');
    appendTsvField(out, file);
    out->push_back('\t');
    appendTsvField(out, reason);
    out->push_back('\n');
}

TableLine readTsvLine(std::string_view line, TableKey* key, KeySpans* spans, std::string* why) {
    // Comes before the blank test, so that a line of a CR alone counts as blank.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') return TableLine::other;
    // Tested after the "#" lines, which may therefore be of any length.
    if (line.size() > maxTableLine) {
        failBecause(why, "line too long");
        return TableLine::malformed;
    }
    return readRecord(line, key, spans, why) ? TableLine::key : TableLine::malformed;
}

TableLine parseTsvLine(std::string_view line, TableKey* key, std::string* why) {
    KeySpans spans;
    return readTsvLine(line, key, &spans, why);
}
