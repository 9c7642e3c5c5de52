#include "driver/progress.h"

#include <cstring>

#include "platform/platform.h"
#include "table/table.h"

namespace {

// The widest line drawn: it must fit a terminal of 80 columns, or it would wrap
// and the carriage return would no longer reach its start.
constexpr size_t lineWidth = 79;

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

}  // namespace

void startProgress(Progress* progress, bool enabled, FILE* stream) {
    *progress = Progress();
    progress->enabled = enabled;
    progress->stream = stream;
    progress->started = std::chrono::steady_clock::now();
}

bool progressDue(const Progress* progress) {
    if (!progress->enabled) return false;
    auto now = std::chrono::steady_clock::now();
    if (now - progress->started < std::chrono::seconds(1)) return false;
    return progress->shown == 0 || now - progress->drawn >= std::chrono::milliseconds(100);
}

void showProgress(Progress* progress, size_t done, size_t found, uint64_t bytes,
                  const std::string& directory) {
    if (!progressDue(progress)) return;
    progress->drawn = std::chrono::steady_clock::now();
    char counts[96];
    std::snprintf(counts, sizeof counts, "%zu/%zu files, %s, ", done, found, amount(bytes).c_str());
    std::string line = counts;
    // The directory's tail, with nothing in it that a terminal would obey.
    size_t room = line.size() < lineWidth ? lineWidth - line.size() : 0;
    std::string where;
    for (unsigned char c : directory) where.push_back(isControlByte(c) ? '?' : char(c));
    if (where.size() > room) {
        // Cut between characters, not inside one.
        size_t cut = where.size() - (room > 3 ? room - 3 : 0);
        while (cut < where.size() && (static_cast<unsigned char>(where[cut]) & 0xc0) == 0x80) ++cut;
        where = room > 3 ? "..." + where.substr(cut) : "";
    }
    line += where;
    // Spaces over what is left of a longer line before.
    if (line.size() < progress->shown) line.append(progress->shown - line.size(), ' ');
    line.insert(0, "\r");
    writeMessage(progress->stream, line.data(), line.size());
    std::fflush(progress->stream);
    progress->shown = line.size() - 1;
}

void eraseProgress(Progress* progress) {
    if (progress->shown == 0) return;
    // No allocation: this runs before the message that memory ran out.
    char blank[lineWidth + 2];
    size_t length = progress->shown < lineWidth ? progress->shown : lineWidth;
    std::memset(blank, ' ', sizeof blank);
    blank[0] = '\r';
    blank[length + 1] = '\r';
    writeMessage(progress->stream, blank, length + 2);
    std::fflush(progress->stream);
    progress->shown = 0;
}
