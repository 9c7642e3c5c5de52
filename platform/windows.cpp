// The Windows platform. Paths are WTF-8 and go to the system's Unicode
// calls, each made whole by systemPath; after useAnsiNames they are bytes of
// the ANSI code page and go to its ANSI calls and the C library. The native
// listing is the system's own wildcard match (any case, hidden files, 8.3
// short names) in the order the system delivers them.
#include <windows.h>
#include <winternl.h>
// The headers below need <windows.h> first.
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>

#include "platform/common.h"
#include "platform/wide.h"
#include "platform/wtf8.h"

namespace {

// Set by useAnsiNames: paths and names are bytes of the ANSI code page.
bool ansiNames = false;

// The error code of the system error `error`: the errno value that a POSIX
// system gives for the same failure, so that both programs word it alike;
// the system's code negated for the few that none stands for.
int errorCode(DWORD error) {
    switch (error) {
        // A name the system refuses is one that POSIX would look up and not find.
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_DELETE_PENDING:
            return ENOENT;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_ACCESS_DENIED:
        case ERROR_INVALID_ACCESS:
        case ERROR_NETWORK_ACCESS_DENIED:
        case ERROR_CANT_ACCESS_FILE:
            return EACCES;
        case ERROR_PRIVILEGE_NOT_HELD:
            return EPERM;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        // Held open by another program that shares no reading, or locked:
        // busy, rather than denied, so that closing that program is the cure.
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_BUSY:
        case ERROR_DRIVE_LOCKED:
            return EBUSY;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
        case ERROR_COMMITMENT_LIMIT:
        case ERROR_NO_SYSTEM_RESOURCES:
            return ENOMEM;
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_BUFFER_OVERFLOW:
            return ENAMETOOLONG;
        case ERROR_CANT_RESOLVE_FILENAME:
            return ELOOP;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_INVALID_HANDLE:
            return EBADF;
        case ERROR_INVALID_PARAMETER:
        case ERROR_NEGATIVE_SEEK:
            return EINVAL;
        case ERROR_HANDLE_DISK_FULL:
        case ERROR_DISK_FULL:
            return ENOSPC;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_FILE_TOO_LARGE:
            return EFBIG;
        case ERROR_ARITHMETIC_OVERFLOW:
            return EOVERFLOW;
        case ERROR_BAD_UNIT:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_UNRECOGNIZED_VOLUME:
            return ENODEV;
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_NO_MEDIA_IN_DRIVE:
            return ENXIO;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
            return EPIPE;
        case ERROR_NOT_SUPPORTED:
            return ENOTSUP;
        case ERROR_OPERATION_ABORTED:
            return EINTR;
        case ERROR_SEM_TIMEOUT:
            return ETIMEDOUT;
        case ERROR_NETNAME_DELETED:
            return ECONNRESET;
        // The device or the medium failed.
        case ERROR_NOT_READY:
        case ERROR_CRC:
        case ERROR_SEEK:
        case ERROR_SECTOR_NOT_FOUND:
        case ERROR_WRITE_FAULT:
        case ERROR_READ_FAULT:
        case ERROR_GEN_FAILURE:
        case ERROR_UNEXP_NET_ERR:
        case ERROR_IO_DEVICE:
        case ERROR_DISK_OPERATION_FAILED:
        case ERROR_FILE_CORRUPT:
        case ERROR_DISK_CORRUPT:
        case ERROR_FILE_INVALID:
            return EIO;
    }
    return -int(error);
}

// The identity of the file that `file` describes.
FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& file) {
    return {file.dwVolumeSerialNumber, uint64_t(file.nFileIndexHigh) << 32 | file.nFileIndexLow};
}

// What the listing's attributes say of an entry.
EntryKind kindOf(DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::unknown;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::directory;
    return EntryKind::regular;
}

// The search of the entries of `directory` that match `pattern`, through the
// calls that the tool's names are for; INVALID_HANDLE_VALUE with the
// system's error set when it can't start. An ANSI search gives its first
// entry in `ansi`, a Unicode one in `wide`.
HANDLE startSearch(const char* directory, const char* pattern, WIN32_FIND_DATAA* ansi,
                   WIN32_FIND_DATAW* wide) {
    if (ansiNames) {
        std::string path = std::string(directory) + "/" + pattern;
        return FindFirstFileA(path.c_str(), ansi);
    }
    std::wstring path;
    DWORD error = 0;
    if (!systemPath(directory, &path, &error)) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    if (path.back() != L'\\') path += L'\\';
    appendUtf16(&path, pattern, std::strlen(pattern));
    // The basic search fetches no 8.3 names, which only the ANSI match uses;
    // a system older than Windows 7 knows only the plain one.
    HANDLE search = FindFirstFileExW(path.c_str(), FindExInfoBasic, wide, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER)
        search = FindFirstFileW(path.c_str(), wide);
    return search;
}

