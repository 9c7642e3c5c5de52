// The Windows platform: names come from FindFirstFileA and FindNextFileA with
// the system's own wildcard match (any case, hidden files, 8.3 short names),
// in the order the system delivers them.
#include "platform/platform.h"
#include "platform/wide.h"
#include "platform/wtf8.h"

#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The reason for the system error `error`, worded as on POSIX where they agree.
std::string describe(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return "No such file or directory";
        case ERROR_DIRECTORY:
            return "Not a directory";
        case ERROR_ACCESS_DENIED:
            return "Permission denied";
        case ERROR_FILENAME_EXCED_RANGE:
            return "File name too long";
    }
    char text[256];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                  0, text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.'))
        --length;
    if (length == 0) return "system error " + std::to_string(error);
    return std::string(text, length);
}

// TextureSource::read on a stream.
size_t readStream(void* file, uint8_t* buffer, size_t size, int* error) {
    FILE* stream = static_cast<FILE*>(file);
    errno = 0;
    size_t got = std::fread(buffer, 1, size, stream);
    if (got < size && std::ferror(stream)) *error = errno != 0 ? errno : EIO;
    return got;
}

// What the listing's attributes say of an entry.
EntryKind kindOf(DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::unknown;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::directory;
    return EntryKind::regular;
}

}  // namespace

bool listDirectory(const char* directory, Listing listing, NameList* textures, NameList* subdirectories,
                   std::string* reason) {
    *textures = {};
    if (subdirectories != nullptr) *subdirectories = {};
    bool native = listing == Listing::native;
    std::string pattern = std::string(directory) + (native ? "/*.bmp" : "/*");
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // The directory is there and nothing in it matches.
        if (error == ERROR_FILE_NOT_FOUND) return true;
        *reason = describe(error);
        return false;
    }
    DWORD error = ERROR_NO_MORE_FILES;
    try {
        do {
            const char* name = entry.cFileName;
            EntryKind kind = kindOf(entry.dwFileAttributes);
            bool dots = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
            bool wanted = listing == Listing::everything ? !dots : native || endsInBmp(name);
            if (wanted) addName(textures, name, native ? EntryKind::unknown : kind);
            if (subdirectories != nullptr && !dots && kind != EntryKind::regular)
                addName(subdirectories, name, kind);
        } while (FindNextFileA(search, &entry));
        error = GetLastError();
    } catch (const std::bad_alloc&) {
        error = ERROR_NOT_ENOUGH_MEMORY;
    }
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) {
        *reason = error == ERROR_NOT_ENOUGH_MEMORY ? "not enough memory" : describe(error);
        return false;
    }
    if (!native) {
        sortNames(textures);
        if (subdirectories != nullptr) sortNames(subdirectories);
    }
    return true;
}

bool inspectEntry(const char* path, EntryInfo* info, int* error) {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD lookup = GetLastError();
        *error = lookup == ERROR_FILE_NOT_FOUND || lookup == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
        return false;
    }
    info->link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // The system follows the link when the directory itself is opened.
    HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION file;
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &file)) {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        *error = info->link ? ENOENT : EACCES;
        return false;
    }
    CloseHandle(handle);
    info->directory = (file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info->identity = uint64_t(file.nFileIndexHigh) << 32 | file.nFileIndexLow;
    info->device = file.dwVolumeSerialNumber;
    return true;
}

OpenStatus openTextureFile(const char* path, EntryKind listed, TextureFile* file, int* error) {
    if (listed == EntryKind::directory || listed == EntryKind::other) return OpenStatus::skipped;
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
    file->source = {stream, readStream};
    file->confirmed = true;
    return OpenStatus::opened;
}

bool isRegularFile(TextureFile*) {
    return true;  // asked when the file was opened
}

void closeTextureFile(TextureFile* file) {
    std::fclose(static_cast<FILE*>(file->source.file));
}

bool isAbsolutePath(const char* path) {
    // From the root of the current drive, or of a named one.
    char c = path[0];
    bool drive = ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && path[1] == ':';
    return c == '/' || c == '\\' || drive;
}

std::string describeError(int error) {
    return std::strerror(error);
}

bool isTerminal(FILE* stream) {
    return _isatty(_fileno(stream)) != 0;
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
        *wide = std::move(full);
    } else if (full.rfind(L"\\\\", 0) == 0) {
        *wide = L"\\\\?\\UNC\\" + full.substr(2);
    } else {
        *wide = L"\\\\?\\" + full;
    }
    return true;
}
