// Fuzz target: arbitrary bytes as a line of a table, through every parser;
// then split into a directory, a file and a name, printed in both forms and
// read back.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "table/cpp_line.h"
#include "table/table.h"
#include "table/tsv.h"

namespace {

// Ends the process with abort, so a failed check stops the run at the input that caused it. Unlike
// assert, it still checks in a build that defines NDEBUG.
void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

bool sameKey(const TableKey& a, const TableKey& b) {
    return a.directory == b.directory && a.literalDirectory == b.literalDirectory && a.file == b.file &&
           a.replacement == b.replacement && a.hash == b.hash && a.level == b.level;
}

// Printers end a line with a newline and the parsers here are handed lines without one, so this
// stands between them. One newline is taken off; another left inside would show up later as a
// failed parse or a wrong field.
std::string withoutNewline(std::string line) {
    require(!line.empty() && line.back() == '\n', "a printed line ends in a newline");
    line.pop_back();
    return line;
}

// The directory goes to formatReplacement as a C string, so a NUL inside it would cut it short.
// Callers keep to that: parse refuses a key holding a NUL, and the fuzz entry point removes NULs
// from the names it makes.
std::string cppLine(const std::string& directory, const std::string& replacement, uint32_t hash,
                    CommentForm form) {
    std::string line;
    formatReplacement(&line, directory.c_str(), replacement, hash, form);
    return withoutNewline(line);
}

// Line parsers are called through here, so the rules common to them are checked on each result.
// The kind is returned for the caller to judge; the key means something only when it is
// TableLine::key.
TableLine parse(TableLine (*parser)(std::string_view, TableKey*, std::string*), std::string_view line,
                TableKey* key) {
    std::string why;
    TableLine kind = parser(line, key, &why);
    // The equality works both ways: a malformed line without a reason fails, and so does a key or
    // other line that leaves one.
    require((kind == TableLine::malformed) == !why.empty(), "a reason exactly for a malformed line");
    if (kind != TableLine::key) return kind;
    for (const std::string* name : {&key->directory, &key->literalDirectory, &key->file, &key->replacement}) {
        require(name->find('\0') == std::string::npos, "no NUL in a key");
    }
    // Level -1 marks a cpp key, which has no level field; a tsv key has 0 or 16. checkAnyLine and
    // checkAnyTable tell the two forms apart by this sign.
    require(key->level == -1 || key->level == 0 || key->level == 16, "the level is one the forms know");
    return kind;
}

// Any line: whatever a parser makes of it, printing its key again and
// reading that back gives the same key.
void checkAnyLine(std::string_view line) {
    TableKey key = {}, again = {};
    TableLine kind = parse(parseTableLine, line, &key);
    TableLine cpp = parse(parseCppLine, line, &again);
    // The kind is dropped because the call is made for the checks inside parse. What it leaves in
    // again is overwritten before again is compared below.
    parse(parseTsvLine, line, &again);
    if (kind != TableLine::key) return;
    if (key.level < 0) {
        require(cpp == TableLine::key, "a cpp key comes from the cpp parser");
        // The unambiguous form is needed here: a oneZero comment can have several readings, so the
        // directory might not come back as the same one.
        std::string printed = cppLine(key.directory, key.replacement, key.hash, CommentForm::unambiguous);
        require(parse(parseCppLine, printed, &again) == TableLine::key, "a reprinted cpp key reads back");
        // literalDirectory is left out, since the line read first may have spelled its comment in
        // another form than the one just printed.
        require(again.directory == key.directory && again.replacement == key.replacement &&
                    again.hash == key.hash,
                "a reprinted cpp key reads back the same");
    } else {
        std::string printed;
        formatTsvLine(&printed, key.hash, key.level, key.directory, key.file, key.replacement);
        require(parse(parseTsvLine, withoutNewline(printed), &again) == TableLine::key && sameKey(again, key),
                "a reprinted tsv key reads back the same");
    }
}

// True when the text, trailing spaces aside, ends in a backslash or in the trigraph for one,
// either of which can join the next source line to a // comment. For a backslash followed by two
// spaces, end lands on the backslash. Empty or blank text gives npos and false. The pattern is
// written with an escaped question mark so that this source holds no trigraph itself.
bool splices(const std::string& text) {
    size_t end = text.find_last_not_of(' ');
    return end != std::string::npos &&
           (text[end] == '\\' || (end >= 2 && text.compare(end - 2, 3, "?\?/") == 0));
}

// How many "\ooo" in `comment`, read from the left, stand for a control byte.
size_t escapesIn(const std::string& comment) {
    size_t count = 0;
    // Adding to i rather than subtracting from size() keeps a comment shorter than four characters
    // from wrapping the unsigned bound.
    for (size_t i = 0; i + 3 < comment.size(); ++i) {
        if (comment[i] != '\\') continue;
        int value = 0;
        bool octal = true;
        for (size_t d = 1; d <= 3; ++d) {
            octal = octal && comment[i + d] >= '0' && comment[i + d] <= '7';
            value = value * 8 + (comment[i + d] - '0');
        }
        // For \012 the value is 0*64 + 1*8 + 2 = 10, a control byte, so it counts; \177 gives 127
        // and counts too. \101 gives 65 and does not, nor does \000.
        if (octal && ((value != 0 && value < 0x20) || value == 0x7f)) {
            ++count;
            // With the loop's own ++i this passes the whole four-character escape. A backslash
            // that does not count moves on by one, so in \\012 the second backslash is still tried
            // and counts.
            i += 3;
        }
    }
    return count;
}

// The one key that the reader finds in `table`, which it must find.
TableKey onlyKey(const std::string& table) {
    TableReader reader;
    std::vector<TableEntry> entries;
    readTablePiece(&reader, table.data(), table.size(), &entries);
    // Entries are counted only after endTable, which may still add one for text left open at the
    // end of the piece.
    endTable(&reader, &entries);
    require(entries.size() == 1 && entries[0].kind == TableLine::key, "the reader finds the one key");
    return entries[0].key;
}

// Prints one cpp line, reads it back as key, then uses key as the measure for the same line in
// other layouts. How much of the directory must survive depends on the form: all of it for
// unambiguous, one of the possible readings for oneZero.
void checkCpp(const std::string& directory, const std::string& replacement, uint32_t hash, CommentForm form) {
    std::string line = cppLine(directory, replacement, hash, form);
    TableKey key = {}, variant = {};
    require(parse(parseCppLine, line, &key) == TableLine::key, "a printed cpp line is a key");
    require(key.replacement == replacement, "the cpp name reads back exactly");
    require(key.hash == hash && key.level == -1 && key.file.empty(), "the cpp hash reads back");
    std::vector<std::string> readings = commentReadings(key.literalDirectory);
    require(!readings.empty() && readings[0] == key.directory, "the first reading is the key's");
    if (form == CommentForm::unambiguous) {
        require(key.directory == directory, "the unambiguous comment reads back exactly");
    } else if (escapesIn(key.literalDirectory) <= maxMixedEscapes) {
        require(std::find(readings.begin(), readings.end(), directory) != readings.end(),
                "the legacy comment has the directory among its readings");
    }
    // The unsigned char matters: where char is signed, bytes from 0x80 up would be negative and
    // pass for control bytes.
    bool controls = std::any_of(directory.begin(), directory.end(),
                                [](unsigned char c) { return c < 0x20 || c == 0x7f; });
    // An empty directory is fine here, as directory[0] is then the string's terminating NUL.
    // Control bytes do not excuse a directory from this check, though they do from the next, which
    // looks at the undecoded comment.
    if (form == CommentForm::oneZero && directory.find('\\') == std::string::npos &&
        directory.find("?\?/") == std::string::npos && directory[0] != '"') {
        require(key.directory == directory, "no backslash to doubt");
    }
    if (form == CommentForm::oneZero && !controls && !splices(directory))
        require(key.literalDirectory == directory, "the comment as it is");

    // As a person or a formatter may keep the line.
    const std::string opening = "Tarvik::addReplacement( \"";
    // The 12 is eight hash digits plus the four characters of quote, comma, space, quote, so the
    // search starts at the name's first byte. Stepping two over a backslash keeps an escaped quote
    // from ending the name, and can carry close past the end, hence the bound checked next.
    size_t close = opening.size() + 12;  // past the hash, to the name's closing quote
    while (close < line.size() && line[close] != '"') close += line[close] == '\\' ? 2 : 1;
    require(close < line.size() && line.compare(close, 5, "\" ); ") == 0, "the call closes after the name");
    // The text from the hash to the name's last byte is kept. Skipping four at close drops the
    // quote, space, parenthesis and semicolon, so the rest starts at the space before the comment.
    std::string compact = "Tarvik::addReplacement(\"" + line.substr(opening.size(), close - opening.size()) +
                          "\");" + line.substr(close + 4);
    for (const std::string& kept : {line + "\r", " \t " + line, compact, "if (x) ::" + line}) {
        require(parse(parseCppLine, kept, &variant) == TableLine::key && sameKey(variant, key),
                "a kept line reads as printed");
    }
    require(parse(parseTableLine, line, &variant) == TableLine::key && sameKey(variant, key),
            "a cpp line through the table entry point");
    // Wrapped after its "(" and between its arguments, as a formatter wraps it.
    std::string wrapped = "\xef\xbb\xbf  Tarvik::addReplacement(\r\n      \"" +
                          line.substr(opening.size(), 9) + ",\n      " + line.substr(opening.size() + 11) +
                          "\r\n";
    // The call now covers three lines, so it goes through the reader instead of a line parser. The
    // first cut takes nine characters, the digits and their closing quote; the second starts at
    // 11, past the comma and space that the break replaces.
    require(sameKey(onlyKey(wrapped), key), "a wrapped call reads as printed");
}

void checkTsv(const std::string& directory, const std::string& file, const std::string& replacement,
              uint32_t hash, int level) {
    std::string record;
    formatTsvLine(&record, hash, level, directory, file, replacement);
    std::string line = withoutNewline(record);
    // The names come from arbitrary bytes and may hold line breaks, which must not appear raw or
    // one record would read as two.
    require(line.find('\n') == std::string::npos && line.find('\r') == std::string::npos,
            "a record is one line");
    TableKey key = {}, variant = {};
    require(parse(parseTsvLine, line, &key) == TableLine::key, "a printed record is a key");
    // Unlike a cpp comment, a tsv directory has a single reading, so the literal and decoded forms
    // must both equal the input.
    require(key.directory == directory && key.literalDirectory == directory && key.file == file &&
                key.replacement == replacement && key.hash == hash && key.level == level,
            "every tsv field reads back exactly");
    require(parse(parseTableLine, line + "\r", &variant) == TableLine::key && sameKey(variant, key),
            "a tsv record through the table entry point");
    std::string error;
    formatTsvError(&error, directory, file, replacement);
    // The kind must be other, not merely something besides key: malformed would make the reader
    // report the tool's own error lines as entries.
    require(parse(parseTableLine, withoutNewline(error), &variant) == TableLine::other,
            "an error line is no key");
}

}  // namespace

