#include "table/table.h"

#include <cstring>

#include "table/reader_state.h"
#include "table/tsv.h"

TableReader::TableReader() : state(std::make_unique<TableReaderState>()) {}
TableReader::~TableReader() = default;
TableReader::TableReader(TableReader&&) noexcept = default;
TableReader& TableReader::operator=(TableReader&&) noexcept = default;

bool isTsvHeader(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line.rfind("# mipstamp ", 0) == 0 && line.size() >= 4 &&
           line.compare(line.size() - 4, 4, " tsv") == 0;
}

bool beginsAsRecord(std::string_view line) {
    uint32_t hash;
    return line.size() > 8 && line[8] == '\t' && readHashText(line.substr(0, 8), &hash);
}

namespace {

// Whether the line being taken, `line` so far, is read as a tsv record:
// any line of a table that the tsv header began, else a line that begins as
// one on its own. A record is one line: tsv joins none, so a line that a
// backslash joined to the one before is C++, whatever it begins as.
bool readsAsRecord(const Reader& reader, std::string_view line) {
    return reader.tsv || (reader.joins.empty() && beginsAsRecord(line));
}

// The line that readLine reads.
struct LineRead {
    std::string_view line;                 // without its line end
    uint64_t start;                        // where it begins
    size_t lines;                          // how many lines it spans, backslashes joining them
    Lexer atStart;                         // how it starts
    size_t name = std::string_view::npos;  // where the call name begins in it, or npos
    CodeEnd end = CodeEnd::none;           // how its code ends
    bool directive = false;                // its code begins with "#"
    bool record = false;                   // it is read as a tsv record, and holds no C++
    bool ended;                            // a line end ended it
    bool disabled = false;                 // it lies in a disabled part: no code
    // A key as the printer spells it, read at once (readPrintedCall) into
    // the reader's key, with where its parts lie.
    bool printed = false;
    KeySpans printedSpans = {};
    // It holds a key read whole on it, and nothing but blanks before the
    // key: its code is that one statement (the directory comment ends it).
    bool ownKey = false;
};

// Notes whether the line `in`, not read yet, is the tsv form's header:
// after nothing but blank lines and comments, it makes itself and every
// later line a record line, so that the header is read as the tsv form
// reads it, a "#" line of no C++ and no key, whatever else it holds.
void noteHeader(Reader* reader, const LineRead& in) {
    if (reader->tsv || in.lines != 1 || inBlockComment(in.atStart) || !isTsvHeader(in.line)) return;
    if (!reader->codeSeen && !reader->recordSeen) {
        reader->tsv = true;
    } else if (reader->laterHeader == UINT64_MAX) {
        reader->laterHeader = in.start;
    }
}

// Notes what the line `in` tells of the table's form: its code, unless it
// is a "#" line, which a tsv table may hold (its keys are noted as they
// are read, see addEntry); a record.
void noteForm(Reader* reader, const LineRead& in) {
    if (reader->tsv) return;
    bool record = in.record;
    bool hashLine = in.line.find_first_not_of(" \t\v\f") != std::string_view::npos &&
                    in.line[in.line.find_first_not_of(" \t\v\f")] == '#';
    reader->recordSeen = reader->recordSeen || record;
    reader->codeSeen = reader->codeSeen || (!record && !hashLine && in.end != CodeEnd::none);
}

// Follows the conditionals that a literal 0 disables: whether the line that
// is the directive `conditional` (or none) lies in a disabled part, the directive that ends it included,
// where no key is read.
bool inDisabledPart(Reader* reader, Conditional conditional) {
    unsigned& depth = reader->disabledDepth;
    if (depth == 0) {
        if (conditional == Conditional::opensFalse || conditional == Conditional::elseFalse) depth = 1;
        return false;
    }
    if (conditional == Conditional::opens || conditional == Conditional::opensFalse) ++depth;
    if (conditional == Conditional::closes) --depth;
    // "#else" or an "#elif" not known false ends the disabled part of its own "#if".
    if (conditional == Conditional::elseOther && depth == 1) depth = 0;
    return true;
}

// Looks at the line in `reader`: the tsv header, the call name, the state
// of comments after it; and sets the text read to it with its line end.
LineRead scanLine(Reader* reader, bool ended) {
    LineRead in = {.line = reader->line,
                   .start = reader->lineStart,
                   .lines = reader->number - reader->firstLine + 1,
                   .atStart = reader->lexer,
                   .ended = ended};
    noteHeader(reader, in);
    in.record = readsAsRecord(*reader, reader->line);
    LineCode code;
    if (in.record) {
        // A record is read as one wherever it stands, a comment included, and
        // none of its bytes is C++: it opens or closes no comment or literal
        // for the lines after it, whatever its fields hold.
        code = {.name = std::string_view::npos, .end = CodeEnd::none, .directive = false};
    } else if (!reader->cut && reader->lexer.mode == Lexer::Mode::code &&
               readPrintedCall(in.line, &reader->key, &in.printedSpans, &code)) {
        // A line that starts in code leaves the lexer as it found it: the
        // // comment it ends in ends with it.
        in.printed = true;
    } else if (reader->cut) {
        // A call name past the bytes kept makes the line malformed: there is none to read.
        code = endCallScan(&reader->cutScan, in.line, &reader->lexer);
        code.name = std::string_view::npos;
    } else {
        code = readLineCode(in.line, &reader->lexer);
    }
    in.name = code.name;
    in.end = code.end;
    in.directive = code.directive;
    noteForm(reader, in);
    std::string& text = reader->text;
    text.assign(in.line.data(), in.line.size());
    if (ended) {
        if (reader->newline.size() == 2) text.push_back('\r');
        text.push_back('\n');
    }
    return in;
}

// Whether the pending call, with the line `in` after it, stays within a
// call's lines and a line's bytes.
bool fitsPending(const Reader* reader, const LineRead& in) {
    return !reader->cut && reader->pending.lines + in.lines <= maxCallLines &&
           reader->pending.text.size() + reader->text.size() <= maxTableLine;
}

// Reads the line `in` after pending lines that may begin a qualified name:
// it goes on with them, or names the call they begin, or there was no call.
// True when it has taken the line.
bool readAfterQualifier(Reader* reader, const LineRead& in, std::vector<TableEntry>* entries) {
    static const std::string expectedCall = "expected " + qualifiedCallName();
    Pending& pending = reader->pending;
    bool fits = fitsPending(reader, in);
    if (fits && in.name != std::string_view::npos) {
        size_t at = pending.text.size() + in.name;
        std::string whole = pending.text + reader->text;
        size_t begins = qualifiedStart(whole, at);
        if (begins != std::string_view::npos && begins < pending.text.size()) {
            pending.name = at;
        } else if (begins == std::string_view::npos &&
                   qualifiedStart(reader->text, in.name) != std::string_view::npos) {
            // A name on the lines before qualifies this call: some other function.
            joinPending(reader, pending.text.size());
            addEntry(reader, entries,
                     {.kind = TableLine::malformed,
                      .text = whole,
                      .joins = pending.joins,
                      .start = pending.start,
                      .end = reader->offset,
                      .line = pending.line,
                      .lines = pending.lines + in.lines,
                      .why = expectedCall,
                      .afterStatement = pending.afterStatement,
                      .statementFree = pending.statementFree});
            pending.text.clear();
            return true;
        }
    }
    if (pending.name != std::string_view::npos) {
        // Read on as a call that began on an earlier line.
        pending.why.clear();
        return false;
    }
    if (fits && in.name == std::string_view::npos && in.ended && continuesQualifier(in.line, in.atStart)) {
        joinPending(reader, pending.text.size());
        pending.text += reader->text;
        pending.lines += in.lines;
        return true;
    }
    pending.text.clear();
    return false;
}

// Reads the line `in` as the going on of the pending call. True when it
// has taken the line; false when the line is to be read afresh, as it may
// begin a call of its own.
bool readPendingCall(Reader* reader, const LineRead& in, std::vector<TableEntry>* entries) {
    Pending& pending = reader->pending;
    if (!fitsPending(reader, in)) {
        dropPending(reader, reader->cut ? "line too long" : "the call does not end", in.start, entries);
        return false;
    }
    size_t before = pending.text.size();
    std::string whole = pending.text + reader->text;
    size_t joined = pending.joins.size();
    joinPending(reader, before);
    KeySpans spans;
    std::string why;
    bool incomplete = false;
    TableLine kind = readCppCall(whole, pending.name, &reader->key, &spans, &why, &incomplete);
    if (kind == TableLine::malformed && incomplete) {
        pending.text = std::move(whole);
        pending.lines += in.lines;
        pending.why = std::move(why);
        if (!in.ended) dropPending(reader, pending.why.c_str(), reader->offset, entries);
        return true;
    }
    if (kind == TableLine::key) {
        addEntry(reader, entries,
                 {.kind = kind,
                  .text = whole,
                  .joins = pending.joins,
                  .start = pending.start,
                  .end = reader->offset,
                  .line = pending.line,
                  .lines = pending.lines + in.lines,
                  .key = &reader->key,
                  .spans = spans,
                  .afterStatement = pending.afterStatement,
                  .statementFree = pending.statementFree});
        pending.text.clear();
        return true;
    }
    // The lines before this one are a call that went wrong.
    pending.joins.resize(joined);
    dropPending(reader, why.c_str(), in.start, entries);
    reader->key = TableKey();
    return false;
}

// Reads the line `in` on its own: a tsv record, a cpp call (which may go
// on over the next lines), or lines that may begin a call's qualified name.
// True when it is a key read whole on this line that owns it.
bool readOwnLine(Reader* reader, const LineRead& in, std::vector<TableEntry>* entries) {
    TableLine kind = TableLine::other;
    KeySpans spans;
    std::string why;
    if (in.record) {
        if (reader->cut) {
            kind = in.line[0] == '#' ? TableLine::other : TableLine::malformed;
            why = "line too long";
        } else {
            kind = readTsvLine(in.line, &reader->key, &spans, &why);
        }
    } else if (reader->cut) {
        // Only a call outside comments and literals makes a long line malformed.
        if (reader->cutScan.found != std::string_view::npos) {
            kind = TableLine::malformed;
            why = "line too long";
        }
    } else if (in.printed) {
        kind = TableLine::key;
        spans = in.printedSpans;
    } else if (in.name != std::string_view::npos) {
        bool incomplete = false;
        kind = readCppCall(reader->text, in.name, &reader->key, &spans, &why, &incomplete);
        if (kind == TableLine::malformed && incomplete && in.ended) {
            holdLine(reader, in.name, in.lines, std::move(why));
            return false;
        }
    } else if (in.ended && endsInQualifier(in.line, in.atStart)) {
        holdLine(reader, std::string_view::npos, in.lines, std::string());
        return false;
    }
    if (kind == TableLine::other) return false;
    // A key as the printer spells it begins its line.
    bool ownKey = in.printed || (kind == TableLine::key && !in.record &&
                                 spans.start == in.line.find_first_not_of(" \t\v\f"));
    addEntry(reader, entries,
             {.kind = kind,
              .text = reader->text,
              .joins = reader->joins,
              .start = in.start,
              .end = reader->offset,
              .line = reader->firstLine,
              .lines = in.lines,
              .key = &reader->key,
              .spans = spans,
              .why = std::move(why),
              .afterStatement = reader->statementEnded,
              .statementFree = reader->statementFree,
              .record = in.record});
    return ownKey;
}

// Counts the conditionals open after the directive `conditional` (or none).
void noteConditional(Reader* reader, Conditional conditional) {
    if (conditional == Conditional::opens || conditional == Conditional::opensFalse)
        ++reader->openConditionals;
    if (conditional == Conditional::closes && reader->openConditionals > 0) --reader->openConditionals;
}

// Reads the line in `reader`, which a line end ended when `ended`; returns
// what it is, its code ending as `end` says (none in a disabled part).
LineRead readLine(Reader* reader, bool ended, std::vector<TableEntry>* entries) {
    LineRead in = scanLine(reader, ended);
    Pending& pending = reader->pending;
    Conditional conditional =
        !reader->tsv && in.directive ? conditionalOf(in.line, in.atStart) : Conditional::none;
    noteConditional(reader, conditional);
    readConditional(&reader->blocks, conditional);
    if (!reader->tsv && inDisabledPart(reader, conditional)) {
        // Lines there are no code: a call going on does not end.
        if (!pending.text.empty()) dropPending(reader, "the call does not end", in.start, entries);
        in.end = CodeEnd::none;
        in.disabled = true;
        return in;
    }
    // A call going on reads its lines in the key's room: this one is then read the long way.
    if (!pending.text.empty()) in.printed = false;
    std::string_view word;
    if (reader->holding != Reader::Held::none && !in.directive && leadingCode(in.line, in.atStart, &word))
        releaseHeld(reader, word != "else" && word != "while", entries);
    if (!pending.text.empty() && pending.name == std::string_view::npos &&
        readAfterQualifier(reader, in, entries))
        return in;
    if (!pending.text.empty() && readPendingCall(reader, in, entries)) return in;
    in.ownKey = readOwnLine(reader, in, entries);
    return in;
}

// Notes whether the lines taken leave no statement open, after the line
// `in`, which completed a key when `endedKey`. A line of no code
// (blank, comments only) leaves it as it was; a line cut short, or one that
// ends in a backslash, leaves one open. A tsv table's lines are records.
void noteStatement(Reader* reader, const LineRead& in, bool endedKey) {
    if (reader->tsv) {
        reader->statementEnded = true;
        reader->statementFree = true;
    } else if (reader->cut || in.end == CodeEnd::spliced) {
        reader->statementEnded = false;
        reader->statementFree = false;
    } else if (endedKey || in.end != CodeEnd::none) {
        reader->statementEnded = endedKey || in.end == CodeEnd::statement;
        // A preprocessor line leaves what governs the code after it as it was.
        if (!in.directive) reader->statementFree = reader->statementEnded;
    }
}

// Follows the blocks that the code of the line `in` opens and closes. A
// line that is one key, whole, is one statement, read at once.
void noteBlocks(Reader* reader, const LineRead& in) {
    if (reader->tsv || in.record || in.disabled) return;
    Blocks* blocks = &reader->blocks;
    if (reader->cut) {
        loseBlocks(blocks);
    } else if (in.ownKey) {
        readStatement(blocks);
    } else if (in.directive) {
        readDirective(blocks, in.line, in.atStart);
    } else {
        readBlocks(blocks, in.line, in.atStart);
    }
}

// Takes the line in `reader`, which a line end ended when `ended`.
void takeLine(Reader* reader, bool ended, std::vector<TableEntry>* entries) {
    uint64_t before = reader->keysRead;
    LineRead in = readLine(reader, ended, entries);
    bool endedKey = reader->keysRead != before;
    noteBlocks(reader, in);
    if (!reader->pending.text.empty()) {
        reader->statementEnded = false;
        reader->statementFree = false;
    } else {
        noteStatement(reader, in, endedKey);
    }
    // Within a block that a control statement governs, or where the
    // braces can't be paired, no statement is free.
    if (!blocksFree(reader->blocks)) reader->statementFree = false;
}

// Appends the `size` bytes at `bytes` to the line being taken.
void appendLine(Reader* reader, const char* bytes, size_t size) {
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
        startCallScan(&reader->cutScan, reader->lexer);
        scanForCall(&reader->cutScan, reader->line);
    }
    scanForCall(&reader->cutScan, std::string_view(bytes + kept, size - kept));
}

