// The POSIX platform: names come from readdir, matched without regard to
// ASCII case and sorted, so the output is the same on every file system.
#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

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

// The descriptor that a source carries as its file.
int descriptor(void* file) {
    return int(reinterpret_cast<intptr_t>(file));
}

// TextureSource::read on a descriptor, straight to the system: no stream
// buffer, and none of the calls that setting one up costs. One call: on a
// regular file a count short of `size` is the end of the file.
size_t readFile(void* file, uint8_t* buffer, size_t size, int* error) {
    for (;;) {
        ssize_t n = read(descriptor(file), buffer, size);
        if (n >= 0) return size_t(n);
        if (errno == EINTR) continue;
        *error = errno;
        return 0;
    }
}

// TextureSource::skip on a descriptor.
bool skipFile(void* file, uint64_t count, int* error) {
    if (count > uint64_t(std::numeric_limits<off_t>::max())) {
        *error = EOVERFLOW;
        return false;
    }
    if (lseek(descriptor(file), off_t(count), SEEK_CUR) < 0) {
        *error = errno;
        return false;
    }
    return true;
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
        if (matchesPattern(entry->d_name)) addName(names, entry->d_name, entry->d_type == DT_REG);
    }
    int error = errno;
    closedir(dir);
    if (error != 0) {
        *reason = std::strerror(error);
        return false;
    }
    const char* bytes = names->bytes.data();
    std::sort(names->entries.begin(), names->entries.end(), [bytes](NameList::Entry a, NameList::Entry b) {
        return comesBefore(bytes + a.start, bytes + b.start);
    });
    return true;
}

OpenStatus openTextureFile(const char* path, bool listedRegular, TextureFile* file, std::string* reason) {
    // O_NONBLOCK keeps a FIFO or device from holding the scan. An entry that
    // the listing saw as a regular file is opened as one, without following
    // a link that may have taken its place since; reading it without asking
    // its size costs nothing, since a short read marks its end. Any other
    // entry is opened, links followed, and fstat then decides on what was
    // really opened, so nothing can be swapped in between.
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (listedRegular ? O_NOFOLLOW : 0);
    int fd = open(path, flags);
    if (fd < 0) {
        if (errno == ENOENT || errno == ELOOP) return OpenStatus::skipped;
        *reason = std::strerror(errno);
        return OpenStatus::failed;
    }
    file->source = {reinterpret_cast<void*>(intptr_t(fd)), readFile, skipFile};
    file->size = unknownFileSize;
    if (listedRegular) return OpenStatus::opened;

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
    file->size = uint64_t(info.st_size);
    return OpenStatus::opened;
}

void closeTextureFile(TextureFile* file) {
    close(descriptor(file->source.file));
}