// The attributes of `path`, as GetFileAttributes gives them.
DWORD attributesOf(const char* path) {
    if (ansiNames) return GetFileAttributesA(path);
    std::wstring wide;
    DWORD error = 0;
    if (!systemPath(path, &wide, &error)) {
        SetLastError(error);
        return INVALID_FILE_ATTRIBUTES;
    }
    return GetFileAttributesW(wide.c_str());
}

// Everything others may do to a file this process holds open.
constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// `path` opened as CreateFile opens an existing entry with `access`, `share` and `flags`.
HANDLE openExisting(const char* path, DWORD access, DWORD share, DWORD flags) {
    if (ansiNames) return CreateFileA(path, access, share, nullptr, OPEN_EXISTING, flags, nullptr);
    std::wstring wide;
    DWORD error = 0;
    if (!systemPath(path, &wide, &error)) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileW(wide.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
}

// True when the directory of `path` (up to its last "/") still lists the
// name after it: an entry that the system can't find by a name it listed
// has a name it cannot open, not one that has gone.
bool stillListed(const char* path) {
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return false;
    std::string directory(path, size_t(slash - path));
    WIN32_FIND_DATAW entry;
    HANDLE search = startSearch(directory.empty() ? "/" : directory.c_str(), "*", nullptr, &entry);
    if (search == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    std::string name;
    do {
        name.clear();
        appendWtf8(&name, entry.cFileName, std::wcslen(entry.cFileName));
        found = name == slash + 1;
    } while (!found && FindNextFileW(search, &entry));
    FindClose(search);
    return found;
}

// True when a name in `path` is longer than the 255 UTF-16 units that the
// system's file systems hold in one name, and the directory it is looked up
// in is there: POSIX looks the names up in turn, and a missing one before is
// what fails.
bool nameTooLong(const char* path) {
    size_t units = 0;
    size_t start = 0;
    for (size_t i = 0; path[i] != 0; ++i) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        if (c == '/' || c == '\\') {
            units = 0;
            start = i + 1;
        } else if ((c & 0xc0) != 0x80) {
            units += c >= 0xf0 ? 2 : 1;  // a character past U+FFFF takes two
        }
        if (units > 255) {
            if (start == 0) return true;
            DWORD attributes = attributesOf(std::string(path, start).c_str());
            return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        }
    }
    return false;
}

// The error code of `error`, met in the Unicode calls on `path`: a name
// refused as such, or not found, where its directory still lists it, is a
// name the system cannot open, not a missing entry. One that nothing lists
// is missing, or too long, as POSIX says of the same name.
int unicodeErrorCode(const char* path, DWORD error) {
    bool notFound = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    if (!notFound && error != ERROR_INVALID_NAME) return errorCode(error);
    if (stillListed(path)) return -int(ERROR_INVALID_NAME);
    return nameTooLong(path) ? ENAMETOOLONG : ENOENT;
}

// True when `path`, or else the nearest of its parents that is there, is
// something other than a directory.
bool fileInTheWay(const char* path) {
    std::string prefix = path;
    for (;;) {
        DWORD attributes = attributesOf(prefix.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        size_t slash = prefix.find_last_of("/\\");
        if (slash == std::string::npos || slash == 0) return false;
        prefix.resize(slash);
    }
}

// The error code of `error`, met in opening or listing the directory at
// `path`. The system says that a path with a file where a directory should
// be is not found, or not a valid name: POSIX says "not a directory".
int directoryErrorCode(const char* path, DWORD error) {
    bool refused = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                   error == ERROR_INVALID_NAME || error == ERROR_DIRECTORY;
    if (refused && fileInTheWay(path)) return ENOTDIR;
    return ansiNames ? errorCode(error) : unicodeErrorCode(path, error);
}

// openRegularFile for a path in the ANSI code page: through the C library.
OpenStatus openAnsiFile(const char* path, FileHandle* file, int* error) {
    FILE* stream = std::fopen(path, "rb");
    if (stream == nullptr) {
        int failure = errno;
        // A directory can't be opened, and an entry gone since the listing is
        // passed over like one. A name that the code page can't spell comes
        // back with "?" in it, and is reported.
        DWORD attributes = GetFileAttributesA(path);
        DWORD lookup = GetLastError();
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return OpenStatus::skipped;
        if (attributes == INVALID_FILE_ATTRIBUTES &&
            (lookup == ERROR_FILE_NOT_FOUND || lookup == ERROR_PATH_NOT_FOUND))
            return OpenStatus::skipped;
        *error = failure;
        return OpenStatus::failed;
    }
    // Device names such as CON or NUL open without error; only disk files are read.
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        std::fclose(stream);
        return OpenStatus::skipped;
    }
    std::setvbuf(stream, nullptr, _IONBF, 0);  // the reader reads in large blocks of its own
    *file = {.system = reinterpret_cast<intptr_t>(stream), .confirmed = true};
    return OpenStatus::opened;
}

// listDirectory with the lists started, the directory held or not.
int listSearched(const char* directory, const ListingLists& lists) {
    const bool native = lists.listing == Listing::native;
    const ChosenBy chosenBy = native ? ChosenBy::system : ChosenBy::portableRules;
    WIN32_FIND_DATAA ansi;
    WIN32_FIND_DATAW wide;
    HANDLE search = startSearch(directory, native ? "*.bmp" : "*", &ansi, &wide);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // The directory is there and nothing in it matches.
        if (error == ERROR_FILE_NOT_FOUND) return 0;
        return directoryErrorCode(directory, error);
    }
    DWORD error = ERROR_NO_MORE_FILES;
    try {
        std::string name;
        do {
            DWORD attributes = ansiNames ? ansi.dwFileAttributes : wide.dwFileAttributes;
            if (!ansiNames) {
                name.clear();
                appendWtf8(&name, wide.cFileName, std::wcslen(wide.cFileName));
            }
            // The system's match may be of the 8.3 name, and says nothing of
            // what the entry is: that is asked when it is opened. A native
            // listing takes no subdirectories.
            EntryKind kind = native ? EntryKind::unknown : kindOf(attributes);
            addListed(lists, ansiNames ? ansi.cFileName : name.c_str(), kind, chosenBy);
        } while (ansiNames ? FindNextFileA(search, &ansi) : FindNextFileW(search, &wide));
        error = GetLastError();
    } catch (const std::bad_alloc&) {
        error = ERROR_NOT_ENOUGH_MEMORY;
    }
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) return errorCode(error);
    finishListing(lists, chosenBy);
    return 0;
}

}  // namespace

