#include "driver/progress.h"

#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "table/table.h"

namespace {

// The widest line drawn where the terminal's width is not known: it must fit
// a terminal of 80 columns, or it would wrap and the carriage return would
// no longer reach its start.
constexpr size_t defaultWidth = 79;

// `bytes` in the unit that keeps the number short.
std::string amount(uint64_t bytes) {
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    double value = double(bytes);
    while (value >= 1024 && unit < 4) value /= 1024, ++unit;
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
    return text;
}

// The columns that code point `c` takes on a terminal: 2 in the blocks of
// wide and full-width characters and of emoji, taken whole so that a line
// is never wider than it is counted; 1 elsewhere.
size_t columnsOf(uint32_t c) {
    static const uint32_t wide[][2] = {
        {0x1100, 0x115f}, {0x231a, 0x23ff}, {0x2600, 0x27bf},   {0x2b00, 0x2bff},   {0x2e80, 0xa4cf},
        {0xa960, 0xa97f}, {0xac00, 0xd7a3}, {0xf900, 0xfaff},   {0xfe10, 0xfe19},   {0xfe30, 0xfe6f},
        {0xff00, 0xff60}, {0xffe0, 0xffe6}, {0x16fe0, 0x1b2ff}, {0x1f000, 0x1faff}, {0x20000, 0x3fffd},
    };
    for (const auto& range : wide) {
        if (c >= range[0] && c <= range[1]) return 2;
    }
    return 1;
}

// The length of the UTF-8 sequence at `text[at]`, with its code point in
// `c`; 0 when none begins there.
size_t sequenceAt(const std::string& text, size_t at, uint32_t* c) {
    auto byte = [&](size_t i) { return at + i < text.size() ? uint8_t(text[at + i]) : 0; };
    uint8_t lead = byte(0);
    size_t length = lead < 0x80                    ? 1
                    : lead >= 0xc2 && lead <= 0xdf ? 2
                    : lead >= 0xe0 && lead <= 0xef ? 3
                    : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                   : 0;
    if (length == 0) return 0;
    uint32_t value = length == 1 ? lead : lead & (0x7f >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80) return 0;
        value = value << 6 | (byte(i) & 0x3f);
    }
    static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < least[length] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return 0;
    *c = value;
    return length;
}

// One character of a name as the line shows it.
struct Shown {
    std::string text;
    size_t columns;
};

// `name` a character at a time, each control character (C0, DEL, C1) and
// each byte that begins no UTF-8 character shown as '?'.
std::vector<Shown> shownCharacters(const std::string& name) {
    std::vector<Shown> characters;
    for (size_t at = 0; at < name.size();) {
        uint32_t c = 0;
        size_t length = sequenceAt(name, at, &c);
        if (length == 0 || (c < 0x80 && isControlByte(uint8_t(c))) || (c >= 0x80 && c < 0xa0)) {
            characters.push_back({"?", 1});
            at += length == 0 ? 1 : length;
        } else {
            characters.push_back({name.substr(at, length), columnsOf(c)});
            at += length;
        }
    }
    return characters;
}

// "1 key", "2 keys": `count` and the noun, in the plural unless `count` is 1.
std::string counted(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Asks the terminal's width again after a resize. A terminal that narrows
// rewraps the line shown (most do): a line wider than a row now takes
// several, the cursor on the last, and a carriage return would leave the
// others standing; those rows are cleared first.
void followResize(Progress* progress) {
    if (progress->columns == 0 || !terminalResized()) return;
    int columns = terminalColumns(progress->stream);
    if (columns <= 0 || columns == progress->columns) return;
    if (progress->shown >= size_t(columns)) {
        clearTerminalRows(progress->stream, int((progress->shown - 1) / size_t(columns)));
        std::fflush(progress->stream);
        progress->shown = 0;
    }
    progress->columns = columns;
}

}  // namespace

