#include "driver/output.h"

#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "table/cpp_line.h"

namespace {

// Marks `out` broken and reports why, once.
bool fail(Output* out, int error) {
    if (!out->broken) reportProblem(out, "standard output", std::strerror(error));
    out->broken = true;
    return false;
}

}  // namespace

bool emit(Output* out, const char* text, size_t size) {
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

std::string errorReason(int error) {
    return error == ENOMEM ? "not enough memory" : describeError(error);
}

void reportProblem(Output* out, const std::string& what, const std::string& reason) {
    eraseProgress(&out->progress);
    if (!out->escapeMessages) {
        std::fprintf(out->messages, "mipstamp: %s: %s\n", what.c_str(), reason.c_str());
        return;
    }
    std::string text = "mipstamp: ";
    appendCommentText(&text, what.c_str());
    text += ": ";
    appendCommentText(&text, reason.c_str());
    text += "\n";
    writeMessage(out->messages, text.data(), text.size());
}

void reportPlainly(Output* out, const char* what, const char* reason) {
    eraseProgress(&out->progress);
    if (!out->escapeMessages) {
        std::fprintf(out->messages, "mipstamp: %s: %s\n", what, reason);
        return;
    }
    for (const char* part : {"mipstamp: ", what, ": ", reason, "\n"})
        writeMessage(out->messages, part, std::strlen(part));
}
