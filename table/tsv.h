// The tsv table: a header line, then one record of tab-separated fields per hash.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "table/key.h"

// The first line of a tsv table, newline included.
std::string tsvHeader(const char* version);

// Appends the record "hash<TAB>level<TAB>directory<TAB>file<TAB>replacement\n"
// to `out`, each name with its tab, newline, carriage return and backslash escaped.
void formatTsvLine(std::string* out, uint32_t hash, int level, std::string_view directory,
                   std::string_view file, std::string_view replacement);

// Appends `text` as one field: tab, newline, carriage return and backslash
// escaped, every other byte as it is.
void appendTsvField(std::string* out, std::string_view text);

// Appends "#error<TAB>directory<TAB>file<TAB>reason\n" to `out`, fields escaped as in a record.
void formatTsvError(std::string* out, std::string_view directory, std::string_view file,
                    std::string_view reason);

// Reads `line` (no newline; one trailing CR is ignored) as a tsv line: blank
// and "#" lines are other; a record is five fields, the hash eight
// hexadecimal digits and the level 0 or 16, anything else malformed with
// `why` (when not null) saying why.
TableLine parseTsvLine(std::string_view line, TableKey* key, std::string* why);

// parseTsvLine, also telling where the fields of a key lie in `line`.
TableLine readTsvLine(std::string_view line, TableKey* key, KeySpans* spans, std::string* why);
