// The progress line: one line on a terminal, cut to the terminal's width,
// redrawn as the scan goes and erased before any message and at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

struct Progress {
    bool enabled = false;
    FILE* stream = nullptr;
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point drawn;  // when the line was last drawn
    size_t shown = 0;                             // the columns the line on screen takes; 0: none
    int columns = 0;                              // the terminal's width; 0: not known
    bool drawnOnce = false;                       // the line has been shown
};

// What a scan found, for the summary that ends it.
struct ScanCounts {
    size_t textures = 0;      // files read, whole or not
    size_t keys = 0;          // the keys of the files read whole
    size_t damaged = 0;       // files not read whole
    size_t repeatedKeys = 0;  // hashes that more than one replacement name has as its key
};

// Starts the clock; the line is drawn on `stream` only when `enabled`.
void startProgress(Progress* progress, bool enabled, FILE* stream);

// True when the line is to be drawn now: once the scan has run for a
// second, at most ten times a second.
bool progressDue(const Progress* progress);

// True when the line is drawn on a terminal whose width is known, and is
// to follow it when it is resized.
bool followsTerminal(const Progress* progress);

// Draws the line, when it is due: `done` files of `found`, `bytes` read, in `directory`.
void showProgress(Progress* progress, size_t done, size_t found, uint64_t bytes,
                  const std::string& directory);

// Erases the line, if one is shown.
void eraseProgress(Progress* progress);

// Replaces the line by one that sums up `counts` and the time since the
// start, when the line has been shown at all.
void showSummary(Progress* progress, const ScanCounts& counts);

// The summary line of `counts` after `seconds`, without its newline.
std::string summaryLine(const ScanCounts& counts, double seconds);

// The progress line for `done` files of `found`, `bytes` read, in
// `directory`, with nothing in it that a terminal would obey, cut to leave
// the last of `columns` columns free (to 79 columns when `columns` is 0);
// `width` gets the columns it takes.
std::string progressLine(size_t done, size_t found, uint64_t bytes, const std::string& directory, int columns,
                         size_t* width);
