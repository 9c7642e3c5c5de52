// The POSIX platform: names come from readdir, matched without regard to
// ASCII case and sorted, so the output is the same on every file system.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <thread>

#include "platform/platform.h"

namespace {

// What readdir's type says of an entry.
EntryKind kindOf(unsigned char type) {
    switch (type) {
        case DT_REG:
            return EntryKind::regular;
        case DT_DIR:
            return EntryKind::directory;
        case DT_LNK:
        case DT_UNKNOWN:
            return EntryKind::unknown;
        default:
            return EntryKind::other;
    }
}

// The descriptor that a source carries as its file.
int descriptor(void* file) {
    return int(reinterpret_cast<intptr_t>(file));
}

// TextureSource::read on a descriptor, straight to the system: no stream
// buffer, and none of the calls that setting one up costs.
size_t readFile(void* file, uint8_t* buffer, size_t size, int* error) {
    for (;;) {
        ssize_t n = read(descriptor(file), buffer, size);
        if (n >= 0) return size_t(n);
        if (errno == EINTR) continue;
        *error = errno;
        return 0;
    }
}

// Opens `path` for reading without blocking on a FIFO or a device.
int openForReading(const char* path, bool followLinks) {
    return open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
}

}  // namespace

bool listDirectory(const char* directory, Listing listing, NameList* textures, NameList* subdirectories,
                   std::string* reason) {
    *textures = {};
    if (subdirectories != nullptr) *subdirectories = {};
    DIR* dir = opendir(directory);
    if (dir == nullptr) {
        *reason = describeError(errno);
        return false;
    }
    int error = 0;
    try {
        for (;;) {
            errno = 0;
            const dirent* entry = readdir(dir);
            if (entry == nullptr) {
                error = errno;
                break;
            }
            EntryKind kind = kindOf(entry->d_type);
            bool dots = std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0;
            if (listing == Listing::everything ? !dots : endsInBmp(entry->d_name))
                addName(textures, entry->d_name, kind);
            if (subdirectories != nullptr && !dots &&
                (kind == EntryKind::directory || kind == EntryKind::unknown))
                addName(subdirectories, entry->d_name, kind);
        }
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    }
    closedir(dir);
    if (error != 0) {
        *reason = error == ENOMEM ? "not enough memory" : describeError(error);
        return false;
    }
    sortNames(textures);
    if (subdirectories != nullptr) sortNames(subdirectories);
    return true;
}

bool inspectEntry(const char* path, EntryInfo* info, int* error) {
    struct stat entry;
    if (lstat(path, &entry) != 0) {
        *error = errno;
        return false;
    }
    info->link = S_ISLNK(entry.st_mode);
    if (info->link && stat(path, &entry) != 0) {
        *error = errno;
        return false;
    }
    info->directory = S_ISDIR(entry.st_mode);
    info->identity = uint64_t(entry.st_ino);
    info->device = uint64_t(entry.st_dev);
    return true;
}

OpenStatus openTextureFile(const char* path, EntryKind listed, TextureFile* file, int* error) {
    // Only regular files are read, whoever runs the tool: anything else is
    // passed over before it is opened, so that no FIFO, socket, device or
    // unreadable directory is ever reported as a failure.
    if (listed == EntryKind::other || listed == EntryKind::directory) return OpenStatus::skipped;
    bool confirmed = false;
    if (listed == EntryKind::unknown) {
        struct stat info;
        if (stat(path, &info) != 0) {
            if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) return OpenStatus::skipped;
            *error = errno;
            return OpenStatus::failed;
        }
        if (!S_ISREG(info.st_mode)) return OpenStatus::skipped;
    }
    // A file listed as regular is opened without following a link that may
    // have taken its place since; reading it needs no fstat, since whatever
    // looks wrong on reading is checked afterwards. A link found there is
    // opened as the entry it leads to, and confirmed.
    int fd = openForReading(path, listed == EntryKind::unknown);
    if (fd < 0 && errno == ELOOP && listed == EntryKind::regular) {
        fd = openForReading(path, true);
        struct stat info;
        if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
            close(fd);
            return OpenStatus::skipped;
        }
        confirmed = true;
    }
    if (fd < 0) {
        if (errno == ENOENT || errno == ELOOP) return OpenStatus::skipped;
        *error = errno;
        return OpenStatus::failed;
    }
    file->source = {reinterpret_cast<void*>(intptr_t(fd)), readFile};
    file->confirmed = confirmed;
    return OpenStatus::opened;
}

bool isRegularFile(TextureFile* file) {
    if (file->confirmed) return true;
    struct stat info;
    file->confirmed = fstat(descriptor(file->source.file), &info) == 0 && S_ISREG(info.st_mode);
    return file->confirmed;
}

void closeTextureFile(TextureFile* file) {
    close(descriptor(file->source.file));
}

bool isAbsolutePath(const char* path) {
    return path[0] == '/';
}

std::string describeError(int error) {
    return std::strerror(error);
}

bool isTerminal(FILE* stream) {
    return isatty(fileno(stream)) == 1;
}

unsigned availableCores() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) return unsigned(count);
    }
#endif
    unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

// ThreadSanitizer models one descriptor table per process: with a table of
// each thread's own, the same descriptor numbers in two threads would look
// like races. Its builds keep the shared table.
#if defined(__SANITIZE_THREAD__)
#define MIPSTAMP_SHARED_DESCRIPTORS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MIPSTAMP_SHARED_DESCRIPTORS 1
#endif
#endif

void prepareWorkerThread() {
#if defined(__linux__) && !defined(MIPSTAMP_SHARED_DESCRIPTORS)
    unshare(CLONE_FILES);  // a hint only: without it the shared table serves
#endif
}
