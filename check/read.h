// The table read, here or on a thread of its own beside the scan.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "check/index.h"
#include "driver/output.h"
#include "platform/platform.h"
#include "table/form.h"
#include "table/table.h"

// What reading the table needs of the command line.
struct TableSettings {
    bool warn = false;       // report each malformed line
    bool keepBytes = false;  // keep the table's bytes and where its keys lie, to mend it
};

// The table as read, beside its keys.
struct TableText {
    std::vector<TableEntry> entries;       // where each key lies, in key order; kept only to mend the table
    std::string bytes;                     // the table as read; kept only to mend it
    size_t malformed = 0;                  // the lines that are not replacement lines
    const TableForm* form = nullptr;       // the table's own form, in which its new lines are written
    uint64_t laterTsvHeader = UINT64_MAX;  // as laterTsvHeader (table/table.h) tells
};

// A table read from `stream` into `index` and `text`; on a thread of its
// own, while the scan lists and reads the places it names so far.
struct TableRead {
    FILE* stream = nullptr;
    KeyIndex* index = nullptr;
    TableText* text = nullptr;
    const std::string* shown = nullptr;  // the table as messages name it
    TableSettings settings;
    ThreadHandle thread = 0;
    bool running = false;  // the thread started and has not been waited for
    // Set by the reading before it says it is done.
    bool read = false;      // the table was read whole
    bool noMemory = false;  // memory ran out
    int error = 0;          // why it was not read
    std::mutex lock{};
    // Held while keys are added to the index, a piece of table at a time,
    // or room is made in it, for the scan that gives its placed names their
    // textures meanwhile.
    std::mutex indexLock{};
    std::condition_variable grown{};
    std::vector<std::string> paths{};  // under `lock`: the paths of the places found so far, in order
    std::atomic<bool> done{false};     // set under `lock`

    // Memory that ran out in the scan leaves the thread to end first.
    ~TableRead() {
        if (running) joinThread(thread);
    }
};

// Reads the table of `reading` here, a piece at a time, its malformed lines
// reported on `out` with --warn; sets `reading->read`, and `error` when
// reading failed.
void readTable(TableRead* reading, Output* out);

// Starts reading the table on a thread of its own; false when no thread
// could be had, and it is to be read here.
bool startReading(TableRead* reading);

// Waits until `reading` has found places beyond the `operands` known, and
// adds them to those, with their places; false once the table is read and
// it holds no more.
bool awaitPlaces(TableRead* reading, std::vector<std::string>* operands, std::vector<uint32_t>* places);

// Waits for the table's reading thread to end.
void joinReading(TableRead* reading);
