/*
 * Turns one error code into the text that messages and tables print. The code goes through three
 * tests in order: a name the system can't open, then a negative number, which carries a system
 * error, then an errno value looked up in a fixed list of words. A value the list lacks comes back
 * from the lookup as null and is worded by its number instead. No state is kept between calls.
 */
#include "driver/reason.h"

#include <cerrno>

#include "platform/platform.h"

namespace {

// The words for errno value `error`, null for a value the tool never meets.
// Written out here rather than asked of the C library, whose words differ
// from one platform to the next: these are the GNU C library's, which the
// POSIX program has always printed.
const char* errnoWords(int error) {
    // Each case returns a string literal, which lasts as long as the program, so callers neither
    // copy nor free it. Two labels of equal value don't compile, so before adding a case check
    // that its name isn't another name for a value already here on some platform.
    switch (error) {
        case EPERM:
            return "Operation not permitted";
        case ENOENT:
            return "No such file or directory";
        case EINTR:
            return "Interrupted system call";
        case EIO:
            return "Input/output error";
        case ENXIO:
            return "No such device or address";
        case EBADF:
            return "Bad file descriptor";
        case EAGAIN:
            // Serves EWOULDBLOCK too on Linux, where both names stand for one number.
            return "Resource temporarily unavailable";
        case ENOMEM:
            return "not enough memory";  // as the tool says it where it runs short itself
        case EACCES:
            return "Permission denied";
        case EFAULT:
            return "Bad address";
        case EBUSY:
            return "Device or resource busy";
        case EEXIST:
            return "File exists";
        case EXDEV:
            return "Invalid cross-device link";
        case ENODEV:
            return "No such device";
        case ENOTDIR:
            return "Not a directory";
        case EISDIR:
            return "Is a directory";
        case EINVAL:
            return "Invalid argument";
        case ENFILE:
            return "Too many open files in system";
        case EMFILE:
            return "Too many open files";
        case ENOTTY:
            return "Inappropriate ioctl for device";
        case ETXTBSY:
            return "Text file busy";
        case EFBIG:
            return "File too large";
        case ENOSPC:
            return "No space left on device";
        case ESPIPE:
            return "Illegal seek";
        case EROFS:
            return "Read-only file system";
        case EMLINK:
            return "Too many links";
        case EPIPE:
            return "Broken pipe";
        case EDEADLK:
            return "Resource deadlock avoided";
        case ENAMETOOLONG:
            return "File name too long";
        case ENOLCK:
            return "No locks available";
        case ENOSYS:
            return "Function not implemented";
        case ENOTEMPTY:
            return "Directory not empty";
        case ELOOP:
            return "Too many levels of symbolic links";
        case EILSEQ:
            return "Invalid or incomplete multibyte or wide character";
        case ENODATA:
            return "No data available";
        case ENOLINK:
            return "Link has been severed";
        case EPROTO:
            return "Protocol error";
        case EBADMSG:
            return "Bad message";
        case EOVERFLOW:
            return "Value too large for defined data type";
        case ENOBUFS:
            return "No buffer space available";
        case ENOTSUP:
            // Serves EOPNOTSUPP too on Linux, where it equals ENOTSUP.
            return "Operation not supported";
        case ENETDOWN:
            return "Network is down";
        case ENETUNREACH:
            return "Network is unreachable";
        case ENETRESET:
            return "Network dropped connection on reset";
        case ECONNABORTED:
            return "Software caused connection abort";
        case ECONNRESET:
            return "Connection reset by peer";
        case ENOTCONN:
            return "Transport endpoint is not connected";
        case ETIMEDOUT:
            return "Connection timed out";
        case ECONNREFUSED:
            return "Connection refused";
        case EHOSTUNREACH:
            return "No route to host";
        case ECANCELED:
            return "Operation canceled";
#ifndef _WIN32
        // Values that Windows doesn't define, nor its program meet.
        case ESTALE:
            return "Stale file handle";
        case EDQUOT:
            return "Disk quota exceeded";
        case EHOSTDOWN:
            return "Host is down";
#endif
#ifdef __linux__
        // Values of Linux's own.
        case EUCLEAN:
            // Elsewhere these cases are left out, and a number that matches no other case ends as
            // null.
            return "Structure needs cleaning";
        case EREMOTEIO:
            return "Remote I/O error";
        case ENOMEDIUM:
            return "No medium found";
        case ENOKEY:
            return "Required key not available";
#endif
    }
    // Null rather than a text, because wording the number needs a string built at run time, which
    // the caller does.
    return nullptr;
}

}  // namespace

std::string errorReason(int error) {
    // Tested before the sign and the list, since one of the two would otherwise answer for such a
    // code in other words.
    if (unopenableName(error)) return "name not valid on Windows";
    // The sign only marks the code as the system's own, so it is taken off before the system is
    // asked: -1450 is looked up as 1450.
    if (error < 0) return describeSystemError(-error);
    const char* words = errnoWords(error);
    // The null test must come first, as a std::string can't be made from a null pointer. A value
    // without a case, say 9999, gives "error 9999".
    return words != nullptr ? words : "error " + std::to_string(error);
}
