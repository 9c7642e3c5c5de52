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
};

// Starts the clock; the line is drawn on `stream` only when `enabled`.
void startProgress(Progress* progress, bool enabled, FILE* stream);

// True when the line is to be drawn now: once the scan has run for a
// second, at most ten times a second.
bool progressDue(const Progress* progress);

// Draws the line, when it is due: `done` files of `found`, `bytes` read, in `directory`.
void showProgress(Progress* progress, size_t done, size_t found, uint64_t bytes,
                  const std::string& directory);

// Erases the line, if one is shown.
void eraseProgress(Progress* progress);

// The progress line for `done` files of `found`, `bytes` read, in
// `directory`, with nothing in it that a terminal would obey, cut to leave
// the last of `columns` columns free (to 79 columns when `columns` is 0);
// `width` gets the columns it takes.
std::string progressLine(size_t done, size_t found, uint64_t bytes, const std::string& directory, int columns,
                         size_t* width);
