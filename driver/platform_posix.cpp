// The POSIX platform: names come from readdir, matched without regard to
// ASCII case and sorted, so the output is the same on every file system.
#include "driver/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

unsigned char upper(unsigned char c) {
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

// True when `name` ends in ".bmp", letters in any case.
bool matchesPattern(const char* name) {
    static const char extension[] = ".BMP";
    size_t length = std::strlen(name);
    if (length < 4) return false;
    const char* tail = name + length - 4;
    for (size_t i = 0; i < 4; ++i) {
        if (upper(static_cast<unsigned char>(tail[i])) != extension[i]) return false;
    }
    return true;
}

// Name order: bytes compared with ASCII letters upper-cased, ties broken by the raw bytes.
bool comesBefore(const char* a, const char* b) {
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    size_t i = 0;
    while (x[i] != 0 && upper(x[i]) == upper(y[i])) ++i;
    if (upper(x[i]) != upper(y[i])) return upper(x[i]) < upper(y[i]);
    return std::strcmp(a, b) < 0;
}

}  // namespace

bool listTextureNames(const char* directory, NameList* names, std::string* reason) {
    *names = {};
    DIR* dir = opendir(directory);
    if (dir == nullptr) {
        *reason = std::strerror(errno);
        return false;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (entry == nullptr) break;
        if (matchesPattern(entry->d_name)) addName(names, entry->d_name);
    }
    int error = errno;
    closedir(dir);
    if (error != 0) {
        *reason = std::strerror(error);
        return false;
    }
    const char* bytes = names->bytes.data();
    std::sort(names->starts.begin(), names->starts.end(),
              [bytes](uint32_t a, uint32_t b) { return comesBefore(bytes + a, bytes + b); });
    return true;
}

OpenStatus openTextureFile(const char* path, FILE** stream, uint64_t* size, std::string* reason) {
    // O_NONBLOCK keeps a FIFO or device from holding the scan; fstat then
    // decides on what was really opened, so nothing can be swapped in between.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ELOOP) return OpenStatus::skipped;
        *reason = std::strerror(errno);
        return OpenStatus::failed;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        *reason = std::strerror(errno);
        close(fd);
        return OpenStatus::failed;
    }
    if (!S_ISREG(info.st_mode)) {
        close(fd);
        return OpenStatus::skipped;
    }
    *stream = fdopen(fd, "rb");
    if (*stream == nullptr) {
        *reason = std::strerror(errno);
        close(fd);
        return OpenStatus::failed;
    }
    std::setvbuf(*stream, nullptr, _IONBF, 0);  // the reader reads in large blocks of its own
    *size = uint64_t(info.st_size);
    return OpenStatus::opened;
}
