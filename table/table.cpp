#include "table/table.h"

#include <cstring>

#include "table/cpp_call.h"
#include "table/joined.h"
#include "table/tsv.h"

namespace {

// How a line ends.
enum class LineEnd { none, lf, crlf, cr };

// The cpp call that began on an earlier line and has not ended yet; or,
// with `name` npos, the lines that may begin its qualified name.
struct Pending {
    std::string text;  // its lines, with their line ends; empty when nothing is pending
    std::vector<Join> joins;
    uint64_t start = 0;
    size_t line = 0;
    size_t lines = 0;
    size_t name = 0;  // where its call name begins in `text`
    std::string why;  // what it lacks so far
    bool afterStatement = true;
    bool statementFree = true;
};

}  // namespace

struct TableReaderState {
    uint64_t offset = 0;  // bytes taken so far
    size_t number = 0;    // lines completed so far
    bool tsv = false;     // it began with the tsv form's header: every record is read as one
    // What the lines taken hold, for the form of a table that has no header
    // where the tsv form's header is due: code of any line that is no record
    // and no "#" line; a line that begins as a record.
    bool codeSeen = false;
    bool recordSeen = false;
    // Inside a part of a preprocessor conditional whose condition is the
    // literal 0: the conditionals open in it, that part's own included; 0 outside.
    unsigned disabledDepth = 0;
    // The line being taken, without line ends and joining backslashes: its
    // first maxTableLine bytes at most.
    std::string line;
    uint64_t lineStart = 0;  // where it begins
    size_t firstLine = 1;    // the number of its first line
    std::vector<Join> joins;
    char lastMark = '\0';             // the last byte, blanks aside, of the line being taken
    bool crHeld = false;              // a CR ended the last piece: whether an LF follows is not known yet
    std::string_view newline = "\n";  // how the last line that ended ended
    std::string text;  // the line being read, with its line end (a CR as LF): room kept from line to line
    bool cut = false;  // longer than what `line` keeps
    CallScan cutScan;  // for a line cut: the scan of all of it for a call name
    Pending pending;
    bool statementEnded = true;  // the lines taken leave no statement open
    // As statementEnded, preprocessor lines passed over: no control
    // statement governs a statement that starts here.
    bool statementFree = true;
    // The preprocessor conditionals open, whatever their conditions.
    unsigned openConditionals = 0;
    // A key whose statementMayFollow waits for the next line of code: it is
    // handed back once that line is seen, or the table ends. It stays the
    // last of the entries being appended, at `heldAt`, until the piece
    // ends; then it is kept here.
    enum class Held : uint8_t { none, inEntries, kept } holding = Held::none;
    size_t heldAt = 0;
    TableEntry held;
    uint64_t keysRead = 0;  // the keys read so far
    Lexer lexer;            // how the line being taken starts: in a /* comment */ or not
    // The key being read, and the entries handed back: room kept from line to line.
    TableKey key;
    std::vector<TableEntry> spare;
};

TableReader::TableReader() : state(std::make_unique<TableReaderState>()) {}
TableReader::~TableReader() = default;
TableReader::TableReader(TableReader&&) noexcept = default;
TableReader& TableReader::operator=(TableReader&&) noexcept = default;

namespace {

using Reader = TableReaderState;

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

// An entry as it was read: from `text`, with `joins` taken out of it, which
// begins at `start` in the table on line `line` and spans `lines` lines up to `end`.
struct EntryRead {
    TableLine kind;
    std::string_view text;
    const std::vector<Join>& joins;
    uint64_t start;
    uint64_t end;
    size_t line;
    size_t lines;
    TableKey* key = nullptr;  // for a key: taken into the entry
    KeySpans spans = {};      // for a key, counted from the start of `text`
    std::string why = {};
    bool afterStatement;
    bool statementFree;   // the code before leaves a statement that no control statement governs
    bool record = false;  // a tsv record
};

// The entry at the end of `entries`, in room handed back when there is some.
TableEntry& newEntry(Reader* reader, std::vector<TableEntry>* entries) {
    if (reader->spare.empty()) {
        entries->emplace_back();
    } else {
        entries->push_back(std::move(reader->spare.back()));
        reader->spare.pop_back();
    }
    return entries->back();
}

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
    entry.statementMayPrecede =
        read.record || (entry.ownsLines && read.statementFree && reader->openConditionals == 0);
    entry.statementMayFollow = entry.statementMayPrecede;
    if (entry.statementMayFollow && !read.record) {
        // What follows it is for the next line of code to say.
        reader->holding = Reader::Held::inEntries;
        reader->heldAt = entries->size() - 1;
    }
}

