#include "driver/output.h"

#include <cerrno>
#include <cstring>

#include "table/cpp_line.h"

namespace {

// Marks `out` broken and reports why, once.
bool fail(Output* out, int error) {
    if (!out->broken) reportProblem(out->messages, "standard output", std::strerror(error));
    out->broken = true;
    return false;
}

}  // namespace

bool emit(Output* out, const char* text, size_t size) {
    if (out->broken) return false;
    errno = 0;
    if (std::fwrite(text, 1, size, out->stream) == size && !std::ferror(out->stream)) return true;
    return fail(out, errno != 0 ? errno : EIO);
}

bool checkOutput(Output* out) {
    if (out->broken) return false;
    if (!std::ferror(out->stream)) return true;
    return fail(out, errno != 0 ? errno : EIO);
}

bool printReplacement(Output* out, const char* directory, const std::string& replacement, uint32_t hash) {
    out->line.clear();
    formatReplacement(&out->line, directory, replacement, hash);
    return emit(out, out->line.data(), out->line.size());
}

bool finishOutput(Output* out) {
    if (out->broken) return false;
    errno = 0;
    if (std::fflush(out->stream) == 0 && !std::ferror(out->stream)) return true;
    return fail(out, errno != 0 ? errno : EIO);
}

void reportProblem(FILE* messages, const std::string& what, const std::string& reason) {
    std::fprintf(messages, "mipstamp: %s: %s\n", what.c_str(), reason.c_str());
}