namespace {

// Opens the directory at `path` as openDirectory does, into `handle`.
// Held without sharing deletion, so that the directory is not renamed away
// while it is held. Not following, a reparse point is opened as itself,
// and refused.
int openDirectoryHandle(const char* path, Links links, HANDLE* handle, FileIdentity* identity) {
    const bool followLinks = links == Links::followed;
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE opened = openExisting(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, flags);
    if (opened == INVALID_HANDLE_VALUE) return directoryErrorCode(path, GetLastError());
    BY_HANDLE_FILE_INFORMATION file;
    int error = 0;
    if (!GetFileInformationByHandle(opened, &file)) {
        error = errorCode(GetLastError());
    } else if ((file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        error = ENOTDIR;
    } else if (!followLinks && (file.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        error = ELOOP;
    }
    if (error != 0) {
        CloseHandle(opened);
        return error;
    }
    *identity = identityOf(file);
    *handle = opened;
    return 0;
}

}  // namespace

int listDirectory(const char* directory, Listing listing, NameList* textures, NameList* subdirectories,
                  FileIdentity* identity) {
    const ListingLists lists = {.listing = listing, .textures = textures, .subdirectories = subdirectories};
    startListing(lists);
    // Held while it is searched, so that the directory told is the one
    // listed; one that can't be held is listed all the same.
    HeldDirectory held = {reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE)};
    if (identity != nullptr && holdDirectory(directory, &held, identity) != 0) *identity = unknownIdentity;
    int error = listSearched(directory, lists);
    if (held.system != reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE)) releaseDirectory(&held);
    return error;
}

int holdDirectory(const char* path, HeldDirectory* directory, FileIdentity* identity) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    int error = openDirectoryHandle(path, Links::followed, &handle, identity);
    if (error == 0) directory->system = reinterpret_cast<intptr_t>(handle);
    return error;
}

