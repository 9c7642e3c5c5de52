// The POSIX platform's file replacement: the new bytes in a temporary file
// beside the old one, given its owner, mode and extended attributes, then
// put in its place in one step; a signal meanwhile removes the temporary
// file before it ends the process.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include "platform/common.h"
#include "platform/platform.h"

namespace {

// Where the replacement under way stands, as the signal handler sees it.
enum ReplacementState : int {
    idle,      // no temporary file
    busy,      // a step is under way that a signal must let finish
    prepared,  // the temporary file holds only new bytes: a signal removes it
    dying,     // a signal is removing it and ending the process
    // Or'd with the signal's number: a signal came while busy, and ends the
    // process once the step is done.
    signalledWhileBusy = 0x100,
};

std::atomic<int> replacementState(idle);
static_assert(std::atomic<int>::is_always_lock_free, "the state is taken in a signal handler");

// The temporary file's path, for the signal handler, which may not allocate.
char pendingTemporary[PATH_MAX + 1];

// The signals that remove the temporary file, and what they did before.
const int cleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction savedActions[3];
bool cleanupInstalled = false;

// Ends the process as `signal` does by default. Async-signal-safe.
void endAsSignalled(int signal) {
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    // From a handler, the signal is blocked until the handler returns, and then ends the process.
    raise(signal);
}

// The handler of cleanupSignals: only unlinks the path prepared beforehand.
void removeTemporaryAndEnd(int signal) {
    int state = replacementState.load();
    for (;;) {
        if (state == prepared) {
            if (!replacementState.compare_exchange_weak(state, dying)) continue;
            unlink(pendingTemporary);
            break;
        }
        if (state == busy) {
            if (replacementState.compare_exchange_weak(state, signalledWhileBusy | signal)) return;
            continue;
        }
        if (state == dying || (state & signalledWhileBusy) != 0) return;  // another thread ends the process
        break;                                                            // idle
    }
    endAsSignalled(signal);
}

// Has cleanupSignals remove the temporary file from now on, those ignored left ignored.
void installCleanup() {
    if (cleanupInstalled) return;
    struct sigaction action = {};
    action.sa_handler = removeTemporaryAndEnd;
    sigemptyset(&action.sa_mask);
    for (int signal : cleanupSignals) sigaddset(&action.sa_mask, signal);
    // Calls under way while a step finishes go on, rather than failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < 3; ++i) {
        sigaction(cleanupSignals[i], nullptr, &savedActions[i]);
        if (savedActions[i].sa_handler != SIG_IGN) sigaction(cleanupSignals[i], &action, nullptr);
    }
    cleanupInstalled = true;
}

// Gives cleanupSignals back what they did before installCleanup.
void removeCleanup() {
    if (!cleanupInstalled) return;
    for (size_t i = 0; i < 3; ++i) sigaction(cleanupSignals[i], &savedActions[i], nullptr);
    cleanupInstalled = false;
}

// Starts a step that a signal must let finish. A signal already ending the
// process on another thread is waited for.
void beginStep() {
    int state = replacementState.load();
    do {
        if (state == dying) {
            for (;;) pause();
        }
    } while (!replacementState.compare_exchange_weak(state, busy));
}

// Ends a step, which leaves the replacement `after`; a signal that came
// meanwhile now ends the process, the temporary file removed first when it
// holds only new bytes.
void endStep(ReplacementState after) {
    int state = busy;
    if (replacementState.compare_exchange_strong(state, after)) return;
    if (after == prepared) unlink(pendingTemporary);
    endAsSignalled(state & ~signalledWhileBusy);
}

// Writes all `size` bytes at `bytes` to `fd`; 0 or the error code.
int writeAll(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return written < 0 ? errno : EIO;
        bytes += written;
        size -= size_t(written);
    }
    return 0;
}

#if defined(__linux__)

// Sets `names` to the names of the extended attributes of `fd`; 0, or the
// error code. A file system without them gives none.
int attributeNames(int fd, std::vector<std::string>* names) {
    std::string list;
    for (;;) {
        ssize_t size = flistxattr(fd, nullptr, 0);
        if (size < 0) return errno == ENOTSUP || errno == ENOSYS ? 0 : errno;
        list.resize(size_t(size));
        if (size == 0) break;
        size = flistxattr(fd, &list[0], list.size());
        if (size >= 0) {
            list.resize(size_t(size));
            break;
        }
        if (errno != ERANGE) return errno;  // ERANGE: one was added meanwhile
    }
    names->clear();
    for (size_t start = 0; start < list.size(); start = list.find('\0', start) + 1) {
        if (list.find('\0', start) == std::string::npos) break;
        names->emplace_back(list.c_str() + start);
    }
    return 0;
}

