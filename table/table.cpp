#include "table/table.h"

#include <cstring>

#include "table/cpp_line.h"
#include "table/tsv.h"

bool failBecause(std::string* why, const char* reason) {
    if (why != nullptr) *why = reason;
    return false;
}

namespace {

// Whether `line` begins as a tsv record: eight hexadecimal digits and a tab.
bool beginsAsRecord(std::string_view line) {
    uint32_t hash;
    return line.size() > 8 && line[8] == '\t' && readHashText(line.substr(0, 8), &hash);
}

// Whether `line` is the tsv form's header.
bool isTsvHeader(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line.rfind("# mipstamp ", 0) == 0 && line.size() >= 4 &&
           line.compare(line.size() - 4, 4, " tsv") == 0;
}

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

// Appends the entry of kind `kind` read from `text`, with `joins` taken out
// of it, which begins at `start` in the table on line `line` and spans
// `lines` lines up to `end`.
void addEntry(TableReader* reader, std::vector<TableEntry>* entries, TableLine kind, std::string_view text,
              const std::vector<Join>& joins, uint64_t start, uint64_t end, size_t line, size_t lines,
              TableKey* key, const KeySpans& spans, std::string&& why, bool afterStatement) {
    if (reader->spare.empty()) {
        entries->emplace_back();
    } else {
        entries->push_back(std::move(reader->spare.back()));
        reader->spare.pop_back();
    }
    TableEntry& entry = entries->back();
    entry.afterStatement = afterStatement;
    entry.kind = kind;
    entry.line = line;
    entry.lines = lines;
    entry.start = start;
    entry.end = end;
    entry.why = std::move(why);
    size_t blanks = text.find_first_not_of(" \t\v\f");
    if (blanks == std::string_view::npos) blanks = text.size();
    entry.indent.assign(text.data(), blanks);
    entry.newline = reader->newline;
    entry.ownsLines = false;
    entry.spliced = false;
    // A malformed line's key is empty; a key's is taken whole, and the
    // reader keeps the room of the one it had.
    entry.spans = KeySpans();
    for (std::string* name :
         {&entry.key.directory, &entry.key.literalDirectory, &entry.key.file, &entry.key.replacement})
        name->clear();
    entry.key.hash = 0;
    entry.key.level = 0;
    if (kind != TableLine::key) return;
    entry.ownsLines = spans.start == blanks;
    entry.spans = spans;
    if (joins.empty()) {
        std::swap(entry.key, *key);
        for (Span* span : {&entry.spans.hash, &entry.spans.name, &entry.spans.directory, &entry.spans.file})
            span->start += start;
        entry.spans.start += start;
        return;
    }
    // The call begins on the line after each backslash before it.
    for (const Join& join : joins) {
        if (join.at > spans.start) break;
        ++entry.line;
        --entry.lines;
    }
    uint64_t nameEnd = spans.name.start + spans.name.size;
    for (const Join& join : joins) {
        if (join.at < nameEnd) continue;
        entry.spliced = true;
        // A comment that a backslash takes on into the next line names
        // its directory on its own line, the backslash kept, as a name
        // may end in one.
        Span& directory = entry.spans.directory;
        if (join.at < directory.start || join.at > directory.start + directory.size) break;
        directory.size = join.at - directory.start;
        key->literalDirectory.resize(size_t(directory.size));
        key->literalDirectory.push_back('\\');
        key->directory = commentReadings(key->literalDirectory)[0];
        break;
    }
    std::swap(entry.key, *key);
    for (Span* span : {&entry.spans.hash, &entry.spans.name, &entry.spans.directory, &entry.spans.file})
        placeSpan(span, start, joins);
    entry.spans.start = tableOffset(start, joins, size_t(spans.start));
}

// Ends the pending call as a malformed line that ends at `end`; a pending
// qualified name that no call followed is no entry.
void dropPending(TableReader* reader, const char* why, uint64_t end, std::vector<TableEntry>* entries) {
    if (reader->pendingName != std::string_view::npos) {
        addEntry(reader, entries, TableLine::malformed, reader->pending, reader->pendingJoins,
                 reader->pendingStart, end, reader->pendingLine, reader->pendingLines, nullptr, KeySpans(),
                 why, reader->pendingAfterStatement);
    }
    reader->pending.clear();
}

// Makes the line in `reader` the pending call, or with `name` npos the
// lines that may begin its qualified name.
void holdLine(TableReader* reader, size_t name, size_t lines, std::string&& why) {
    reader->pending = reader->text;
    reader->pendingJoins = reader->joins;
    reader->pendingStart = reader->lineStart;
    reader->pendingLine = reader->firstLine;
    reader->pendingLines = lines;
    reader->pendingName = name;
    reader->pendingWhy = std::move(why);
    reader->pendingAfterStatement = reader->statementEnded;
}

// Appends the joins of the line in `reader` to the pending call's, past `at`.
void joinPending(TableReader* reader, size_t at) {
    for (const Join& join : reader->joins) reader->pendingJoins.push_back({join.at + at, join.removed});
}

// Reads the line in `reader`, which a line end ended when `ended`.
void readLine(TableReader* reader, bool ended, std::vector<TableEntry>* entries) {
    std::string_view line = reader->line;
    uint64_t start = reader->lineStart;
    size_t lines = reader->number - reader->firstLine + 1;
    if (reader->firstLine == 1) reader->tsv = isTsvHeader(line);
    bool inComment = reader->inComment;
    size_t name = std::string_view::npos;
    if (reader->cut) {
        endCallWord(&reader->cutScan);
        reader->inComment = reader->cutScan.mode == CallScan::Mode::block ||
                            reader->cutScan.mode == CallScan::Mode::blockStar;
    } else {
        name = findCallName(line, &reader->inComment);
    }
    std::string& text = reader->text;
    text.assign(line.data(), line.size());
    if (ended) {
        if (reader->newline.size() == 2) text.push_back('\r');
        text.push_back('\n');
    }
    TableKey& key = reader->key;
    KeySpans spans;
    std::string why;
    bool incomplete = false;

    if (!reader->pending.empty() && reader->pendingName == std::string_view::npos) {
        // Lines that may begin a qualified name: this one goes on with it,
        // or there was no call.
        bool fits = !reader->cut && reader->pendingLines + lines <= maxCallLines &&
                    reader->pending.size() + text.size() <= maxTableLine;
        size_t at = reader->pending.size() + name;
        if (fits && name != std::string_view::npos) {
            std::string whole = reader->pending + text;
            size_t begins = qualifiedStart(whole, at);
            if (begins != std::string_view::npos && begins < reader->pending.size()) {
                reader->pendingName = at;
            } else if (begins == std::string_view::npos &&
                       qualifiedStart(text, name) != std::string_view::npos) {
                // A name on the lines before qualifies this call: some other function.
                joinPending(reader, reader->pending.size());
                addEntry(reader, entries, TableLine::malformed, whole, reader->pendingJoins,
                         reader->pendingStart, reader->offset, reader->pendingLine,
                         reader->pendingLines + lines, nullptr, KeySpans(), "expected Tarvik::addReplacement",
                         reader->pendingAfterStatement);
                reader->pending.clear();
                return;
            }
        }
        if (reader->pendingName == std::string_view::npos) {
            if (fits && name == std::string_view::npos && ended &&
                line.find_first_not_of(" \t\v\f:Tarvik") == std::string_view::npos &&
                (line.find_first_not_of(" \t\v\f") == std::string_view::npos ||
                 endsInQualifier(line, inComment))) {
                joinPending(reader, reader->pending.size());
                reader->pending += text;
                reader->pendingLines += lines;
                return;
            }
            reader->pending.clear();
        } else {
            // Read on below as a call that began on an earlier line.
            reader->pendingWhy.clear();
        }
    }
    if (!reader->pending.empty()) {
        if (reader->cut || reader->pendingLines + lines > maxCallLines ||
            reader->pending.size() + text.size() > maxTableLine) {
            dropPending(reader, reader->cut ? "line too long" : "the call does not end", start, entries);
        } else {
            size_t before = reader->pending.size();
            std::string whole = reader->pending + text;
            size_t joined = reader->pendingJoins.size();
            joinPending(reader, before);
            TableLine kind = readCppCall(whole, reader->pendingName, &key, &spans, &why, &incomplete);
            if (kind == TableLine::malformed && incomplete) {
                reader->pending = std::move(whole);
                reader->pendingLines += lines;
                reader->pendingWhy = std::move(why);
                if (!ended) dropPending(reader, reader->pendingWhy.c_str(), reader->offset, entries);
                return;
            }
            if (kind == TableLine::key) {
                addEntry(reader, entries, kind, whole, reader->pendingJoins, reader->pendingStart,
                         reader->offset, reader->pendingLine, reader->pendingLines + lines, &key, spans,
                         std::string(), reader->pendingAfterStatement);
                reader->pending.clear();
                return;
            }
            // The lines before this one are a call that went wrong; this
            // one is read afresh, as it may begin a call of its own.
            reader->pendingJoins.resize(joined);
            dropPending(reader, why.c_str(), start, entries);
            key = TableKey();
            why.clear();
        }
    }
    TableLine kind = TableLine::other;
    if (reader->tsv || beginsAsRecord(line)) {
        if (reader->cut) {
            kind = line[0] == '#' ? TableLine::other : TableLine::malformed;
            why = "line too long";
        } else {
            kind = readTsvLine(line, &key, &spans, &why);
        }
    } else if (reader->cut) {
        // Only a call outside comments and literals makes a long line malformed.
        if (reader->cutScan.found) {
            kind = TableLine::malformed;
            why = "line too long";
        }
    } else if (name != std::string_view::npos) {
        kind = readCppCall(text, name, &key, &spans, &why, &incomplete);
        if (kind == TableLine::malformed && incomplete && ended) {
            holdLine(reader, name, lines, std::move(why));
            return;
        }
    } else if (ended && endsInQualifier(line, inComment)) {
        holdLine(reader, std::string_view::npos, lines, std::string());
        return;
    }
    if (kind != TableLine::other) {
        addEntry(reader, entries, kind, text, reader->joins, start, reader->offset, reader->firstLine, lines,
                 &key, spans, std::move(why), reader->statementEnded);
    }
}

// Notes whether the lines taken leave no statement open, after a line that
// ends as `end` says and completed a key when `endedKey`. A line of no code
// (blank, comments only) leaves it as it was; a line cut short, or one that
// ends in a backslash, leaves one open. A tsv table's lines are records.
void noteStatement(TableReader* reader, CodeEnd end, bool endedKey) {
    if (reader->tsv) {
        reader->statementEnded = true;
    } else if (reader->cut || end == CodeEnd::spliced) {
        reader->statementEnded = false;
    } else if (endedKey || end != CodeEnd::none) {
        reader->statementEnded = endedKey || end == CodeEnd::statement;
    }
}

// Takes the line in `reader`, which a line end ended when `ended`.
void takeLine(TableReader* reader, bool ended, std::vector<TableEntry>* entries) {
    size_t before = entries->size();
    bool inComment = reader->inComment;
    readLine(reader, ended, entries);
    CodeEnd end = codeEndOf(reader->line, inComment);
    bool endedKey = entries->size() != before && entries->back().kind == TableLine::key;
    if (!reader->pending.empty()) {
        reader->statementEnded = false;
    } else {
        noteStatement(reader, end, endedKey);
    }
}

// Appends the `size` bytes at `bytes` to the line being taken.
void appendLine(TableReader* reader, const char* bytes, size_t size) {
    if (size == 0) return;
    reader->offset += size;
    for (size_t at = size; at-- > 0;) {
        char c = bytes[at];
        if (c != ' ' && c != '\t' && c != '\v' && c != '\f') {
            reader->lastMark = c;
            break;
        }
    }
    size_t room = reader->cut ? 0 : maxTableLine - reader->line.size();
    size_t kept = size < room ? size : room;
    reader->line.append(bytes, kept);
    if (kept == size) return;
    if (!reader->cut) {
        // Past the room kept, only whether the rest names the call outside
        // comments and literals is kept.
        reader->cut = true;
        startCallScan(&reader->cutScan, reader->inComment);
        scanForCall(&reader->cutScan, reader->line);
    }
    scanForCall(&reader->cutScan, std::string_view(bytes + kept, size - kept));
}

// Ends the line being taken with `end`: a cpp line that a backslash ends
// goes on with the next; any other is read.
void endLine(TableReader* reader, LineEnd end, std::vector<TableEntry>* entries) {
    static const std::string_view ends[] = {"", "\n", "\r\n", "\r"};
    std::string_view newline = ends[int(end)];
    reader->offset += newline.size();
    ++reader->number;
    std::string& line = reader->line;
    if (reader->number == 1 && line.compare(0, 3, "\xef\xbb\xbf") == 0) {
        line.erase(0, 3);
        reader->lineStart += 3;
    }
    if (end != LineEnd::none) reader->newline = newline;
    if (reader->lastMark == '\\' && !reader->tsv) {
        // The backslash, the blanks after it and the line end are taken
        // out, as C++ takes them out before it reads the lines.
        size_t backslash = reader->cut ? line.size() : line.find_last_not_of(" \t\v\f");
        uint64_t removed = line.size() - backslash + newline.size();
        line.resize(backslash);
        reader->joins.push_back({line.size(), removed});
        reader->lastMark = '\0';
        if (end != LineEnd::none) return;
    }
    takeLine(reader, end != LineEnd::none, entries);
    line.clear();
    reader->joins.clear();
    reader->cut = false;
    reader->lastMark = '\0';
    reader->lineStart = reader->offset;
    reader->firstLine = reader->number + 1;
}

}  // namespace