// Hands back the key held, which a statement may follow when `follows`.
void releaseHeld(Reader* reader, bool follows, std::vector<TableEntry>* entries) {
    if (reader->holding == Reader::Held::inEntries) {
        (*entries)[reader->heldAt].statementMayFollow = follows;
    } else if (reader->holding == Reader::Held::kept) {
        reader->held.statementMayFollow = follows;
        entries->push_back(std::move(reader->held));
    }
    reader->holding = Reader::Held::none;
}

// Keeps the key held, at the end of a piece, out of the entries handed back.
void keepHeld(Reader* reader, std::vector<TableEntry>* entries) {
    if (reader->holding != Reader::Held::inEntries) return;
    reader->held = std::move((*entries)[reader->heldAt]);
    entries->erase(entries->begin() + std::ptrdiff_t(reader->heldAt));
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

// The line that readLine reads.
struct LineRead {
    std::string_view line;                 // without its line end
    uint64_t start;                        // where it begins
    size_t lines;                          // how many lines it spans, backslashes joining them
    Lexer atStart;                         // how it starts
    size_t name = std::string_view::npos;  // where the call name begins in it, or npos
    CodeEnd end = CodeEnd::none;           // how its code ends
    bool directive = false;                // its code begins with "#"
    bool ended;                            // a line end ended it
};

// Notes what the line `in` tells of the table's form: the tsv form's
// header, after nothing but blank lines and comments, makes every later line
// a record.
void noteForm(Reader* reader, const LineRead& in) {
    if (reader->tsv) return;
    bool record = beginsAsRecord(in.line);
    bool hashLine = in.line.find_first_not_of(" \t\v\f") != std::string_view::npos &&
                    in.line[in.line.find_first_not_of(" \t\v\f")] == '#';
    if (!reader->codeSeen && !reader->recordSeen && in.lines == 1 && !inBlockComment(in.atStart) &&
        isTsvHeader(in.line)) {
        reader->tsv = true;
        return;
    }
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
    LineCode code;
    if (reader->cut) {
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
void readOwnLine(Reader* reader, const LineRead& in, std::vector<TableEntry>* entries) {
    TableLine kind = TableLine::other;
    KeySpans spans;
    std::string why;
    if (reader->tsv || beginsAsRecord(in.line)) {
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
    } else if (in.name != std::string_view::npos) {
        bool incomplete = false;
        kind = readCppCall(reader->text, in.name, &reader->key, &spans, &why, &incomplete);
        if (kind == TableLine::malformed && incomplete && in.ended) {
            holdLine(reader, in.name, in.lines, std::move(why));
            return;
        }
    } else if (in.ended && endsInQualifier(in.line, in.atStart)) {
        holdLine(reader, std::string_view::npos, in.lines, std::string());
        return;
    }
    if (kind == TableLine::other) return;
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
              .record = reader->tsv || beginsAsRecord(in.line)});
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
    if (!reader->tsv && inDisabledPart(reader, conditional)) {
        // Lines there are no code: a call going on does not end.
        if (!pending.text.empty()) dropPending(reader, "the call does not end", in.start, entries);
        in.end = CodeEnd::none;
        return in;
    }
    std::string_view word;
    if (reader->holding != Reader::Held::none && !in.directive && leadingCode(in.line, in.atStart, &word))
        releaseHeld(reader, word != "else" && word != "while", entries);
    if (!pending.text.empty() && pending.name == std::string_view::npos &&
        readAfterQualifier(reader, in, entries))
        return in;
    if (!pending.text.empty() && readPendingCall(reader, in, entries)) return in;
    readOwnLine(reader, in, entries);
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

// Takes the line in `reader`, which a line end ended when `ended`.
void takeLine(Reader* reader, bool ended, std::vector<TableEntry>* entries) {
    uint64_t before = reader->keysRead;
    LineRead in = readLine(reader, ended, entries);
    bool endedKey = reader->keysRead != before;
    if (!reader->pending.text.empty()) {
        reader->statementEnded = false;
        reader->statementFree = false;
    } else {
        noteStatement(reader, in, endedKey);
    }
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
    bool record = reader->joins.empty() && beginsAsRecord(line);
    if (reader->lastMark == '\\' && !reader->tsv && !record) {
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

bool tableIsTsv(const TableReader& reader) {
    const Reader& state = *reader.state;
    return state.tsv || (state.recordSeen && !state.codeSeen);
}
