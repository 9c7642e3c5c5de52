// The tool's words for error codes: the same on every platform.
#include "driver/reason.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// The errno values that both programs meet, each with the GNU C library's
// words for it, as the POSIX program has always printed them.
struct Worded {
    int error;
    const char* words;
};
const Worded worded[] = {
    {EPERM, "Operation not permitted"},
    {ENOENT, "No such file or directory"},
    {EINTR, "Interrupted system call"},
    {EIO, "Input/output error"},
    {ENXIO, "No such device or address"},
    {EAGAIN, "Resource temporarily unavailable"},
    {EACCES, "Permission denied"},
    {EBUSY, "Device or resource busy"},
    {EEXIST, "File exists"},
    {ENODEV, "No such device"},
    {ENOTDIR, "Not a directory"},
    {EISDIR, "Is a directory"},
    {EINVAL, "Invalid argument"},
    {ENFILE, "Too many open files in system"},
    {EMFILE, "Too many open files"},
    {ETXTBSY, "Text file busy"},
    {EFBIG, "File too large"},
    {ENOSPC, "No space left on device"},
    {EROFS, "Read-only file system"},
    {EPIPE, "Broken pipe"},
    {ENAMETOOLONG, "File name too long"},
    {ELOOP, "Too many levels of symbolic links"},
    {EOVERFLOW, "Value too large for defined data type"},
    {ENOTSUP, "Operation not supported"},
    {ETIMEDOUT, "Connection timed out"},
    {ENOTCONN, "Transport endpoint is not connected"},
};

TEST(ErrorReason, GnuWordsOnEveryPlatform) {
    for (const Worded& c : worded) {
        SCOPED_TRACE(c.words);
        EXPECT_EQ(errorReason(c.error), c.words);
    }
}

TEST(ErrorReason, MemoryRunningOutInTheToolsOwnWords) {
    EXPECT_EQ(errorReason(ENOMEM), "not enough memory");
}

TEST(ErrorReason, AValueWithoutWordsByItsNumber) {
    EXPECT_EQ(errorReason(4321), "error 4321");
}

#ifdef __GLIBC__
// Every value that has words has the C library's own, here where the
// C library is the one whose words they are; memory running out aside.
TEST(ErrorReason, TheGnuCLibrarysWords) {
    int worded = 0;
    for (int error = 1; error < 256; ++error) {
        std::string reason = errorReason(error);
        if (reason == "error " + std::to_string(error) || error == ENOMEM) continue;
        ++worded;
        EXPECT_EQ(reason, std::strerror(error)) << "errno " << error;
    }
    EXPECT_GE(worded, 50);
}
#endif

}  // namespace
