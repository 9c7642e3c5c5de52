#include "table/reader_state.h"

namespace {

// The entry at the end of `entries`, in room handed back when there is some.
TableEntry& newEntry(Reader* reader, std::vector<TableEntry>* entries) {
    if (reader->holding == Reader::Held::kept) entries = &reader->heldTail;
    if (reader->spare.empty()) {
        entries->emplace_back();
    } else {
        entries->push_back(std::move(reader->spare.back()));
        reader->spare.pop_back();
    }
    return entries->back();
}

}  // namespace

// Appends the entry `read`.
void addEntry(Reader* reader, std::vector<TableEntry>* entries, EntryRead&& read) {
    TableEntry& entry = newEntry(reader, entries);
    entry.afterStatement = read.afterStatement;
    entry.kind = read.kind;
    entry.line = read.line;
    entry.lines = read.lines;
    entry.start = read.start;
    entry.end = read.end;
    entry.why = std::move(read.why);
    size_t blanks = read.text.find_first_not_of(" \t\v\f");
    if (blanks == std::string_view::npos) blanks = read.text.size();
    entry.indent.assign(read.text.data(), blanks);
    entry.newline = reader->newline;
    entry.ownsLines = false;
    entry.spliced = false;
    entry.statementMayPrecede = false;
    entry.statementMayFollow = false;
    // A malformed line's key is empty; a key's is taken whole, and the
    // reader keeps the room of the one it had.
    entry.spans = KeySpans();
    for (std::string* name :
         {&entry.key.directory, &entry.key.literalDirectory, &entry.key.file, &entry.key.replacement})
        name->clear();
    entry.key.hash = 0;
    entry.key.level = 0;
    entry.key.form = KeyForm::cpp;
    if (read.kind != TableLine::key) return;
    entry.ownsLines = read.spans.start == blanks;
    entry.spans = read.spans;
    if (read.joins.empty()) {
        for (Span* span : {&entry.spans.hash, &entry.spans.name, &entry.spans.directory, &entry.spans.file})
            span->start += read.start;
        entry.spans.start += read.start;
        for (uint8_t i = 0; i < entry.spans.digits.count; ++i) entry.spans.digits.runs[i].start += read.start;
    } else {
        placeJoined(&entry, read.spans, read.key, read.start, read.joins);
    }
    std::swap(entry.key, *read.key);
    ++reader->keysRead;
    // A key read as C++ is code for the table's form, whatever its line
    // begins with: a "#" line that holds one ("#define K Tarvik::...") is
    // no tsv comment, and a table that keeps it is no tsv table.
    if (!read.record) reader->codeSeen = true;
    entry.statementMayPrecede =
        read.record || (entry.ownsLines && read.statementFree && reader->openConditionals == 0);
    entry.statementMayFollow = entry.statementMayPrecede;
    if (entry.statementMayFollow && !read.record) {
        // What follows it is for the next line of code to say. A key held
        // before it is followed by this one's line, a statement's.
        if (reader->holding != Reader::Held::none) releaseHeld(reader, true, entries);
        reader->holding = Reader::Held::inEntries;
        reader->heldAt = entries->size() - 1;
    }
}

// Hands back the key held, which a statement may follow when `follows`.
void releaseHeld(Reader* reader, bool follows, std::vector<TableEntry>* entries) {
    if (reader->holding == Reader::Held::inEntries) {
        (*entries)[reader->heldAt].statementMayFollow = follows;
    } else if (reader->holding == Reader::Held::kept) {
        reader->heldTail.front().statementMayFollow = follows;
        for (TableEntry& entry : reader->heldTail) entries->push_back(std::move(entry));
        reader->heldTail.clear();
    }
    reader->holding = Reader::Held::none;
}

// Keeps the key held, at the end of a piece, out of the entries handed back.
void keepHeld(Reader* reader, std::vector<TableEntry>* entries) {
    if (reader->holding != Reader::Held::inEntries) return;
    auto from = entries->begin() + std::ptrdiff_t(reader->heldAt);
    reader->heldTail.assign(std::make_move_iterator(from), std::make_move_iterator(entries->end()));
    entries->erase(from, entries->end());
    reader->holding = Reader::Held::kept;
}

// Ends the pending call as a malformed line that ends at `end`; a pending
// qualified name that no call followed is no entry.
void dropPending(Reader* reader, const char* why, uint64_t end, std::vector<TableEntry>* entries) {
    Pending& pending = reader->pending;
    if (pending.name != std::string_view::npos) {
        addEntry(reader, entries,
                 {.kind = TableLine::malformed,
                  .text = pending.text,
                  .joins = pending.joins,
                  .start = pending.start,
                  .end = end,
                  .line = pending.line,
                  .lines = pending.lines,
                  .why = why,
                  .afterStatement = pending.afterStatement,
                  .statementFree = pending.statementFree});
    }
    pending.text.clear();
}

// Makes the line in `reader` the pending call, or with `name` npos the
// lines that may begin its qualified name.
void holdLine(Reader* reader, size_t name, size_t lines, std::string&& why) {
    Pending& pending = reader->pending;
    pending.text = reader->text;
    pending.joins = reader->joins;
    pending.start = reader->lineStart;
    pending.line = reader->firstLine;
    pending.lines = lines;
    pending.name = name;
    pending.why = std::move(why);
    pending.afterStatement = reader->statementEnded;
    pending.statementFree = reader->statementFree;
}

// Appends the joins of the line in `reader` to the pending call's, past `at`.
void joinPending(Reader* reader, size_t at) {
    for (const Join& join : reader->joins) reader->pending.joins.push_back({join.at + at, join.removed});
}
