#include "check/report.h"

#include <string_view>
#include <utility>

#include "driver/walk.h"
#include "platform/ascii.h"
#include "platform/platform.h"
#include "table/cpp_line.h"

namespace {

// True when `name` holds a letter that upper-casing changes.
bool hasLowerCase(std::string_view name) {
    for (char c : name) {
        if (asciiUpper(c) != c) return true;
    }
    return false;
}

// Appends the path of `name` in `directory` as the check's lines show it, so
// that the line stays one line: the name escaped as in the cpp form's string
// literal, the directory as in its comment (the "/" after it keeps it from
// splicing).
void appendShownPath(std::string* line, const std::string& directory, const std::string& name) {
    appendCommentText(line, joinPath(directory, "").c_str());
    appendLiteral(line, name);
}

// Appends one line of the check's output for a key, without its newline:
// the path as appendShownPath shows it, the directory as
// shownDirectoryOf gives it.
void appendShownResult(std::string* line, const std::string& shownDirectory, std::string_view name,
                       uint32_t hash, const char* result) {
    line->append(shownDirectory);
    appendLiteral(line, name);
    static const char digits[] = "0123456789abcdef";
    char middle[] = " 00000000: ";
    for (int i = 8; i > 0; --i, hash >>= 4) middle[i] = digits[hash & 15];
    line->append(middle, sizeof middle - 1).append(result);
}

// Appends the verdict of `key` to its line: the word, and what follows it.
void appendVerdict(std::string* line, const KeyIndex& index, uint32_t placed, Verdict verdict,
                   const NewTexture* movedTo) {
    switch (verdict) {
        case Verdict::ok:
            *line += "OK";
            break;
        case Verdict::failed:
            // Textures that give no level give the name but no hash to list.
            *line += givesNoHash(index, placed) ? "FAILED" : "FAILED now";
            forEachHash(index, placed, [&](uint32_t hash) { line->append(" ").append(hashText(hash)); });
            break;
        case Verdict::failedOpenOrRead:
            *line += "FAILED open or read";
            break;
        case Verdict::failedDamaged:
            line->append("FAILED damaged: ").append(damageOf(index, placed));
            break;
        case Verdict::missing:
            *line += "MISSING";
            break;
        case Verdict::moved:
            *line += "MOVED to ";
            appendShownPath(line, movedTo->directory, replacementName(movedTo->name.c_str()));
            break;
    }
}

}  // namespace

std::string counted(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

void appendKeyLines(const KeyLines& lines, uint32_t first, uint32_t end, const std::vector<MovedKey>& moved,
                    std::string* text) {
    const KeyIndex& index = lines.index;
    const Options& options = lines.options;
    auto nextMoved = moved.begin();
    size_t run = 0;  // this range's cursor into the index's directory runs
    for (uint32_t k = first; k < end; ++k) {
        const Key& key = index.keys[k];
        const KeyDecision& decision = lines.keys[k];
        const NewTexture* movedTo = nullptr;
        if (decision.verdict == Verdict::moved) movedTo = &lines.findings.newTextures[(nextMoved++)->texture];
        if (!decision.listed) continue;
        const std::string& directory = shownDirectoryOf(index, k, &run);
        const std::string spelled = replacementOf(index, key);
        size_t start = text->size();
        appendShownResult(text, directory, spelled, key.hash, "");
        appendVerdict(text, index, placedNameOf(index, k), decision.verdict, movedTo);
        // The tool writes names upper-cased, and compares them so.
        if (hasLowerCase(spelled)) {
            *text += " (the tool spells it ";
            appendLiteral(text, asciiUpperCased(std::string(spelled)));
            *text += ")";
        }
        *text += "\n";
        if (decision.verdict == Verdict::ok && options.quiet) text->resize(start);
        if (decision.noImage) appendShownResult(text, directory, spelled, key.hash, "NO IMAGE\n");
        if (options.status) text->resize(start);
    }
}

void printTextureLines(const TextureLinesInput& input, Output* out) {
    const KeyIndex& index = input.index;
    const Findings& findings = input.findings;
    const Images& images = input.images;
    const Decisions& decisions = input.decisions;
    const Options& options = input.options;
    std::string& line = out->line;
    for (size_t i = 0; i < decisions.newTextures.size(); ++i) {
        const NewTexture& found = findings.newTextures[decisions.newTextures[i]];
        line.clear();
        appendShownPath(&line, found.directory, replacementName(found.name.c_str()));
        line.append(" ").append(hashText(found.hashes[0])).append(": NEW");
        // A copy stays NEW, the word scripts look for, and names the key it copies.
        if (decisions.copyOf[i] != notACopy) {
            uint32_t k = decisions.copyOf[i];
            line.append(", a copy of ").append(shownDirectoryOf(index, k));
            appendLiteral(&line, replacementOf(index, index.keys[k]));
        }
        line += "\n";
        if (!options.status) emitText(out, line);
    }
    for (size_t unused : decisions.unused) {
        const auto* image = images.inOrder[unused];
        line = "UNUSED ";
        appendShownPath(&line, image->second.first, image->second.second);
        line += "\n";
        if (!options.status) emitText(out, line);
    }
}

void printSummary(const SummaryInput& input, Output* out) {
    const Tally& tally = input.decisions.tally;
    const size_t malformed = input.malformed;
    for (const std::string& warning : input.findings.twoTexels) reportProblem(out, "warning", warning);
    for (const SharedHash& shared : input.decisions.sharedHashes) {
        // Worded as the scan warns of a key printed twice: the game keeps one image a key.
        const KeyIndex& index = input.index;
        std::string warning = "warning: hash " + hashText(index.keys[shared.again].hash) + " (";
        appendLiteral(&warning, replacementOf(index, index.keys[shared.again]));
        warning += ") is already the key of ";
        appendLiteral(&warning, replacementOf(index, index.keys[shared.first]));
        if (shared.names > 2) warning += "; " + std::to_string(shared.names) + " names share it";
        reportProblem(out, input.table, warning);
    }
    if (malformed != 0) {
        reportProblem(
            out, "WARNING",
            counted(malformed, "line is not a replacement line", "lines are not replacement lines"));
    }
    std::string summary;
    const std::pair<size_t, const char*> ofKeys[] = {
        {tally.failed, "FAILED"},
        {tally.failedOpenOrRead, "FAILED open or read"},
        {tally.failedDamaged, "FAILED damaged"},
        {tally.missing, "MISSING"},
        {tally.moved, "MOVED"},
        {tally.noImage, "NO IMAGE"},
    };
    for (const auto& part : ofKeys) {
        if (part.first == 0) continue;
        summary += summary.empty() ? std::to_string(part.first) + " of " + counted(tally.keys, "key", "keys")
                                   : ", " + std::to_string(part.first);
        summary += std::string(" ") + part.second;
    }
    for (const auto& part :
         {std::make_pair(tally.newTextures, "NEW"), std::make_pair(tally.unused, "UNUSED")}) {
        if (part.first != 0)
            summary += (summary.empty() ? "" : ", ") + std::to_string(part.first) + " " + part.second;
    }
    if (!summary.empty()) reportProblem(out, "WARNING", summary);
}