std::string progressLine(size_t done, size_t found, uint64_t bytes, const std::string& directory, int columns,
                         size_t* width) {
    size_t limit = columns > 0 ? size_t(columns - 1) : defaultWidth;
    char counts[96];
    std::snprintf(counts, sizeof counts, "%zu/%zu files, %s, ", done, found, amount(bytes).c_str());
    std::string line = counts;  // ASCII: a byte a column
    if (line.size() >= limit) {
        line.resize(limit);
        *width = limit;
        return line;
    }
    // The directory's tail, after "..." when it is cut.
    size_t countsWidth = line.size();
    size_t room = limit - countsWidth;
    std::vector<Shown> characters = shownCharacters(directory);
    size_t total = 0;
    for (const Shown& c : characters) total += c.columns;
    size_t first = 0;
    if (total > room) {
        total = 0;
        first = characters.size();
        if (room > 3) {
            line += "...";
            total = 3;
            while (first > 0 && total + characters[first - 1].columns <= room)
                total += characters[--first].columns;
        }
    }
    for (size_t i = first; i < characters.size(); ++i) line += characters[i].text;
    *width = countsWidth + total;
    return line;
}

void startProgress(Progress* progress, bool enabled, FILE* stream) {
    *progress = Progress();
    progress->enabled = enabled;
    progress->stream = stream;
    progress->started = std::chrono::steady_clock::now();
    if (!enabled) return;
    progress->columns = terminalColumns(stream);
    if (progress->columns > 0) watchTerminalSize();
}

bool progressDue(const Progress* progress) {
    if (!progress->enabled) return false;
    auto now = std::chrono::steady_clock::now();
    if (now - progress->started < std::chrono::seconds(1)) return false;
    return progress->shown == 0 || now - progress->drawn >= std::chrono::milliseconds(100);
}

bool followsTerminal(const Progress* progress) {
    return progress->enabled && progress->columns > 0;
}

void showProgress(Progress* progress, size_t done, size_t found, uint64_t bytes,
                  const std::string& directory) {
    if (!progressDue(progress)) return;
    progress->drawn = std::chrono::steady_clock::now();
    followResize(progress);
    size_t width = 0;
    std::string line = progressLine(done, found, bytes, directory, progress->columns, &width);
    // Spaces over what is left of a longer line before.
    if (width < progress->shown) {
        line.append(progress->shown - width, ' ');
        width = progress->shown;
    }
    line.insert(0, "\r");
    writeMessage(progress->stream, line.data(), line.size());
    std::fflush(progress->stream);
    progress->shown = width;
    progress->drawnOnce = true;
}

void eraseProgress(Progress* progress) {
    if (progress->shown == 0) return;
    followResize(progress);
    if (progress->shown == 0) return;
    // No allocation: this runs before the message that memory ran out.
    char blank[128];
    std::memset(blank, ' ', sizeof blank);
    blank[0] = '\r';
    writeMessage(progress->stream, blank, 1);
    for (size_t left = progress->shown; left > 0;) {
        size_t part = left < sizeof blank - 1 ? left : sizeof blank - 1;
        writeMessage(progress->stream, blank + 1, part);
        left -= part;
    }
    writeMessage(progress->stream, blank, 1);
    std::fflush(progress->stream);
    progress->shown = 0;
}

std::string summaryLine(const ScanCounts& counts, double seconds) {
    char time[32];
    if (seconds < 60) {
        std::snprintf(time, sizeof time, "%.1f s", seconds);
    } else {
        long whole = long(seconds);
        std::snprintf(time, sizeof time, "%ld min %02ld s", whole / 60, whole % 60);
    }
    return counted(counts.textures, "texture", "textures") + ", " + counted(counts.keys, "key", "keys") +
           ", " + counted(counts.damaged, "damaged file", "damaged files") + ", " +
           counted(counts.repeatedKeys, "repeated key", "repeated keys") + ", " + time;
}

void showSummary(Progress* progress, const ScanCounts& counts) {
    if (!progress->drawnOnce) return;
    eraseProgress(progress);
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - progress->started;
    std::string line = summaryLine(counts, elapsed.count()) + "\n";
    writeMessage(progress->stream, line.data(), line.size());
    std::fflush(progress->stream);
}
