// The forms a table is read back in (cpp, tsv): a row of plain functions
// each, beside the printers' rows, for what check mode does with a key of
// the form: read its directory, print a line of it, and mend it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "table/patch.h"
#include "table/table.h"

// The fields of one key line.
struct KeyLineFields {
    uint32_t hash = 0;
    int level = 0;  // 0 or 16
    std::string_view directory{}, file{}, replacement{};
};

// How a table spells the line of a key, as one of its keys shows it: the
// blanks before the call, and the code from the call's name up to the hash,
// between the hash and the name, and from the name up to the directory,
// line breaks included. Empty parts are the printer's own spacing.
struct KeyLineStyle {
    std::string_view indent{};
    std::string_view opening{}, between{}, closing{};
};

// What a table form does with its keys.
struct TableForm {
    // The directory as `key` spells it in the table.
    const std::string& (*spelledDirectory)(const TableKey& key);
    // Every directory `spelled` may name, the likeliest first.
    std::vector<std::string> (*directoryReadings)(std::string_view spelled);
    // The style of the key that `entry` of the table `bytes` holds, for the
    // lines added beside it; the printer's, indented as it is, where it is
    // no key of this form or holds more than blanks between its parts.
    KeyLineStyle (*styleOf)(std::string_view bytes, const TableEntry& entry);
    // Appends the line of a key, without its line end, in `style` as far
    // as the form keeps one.
    void (*appendKeyLine)(std::string* line, const KeyLineStyle& style, const KeyLineFields& fields);
    // Appends the edits that write `digits` in place of the hash of the key at `spans`.
    void (*hashEdits)(const KeySpans& spans, std::string_view digits, std::vector<TableEdit>* edits);
    // Appends the edits that give the key at `spans` of the table `bytes`
    // the replacement name, directory and file of `fields`.
    void (*renameEdits)(std::string_view bytes, const KeySpans& spans, const KeyLineFields& fields,
                        std::vector<TableEdit>* edits);
    // The key that a line of `fields` reads back as, in the fields the form carries.
    TableKey (*keyOf)(const KeyLineFields& fields);
};

// The C++ form: a call per key, its directory in a comment that may read
// several ways (see commentReadings), and new lines spelled unambiguously.
extern const TableForm cppForm;

// The tsv form: a record per key, its directory one field read one way.
extern const TableForm tsvForm;

// The row of `form`.
const TableForm& formRow(KeyForm form);

// The form of the table that `reader` has read, as tableIsTsv tells it:
// tsv, or cpp, whose lines may still hold a tsv record, read as one.
const TableForm* tableFormOf(const TableReader& reader);
