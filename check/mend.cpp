#include "check/mend.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "check/report.h"
#include "driver/reason.h"
#include "driver/walk.h"
#include "platform/ascii.h"
#include "platform/platform.h"
#include "table/cpp_line.h"
#include "table/form.h"
#include "table/patch.h"
#include "table/plan.h"

namespace {

// What a mend changed, counted for its message.
struct MendCounts {
    size_t hashes = 0;   // keys given their new hash
    size_t renamed = 0;  // MOVED keys given their texture's name and directory
    size_t removed = 0;  // MISSING keys removed, and those beyond the levels their name keeps
    size_t added = 0;    // keys added for NEW textures
};

// The table being mended: the plan of its changes, with every key it is to
// keep, and whether every change that was due could be planned.
struct Mending {
    const MendInput& input;
    const std::string& shown;  // the table as messages name it
    Output* out;
    TablePlan plan{};             // plan.keys[k] for the table's key k, then the keys added
    std::vector<bool> removed{};  // by key: its lines are to go
    std::vector<bool> mended{};   // by key: the plan makes it OK, or removes it
    MendCounts counts{};
    bool whole = true;
    // The last directory a NEW texture's was spelled from, and its
    // spelling: the textures of one directory follow each other.
    std::string spelledFrom{};
    std::string spelling{};
};

// Says why the key on line `line` of the table stays as it is.
void leaveKey(Mending* mending, size_t line, const std::string& why) {
    reportProblem(mending->out, mending->shown + ":" + std::to_string(line), why);
    mending->whole = false;
}

// Where key `k` lies in the table.
const TableEntry& entryOf(const Mending& mending, size_t k) {
    return mending.input.text.entries[k];
}

// Plans giving key `k` the hash `hash`: only its digits change, where
// they stand, in the case the table wrote them in.
void planNewHash(Mending* mending, size_t k, uint32_t hash) {
    const TableEntry& entry = entryOf(*mending, k);
    const Span& span = entry.spans.hash;
    std::string digits = hashText(hash);
    std::string old = mending->input.text.bytes.substr(size_t(span.start), size_t(span.size));
    if (old.find_first_of("ABCDEF") != std::string::npos && old.find_first_of("abcdef") == std::string::npos)
        digits = asciiUpperCased(digits);
    formRow(entry.key.form).hashEdits(entry.spans, digits, &mending->plan.edits);
    mending->plan.keys[k].key.hash = hash;
    mending->mended[k] = true;
    ++mending->counts.hashes;
}

// The directory a texture is named by in the table: its place's, or its
// path spelled as the table spells the directories above it.
std::string tableDirectory(Mending* mending, const NewTexture& texture) {
    const KeyIndex& index = mending->input.index;
    if (texture.place != noPlace) return placeDirectory(index, texture.place);
    if (mending->spelledFrom.empty() || mending->spelledFrom != texture.directory) {
        mending->spelling = tableSpelling(index, texture.directory);
        mending->spelledFrom = texture.directory;
    }
    return mending->spelling;
}

// Whether `edits`, all within the lines of `entry`, make one of them a
// line in the form of the tsv header, which would change how the lines
// after it read: a key "# mipstamp ..." renamed to a directory that ends
// in " tsv", say.
bool makesTsvHeader(const std::string& bytes, const TableEntry& entry, const std::vector<TableEdit>& edits) {
    std::vector<TableEdit> within;  // the edits, counted from the entry's start
    for (const TableEdit& edit : edits) {
        if (edit.start < entry.start || edit.start + edit.size > entry.end) return false;
        within.push_back({.start = edit.start - entry.start, .size = edit.size, .text = edit.text});
    }
    std::stable_sort(within.begin(), within.end(),
                     [](const TableEdit& a, const TableEdit& b) { return a.start < b.start; });
    const std::string lines =
        applyEdits(bytes.substr(size_t(entry.start), size_t(entry.end - entry.start)), within);
    for (size_t at = 0; at < lines.size();) {
        size_t end = std::min(lines.find_first_of("\r\n", at), lines.size());
        if (isTsvHeader(std::string_view(lines).substr(at, end - at))) return true;
        at = end + 1;
    }
    return false;
}

// Plans giving key `k` the name and directory of `texture`, which has its hash now.
void renameKey(Mending* mending, size_t k, const NewTexture& texture) {
    const TableEntry& entry = entryOf(*mending, k);
    std::string replacement = replacementName(texture.name.c_str());
    std::string directory = tableDirectory(mending, texture);
    KeyLineFields fields = {.hash = entry.key.hash,
                            .level = entry.key.level,
                            .directory = directory,
                            .file = texture.name,
                            .replacement = replacement};
    std::vector<TableEdit> edits;
    formRow(entry.key.form).renameEdits(mending->input.text.bytes, entry.spans, fields, &edits);
    if (makesTsvHeader(mending->input.text.bytes, entry, edits)) {
        leaveKey(mending, entry.line, "not renamed: its line would then read as the tsv header");
        return;
    }
    mending->plan.edits.insert(mending->plan.edits.end(), edits.begin(), edits.end());
    mending->plan.keys[k].key = formRow(entry.key.form).keyOf(fields);
    mending->mended[k] = true;
    ++mending->counts.renamed;
}

// Removes the line of key `k`, unless that would harm the code around it.
void pruneKey(Mending* mending, size_t k, const char* spliced) {
    const TableEntry& entry = entryOf(*mending, k);
    if (entry.spliced) {
        leaveKey(mending, entry.line, std::string("not removed: ") + spliced);
    } else if (!entry.ownsLines) {
        leaveKey(mending, entry.line, "not removed: other code shares its line");
    } else if (!entry.afterStatement) {
        leaveKey(mending, entry.line, "not removed: the line before leaves a statement open");
    } else {
        mending->plan.edits.push_back({.start = entry.start, .size = entry.end - entry.start, .text = ""});
        mending->removed[k] = true;
        mending->mended[k] = true;
        ++mending->counts.removed;
    }
}

// A backslash that ends the key's line joins the next line to its comment:
// the line removed, or its comment rewritten, would free it.
const char* const splicedLine = "its line ends in a backslash, which joins the next line to it";

// Mends each FAILED key as decided: its new hash, its line removed, or
// why it stays as it is.
void mendFailed(Mending* mending) {
    for (const KeyMend& mend : mending->input.decisions.mends) {
        switch (mend.kind) {
            case MendKind::newHash:
                planNewHash(mending, mend.key, mend.hash);
                break;
            case MendKind::remove:
                pruneKey(mending, mend.key, splicedLine);
                break;
            case MendKind::leave:
                leaveKey(mending, entryOf(*mending, mend.key).line,
                         mend.why == LeftBecause::severalTextures
                             ? "not updated: " + std::to_string(mend.textures) + " textures give its name"
                             : "not updated: " + counted(mend.failed, "key", "keys") +
                                   " of its name FAILED, " +
                                   counted(mend.levelsNotOk, "level is", "levels are") + " not OK");
                break;
        }
    }
}

// Renames each MOVED key with --rename and removes each MISSING one with
// --prune; says which keys that could not be verified stay as they are.
void mendKeys(Mending* mending, const Options& options) {
    const Decisions& decisions = mending->input.decisions;
    size_t nextMoved = 0;
    for (size_t k = 0; k < decisions.keys.size(); ++k) {
        Verdict verdict = decisions.keys[k].verdict;
        if (verdict == Verdict::moved) {
            const MovedKey& moved = decisions.moved[nextMoved++];
            if (!options.rename) continue;
            if (entryOf(*mending, k).spliced) {
                leaveKey(mending, entryOf(*mending, k).line, std::string("not renamed: ") + splicedLine);
            } else {
                renameKey(mending, k, mending->input.findings.newTextures[moved.texture]);
            }
        } else if (verdict == Verdict::missing && options.prune) {
            // A texture not read whole may be where its hash went.
            if (mending->input.findings.whole) {
                pruneKey(mending, k, splicedLine);
            } else {
                leaveKey(mending, entryOf(*mending, k).line,
                         "not removed: a texture or directory could not be read whole");
            }
        } else if (verdict == Verdict::failedDamaged) {
            leaveKey(mending, entryOf(*mending, k).line, "not updated: its texture is damaged");
        } else if (verdict == Verdict::failedOpenOrRead) {
            leaveKey(mending, entryOf(*mending, k).line,
                     "not updated: its texture could not be opened or read");
        }
    }
}

// Keeps the last key before the table's later tsv header line when every
// key before that line was to be removed: with no record or code before
// it, the line would head the table, and every line after it be read as a
// record.
void keepBeforeLaterHeader(Mending* mending) {
    const TableText& text = mending->input.text;
    if (text.laterTsvHeader == UINT64_MAX) return;
    size_t last = std::string::npos;
    for (size_t k = 0; k < text.entries.size() && text.entries[k].start < text.laterTsvHeader; ++k) {
        if (!mending->removed[k]) return;
        last = k;
    }
    if (last == std::string::npos) return;
    const TableEntry& entry = text.entries[last];
    std::vector<TableEdit>& edits = mending->plan.edits;
    edits.erase(std::find_if(edits.begin(), edits.end(), [&](const TableEdit& edit) {
        return edit.start == entry.start && edit.size == entry.end - entry.start && edit.text.empty();
    }));
    mending->removed[last] = false;
    mending->mended[last] = false;
    --mending->counts.removed;
    leaveKey(mending, entry.line, "not removed: a line after it would then be read as the tsv header");
}

// The lines for NEW textures that go in at one place, and the keys they add.
struct NewLines {
    std::string text;
    std::vector<PlannedKey> keys;
};

// Appends to `lines` those for the NEW texture `texture`, in the table's
// form, each in the style of the key whose entry is `entry` and ended as
// its line, and plans the keys they add at `at`. A key is mended in the
// form it was read in; a cpp table may hold a tsv record, but its new
// lines are C++.
void addLinesOf(Mending* mending, const NewTexture& texture, bool with16, const TableEntry& entry,
                uint64_t at, NewLines* lines) {
    const TableForm* form = mending->input.text.form;
    std::string directory = tableDirectory(mending, texture);
    std::string replacement = replacementName(texture.name.c_str());
    KeyLineStyle style = form->styleOf(mending->input.text.bytes, entry);
    for (size_t level = 0; level < texture.hashes.size() && (level == 0 || with16); ++level) {
        KeyLineFields fields = {.hash = texture.hashes[level],
                                .level = level == 0 ? 0 : 16,
                                .directory = directory,
                                .file = texture.name,
                                .replacement = replacement};
        form->appendKeyLine(&lines->text, style, fields);
        lines->text += entry.newline;
        lines->keys.push_back({.at = at, .added = true, .key = form->keyOf(fields)});
        ++mending->counts.added;
    }
}

// True when the table keeps the 16-wide level: a key says it is one, or
// is OK as the second level of its name.
bool keeps16(const KeyIndex& index, const Decisions& decisions, const TableText& text) {
    for (size_t k = 0; k < index.keys.size(); ++k) {
        const Key& key = index.keys[k];
        uint32_t placed = placedNameOf(index, uint32_t(k));
        if (text.entries[k].key.level == 16 ||
            (decisions.keys[k].verdict == Verdict::ok && index.placed[placed].levelCount > 1 &&
             levelOf(index, placed, 1) == key.hash))
            return true;
    }
    return false;
}

// Where NEW lines may go beside key `k`, if they may: after its lines, or
// before them when a backslash that ends the table would join the lines
// after it to it.
struct NewLinesPlace {
    bool allowed;
    bool before;
};
NewLinesPlace placeBeside(const TableText& text, size_t k) {
    const TableEntry& entry = text.entries[k];
    // NEW lines are in the table's form: a key read in another (a record in
    // a cpp table) says nothing of where one of them may stand.
    if (&formRow(entry.key.form) != text.form) return {.allowed = false, .before = false};
    if (entry.spliced && entry.end == text.bytes.size())
        return {.allowed = entry.statementMayPrecede, .before = true};
    return {.allowed = entry.statementMayFollow, .before = false};
}

// The last of `keys` (in table order) that NEW lines may go beside, or npos.
size_t lastAllowed(const TableText& text, const std::vector<size_t>& keys) {
    for (size_t i = keys.size(); i-- > 0;) {
        if (placeBeside(text, keys[i]).allowed) return keys[i];
    }
    return std::string::npos;
}

// Adds a line for each NEW texture but the copies after the table's last
// key of its directory, or after its last key when the directory has none; where
// that would change what the program means (see statementMayFollow), after
// the nearest key before it of the directory, else of the table, where it
// would not, or nowhere. A table that keeps the 16-wide level gets it for
// the new textures too.
void addNewLines(Mending* mending) {
    const KeyIndex& index = mending->input.index;
    const TableText& text = mending->input.text;
    std::map<uint32_t, std::vector<size_t>> keysOf;  // the keys of each place, in table order
    std::vector<size_t> all;
    for (size_t k = 0; k < index.keys.size(); ++k) {
        keysOf[placeOf(index, uint32_t(k))].push_back(k);
        all.push_back(k);
    }
    const size_t lastOfTable = lastAllowed(text, all);
    bool with16 = keeps16(index, mending->input.decisions, text);
    std::map<size_t, NewLines> after;   // by the key they follow
    std::map<size_t, NewLines> before;  // by the key they go before
    std::map<size_t, bool> refused;     // by the key they would have followed
    const Decisions& decisions = mending->input.decisions;
    for (size_t i = 0; i < decisions.newTextures.size(); ++i) {
        if (decisions.copyOf[i] != notACopy) continue;
        const NewTexture& texture = mending->input.findings.newTextures[decisions.newTextures[i]];
        auto own = texture.place == noPlace ? keysOf.end() : keysOf.find(texture.place);
        size_t due = own != keysOf.end() ? own->second.back() : index.keys.size() - 1;
        size_t k = own != keysOf.end() ? lastAllowed(text, own->second) : std::string::npos;
        if (k == std::string::npos) k = lastOfTable;
        if (k == std::string::npos) {
            if (!refused[due])
                leaveKey(
                    mending, text.entries[due].line,
                    "not updated: no key of its directory or of the table has a place after it where NEW "
                    "lines keep the program's meaning");
            refused[due] = true;
            continue;
        }
        const TableEntry& entry = text.entries[k];
        if (placeBeside(text, k).before) {
            addLinesOf(mending, texture, with16, entry, entry.start, &before[k]);
            continue;
        }
        NewLines& lines = after[k];
        if (lines.text.empty() && entry.end == text.bytes.size() && text.bytes.back() != '\n' &&
            text.bytes.back() != '\r')
            lines.text = entry.newline;
        addLinesOf(mending, texture, with16, entry, entry.end, &lines);
    }
    // The keys are planned in the order their lines stand, where lines
    // before one key and after another share an offset too.
    for (auto* lines : {&before, &after}) {
        for (auto& at : *lines) {
            const TableEntry& entry = text.entries[at.first];
            mending->plan.edits.push_back({.start = lines == &before ? entry.start : entry.end,
                                           .size = 0,
                                           .text = std::move(at.second.text)});
            for (PlannedKey& key : at.second.keys) mending->plan.keys.push_back(std::move(key));
        }
    }
}

// The whole content of the regular file at `path`; false with `error` set
// when it can't be read, to 0 when it is no regular file now.
bool readWhole(const std::string& path, std::string* bytes, int* error) {
    const bool wait = false;  // a FIFO put in its place is refused, not waited for
    FILE* stream = openStream(path.c_str(), wait);
    if (stream == nullptr) {
        *error = errno;
        return false;
    }
    if (!isRegularStream(stream)) {
        std::fclose(stream);
        *error = 0;
        return false;
    }
    bytes->clear();
    std::vector<char> buffer(64 * 1024);
    size_t count;
    while ((count = std::fread(buffer.data(), 1, buffer.size(), stream)) != 0)
        bytes->append(buffer.data(), count);
    bool failed = std::ferror(stream) != 0;
    *error = failed ? (errno != 0 ? errno : EIO) : 0;
    std::fclose(stream);
    return !failed;
}

// True when the table at `path` is still the table as it was read, `bytes`;
// else says why it is not updated.
bool tableUnchanged(const std::string& path, const std::string& bytes, Output* out) {
    std::string now;
    int error = 0;
    if (!readWhole(path, &now, &error)) {
        reportProblem(out, path, "not updated: " + (error != 0 ? errorReason(error) : "not a regular file"));
        return false;
    }
    if (now == bytes) return true;
    reportProblem(out, path, "not updated: it changed while the check ran");
    return false;
}

// Replaces the table at `path`, which was `read`, with `mended` whole: the
// table as it is now must be the table as it was read, just before the new
// one is written and again just before it takes its place. False when it
// was not replaced, which has been reported.
bool replaceTable(const std::string& path, const std::string& read, const std::string& mended, Output* out) {
    if (!tableUnchanged(path, read, out)) return false;
    FileReplacement replacement;
    int error = prepareReplacement(path.c_str(), mended.data(), mended.size(), &replacement);
    if (error == 0 && !tableUnchanged(path, read, out)) {
        abandonReplacement(&replacement);
        return false;
    }
    if (error == 0) error = commitReplacement(&replacement, read);
    if (error == 0) return true;
    std::string why = error == replacedFileChanged ? path + " changed during the update"
                      : error == replacedFileLinked
                          ? "it has other hard links, which would go on holding the old table"
                          : errorReason(error);
    if (!replacement.attribute.empty())
        why = "its extended attribute " + replacement.attribute + " can't be kept: " + why;
    if (!replacement.kept.empty()) {
        // The new table stands, and what the table held meanwhile is kept whole beside it.
        reportProblem(out, path,
                      "changed during the update, which could not be undone (" + why +
                          "): what it held is kept in " + replacement.kept);
        return false;
    }
    reportProblem(out, path, "not updated: " + why);
    return false;
}

// "2 hashes, 1 key renamed, 3 keys added", the nonzero parts only; "no change" when all are 0.
std::string countsText(const MendCounts& counts) {
    const std::pair<size_t, std::string> parts[] = {
        {counts.hashes, counted(counts.hashes, "hash", "hashes")},
        {counts.renamed, counted(counts.renamed, "key", "keys") + " renamed"},
        {counts.removed, counted(counts.removed, "key", "keys") + " removed"},
        {counts.added, counted(counts.added, "key", "keys") + " added"},
    };
    std::string text;
    for (const auto& part : parts) {
        if (part.first != 0) text += (text.empty() ? "" : ", ") + part.second;
    }
    return text.empty() ? "no change" : text;
}

// Plans the whole mend: new hashes for FAILED keys, --rename and --prune,
// and the lines of the NEW textures; its edits sorted, an insertion before
// a change that starts where it goes, so that nothing is taken twice.
Mending planMend(const MendInput& input, const Options& options, Output* out) {
    Mending mending = {.input = input, .shown = options.check, .out = out};
    const std::vector<TableEntry>& entries = input.text.entries;
    for (const TableEntry& entry : entries) mending.plan.keys.push_back(keptKey(entry));
    mending.removed.assign(entries.size(), false);
    mending.mended.assign(entries.size(), false);
    mendFailed(&mending);
    mendKeys(&mending, options);
    keepBeforeLaterHeader(&mending);
    addNewLines(&mending);
    std::vector<PlannedKey> kept;
    for (size_t k = 0; k < mending.plan.keys.size(); ++k) {
        if (k >= entries.size() || !mending.removed[k]) kept.push_back(std::move(mending.plan.keys[k]));
    }
    mending.plan.keys = std::move(kept);
    std::stable_sort(mending.plan.edits.begin(), mending.plan.edits.end(),
                     [](const TableEdit& a, const TableEdit& b) {
                         return a.start != b.start ? a.start < b.start : a.size == 0 && b.size != 0;
                     });
    return mending;
}

}  // namespace

