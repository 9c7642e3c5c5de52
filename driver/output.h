// Standard output, the messages on standard error, and the progress line
// that shares the terminal with them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "driver/progress.h"

// A stream for the tool's product, with the stream its messages go to.
struct Output {
    FILE* stream;
    FILE* messages;
    bool broken = false;          // a write failed; it has been reported and nothing more is written
    std::string line;             // scratch space for one line, reused
    Progress progress;            // erased before every message
    bool sharesTerminal = false;  // the stream goes to the terminal the progress line is on
    bool escapeMessages = false;  // control bytes in messages as octal escapes, so that each is one line
    bool flushFirst = true;       // the stream sent out before each message, so that none cuts a line
    uint64_t writes = 0;          // what has been written to either stream, counted a write at a time
};

// Writes `size` bytes of `text`; false once the stream has failed, which is
// reported on `messages` the first time.
bool emit(Output* out, const char* text, size_t size);

// Writes `text`, as emit.
bool emitText(Output* out, const std::string& text);

// Flushes the stream; false, reported as for emit, when anything failed to go out.
bool finishOutput(Output* out);

// Prints "mipstamp: <what>: <reason>" on `messages`, after what the stream
// holds; with escapeMessages control bytes as octal escapes, so that the
// message is one line. It allocates nothing, so it serves when memory has
// run out too.
void reportProblem(Output* out, std::string_view what, std::string_view reason);