void releaseDirectory(HeldDirectory* directory) {
    CloseHandle(reinterpret_cast<HANDLE>(directory->system));
}

bool inspectEntry(const char* path, EntryInfo* info, int* error) {
    DWORD attributes = attributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD lookup = GetLastError();
        bool notFound = lookup == ERROR_FILE_NOT_FOUND || lookup == ERROR_PATH_NOT_FOUND;
        if (!ansiNames && (notFound || lookup == ERROR_INVALID_NAME)) {
            *error = unicodeErrorCode(path, lookup);
        } else {
            *error = errorCode(lookup);
        }
        return false;
    }
    info->link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // The system follows the link when the directory itself is opened.
    HANDLE handle = openExisting(path, 0, shareAll, FILE_FLAG_BACKUP_SEMANTICS);
    BY_HANDLE_FILE_INFORMATION file;
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &file)) {
        DWORD failure = GetLastError();
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        *error = info->link ? ENOENT : errorCode(failure);
        return false;
    }
    bool disk = GetFileType(handle) == FILE_TYPE_DISK;
    CloseHandle(handle);
    info->directory = (file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info->regular = disk && !info->directory;
    info->identity = identityOf(file);
    return true;
}

int openDirectory(const char* path, Links links, DirectoryHandle* directory, FileIdentity* identity) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    int error = openDirectoryHandle(path, links, &handle, identity);
    if (error != 0) return error;
    directory->system = reinterpret_cast<intptr_t>(handle);
    directory->path = path;
    return 0;
}

int listOpenDirectory(DirectoryHandle* directory, Listing listing, NameList* textures,
                      NameList* subdirectories) {
    return listDirectory(directory->path.c_str(), listing, textures, subdirectories, nullptr);
}

bool inspectEntryIn(const DirectoryHandle& directory, const char* name, EntryInfo* info, int* error) {
    return inspectEntry((directory.path + "/" + name).c_str(), info, error);
}

void closeDirectory(DirectoryHandle* directory) {
    CloseHandle(reinterpret_cast<HANDLE>(directory->system));
}

OpenStatus openRegularFile(const FilePlace& place, EntryKind listed, FileHandle* file, int* error) {
    // Opened by its path: its directory, when held, is held without sharing
    // deletion, so the path still leads there.
    const char* path = place.path;
    if (listed == EntryKind::directory || listed == EntryKind::other) return OpenStatus::skipped;
    if (ansiNames) return openAnsiFile(path, file, error);
    HANDLE handle = openExisting(path, GENERIC_READ, shareAll, FILE_FLAG_SEQUENTIAL_SCAN);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD failure = GetLastError();
        // A directory can't be opened, and an entry gone since the listing is
        // passed over like one; one still there is a name the system can't open.
        DWORD attributes = attributesOf(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return OpenStatus::skipped;
        *error = unicodeErrorCode(path, failure);
        if (*error == ENOENT) return OpenStatus::skipped;
        return OpenStatus::failed;
    }
    // A name that the system takes for a device (CON, NUL, COM1 ...) opens
    // that device: the file the listing gave under it can't be opened.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        *error = -int(ERROR_INVALID_NAME);
        return OpenStatus::failed;
    }
    *file = {.system = reinterpret_cast<intptr_t>(handle), .confirmed = true};
    return OpenStatus::opened;
}

size_t readFile(FileHandle* file, uint8_t* buffer, size_t size, int* error) {
    if (ansiNames) {
        FILE* stream = reinterpret_cast<FILE*>(file->system);
        errno = 0;
        size_t got = std::fread(buffer, 1, size, stream);
        if (got < size && std::ferror(stream)) *error = errno != 0 ? errno : EIO;
        return got;
    }
    DWORD got = 0;
    if (ReadFile(reinterpret_cast<HANDLE>(file->system), buffer, DWORD(size), &got, nullptr)) return got;
    DWORD failure = GetLastError();
    if (failure != ERROR_HANDLE_EOF) *error = errorCode(failure);  // the end of the file
    return 0;
}

bool isRegularFile(FileHandle*) {
    return true;  // asked when the file was opened
}

void closeFile(FileHandle* file) {
    if (ansiNames) {
        std::fclose(reinterpret_cast<FILE*>(file->system));
    } else {
        CloseHandle(reinterpret_cast<HANDLE>(file->system));
    }
}