// Sets `value` to the value of `fd`'s extended attribute `name`; 0, or the
// error code (ENODATA when it has none of that name).
int attributeValue(int fd, const char* name, std::string* value) {
    for (;;) {
        ssize_t size = fgetxattr(fd, name, nullptr, 0);
        if (size < 0) return errno;
        value->resize(size_t(size));
        size = fgetxattr(fd, name, &(*value)[0], value->size());
        if (size >= 0) {
            value->resize(size_t(size));
            return 0;
        }
        if (errno != ERANGE) return errno;
    }
}

// Gives `to` exactly the extended attributes of `from`, POSIX ACLs among
// them (which the system keeps as the attributes system.posix_acl_*): those
// `to` has that `from` lacks, such as an ACL inherited from its directory,
// removed. Returns 0, or the error code with `refused` naming the attribute.
// An attribute that can't be set but that `to` already holds alike (a label
// the system gives every new file) is kept.
int copyAttributes(int from, int to, std::string* refused) {
    std::vector<std::string> wanted, present;
    int error = attributeNames(from, &wanted);
    if (error == 0) error = attributeNames(to, &present);
    if (error != 0) return error;
    for (const std::string& name : present) {
        bool kept = false;
        for (const std::string& other : wanted) kept = kept || other == name;
        if (!kept && fremovexattr(to, name.c_str()) != 0 && errno != ENODATA) {
            *refused = name;
            return errno;
        }
    }
    std::string value, held;
    for (const std::string& name : wanted) {
        error = attributeValue(from, name.c_str(), &value);
        if (error == ENODATA) continue;  // removed since it was listed
        if (error == 0 && fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) {
            error = errno;
            if (attributeValue(to, name.c_str(), &held) == 0 && held == value) error = 0;
        }
        if (error != 0) {
            *refused = name;
            return error;
        }
    }
    return 0;
}

// Exchanges the files at `a` and `b` in one step; 0, or the error code:
// EINVAL or ENOSYS where the file system or the system can't.
int exchangeFiles(const char* a, const char* b) {
    return renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) == 0 ? 0 : errno;
}

#else

int copyAttributes(int, int, std::string*) {
    return 0;  // the attributes of these systems are not kept
}

int exchangeFiles(const char*, const char*) {
    return ENOSYS;
}

#endif

// Gives the new file `fd` the owner, mode and extended attributes of the
// open file `old`, as `oldInfo` tells them; 0 or the error code.
int takeAttributes(int fd, int old, const struct stat& oldInfo, std::string* refused) {
    // The owner first: giving a file away clears its set-id bits, which the mode then restores.
    if (geteuid() == 0 && fchown(fd, oldInfo.st_uid, oldInfo.st_gid) != 0) return errno;
    // A new file takes the process's group, or its directory's. Any process
    // may give its file a group it is in: the old one's, so that the mode's
    // group bits stay that group's. A group it is not in stays unkept, as
    // the owner does.
    if (geteuid() != 0) (void)fchown(fd, uid_t(-1), oldInfo.st_gid);
    if (fchmod(fd, oldInfo.st_mode & 07777) != 0) return errno;
    // Last, for a chmod after an ACL would set its mask to the mode's group bits.
    return copyAttributes(old, fd, refused);
}

// Creates the temporary file beside `replacement`'s target and opens it in
// `fd`, a signal from then on removing it; 0 or the error code.
int createTemporary(FileReplacement* replacement, int* fd) {
    std::string name = temporaryStem(replacement->target) + ".mipstamp-XXXXXX";
    if (name.size() >= sizeof pendingTemporary) return ENAMETOOLONG;
    installCleanup();
    beginStep();
    *fd = mkstemp(&name[0]);
    int error = *fd < 0 ? errno : 0;
    if (error == 0) {
        std::memcpy(pendingTemporary, name.c_str(), name.size() + 1);
        replacement->temporary = name;
    }
    endStep(error == 0 ? prepared : idle);
    return error;
}

