#include "table/plan.h"

#include <algorithm>
#include <functional>

#include "table/cpp_line.h"
#include "table/lexer.h"

PlannedKey keptKey(const TableEntry& entry) {
    return {.at = entry.start, .added = false, .key = entry.key};
}

namespace {

// What reading a table back gives, beside its keys.
struct ReadBack {
    size_t malformed = 0;
    bool tsv = false;
};

// Reads `bytes` as a table, handing each key to `take` in table order.
ReadBack readBack(const std::string& bytes, const std::function<void(const TableKey&)>& take) {
    TableReader reader;
    std::vector<TableEntry> entries;
    ReadBack read;
    auto takeEntries = [&] {
        for (const TableEntry& entry : entries) {
            if (entry.kind == TableLine::key) {
                take(entry.key);
            } else {
                ++read.malformed;
            }
        }
        recycleEntries(&reader, &entries);
    };
    // In pieces, as a table is read from its file.
    const size_t piece = 64 * 1024;
    for (size_t at = 0; at < bytes.size(); at += piece) {
        readTablePiece(&reader, bytes.data() + at, std::min(piece, bytes.size() - at), &entries);
        takeEntries();
    }
    endTable(&reader, &entries);
    takeEntries();
    read.tsv = tableIsTsv(reader);
    return read;
}

// Why the edits of `plan` are not `bytes` made into `mended`, or empty.
std::string editFault(const std::string& bytes, const TablePlan& plan, const std::string& mended) {
    std::string fault = editsFault(bytes, plan.edits);
    if (!fault.empty()) return fault;
    // True when `mended` holds `size` bytes of `text` from `from` at `to`.
    auto holds = [&](uint64_t to, const std::string& text, uint64_t from, uint64_t size) {
        return to + size <= mended.size() &&
               mended.compare(size_t(to), size_t(size), text, size_t(from), size_t(size)) == 0;
    };
    uint64_t from = 0;  // in bytes: the first byte no edit has passed
    uint64_t to = 0;    // in mended: where that byte stands
    for (const TableEdit& edit : plan.edits) {
        uint64_t kept = edit.start - from;
        if (!holds(to, bytes, from, kept)) return "a byte outside its changes would change";
        to += kept;
        if (!holds(to, edit.text, 0, edit.text.size())) return "a change would not be made as planned";
        to += edit.text.size();
        from = edit.start + edit.size;
    }
    uint64_t rest = bytes.size() - from;
    if (mended.size() != to + rest || !holds(to, bytes, from, rest))
        return "a byte outside its changes would change";
    return "";
}

// True when `read` is the key `planned` says.
bool sameKey(const TableKey& read, const PlannedKey& planned) {
    const TableKey& key = planned.key;
    return read.hash == key.hash && read.level == key.level && read.replacement == key.replacement &&
           read.directory == key.directory && read.file == key.file;
}

// A table as a compiler reads it, a byte at a time: every byte lexed,
// records too, lines ended by LF, CR LF or a CR alone, and a backslash
// before a line end joining the next line to its own.
struct CompilerView {
    Lexer lexer;
    char last = '\0';   // the byte before
    uint64_t seen = 0;  // the bytes read
    // Where the line being read begins, and how.
    uint64_t lineStart = 0;
    Lexer atLineStart;
};

// Reads `text` on from `view`.
void see(CompilerView* view, std::string_view text) {
    for (char c : text) {
        ++view->seen;
        if (c == '\n' && view->last == '\r') {
            // The CR ended the line already, unless a backslash joined it on.
            if (view->lineStart == view->seen - 1) view->lineStart = view->seen;
        } else if (c == '\n' || c == '\r') {
            if (view->last != '\\') {
                view->lexer = nextLine(view->lexer);
                view->lineStart = view->seen;
                view->atLineStart = view->lexer;
            }
        } else {
            lexByte(&view->lexer, c);
        }
        view->last = c;
    }
}

// Whether the line that `view` reads in `bytes` is a record in code, which
// is no C++: the program holding it never compiled.
bool recordInCode(const CompilerView& view, std::string_view bytes) {
    if (view.atLineStart.mode != Lexer::Mode::code) return false;
    std::string_view line = bytes.substr(size_t(view.lineStart));
    return beginsAsRecord(line.substr(0, line.find_first_of("\r\n")));
}

// Whether `view` leaves open what the end of a file does not close: a
// comment or a literal that may go on over lines.
bool leftOpen(const CompilerView& view) {
    Lexer::Mode mode = nextLine(view.lexer).mode;
    return mode != Lexer::Mode::code;
}

// True when what follows, beginning with the byte `next`,
// reads alike after `a` as after `b`. The name before it matters only to a
// quote, which it may make a raw string's, and a name at all only to a
// "'", which it makes a digit separator.
bool readAlike(const CompilerView& a, const CompilerView& b, char next) {
    const Lexer& x = a.lexer;
    const Lexer& y = b.lexer;
    if (x.mode != y.mode || (a.last == '\\') != (b.last == '\\') || (a.last == '\r') != (b.last == '\r'))
        return false;
    switch (x.mode) {
        case Lexer::Mode::literal:
        case Lexer::Mode::escape:
            return x.quote == y.quote;
        case Lexer::Mode::rawDelimiter:
        case Lexer::Mode::raw:
            return x.closing == y.closing && std::string_view(x.delimiter, x.delimiterLength) ==
                                                 std::string_view(y.delimiter, y.delimiterLength);
        case Lexer::Mode::code:
            if (next == '\'') return x.afterIdentifier == y.afterIdentifier;
            if (next != '"') return true;
            return x.afterIdentifier == y.afterIdentifier && x.nameLength == y.nameLength &&
                   std::string_view(x.name, std::min<size_t>(x.nameLength, 3)) ==
                       std::string_view(y.name, std::min<size_t>(y.nameLength, 3));
        default:
            return true;
    }
}

// Why, read as a compiler reads C++, an edit of `edits` would change how
// what follows it reads, or empty: each must leave the compiler where the
// bytes it replaces did. The table's reader reads a record as no C++ at
// all, so this is what keeps a cpp table compiling when a record in one of
// its comments is mended; a record that stands in code never compiled, and
// its edits are let be.
std::string compilerFault(const std::string& bytes, const std::vector<TableEdit>& edits) {
    CompilerView before;
    uint64_t from = 0;
    for (const TableEdit& edit : edits) {
        see(&before, std::string_view(bytes).substr(size_t(from), size_t(edit.start - from)));
        const bool neverCompiled = recordInCode(before, bytes);
        CompilerView after = before;
        see(&before, std::string_view(bytes).substr(size_t(edit.start), size_t(edit.size)));
        see(&after, edit.text);
        from = edit.start + edit.size;
        const bool alike = from < bytes.size() ? readAlike(before, after, bytes[size_t(from)])
                                               : leftOpen(before) == leftOpen(after);
        if (!neverCompiled && !alike) return "read as C++, a change would reach into the lines after it";
    }
    return "";
}

}  // namespace

