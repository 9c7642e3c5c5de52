#include "check/read.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>

#include "driver/reason.h"

namespace {

// Takes the keys and malformed lines of the table that `entries` holds.
void takeEntries(TableRead* reading, std::vector<TableEntry>* entries, Output* out) {
    // A piece's keys are added under one hold of the index's lock: the scan
    // beside waits for them, rather than this thread, on which it waits,
    // for each of its lookups.
    std::lock_guard<std::mutex> hold(reading->indexLock);
    for (TableEntry& entry : *entries) {
        if (entry.kind == TableLine::key) {
            addKey(reading->index, entry.key);
            if (reading->settings.keepBytes) reading->text->entries.push_back(std::move(entry));
            continue;
        }
        ++reading->text->malformed;
        if (reading->settings.warn)
            reportProblem(out, *reading->shown + ":" + std::to_string(entry.line), entry.why);
    }
}

// Reads the table of the TableRead `argument`, then says it is done.
void readOnThread(void* argument) {
    TableRead* reading = static_cast<TableRead*>(argument);
    try {
        readTable(reading, nullptr);
    } catch (const std::bad_alloc&) {
        reading->noMemory = true;
    }
    std::lock_guard<std::mutex> hold(reading->lock);
    reading->done = true;
    reading->grown.notify_one();
}

// Tells the scan waiting on the TableRead `context` of the place at `path`.
void announcePlace(void* context, const std::string& path) {
    TableRead* reading = static_cast<TableRead*>(context);
    std::lock_guard<std::mutex> hold(reading->lock);
    reading->paths.push_back(path);
    reading->grown.notify_one();
}

// Makes room for the keys of the table of `reading` once its first piece of
// `pieceBytes` is read: the table's size, where it tells, in proportion to
// what that piece gave, and a quarter more.
void reserveForTable(TableRead* reading, size_t pieceBytes) {
    const uint64_t tableBytes = regularStreamSize(reading->stream);
    if (tableBytes <= pieceBytes) return;
    const KeyIndex& index = *reading->index;
    auto expected = [&](size_t inPiece) {
        const double scaled = double(inPiece) * double(tableBytes) / double(pieceBytes) * 1.25;
        return scaled < double(SIZE_MAX / 2) ? size_t(scaled) : SIZE_MAX / 2;
    };
    {
        // The scan beside may be reading the index.
        std::lock_guard<std::mutex> hold(reading->indexLock);
        reserveKeys(reading->index,
                    {.keys = expected(index.keys.size()), .textBytes = expected(index.text.size())});
    }
    if (!reading->settings.keepBytes) return;
    try {
        // The table's bytes are kept whole to mend it.
        reading->text->bytes.reserve(size_t(std::min<uint64_t>(tableBytes, SIZE_MAX / 2)));
    } catch (const std::bad_alloc&) {
        // They grow as they fill instead.
    }
}

}  // namespace

void readTable(TableRead* reading, Output* out) {
    std::vector<char> buffer(16 * 1024);
    TableReader reader;
    std::vector<TableEntry> entries;
    for (bool first = true;; first = false) {
        errno = 0;
        size_t count = std::fread(buffer.data(), 1, buffer.size(), reading->stream);
        int readError = errno;
        if (reading->settings.keepBytes) reading->text->bytes.append(buffer.data(), count);
        readTablePiece(&reader, buffer.data(), count, &entries);
        takeEntries(reading, &entries, out);
        recycleEntries(&reader, &entries);
        if (first && count == buffer.size()) reserveForTable(reading, count);
        if (count == buffer.size()) continue;
        if (std::ferror(reading->stream)) {
            reading->error = readError != 0 ? readError : EIO;
            reading->read = false;
            return;
        }
        break;
    }
    endTable(&reader, &entries);
    takeEntries(reading, &entries, out);
    reading->text->form = tableFormOf(reader);
    reading->text->laterTsvHeader = laterTsvHeader(reader);
    reading->read = true;
}

bool startReading(TableRead* reading) {
    reading->index->placeFound = {.call = announcePlace, .context = reading};
    reading->running = startThread(readOnThread, reading, 256 * 1024, &reading->thread);
    if (!reading->running) reading->index->placeFound = {};
    return reading->running;
}

bool awaitPlaces(TableRead* reading, std::vector<std::string>* operands, std::vector<uint32_t>* places) {
    std::unique_lock<std::mutex> hold(reading->lock);
    reading->grown.wait(hold, [&] { return reading->paths.size() > operands->size() || reading->done; });
    if (reading->paths.size() == operands->size()) return false;
    for (size_t i = operands->size(); i < reading->paths.size(); ++i) {
        operands->push_back(std::move(reading->paths[i]));
        places->push_back(uint32_t(i));
    }
    return true;
}

void joinReading(TableRead* reading) {
    if (!reading->running) return;
    joinThread(reading->thread);
    reading->running = false;
    reading->index->placeFound = {};
}
