// The progress line: one line on a terminal, redrawn as the scan goes and
// erased before any message and at the end.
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
    size_t shown = 0;                             // the length of the line on screen; 0: none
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