TableLine parseTableLine(std::string_view line, TableKey* key, std::string* why) {
    if (!line.empty() && line[0] == '#') return TableLine::other;
    return beginsAsRecord(line) ? parseTsvLine(line, key, why) : parseCppLine(line, key, why);
}

void readTablePiece(TableReader* reader, const char* bytes, size_t size, std::vector<TableEntry>* entries) {
    size_t at = 0;
    if (reader->crHeld && size > 0) {
        reader->crHeld = false;
        bool lf = bytes[0] == '\n';
        --reader->offset;  // the CR, counted again with its line end
        at = lf ? 1 : 0;
        endLine(reader, lf ? LineEnd::crlf : LineEnd::cr, entries);
    }
    // The next LF, looked for once for many lines where a CR alone ends
    // them; a CR before it is looked for within the line.
    size_t lf = 0;
    bool lfKnown = false;
    while (at < size) {
        if (!lfKnown || lf < at) {
            const void* found = std::memchr(bytes + at, '\n', size - at);
            lf = found != nullptr ? size_t(static_cast<const char*>(found) - bytes) : size;
            lfKnown = true;
        }
        const void* found = std::memchr(bytes + at, '\r', lf - at);
        if (found != nullptr) {
            size_t cr = size_t(static_cast<const char*>(found) - bytes);
            appendLine(reader, bytes + at, cr - at);
            if (cr + 1 == size) {
                // Whether an LF follows is for the next piece to say.
                reader->crHeld = true;
                ++reader->offset;
                return;
            }
            bool crlf = cr + 1 == lf;
            at = cr + (crlf ? 2 : 1);
            endLine(reader, crlf ? LineEnd::crlf : LineEnd::cr, entries);
        } else if (lf < size) {
            appendLine(reader, bytes + at, lf - at);
            at = lf + 1;
            endLine(reader, LineEnd::lf, entries);
        } else {
            appendLine(reader, bytes + at, size - at);
            return;
        }
    }
}

void recycleEntries(TableReader* reader, std::vector<TableEntry>* entries) {
    for (TableEntry& entry : *entries) reader->spare.push_back(std::move(entry));
    entries->clear();
}

void endTable(TableReader* reader, std::vector<TableEntry>* entries) {
    if (reader->crHeld) {
        reader->crHeld = false;
        --reader->offset;
        endLine(reader, LineEnd::cr, entries);
    }
    if (reader->offset != reader->lineStart) endLine(reader, LineEnd::none, entries);
    if (!reader->pending.empty()) dropPending(reader, reader->pendingWhy.c_str(), reader->offset, entries);
}