// Files are read, never mapped, on Windows: the read path serves every
// file system there, and a mapped file can't be cut short.
int mapFile(const FileHandle&, FileMapping* mapping) {
    *mapping = {.bytes = nullptr, .size = 0};
    return ENOSYS;
}

int rewindFile(FileHandle* file) {
    if (ansiNames) return std::fseek(reinterpret_cast<FILE*>(file->system), 0, SEEK_SET) == 0 ? 0 : EIO;
    LARGE_INTEGER start = {};
    if (SetFilePointerEx(reinterpret_cast<HANDLE>(file->system), start, nullptr, FILE_BEGIN)) return 0;
    return errorCode(GetLastError());
}

void unmapFile(FileMapping* mapping) {
    *mapping = {.bytes = nullptr, .size = 0};
}

int runGuarded(void (*call)(void*), void* context) {
    call(context);  // nothing is mapped that could fault
    return 0;
}

bool isAbsolutePath(const char* path) {
    // From the root of the current drive, or of a named one.
    char c = path[0];
    bool drive = ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && path[1] == ':';
    return c == '/' || c == '\\' || drive;
}

std::string slashSeparated(std::string_view path) {
    std::string slashed(path);
    // After "\\?\" the system takes the path as it stands: a "/" there is no separator.
    if (slashed.compare(0, 4, "\\\\?\\") == 0) return slashed;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    return slashed;
}

std::string describeSystemError(int code) {
    DWORD error = DWORD(code);
    char text[256];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                  0, text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.'))
        --length;
    if (length == 0) return "system error " + std::to_string(error);
    return std::string(text, length);
}

bool isTerminal(FILE* stream) {
    return _isatty(_fileno(stream)) != 0;
}

bool isRegularStream(FILE* stream) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK;
}

uint64_t regularStreamSize(FILE* stream) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    LARGE_INTEGER size;
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileSizeEx(handle, &size) || size.QuadPart < 0)
        return 0;
    return uint64_t(size.QuadPart);
}

namespace {

// The number of the file that `handle` is open on, within its volume, in
// `index`: asked of the system's own layer, as the Win32 call wants the
// right to read attributes, which a handle opened to write may lack.
bool fileIndexOf(HANDLE handle, LONGLONG* index) {
    IO_STATUS_BLOCK status;
    LARGE_INTEGER number;  // what FileInternalInformation (6) gives
    if (NtQueryInformationFile(handle, &status, &number, sizeof number,
                               static_cast<FILE_INFORMATION_CLASS>(6)) != 0)
        return false;
    *index = number.QuadPart;
    return true;
}

}  // namespace

bool shareDestination(FILE* a, FILE* b) {
    HANDLE first = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(a)));
    HANDLE second = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(b)));
    DWORD type = GetFileType(first);
    if (type != GetFileType(second)) return false;
    // Pipes and consoles can't be told apart by identity: taken as one, as
    // are two files with one number (on different volumes, rarely).
    LONGLONG one, other;
    if (type != FILE_TYPE_DISK || !fileIndexOf(first, &one) || !fileIndexOf(second, &other)) return true;
    return one == other;
}

namespace {

// The console screen buffer that `stream` writes to, or INVALID_HANDLE_VALUE.
HANDLE consoleOf(FILE* stream) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

}  // namespace

int terminalColumns(FILE* stream) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(consoleOf(stream), &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

void watchTerminalSize() {}

bool terminalResized() {
    return true;
}

void clearTerminalRows(FILE* stream, int rows) {
    HANDLE console = consoleOf(stream);
    CONSOLE_SCREEN_BUFFER_INFO info;
    std::fflush(stream);
    if (!GetConsoleScreenBufferInfo(console, &info)) return;
    COORD start = {0, SHORT(info.dwCursorPosition.Y > rows ? info.dwCursorPosition.Y - rows : 0)};
    DWORD cells = DWORD(info.dwSize.X) * DWORD(info.dwSize.Y - start.Y);
    DWORD written = 0;
    FillConsoleOutputCharacterA(console, ' ', cells, start, &written);
    FillConsoleOutputAttribute(console, info.wAttributes, cells, start, &written);
    SetConsoleCursorPosition(console, start);
}

unsigned availableCores() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    unsigned count = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
        for (; process != 0; process &= process - 1) ++count;
    }
    return count > 0 ? count : 1;
}

