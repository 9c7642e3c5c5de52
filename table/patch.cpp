#include "table/patch.h"

#include <algorithm>

std::string applyEdits(const std::string& bytes, const std::vector<TableEdit>& edits) {
    std::string result;
    size_t from = 0;
    for (const TableEdit& edit : edits) {
        result.append(bytes, from, size_t(edit.start) - from);
        result += edit.text;
        from = size_t(edit.start + edit.size);
    }
    result.append(bytes, from, std::string::npos);
    return result;
}

namespace {

// Where each line of `text` begins, and past its end.
std::vector<size_t> lineStarts(const std::string& text) {
    std::vector<size_t> starts = {0};
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        starts.push_back(at + 1);
    if (starts.back() != text.size()) starts.push_back(text.size());
    return starts;
}

// The line of `starts` that holds byte `at`: the last line starting at or before it.
size_t lineOf(const std::vector<size_t>& starts, size_t at) {
    return size_t(std::upper_bound(starts.begin(), starts.end() - 1, at) - starts.begin()) - 1;
}

// One run of changed lines: old lines [first, last) give way to `text`.
struct Change {
    size_t first;
    size_t last;
    std::string text;
};

// Appends the lines of `text` to `out`, each after `mark`; one that no
// newline ends gets the line that says so.
void appendLines(std::string* out, char mark, const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        out->push_back(mark);
        if (end == std::string::npos) {
            out->append(text, at, std::string::npos).append("\n\\ No newline at end of file\n");
            return;
        }
        out->append(text, at, end + 1 - at);
        at = end + 1;
    }
}

// The count of lines in `text`, one that no newline ends included.
size_t linesIn(const std::string& text) {
    size_t count = size_t(std::count(text.begin(), text.end(), '\n'));
    return count + (!text.empty() && text.back() != '\n');
}

// "-first,count" or "+first,count" as a hunk's header gives a range.
std::string range(char sign, size_t first, size_t count) {
    return std::string(1, sign) + std::to_string(count == 0 ? first : first + 1) + "," +
           std::to_string(count);
}

// Appends `name` as a diff's header line names a file: as it is, unless a
// byte of it would end or change the name where patch reads it (white
// space, a control byte, a quote, a backslash); then in double quotes, with
// \\, \", \t and \n, and every other control byte as a three-digit octal
// escape, as diff quotes such a name. Bytes from 0x80 stay as they are.
void appendDiffName(std::string* out, const std::string& name) {
    bool plain = true;
    for (unsigned char c : name) plain = plain && c > ' ' && c != 0x7f && c != '"' && c != '\\';
    if (plain) {
        out->append(name);
        return;
    }
    out->push_back('"');
    for (unsigned char c : name) {
        if (c == '\\' || c == '"') {
            out->push_back('\\');
            out->push_back(char(c));
        } else if (c == '\t') {
            out->append("\\t");
        } else if (c == '\n') {
            out->append("\\n");
        } else if (c < ' ' || c == 0x7f) {
            const char octal[] = {'\\', char('0' + (c >> 6)), char('0' + ((c >> 3) & 7)),
                                  char('0' + (c & 7))};
            out->append(octal, sizeof octal);
        } else {
            out->push_back(char(c));
        }
    }
    out->push_back('"');
}

}  // namespace

void appendUnifiedDiff(std::string* out, const std::string& name, const std::string& bytes,
                       const std::vector<TableEdit>& edits) {
    std::vector<size_t> starts = lineStarts(bytes);
    size_t lineCount = starts.size() - 1;
    // The edits grouped into runs of whole lines, each with its new text:
    // an edit within a line takes the whole line, an insertion at a line's
    // start none, and edits on one line or on lines next to each other go
    // into one run.
    std::vector<Change> changes;
    for (size_t i = 0; i < edits.size();) {
        size_t first = 0;
        size_t last = 0;
        size_t j = i;
        for (; j < edits.size(); ++j) {
            size_t start = size_t(edits[j].start);
            size_t end = size_t(edits[j].start + edits[j].size);
            size_t from = start < bytes.size() ? lineOf(starts, start) : lineCount;
            size_t to = end > start ? lineOf(starts, end - 1) + 1 : from;
            if (end == start && from < lineCount && starts[from] != start) to = from + 1;
            if (end == start && from == lineCount && !bytes.empty() && bytes.back() != '\n')
                from = lineCount - 1, to = lineCount;
            if (j == i) {
                first = from;
                last = to;
            } else if (from > last) {
                break;
            } else {
                last = std::max(last, to);
            }
        }
        std::vector<TableEdit> local;
        size_t base = starts[first];
        for (size_t k = i; k < j; ++k) local.push_back({edits[k].start - base, edits[k].size, edits[k].text});
        std::string old = bytes.substr(base, starts[last] - base);
        std::string now = applyEdits(old, local);
        if (now != old) changes.push_back({first, last, std::move(now)});
        i = j;
    }
    if (changes.empty()) return;

    out->append("--- ");
    appendDiffName(out, name);
    out->append("\n+++ ");
    appendDiffName(out, name);
    out->push_back('\n');
    const size_t context = 3;
    long long shift = 0;  // how many lines the hunks before have added, less those removed
    for (size_t c = 0; c < changes.size();) {
        // One hunk: the changes whose context touches.
        size_t d = c + 1;
        while (d < changes.size() && changes[d].first <= changes[d - 1].last + 2 * context) ++d;
        size_t from = changes[c].first >= context ? changes[c].first - context : 0;
        size_t to = std::min(changes[d - 1].last + context, lineCount);
        std::string body;
        size_t oldCount = 0;
        size_t newCount = 0;
        size_t at = from;
        for (size_t k = c; k < d; ++k) {
            std::string same = bytes.substr(starts[at], starts[changes[k].first] - starts[at]);
            appendLines(&body, ' ', same);
            oldCount += changes[k].first - at;
            newCount += changes[k].first - at;
            std::string old =
                bytes.substr(starts[changes[k].first], starts[changes[k].last] - starts[changes[k].first]);
            appendLines(&body, '-', old);
            appendLines(&body, '+', changes[k].text);
            oldCount += changes[k].last - changes[k].first;
            newCount += linesIn(changes[k].text);
            at = changes[k].last;
        }
        appendLines(&body, ' ', bytes.substr(starts[at], starts[to] - starts[at]));
        oldCount += to - at;
        newCount += to - at;
        out->append("@@ ").append(range('-', from, oldCount)).append(" ");
        out->append(range('+', size_t((long long)(from) + shift), newCount));
        shift += (long long)(newCount) - (long long)(oldCount);
        out->append(" @@\n").append(body);
        c = d;
    }
}
