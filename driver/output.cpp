#include "driver/output.h"

#include <cerrno>
#include <cstring>

#include "driver/reason.h"
#include "platform/platform.h"
#include "table/cpp_line.h"

namespace {

// Marks `out` broken and reports why, once.
bool fail(Output* out, int error) {
    if (out->broken) return false;
    out->broken = true;
    reportProblem(out, "standard output", errorReason(error));
    return false;
}

// Sends out what the stream holds before a message is written, so that
// where both go to one file a message never cuts a line: lines are written
// whole, and a part that the stream's buffer holds back goes out first.
void flushBeforeMessage(Output* out) {
    if (out->broken || out->stream == nullptr || !out->flushFirst) return;
    errno = 0;
    if (std::fflush(out->stream) != 0 || std::ferror(out->stream)) fail(out, errno != 0 ? errno : EIO);
}

// A message as it is written: built in a buffer of its own, so that it
// costs no memory, and written out whenever that fills. An escaped message
// goes out as UTF-8 text (on a Windows console, as its characters), and a
// piece then ends only where a character does; any other, as its bytes.
struct MessageLine {
    FILE* stream;
    bool text = false;
    size_t size = 0;
    char bytes[1024];
};

// Writes the first `count` bytes of the line's buffer and keeps the rest.
void writeOut(MessageLine* line, size_t count) {
    if (line->text) {
        writeMessage(line->stream, line->bytes, count);
    } else {
        std::fwrite(line->bytes, 1, count, line->stream);
    }
    std::memmove(line->bytes, line->bytes + count, line->size - count);
    line->size -= count;
}

void put(MessageLine* line, const char* text, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (line->size == sizeof line->bytes) {
            // Up to the start of a sequence that may not be complete yet.
            size_t start = line->size - 1;
            while (start > 0 && (static_cast<unsigned char>(line->bytes[start]) & 0xc0) == 0x80) --start;
            bool open = line->text && static_cast<unsigned char>(line->bytes[start]) >= 0xc0;
            writeOut(line, open && start > 0 ? start : line->size);
        }
        line->bytes[line->size++] = text[i];
    }
}

// Puts `text`, control bytes as octal escapes when `escape`, as a comment shows them.
void putText(MessageLine* line, std::string_view text, bool escape) {
    for (char c : text) {
        char escaped[4];
        if (escape && isControlByte(static_cast<unsigned char>(c))) {
            octalEscape(static_cast<unsigned char>(c), escaped);
            put(line, escaped, 4);
        } else {
            put(line, &c, 1);
        }
    }
}

}  // namespace

bool emit(Output* out, const char* text, size_t size) {
    ++out->writes;
    if (out->broken) return false;
    if (out->sharesTerminal) eraseProgress(&out->progress);
    errno = 0;
    if (std::fwrite(text, 1, size, out->stream) == size && !std::ferror(out->stream)) return true;
    return fail(out, errno != 0 ? errno : EIO);
}

bool emitText(Output* out, const std::string& text) {
    return emit(out, text.data(), text.size());
}

bool finishOutput(Output* out) {
    eraseProgress(&out->progress);
    if (out->broken) return false;
    errno = 0;
    if (std::fflush(out->stream) == 0 && !std::ferror(out->stream)) return true;
    return fail(out, errno != 0 ? errno : EIO);
}

void reportProblem(Output* out, std::string_view what, std::string_view reason) {
    ++out->writes;
    flushBeforeMessage(out);
    eraseProgress(&out->progress);
    MessageLine line;
    line.stream = out->messages;
    line.text = out->escapeMessages;
    put(&line, "mipstamp: ", 10);
    putText(&line, what, out->escapeMessages);
    put(&line, ": ", 2);
    putText(&line, reason, out->escapeMessages);
    put(&line, "\n", 1);
    writeOut(&line, line.size);
}