std::string editsFault(const std::string& bytes, const std::vector<TableEdit>& edits) {
    uint64_t from = 0;  // the first byte no edit has passed
    for (const TableEdit& edit : edits) {
        if (edit.start < from || edit.start > bytes.size() || edit.size > bytes.size() - edit.start)
            return "its changes overlap";
        from = edit.start + edit.size;
    }
    return "";
}

std::string planFault(const std::string& bytes, const TablePlan& plan, const std::string& mended) {
    std::string fault = editFault(bytes, plan, mended);
    if (!fault.empty()) return fault;
    std::vector<const PlannedKey*> order;
    order.reserve(plan.keys.size());
    for (const PlannedKey& key : plan.keys) order.push_back(&key);
    std::stable_sort(order.begin(), order.end(), [](const PlannedKey* a, const PlannedKey* b) {
        return a->at != b->at ? a->at < b->at : a->added && !b->added;
    });
    size_t next = 0;
    std::string mismatch;  // what the first key that is not the planned one means
    ReadBack after = readBack(mended, [&](const TableKey& key) {
        if (!mismatch.empty()) return;
        if (next < order.size() && sameKey(key, *order[next])) {
            ++next;
        } else if (next + 1 < order.size() && sameKey(key, *order[next + 1])) {
            mismatch = "read back, it would lose a key";
        } else {
            mismatch = "read back, it would hold a key that was not planned";
        }
    });
    if (!mismatch.empty()) return mismatch;
    if (next != order.size()) return "read back, it would lose a key";
    ReadBack before = readBack(bytes, [](const TableKey&) {});
    // The form decides only the lines that NEW textures get, in it, beside a
    // key of it: a table left without keys of its form (a cpp table whose
    // calls are all removed, its records kept) has none to keep.
    const KeyForm form = before.tsv ? KeyForm::tsv : KeyForm::cpp;
    bool keepsForm = std::any_of(plan.keys.begin(), plan.keys.end(),
                                 [&](const PlannedKey& planned) { return planned.key.form == form; });
    if (after.tsv != before.tsv && keepsForm) return "read back, it would be read in another form";
    if (!before.tsv && !(fault = compilerFault(bytes, plan.edits)).empty()) return fault;
    if (after.malformed != before.malformed)
        return "read back, it would hold another count of malformed lines";
    return "";
}
