// The POSIX platform: names come from readdir, matched without regard to
// ASCII case and sorted, so the output is the same on every file system.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "platform/common.h"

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

// Opens `name` in the directory `at` (AT_FDCWD: a path) for reading without
// blocking on a FIFO or a device.
int openForReading(int at, const char* name, Links links) {
    return openat(at, name,
                  O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (links == Links::followed ? 0 : O_NOFOLLOW));
}

// The directory that `place` is opened in: the held one, or the current one for its path.
int placeDirectory(const FilePlace& place) {
    return place.directory != nullptr ? int(place.directory->system) : AT_FDCWD;
}

// What `place` is opened by in placeDirectory(place).
const char* placeName(const FilePlace& place) {
    return place.directory != nullptr ? place.name : place.path;
}

// Bytes of directory entries taken from the system at a time: as many as
// the C library's own listing takes.
constexpr size_t listingBufferSize = 32 * 1024;

// Files each entry of the open directory `fd` into `lists`, from where its
// position stands; returns 0 or the error code. On Linux straight from
// getdents64, which the descriptor alone serves: a C library listing
// would ask the descriptor again what it is, and set its flags.
int addEntries(int fd, const ListingLists& lists) {
#if defined(__linux__)
    std::unique_ptr<char[]> buffer(new char[listingBufferSize]);
    for (;;) {
        ssize_t got = getdents64(fd, buffer.get(), listingBufferSize);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return got == 0 ? 0 : errno;
        for (ssize_t at = 0; at < got;) {
            const struct dirent64* entry = reinterpret_cast<const struct dirent64*>(buffer.get() + at);
            addListed(lists, entry->d_name, kindOf(entry->d_type), ChosenBy::portableRules);
            at += entry->d_reclen;
        }
    }
#else
    // The listing takes a descriptor of its own, which it closes.
    int own = dup(fd);
    DIR* dir = own < 0 ? nullptr : fdopendir(own);
    if (dir == nullptr) {
        int error = errno;
        if (own >= 0) close(own);
        return error;
    }
    int error = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (entry == nullptr) {
            error = errno;
            break;
        }
        addListed(lists, entry->d_name, kindOf(entry->d_type), ChosenBy::portableRules);
    }
    closedir(dir);
    return error;
#endif
}

// Lists the entries of the open directory `fd` into `lists`; returns 0 or
// the error code (ENOMEM when memory ran out).
int listEntries(int fd, const ListingLists& lists) {
    startListing(lists);
    int error = 0;
    try {
        error = addEntries(fd, lists);
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    }
    if (error == 0) finishListing(lists, ChosenBy::portableRules);
    return error;
}

// Opens the directory at `path` for listing, a link there followed as
// `links` says, and sets `identity`, when given, to what was opened;
// returns the descriptor, or -1 with `*error` set.
int openListed(const char* path, Links links, FileIdentity* identity, int* error) {
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                            (links == Links::followed ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    struct stat opened;
    if (identity != nullptr && fstat(fd, &opened) != 0) {
        *error = errno;
        close(fd);
        return -1;
    }
    if (identity != nullptr) *identity = {uint64_t(opened.st_dev), uint64_t(opened.st_ino)};
    return fd;
}

// What `entry` says of itself, taken into `info`.
void takeStat(const struct stat& entry, EntryInfo* info) {
    info->directory = S_ISDIR(entry.st_mode);
    info->regular = S_ISREG(entry.st_mode);
    info->identity = {uint64_t(entry.st_dev), uint64_t(entry.st_ino)};
}

}  // namespace

int listDirectory(const char* directory, Listing listing, NameList* textures, NameList* subdirectories,
                  FileIdentity* identity) {
    const ListingLists lists = {.listing = listing, .textures = textures, .subdirectories = subdirectories};
    int error = 0;
    int fd = openListed(directory, Links::followed, identity, &error);
    if (fd < 0) {
        startListing(lists);
        return error;
    }
    error = listEntries(fd, lists);
    close(fd);
    return error;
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
    takeStat(entry, info);
    return true;
}

int openDirectory(const char* path, Links links, DirectoryHandle* directory, FileIdentity* identity) {
    int error = 0;
    int fd = openListed(path, links, identity, &error);
    if (fd < 0) return error;
    directory->system = fd;
    directory->path = path;
    return 0;
}

int listOpenDirectory(DirectoryHandle* directory, Listing listing, NameList* textures,
                      NameList* subdirectories) {
    return listEntries(int(directory->system),
                       {.listing = listing, .textures = textures, .subdirectories = subdirectories});
}