void settleAllocator() {}

void prepareWorkerThread() {}

bool systemPath(const char* path, std::wstring* wide, DWORD* error) {
    std::wstring given;
    if (!appendUtf16(&given, path, std::strlen(path))) {
        *error = ERROR_INVALID_NAME;
        return false;
    }
    if (given.rfind(L"\\\\?\\", 0) == 0 || given.rfind(L"\\\\.\\", 0) == 0) {
        *wide = std::move(given);
        return true;
    }
    // GetFullPathNameW does what the system does with a path before any call
    // that takes one without the prefix: "/" becomes "\", "." and ".." go,
    // the last name loses trailing dots and spaces. With the prefix nothing
    // more is done to it, and no length is refused.
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        DWORD length =
            given.empty() ? 0 : GetFullPathNameW(given.c_str(), DWORD(full.size()), &full[0], nullptr);
        if (length == 0) {
            *error = given.empty() ? ERROR_PATH_NOT_FOUND : GetLastError();
            return false;
        }
        bool fits = length < full.size();
        full.resize(length);
        if (fits) break;
    }
    if (full.rfind(L"\\\\.\\", 0) == 0) {
        // A name the system reads as a device (CON, NUL.bmp ...): no file of the tool's.
        *error = ERROR_INVALID_NAME;
        return false;
    }
    if (full.rfind(L"\\\\", 0) == 0) {
        *wide = L"\\\\?\\UNC\\" + full.substr(2);
    } else {
        *wide = L"\\\\?\\" + full;
    }
    return true;
}

bool unopenableName(int error) {
    return error == -int(ERROR_INVALID_NAME);
}

FILE* binaryStandardInput() {
    // A console keeps its text mode: there Ctrl-Z is how a typed table ends.
    DWORD mode = 0;
    if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) _setmode(_fileno(stdin), _O_BINARY);
    return stdin;
}

// The system's open never waits for a pipe's other end: `wait` changes nothing.
FILE* openStream(const char* path, bool) {
    if (ansiNames) return std::fopen(path, "rb");
    // Opened by the system, so that its error is worded as every other; a
    // directory, which it refuses as access denied, fails as POSIX reading one fails.
    HANDLE handle = openExisting(path, GENERIC_READ, shareAll, FILE_FLAG_SEQUENTIAL_SCAN);
    if (handle == INVALID_HANDLE_VALUE) {
        int error = errorCode(GetLastError());
        DWORD attributes = attributesOf(path);
        bool directory =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        errno = directory ? EISDIR : error;
        return nullptr;
    }
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (descriptor == -1) {
        CloseHandle(handle);
        errno = EMFILE;
        return nullptr;
    }
    FILE* stream = _fdopen(descriptor, "rb");
    if (stream == nullptr) _close(descriptor);
    return stream;
}

std::vector<std::string> unicodeArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::vector<std::string> arguments(count > 1 ? size_t(count - 1) : 0);
    for (int i = 1; i < count; ++i) appendWtf8(&arguments[size_t(i - 1)], wide[i], std::wcslen(wide[i]));
    LocalFree(wide);
    return arguments;
}

void useAnsiNames() {
    ansiNames = true;
}

void writeMessage(FILE* stream, const char* text, size_t size) {
    HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) {
        std::fwrite(text, 1, size, stream);
        return;
    }
    // In pieces through a buffer of its own, so that a message about memory
    // running out needs none; a line ends as text mode would end it.
    std::fflush(stream);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    wchar_t units[256];
    DWORD count = 0;
    for (size_t i = 0; i < size;) {
        uint32_t point = 0xfffd;
        size_t length = wtf8Sequence(bytes + i, size - i, &point);
        i += length == 0 ? 1 : length;
        if (point == '\n') units[count++] = L'\r';
        if (point >= 0x10000) {
            point -= 0x10000;
            units[count++] = wchar_t(0xd800 + (point >> 10));
            point = 0xdc00 + (point & 0x3ff);
        }
        units[count++] = wchar_t(point);
        if (count + 2 > sizeof units / sizeof units[0] || i == size) {
            DWORD written = 0;
            WriteConsoleW(console, units, count, &written, nullptr);
            count = 0;
        }
    }
}

namespace {

// What a new thread runs.
struct ThreadStart {
    void (*run)(void*);
    void* argument;
};

unsigned __stdcall startHere(void* start) {
    ThreadStart what = *static_cast<ThreadStart*>(start);
    delete static_cast<ThreadStart*>(start);
    what.run(what.argument);
    return 0;
}

}  // namespace