// The whole of `bytes` as a table, taken in two pieces cut at `cut`.
std::vector<TableEntry> tableEntries(std::string_view bytes, size_t cut) {
    TableReader reader;
    std::vector<TableEntry> entries;
    // A cut at or past the end leaves the second piece empty, which is how checkAnyTable gets its
    // uncut reading.
    cut = std::min(cut, bytes.size());
    readTablePiece(&reader, bytes.data(), cut, &entries);
    readTablePiece(&reader, bytes.data() + cut, bytes.size() - cut, &entries);
    endTable(&reader, &entries);
    return entries;
}

// Any bytes as a table: however they are cut into pieces the reader finds
// the same entries, in order, apart, within the table, and each key's hash
// where its spans say, as --update relies on.
void checkAnyTable(std::string_view bytes, size_t cut) {
    std::vector<TableEntry> whole = tableEntries(bytes, bytes.size());
    std::vector<TableEntry> pieces = tableEntries(bytes, cut);
    // This comes before the loop, which indexes both lists with the same i.
    require(whole.size() == pieces.size(), "the same entries however the table is cut");
    uint64_t end = 0;
    for (size_t i = 0; i < whole.size(); ++i) {
        const TableEntry& entry = whole[i];
        const TableEntry& again = pieces[i];
        require(entry.kind == again.kind && entry.line == again.line && entry.start == again.start &&
                    entry.end == again.end && entry.why == again.why,
                "an entry the same however the table is cut");
        require(entry.kind != TableLine::other, "other lines are no entries");
        require((entry.kind == TableLine::malformed) == !entry.why.empty(),
                "a reason exactly for a malformed entry");
        // An entry's end is exclusive, so the next may start exactly there.
        require(entry.start >= end && entry.start <= entry.end && entry.end <= bytes.size(),
                "entries in order, apart, within the table");
        end = entry.end;
        if (entry.kind != TableLine::key) continue;
        require(sameKey(entry.key, again.key), "a key the same however the table is cut");
        for (const Span* span :
             {&entry.spans.hash, &entry.spans.name, &entry.spans.directory, &entry.spans.file}) {
            // Size 0 stands for a part the key does not have, and its start is not looked at.
            require(span->size == 0 || (span->start >= entry.start && span->start + span->size <= entry.end),
                    "a key's parts within its lines");
        }
        // A hash may be spread over several runs, as when a literal is split; joined in order,
        // 12ab and cd34 must read as 12abcd34.
        std::string digits;
        for (uint8_t run = 0; run < entry.spans.digits.count; ++run) {
            const Span& at = entry.spans.digits.runs[run];
            require(at.size > 0 && at.start >= entry.spans.hash.start &&
                        at.start + at.size <= entry.spans.hash.start + entry.spans.hash.size,
                    "a hash's digit runs within its literals");
            digits.append(bytes.substr(size_t(at.start), size_t(at.size)));
        }
        uint32_t read = 0;
        require(entry.spans.digits.count == 0 || (readHashText(digits, &read) && read == entry.key.hash),
                "a hash's digits where its runs say");
        std::string_view hash = bytes.substr(size_t(entry.spans.hash.start), size_t(entry.spans.hash.size));
        uint32_t value = 0;
        if (entry.key.level >= 0) {
            require(readHashText(hash, &value) && value == entry.key.hash, "a tsv hash where its span says");
        } else {
            require(hash.size() >= 2 && hash.front() == '"' && hash.back() == '"',
                    "a cpp hash literal where its span says");
            // Ten characters are two quotes around eight plain digits. A literal spelled in
            // another way has a different length and is left to the digit runs above.
            if (hash.size() == 10) {
                require(readHashText(hash.substr(1, 8), &value) && value == entry.key.hash,
                        "a cpp hash where its span says");
            }
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkAnyLine(bytes);
    // The first byte doubles as the cut, so it falls within the first 255 bytes and varies with
    // the input.
    checkAnyTable(bytes, size > 0 ? data[0] : 0);
    // Six bytes are needed for the two lengths and the hash. Shorter inputs have already been
    // through the two checks above.
    if (size < 6) return 0;

    // Two bytes give the lengths of the directory and the file, four the
    // hash; the rest are the names. No name the tool prints holds a NUL.
    uint32_t hash = uint32_t(data[2]) << 24 | uint32_t(data[3]) << 16 | uint32_t(data[4]) << 8 | data[5];
    std::string rest(bytes.substr(6));
    rest.erase(std::remove(rest.begin(), rest.end(), '\0'), rest.end());
    // Both lengths are clamped to what is left, so the subtraction below cannot wrap. With ten
    // bytes of names, lengths 3 and 4 leave 3 for the replacement; lengths 200 and 4 give the
    // directory all ten and leave the others empty.
    size_t directoryLength = std::min<size_t>(data[0], rest.size());
    size_t fileLength = std::min<size_t>(data[1], rest.size() - directoryLength);
    std::string directory = rest.substr(0, directoryLength);
    std::string file = rest.substr(directoryLength, fileLength);
    std::string replacement = rest.substr(directoryLength + fileLength);
    // A cpp line has no file field, so the file's bytes are joined to the replacement rather than
    // wasted.
    checkCpp(directory, file + replacement, hash, CommentForm::oneZero);
    checkCpp(directory, file + replacement, hash, CommentForm::unambiguous);
    // The low bit of the file's length byte also picks the level: 5 gives level 16, 4 gives level
    // 0.
    checkTsv(directory, file, replacement, hash, data[1] & 1 ? 16 : 0);
    return 0;
}
