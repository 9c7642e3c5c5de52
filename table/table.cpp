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

// Appends the entry of kind `kind` read from `text`, which begins at
// `start` in the table on line `line` and spans `lines` lines up to `end`.
void addEntry(TableReader* reader, std::vector<TableEntry>* entries, TableLine kind, std::string_view text,
              uint64_t start, uint64_t end, size_t line, size_t lines, TableKey* key, const KeySpans& spans,
              std::string&& why, bool afterStatement) {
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
    std::string_view lastLine = text;
    if (!lastLine.empty() && lastLine.back() == '\n') lastLine.remove_suffix(1);
    size_t last = lines > 1 ? lastLine.rfind('\n') : std::string_view::npos;
    if (last != std::string_view::npos) lastLine.remove_prefix(last + 1);
    entry.crlf = !lastLine.empty() && lastLine.back() == '\r';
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
    if (kind == TableLine::key) {
        entry.ownsLines = spans.start == blanks;
        std::swap(entry.key, *key);
        entry.spans = spans;
        for (Span* span : {&entry.spans.hash, &entry.spans.name, &entry.spans.directory, &entry.spans.file})
            span->start += start;
        entry.spans.start += start;
    }
}

// Ends the pending call as a malformed line that ends at `end`.
void dropPending(TableReader* reader, const char* why, uint64_t end, std::vector<TableEntry>* entries) {
    addEntry(reader, entries, TableLine::malformed, reader->pending, reader->pendingStart, end,
             reader->pendingLine, reader->pendingLines, nullptr, KeySpans(), why,
             reader->pendingAfterStatement);
    reader->pending.clear();
}

// Reads the line in `reader`, which a newline ended when `newline`.
void readLine(TableReader* reader, bool newline, std::vector<TableEntry>* entries) {
    ++reader->number;
    std::string_view line = reader->line;
    uint64_t start = reader->lineStart;
    if (reader->number == 1) {
        if (line.substr(0, 3) == "\xef\xbb\xbf") {
            line.remove_prefix(3);
            start += 3;
        }
        reader->tsv = isTsvHeader(line);
    }
    size_t name = findCallName(line, &reader->inComment);
    std::string& text = reader->text;
    text.assign(line.data(), line.size());
    if (newline) text.push_back('\n');
    TableKey& key = reader->key;
    KeySpans spans;
    std::string why;
    bool incomplete = false;

    if (!reader->pending.empty()) {
        if (reader->cut || reader->pendingLines == maxCallLines ||
            reader->pending.size() + text.size() > maxTableLine) {
            dropPending(reader, reader->cut ? "line too long" : "the call does not end", start, entries);
        } else {
            std::string whole = reader->pending + text;
            TableLine kind = readCppCall(whole, reader->pendingName, &key, &spans, &why, &incomplete);
            if (kind == TableLine::malformed && incomplete) {
                reader->pending = std::move(whole);
                ++reader->pendingLines;
                reader->pendingWhy = std::move(why);
                if (!newline) dropPending(reader, reader->pendingWhy.c_str(), reader->offset, entries);
                return;
            }
            if (kind == TableLine::key) {
                addEntry(reader, entries, kind, whole, reader->pendingStart, reader->offset,
                         reader->pendingLine, reader->pendingLines + 1, &key, spans, std::string(),
                         reader->pendingAfterStatement);
                reader->pending.clear();
                return;
            }
            // The lines before this one are a call that went wrong; this
            // one is read afresh, as it may begin a call of its own.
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
    } else if (name != std::string_view::npos || reader->cutNames) {
        if (reader->cut) {
            kind = TableLine::malformed;
            why = "line too long";
        } else {
            kind = readCppCall(text, name, &key, &spans, &why, &incomplete);
            if (kind == TableLine::malformed && incomplete && newline) {
                reader->pending = text;
                reader->pendingStart = start;
                reader->pendingLine = reader->number;
                reader->pendingLines = 1;
                reader->pendingName = name;
                reader->pendingWhy = std::move(why);
                reader->pendingAfterStatement = reader->statementEnded;
                return;
            }
        }
    }
    if (kind != TableLine::other) {
        addEntry(reader, entries, kind, text, start, reader->offset, reader->number, 1, &key, spans,
                 std::move(why), reader->statementEnded);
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

// Takes the line in `reader`, which a newline ended when `newline`.
void takeLine(TableReader* reader, bool newline, std::vector<TableEntry>* entries) {
    size_t before = entries->size();
    bool inComment = reader->inComment;
    readLine(reader, newline, entries);
    std::string_view line = reader->line;
    if (reader->number == 1 && line.substr(0, 3) == "\xef\xbb\xbf") line.remove_prefix(3);
    CodeEnd end = codeEndOf(line, inComment);
    bool endedKey = entries->size() != before && entries->back().kind == TableLine::key;
    if (endedKey && !reader->tsv) entries->back().spliced = end == CodeEnd::spliced;
    if (!reader->pending.empty()) {
        reader->statementEnded = false;
    } else {
        noteStatement(reader, end, endedKey);
    }
}

}  // namespace

TableLine parseTableLine(std::string_view line, TableKey* key, std::string* why) {
    if (!line.empty() && line[0] == '#') return TableLine::other;
    return beginsAsRecord(line) ? parseTsvLine(line, key, why) : parseCppLine(line, key, why);
}

void readTablePiece(TableReader* reader, const char* bytes, size_t size, std::vector<TableEntry>* entries) {
    static const std::string_view callee = "addReplacement";
    for (size_t at = 0; at < size;) {
        const char* start = bytes + at;
        const char* newline = static_cast<const char*>(std::memchr(start, '\n', size - at));
        size_t length = newline != nullptr ? size_t(newline - start) : size - at;
        // Room for the longest line and its CR; past that, only whether
        // the rest names the call is kept.
        size_t room = maxTableLine + 1 - reader->line.size();
        size_t kept = length < room ? length : room;
        reader->line.append(start, kept);
        if (kept < length) {
            reader->cut = true;
            std::string rest = reader->cutTail;
            rest.append(start + kept, length - kept);
            if (rest.find(callee) != std::string::npos) reader->cutNames = true;
            reader->cutTail = rest.substr(rest.size() - std::min(rest.size(), callee.size() - 1));
        }
        at += length;
        reader->offset += length;
        if (newline == nullptr) continue;
        ++at;
        ++reader->offset;
        takeLine(reader, true, entries);
        reader->line.clear();
        reader->cut = reader->cutNames = false;
        reader->cutTail.clear();
        reader->lineStart = reader->offset;
    }
}

void recycleEntries(TableReader* reader, std::vector<TableEntry>* entries) {
    for (TableEntry& entry : *entries) reader->spare.push_back(std::move(entry));
    entries->clear();
}

void endTable(TableReader* reader, std::vector<TableEntry>* entries) {
    if (reader->offset != reader->lineStart) takeLine(reader, false, entries);
    if (!reader->pending.empty()) dropPending(reader, reader->pendingWhy.c_str(), reader->offset, entries);
}