// Flushes the directory of `path` to the disk, as far as it lets itself be flushed.
void flushDirectoryOf(const std::string& path) {
    std::string directory = path.substr(0, path.rfind('/') + 1);
    int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Sets `same` to whether the regular file at `path`, not a link, holds
// exactly `expected`; 0, or the error code when it can't be read.
int holdsExactly(const char* path, std::string_view expected, bool* same) {
    *same = false;
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ELOOP ? 0 : errno;
    struct stat info;
    int error = fstat(fd, &info) != 0 ? errno : 0;
    bool alike = error == 0 && S_ISREG(info.st_mode) && uint64_t(info.st_size) == expected.size();
    std::vector<char> buffer(64 * 1024);
    size_t at = 0;
    bool ended = false;
    while (alike && error == 0 && !ended) {
        ssize_t count = read(fd, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) error = errno;
        ended = count == 0;
        if (count <= 0) break;
        alike = at + size_t(count) <= expected.size() &&
                std::memcmp(buffer.data(), expected.data() + at, size_t(count)) == 0;
        at += size_t(count);
    }
    *same = error == 0 && alike && ended && at == expected.size();
    close(fd);
    return error;
}

// After the exchange of `replacement`'s files: the target's old bytes, now
// under the temporary name, compared with `expected`, and the exchange
// undone when they are not those; 0, or the error code.
int confirmExchange(FileReplacement* replacement, std::string_view expected) {
    const char* temporary = replacement->temporary.c_str();
    bool same = false;
    int error = holdsExactly(temporary, expected, &same);
    if (error == 0 && same) {
        unlink(temporary);  // the old bytes, as they were read: what is left of them may go
        replacement->temporary.clear();
        return 0;
    }
    if (error == 0) error = replacedFileChanged;
    int undone = exchangeFiles(temporary, replacement->target.c_str());
    if (undone != 0) {
        // The target's bytes stay under the temporary name: never removed.
        replacement->kept = replacement->temporary;
        replacement->temporary.clear();
        return undone;
    }
    unlink(temporary);
    replacement->temporary.clear();
    return error;
}

}  // namespace

int prepareReplacement(const char* path, const char* bytes, size_t size, FileReplacement* replacement) {
    char* resolved = realpath(path, nullptr);
    if (resolved == nullptr) return errno;
    replacement->target = resolved;
    std::free(resolved);
    replacement->attribute.clear();
    replacement->kept.clear();
    int old = open(replacement->target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (old < 0) return errno;
    struct stat oldInfo;
    int error = fstat(old, &oldInfo) != 0 ? errno : 0;
    // A file this process may not write is not written by taking its
    // place either, as Windows refuses to put a file in a read-only one's.
    if (error == 0 && faccessat(AT_FDCWD, replacement->target.c_str(), W_OK, AT_EACCESS) != 0) error = errno;
    // Its other names would go on naming the old file.
    if (error == 0 && oldInfo.st_nlink > 1) error = replacedFileLinked;
    int fd = -1;
    if (error == 0) error = createTemporary(replacement, &fd);
    if (error == 0) error = takeAttributes(fd, old, oldInfo, &replacement->attribute);
    close(old);
    if (error == 0) error = writeAll(fd, bytes, size);
    if (error == 0 && fsync(fd) != 0) error = errno;
    if (fd >= 0 && close(fd) != 0 && error == 0) error = errno;
    if (error != 0) abandonReplacement(replacement);
    return error;
}

int commitReplacement(FileReplacement* replacement, std::string_view expected) {
    beginStep();
    const char* temporary = replacement->temporary.c_str();
    int error = exchangeFiles(temporary, replacement->target.c_str());
    if (error == 0) {
        error = confirmExchange(replacement, expected);
    } else if (error == EINVAL || error == ENOSYS) {
        // The file system can't exchange: the old file goes as it stands.
        error = rename(temporary, replacement->target.c_str()) == 0 ? 0 : errno;
        if (error == 0) replacement->temporary.clear();
    }
    if (replacement->temporary.empty()) flushDirectoryOf(replacement->target);
    endStep(replacement->temporary.empty() ? idle : prepared);
    if (error != 0) {
        abandonReplacement(replacement);
        return error;
    }
    removeCleanup();
    return 0;
}

void abandonReplacement(FileReplacement* replacement) {
    beginStep();
    if (!replacement->temporary.empty()) unlink(replacement->temporary.c_str());
    replacement->temporary.clear();
    endStep(idle);
    removeCleanup();
}