// Ends the line being taken with `end`: a cpp line that a backslash ends
// goes on with the next; any other is read.
void endLine(Reader* reader, LineEnd end, std::vector<TableEntry>* entries) {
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
    // A record's last field may end in an escaped backslash: no line is joined to it.
    if (reader->lastMark == '\\' && !readsAsRecord(*reader, line)) {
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

namespace {

// Reads the next `size` bytes of the table into `entries`, as readTablePiece.
void readPiece(Reader* reader, const char* bytes, size_t size, std::vector<TableEntry>* entries) {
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

}  // namespace

void readTablePiece(TableReader* table, const char* bytes, size_t size, std::vector<TableEntry>* entries) {
    Reader* reader = table->state.get();
    readPiece(reader, bytes, size, entries);
    keepHeld(reader, entries);
}

void recycleEntries(TableReader* table, std::vector<TableEntry>* entries) {
    for (TableEntry& entry : *entries) table->state->spare.push_back(std::move(entry));
    entries->clear();
}

void endTable(TableReader* table, std::vector<TableEntry>* entries) {
    Reader* reader = table->state.get();
    if (reader->crHeld) {
        reader->crHeld = false;
        --reader->offset;
        endLine(reader, LineEnd::cr, entries);
    }
    if (reader->offset != reader->lineStart) endLine(reader, LineEnd::none, entries);
    // Nothing follows the last key.
    releaseHeld(reader, true, entries);
    if (!reader->pending.text.empty())
        dropPending(reader, reader->pending.why.c_str(), reader->offset, entries);
}

uint64_t laterTsvHeader(const TableReader& reader) {
    return reader.state->tsv ? UINT64_MAX : reader.state->laterHeader;
}

bool tableIsTsv(const TableReader& reader) {
    const Reader& state = *reader.state;
    return state.tsv || (state.recordSeen && !state.codeSeen);
}