bool inspectEntryIn(const DirectoryHandle& directory, const char* name, EntryInfo* info, int* error) {
    const int at = int(directory.system);
    struct stat entry;
    if (fstatat(at, name, &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        *error = errno;
        return false;
    }
    info->link = S_ISLNK(entry.st_mode);
    if (info->link && fstatat(at, name, &entry, 0) != 0) {
        *error = errno;
        return false;
    }
    takeStat(entry, info);
    return true;
}

void closeDirectory(DirectoryHandle* directory) {
    close(int(directory->system));
}

int holdDirectory(const char* path, HeldDirectory* directory, FileIdentity* identity) {
    int error = 0;
    int fd = openListed(path, Links::followed, identity, &error);
    if (fd < 0) return error;
    directory->system = fd;
    return 0;
}

void releaseDirectory(HeldDirectory* directory) {
    close(int(directory->system));
}

OpenStatus openRegularFile(const FilePlace& place, EntryKind listed, FileHandle* file, int* error) {
    // Only regular files are read, whoever runs the tool: anything else is
    // passed over before it is opened, so that no FIFO, socket, device or
    // unreadable directory is ever reported as a failure.
    if (listed == EntryKind::other || listed == EntryKind::directory) return OpenStatus::skipped;
    const int at = placeDirectory(place);
    const char* name = placeName(place);
    bool confirmed = false;
    if (listed == EntryKind::unknown) {
        struct stat info;
        if (fstatat(at, name, &info, 0) != 0) {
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
    int fd = openForReading(at, name, listed == EntryKind::unknown ? Links::followed : Links::notFollowed);
    if (fd < 0 && errno == ELOOP && listed == EntryKind::regular) {
        fd = openForReading(at, name, Links::followed);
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
    *file = {.system = fd, .confirmed = confirmed};
    return OpenStatus::opened;
}

size_t readFile(FileHandle* file, uint8_t* buffer, size_t size, int* error) {
    // Straight to the system: no stream buffer, and none of the calls that
    // setting one up costs.
    for (;;) {
        ssize_t n = read(int(file->system), buffer, size);
        if (n >= 0) return size_t(n);
        if (errno == EINTR) continue;
        *error = errno;
        return 0;
    }
}

bool isRegularFile(FileHandle* file) {
    if (file->confirmed) return true;
    struct stat info;
    file->confirmed = fstat(int(file->system), &info) == 0 && S_ISREG(info.st_mode);
    return file->confirmed;
}

void closeFile(FileHandle* file) {
    close(int(file->system));
}

int mapFile(const FileHandle& file, FileMapping* mapping) {
    *mapping = {.bytes = nullptr, .size = 0};
    struct stat info;
    if (fstat(int(file.system), &info) != 0) return errno;
    if (!S_ISREG(info.st_mode) || info.st_size <= 0) return EINVAL;
    if (uint64_t(info.st_size) > SIZE_MAX) return ENOMEM;
    void* bytes = mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_SHARED, int(file.system), 0);
    if (bytes == MAP_FAILED) return errno;
    // Read once from start to end: the kernel reads ahead and drops behind.
    madvise(bytes, size_t(info.st_size), MADV_SEQUENTIAL);
    *mapping = {.bytes = static_cast<const uint8_t*>(bytes), .size = uint64_t(info.st_size)};
    return 0;
}

int rewindFile(FileHandle* file) {
    return lseek(int(file->system), 0, SEEK_SET) == 0 ? 0 : errno;
}

void unmapFile(FileMapping* mapping) {
    if (mapping->bytes != nullptr) munmap(const_cast<uint8_t*>(mapping->bytes), size_t(mapping->size));
    *mapping = {.bytes = nullptr, .size = 0};
}

namespace {

// Where a fault in the calling thread's guarded call returns to; null
// outside one.
thread_local sigjmp_buf* guardedReturn = nullptr;

// What handled SIGBUS before the guard.
struct sigaction formerBusHandler;

// A fault in a guarded call returns from it; any other goes on to the
// former handler, or, where there was none, ends the process as it would have.
void onBusFault(int number, siginfo_t* info, void* context) {
    sigjmp_buf* back = guardedReturn;
    if (back != nullptr) siglongjmp(*back, 1);
    if (formerBusHandler.sa_flags & SA_SIGINFO) {
        formerBusHandler.sa_sigaction(number, info, context);
        return;
    }
    if (formerBusHandler.sa_handler != SIG_DFL && formerBusHandler.sa_handler != SIG_IGN) {
        formerBusHandler.sa_handler(number);
        return;
    }
    // The fault repeats once the handler returns, and then ends the process.
    signal(SIGBUS, SIG_DFL);
}

// Installs onBusFault, once for the process.
void guardBusFaults() {
    static const bool installed = [] {
        struct sigaction action = {};
        action.sa_sigaction = onBusFault;
        sigemptyset(&action.sa_mask);
        // Not blocked while it runs, so that siglongjmp leaves the mask as
        // it was and the guard saves none: no system call on each file.
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        return sigaction(SIGBUS, &action, &formerBusHandler) == 0;
    }();
    (void)installed;
}

}  // namespace

int runGuarded(void (*call)(void*), void* context) {
    guardBusFaults();
    // The thread's signal mask, asked once: a handler that chains before
    // this one (a sanitizer's, say) may block every signal while it runs,
    // and siglongjmp leaves that mask. It is set back after a fault only,
    // so that a call that runs through costs no system call.
    thread_local sigset_t mask;
    thread_local bool maskKnown = false;
    if (!maskKnown) maskKnown = pthread_sigmask(SIG_SETMASK, nullptr, &mask) == 0;
    sigjmp_buf here;
    sigjmp_buf* const outer = guardedReturn;
    if (sigsetjmp(here, 0) != 0) {
        guardedReturn = outer;
        if (maskKnown) pthread_sigmask(SIG_SETMASK, &mask, nullptr);
        return EFAULT;
    }
    guardedReturn = &here;
    call(context);
    guardedReturn = outer;
    return 0;
}

bool isAbsolutePath(const char* path) {
    return path[0] == '/';
}

std::string slashSeparated(std::string_view path) {
    return std::string(path);  // "/" is the one separator
}

std::string describeSystemError(int code) {
    return "system error " + std::to_string(code);  // every error here has its errno value
}

bool isTerminal(FILE* stream) {
    return isatty(fileno(stream)) == 1;
}

bool isRegularStream(FILE* stream) {
    struct stat info;
    return fstat(fileno(stream), &info) == 0 && S_ISREG(info.st_mode);
}

uint64_t regularStreamSize(FILE* stream) {
    struct stat info;
    if (fstat(fileno(stream), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return 0;
    return uint64_t(info.st_size);
}

bool shareDestination(FILE* a, FILE* b) {
    struct stat first, second;
    if (fstat(fileno(a), &first) != 0 || fstat(fileno(b), &second) != 0) return true;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

int terminalColumns(FILE* stream) {
    winsize size = {};
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

namespace {

// Set by the SIGWINCH handler, taken by terminalResized.
std::atomic<bool> resized(false);
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set in a signal handler");

void noteResize(int) {
    resized.store(true, std::memory_order_relaxed);
}

}  // namespace

void watchTerminalSize() {
    struct sigaction action = {};
    action.sa_handler = noteResize;
    sigemptyset(&action.sa_mask);
    // Calls under way go on: reading and writing never see EINTR for a resize.
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
}

bool terminalResized() {
    return resized.exchange(false, std::memory_order_relaxed);
}

void clearTerminalRows(FILE* stream, int rows) {
    if (rows > 0)
        std::fprintf(stream, "\r\033[%dA\033[J", rows);  // 0 would still move one row
    else
        std::fputs("\r\033[J", stream);
}

size_t readFileUnlessWaiting(FileHandle* file, uint8_t* buffer, size_t size, bool* wouldWait, int* error) {
    *wouldWait = false;
#if defined(RWF_NOWAIT)
    // At the file's position (-1), which it moves on as read() does.
    iovec into = {buffer, size};
    ssize_t got;
    do {
        got = preadv2(int(file->system), &into, 1, -1, RWF_NOWAIT);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && errno == EAGAIN) {
        *wouldWait = true;
        return 0;
    }
    // Memory held the bytes up to a page's end and no further: the rest
    // is read, waiting, so that the caller gets what read() gives. A read
    // that ends elsewhere ended at the end of the file.
    constexpr size_t pageMultiple = 4096;
    if (got > 0 && size_t(got) < size && size_t(got) % pageMultiple == 0)
        return size_t(got) + readFile(file, buffer + got, size - size_t(got), error);
    if (got >= 0) return size_t(got);
#endif
    // Not told for this file (EOPNOTSUPP, say), or failed: read as ever.
    return readFile(file, buffer, size, error);
}

int openAhead(const FilePlace& place, EntryKind listed, size_t size, FileHandle* file) {
    int error = 0;
    switch (openRegularFile(place, listed, file, &error)) {
        case OpenStatus::opened:
            break;
        case OpenStatus::skipped:
            return ENOENT;
        case OpenStatus::failed:
            return error;
    }
#if defined(POSIX_FADV_WILLNEED)
    posix_fadvise(int(file->system), 0, off_t(size), POSIX_FADV_WILLNEED);
#else
    (void)size;
#endif
    return 0;
}

bool unopenableName(int) {
    return false;  // every name a listing gives opens by its bytes
}

FILE* binaryStandardInput() {
    return stdin;
}

FILE* openStream(const char* path, bool wait) {
    if (wait) return std::fopen(path, "rb");
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Reads wait again, as a stream's reads expect.
    int flags = fcntl(fd, F_GETFL);
    FILE* stream = flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? fdopen(fd, "rb") : nullptr;
    if (stream == nullptr) {
        int error = errno;
        close(fd);
        errno = error;
    }
    return stream;
}

std::vector<std::string> unicodeArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void useAnsiNames() {}

void writeMessage(FILE* stream, const char* text, size_t size) {
    std::fwrite(text, 1, size, stream);
}
