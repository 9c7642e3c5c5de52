// Standard output and the messages about it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// A stream for the tool's product, with the stream its messages go to.
struct Output {
    FILE* stream;
    FILE* messages;
    bool broken;       // a write failed; it has been reported and nothing more is written
    std::string line;  // scratch space for one line, reused
};

// Writes `size` bytes of `text`; false once the stream has failed, which is
// reported on `messages` the first time.
bool emit(Output* out, const char* text, size_t size);

// False, reported as for emit, when a write that bypassed emit has failed.
bool checkOutput(Output* out);

// Prints the replacement line for `hash`; false once the stream has failed.
bool printReplacement(Output* out, const char* directory, const std::string& replacement, uint32_t hash);

// Flushes the stream; false, reported as for emit, when anything failed to go out.
bool finishOutput(Output* out);

// Prints "mipstamp: <what>: <reason>" on `messages`.
void reportProblem(FILE* messages, const std::string& what, const std::string& reason);
