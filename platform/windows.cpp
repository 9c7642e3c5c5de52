// The Windows platform: names come from FindFirstFileA and FindNextFileA with
// the system's own wildcard match (any case, hidden files, 8.3 short names),
// in the order the system delivers them.
#include "platform/platform.h"

#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

// TextureSource::skip on a stream, with 64-bit offsets.
bool skipStream(void* file, uint64_t count, int* error) {
    if (count > uint64_t(INT64_MAX)) {
        *error = EOVERFLOW;
        return false;
    }
    errno = 0;
    if (_fseeki64(static_cast<FILE*>(file), static_cast<__int64>(count), SEEK_CUR) != 0) {
        *error = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

}  // namespace

bool listTextureNames(const char* directory, NameList* names, std::string* reason) {
    *names = {};
    std::string pattern = std::string(directory) + "/*.bmp";
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // The directory is there and nothing in it matches.
        if (error == ERROR_FILE_NOT_FOUND) return true;
        *reason = describe(error);
        return false;
    }
    do {
        addName(names, entry.cFileName, false);
    } while (FindNextFileA(search, &entry));
    DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) {
        *reason = describe(error);
        return false;
    }
    return true;
}

OpenStatus openTextureFile(const char* path, bool, TextureFile* file, std::string* reason) {
    FILE* stream = std::fopen(path, "rb");
    if (stream == nullptr) {
        int error = errno;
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
        *reason = std::strerror(error);
        return OpenStatus::failed;
    }
    // Device names such as CON or NUL open without error; only disk files are read.
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    __int64 length = _filelengthi64(_fileno(stream));
    if (GetFileType(handle) != FILE_TYPE_DISK || length < 0) {
        std::fclose(stream);
        return OpenStatus::skipped;
    }
    std::setvbuf(stream, nullptr, _IONBF, 0);  // the reader reads in large blocks of its own
    file->source = {stream, readStream, skipStream};
    file->size = uint64_t(length);
    return OpenStatus::opened;
}

void closeTextureFile(TextureFile* file) {
    std::fclose(static_cast<FILE*>(file->source.file));
}