MendOutcome mendTable(const MendInput& input, const Options& options, Output* out) {
    const std::string& shown = options.check;
    Mending mending = planMend(input, options, out);
    const std::string& bytes = input.text.bytes;
    // Nothing is shown or written that the table's own reader does not read
    // back as the plan says.
    std::string fault = editsFault(bytes, mending.plan.edits);
    std::string mended = fault.empty() ? applyEdits(bytes, mending.plan.edits) : bytes;
    if (fault.empty()) fault = planFault(bytes, mending.plan, mended);
    if (!fault.empty()) {
        reportProblem(out, shown, "not updated: " + fault);
        return {};
    }
    MendOutcome outcome = {.done = mending.whole, .replaced = false, .keysMended = 0};
    // A table left without a key fails every check of it, as a table read so does.
    const bool keyless = mending.plan.keys.empty();
    if (options.dryRun) {
        std::string diff;
        appendUnifiedDiff(&diff, shown, bytes, mending.plan.edits);
        emitText(out, diff);
        outcome.done = finishOutput(out) && outcome.done;
        if (!options.status) reportProblem(out, shown, "would be mended: " + countsText(mending.counts));
        if (!options.status && keyless) reportProblem(out, shown, "no replacement line would be left");
        return outcome;
    }
    if (mended != bytes && !replaceTable(options.check, bytes, mended, out)) return {};
    outcome.replaced = true;
    for (size_t k = 0; k < mending.mended.size(); ++k)
        outcome.keysMended += mending.mended[k] && input.decisions.keys[k].listed;
    if (!options.status) reportProblem(out, shown, "mended: " + countsText(mending.counts));
    if (keyless) {
        outcome.done = false;
        if (!options.status) reportProblem(out, shown, "no replacement line is left");
    }
    return outcome;
}