bool startThread(void (*run)(void*), void* argument, size_t stackSize, ThreadHandle* thread) {
    ThreadStart* start = new (std::nothrow) ThreadStart{run, argument};
    if (start == nullptr) return false;
    // The size reserves the stack's address space, rather than committing it.
    uintptr_t handle = _beginthreadex(nullptr, unsigned(stackSize), startHere, start,
                                      STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (handle == 0) {
        delete start;
        return false;
    }
    *thread = handle;
    return true;
}

void joinThread(ThreadHandle thread) {
    HANDLE handle = reinterpret_cast<HANDLE>(thread);
    WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
}

// The system reads ahead on its own: there is nothing to probe or hint.
size_t readFileUnlessWaiting(FileHandle* file, uint8_t* buffer, size_t size, bool* wouldWait, int* error) {
    *wouldWait = false;
    return readFile(file, buffer, size, error);
}

int openAhead(const FilePlace&, EntryKind, size_t, FileHandle*) {
    return ENOSYS;
}

int prepareReplacement(const char* path, const char* bytes, size_t size, FileReplacement* replacement) {
    // The temporary file's name beside the target's: the target's, a dot, a
    // tag and this process's id, made new until one is free.
    std::wstring target, temporary;
    DWORD error = 0;
    if (!systemPath(path, &target, &error)) return errorCode(error);
    // A link followed to the file it names: that file's final path is replaced.
    HANDLE named = CreateFileW(target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (named == INVALID_HANDLE_VALUE) return errorCode(GetLastError());
    std::wstring final(32768, L'\0');
    DWORD length = GetFinalPathNameByHandleW(named, &final[0], DWORD(final.size()), FILE_NAME_NORMALIZED);
    BY_HANDLE_FILE_INFORMATION information;
    bool linked = GetFileInformationByHandle(named, &information) && information.nNumberOfLinks > 1;
    CloseHandle(named);
    // Its other names would go on naming the old file.
    if (linked) return replacedFileLinked;
    replacement->target.clear();
    if (length > 0 && length < final.size()) {
        appendWtf8(&replacement->target, final.data(), length);
        target = final.substr(0, length);
    } else {
        replacement->target = path;
    }
    DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return errorCode(GetLastError());
    // The system puts no file in a read-only one's place: refused before anything is written.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return EACCES;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; file == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
        std::string name = temporaryStem(replacement->target) + ".mipstamp-" +
                           std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt);
        if (!systemPath(name.c_str(), &temporary, &error)) return errorCode(error);
        file = CreateFileW(
            temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
            attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE), nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            return errorCode(GetLastError());
        if (file != INVALID_HANDLE_VALUE) replacement->temporary = name;
    }
    if (file == INVALID_HANDLE_VALUE) return errorCode(ERROR_FILE_EXISTS);
    int failed = 0;
    while (failed == 0 && size > 0) {
        DWORD chunk = size > 0x10000000 ? 0x10000000 : DWORD(size);
        DWORD written = 0;
        if (!WriteFile(file, bytes, chunk, &written, nullptr) || written == 0) {
            failed = errorCode(GetLastError());
            break;
        }
        bytes += written;
        size -= written;
    }
    if (failed == 0 && !FlushFileBuffers(file)) failed = errorCode(GetLastError());
    if (!CloseHandle(file) && failed == 0) failed = errorCode(GetLastError());
    if (failed != 0) abandonReplacement(replacement);
    return failed;
}

// Windows has no exchange of two files: the caller's comparison just before stands.
int commitReplacement(FileReplacement* replacement, std::string_view) {
    std::wstring target, temporary;
    DWORD error = 0;
    if (!systemPath(replacement->target.c_str(), &target, &error) ||
        !systemPath(replacement->temporary.c_str(), &temporary, &error) ||
        !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        if (error == 0) error = GetLastError();
        abandonReplacement(replacement);
        return errorCode(error);
    }
    replacement->temporary.clear();
    return 0;
}

void abandonReplacement(FileReplacement* replacement) {
    std::wstring temporary;
    DWORD error = 0;
    if (!replacement->temporary.empty() && systemPath(replacement->temporary.c_str(), &temporary, &error))
        DeleteFileW(temporary.c_str());
    replacement->temporary.clear();
}
