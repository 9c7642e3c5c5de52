// Makes a tree cold for the scan benchmark without touching the rest of the
// machine's page cache:
//   evict DIR...      every file's cached pages dropped, and every directory's
//   evict -c DIR...   nothing dropped: prints how many pages are cached
// It walks each DIR (links not followed), writes back whatever is dirty in
// a file (sync_file_range: the pages, not the metadata, and no flush of the
// device) so that its pages can go, and drops them with
// posix_fadvise(POSIX_FADV_DONTNEED). Directories get the same advice,
// which drops a listing only where a filesystem keeps it in the directory's
// own pages; ext4 keeps directory blocks with its metadata, which stays
// cached, as do the kernel's dentries and inodes. Pages that another
// process maps, or that a filesystem can't drop (tmpfs), stay: `-c` tells.
// It prints, on standard output, one line:
//   evicted F files, D directories
//   cached P of T pages, F files, D directories
// and exits 1 when an entry could not be opened or listed. Linux only.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// What a walk has done so far.
struct Tally {
    bool count = false;  // count cached pages rather than drop them
    unsigned long files = 0;
    unsigned long directories = 0;
    unsigned long long pages = 0;   // pages the files span
    unsigned long long cached = 0;  // of them, those in the page cache
    bool failed = false;
};

void complain(Tally* tally, const std::string& path) {
    std::fprintf(stderr, "evict: %s: %s\n", path.c_str(), std::strerror(errno));
    tally->failed = true;
}

// Adds the pages of open file `fd`, `size` bytes, and how many are cached.
void countPages(int fd, off_t size, const std::string& path, Tally* tally) {
    if (size <= 0) return;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t pages = (size_t(size) + page - 1) / page;
    void* mapping = mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0);
    if (mapping == MAP_FAILED) return complain(tally, path);
    std::vector<unsigned char> resident(pages);
    if (mincore(mapping, size_t(size), resident.data()) != 0) {
        complain(tally, path);
    } else {
        tally->pages += pages;
        for (unsigned char flags : resident) tally->cached += flags & 1;
    }
    munmap(mapping, size_t(size));
}

// Drops or counts the pages of regular file `name` in directory `parent`.
void visitFile(int parent, const char* name, const std::string& path, Tally* tally) {
    int fd = openat(parent, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return complain(tally, path);
    struct stat info;
    if (fstat(fd, &info) != 0) {
        complain(tally, path);
    } else if (S_ISREG(info.st_mode)) {
        ++tally->files;
        if (tally->count) {
            countPages(fd, info.st_size, path, tally);
        } else {
            // Dirty pages can't be dropped: written back first, and waited for.
            sync_file_range(fd, 0, 0,
                            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
            posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        }
    }
    close(fd);
}

// Drops or counts the pages of directory `name` in `parent` and of all below it.
void visitDirectory(int parent, const char* name, const std::string& path, Tally* tally) {
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return complain(tally, path);
    ++tally->directories;
    std::vector<std::string> files;
    std::vector<std::string> directories;
    DIR* listing = fdopendir(dup(fd));
    if (listing == nullptr) {
        complain(tally, path);
    } else {
        while (const dirent* entry = readdir(listing)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat info;
                if (fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
                type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            if (type == DT_DIR) directories.emplace_back(entry->d_name);
            if (type == DT_REG) files.emplace_back(entry->d_name);
        }
        closedir(listing);
    }
    // The listing is read before it is dropped: reading it would bring it back.
    if (!tally->count) posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    for (const std::string& file : files) visitFile(fd, file.c_str(), path + "/" + file, tally);
    for (const std::string& directory : directories)
        visitDirectory(fd, directory.c_str(), path + "/" + directory, tally);
    close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    Tally tally;
    int first = 1;
    if (first < argc && std::strcmp(argv[first], "-c") == 0) {
        tally.count = true;
        ++first;
    }
    if (first == argc) {
        std::fprintf(stderr, "usage: evict [-c] DIR...\n");
        return 2;
    }
    for (int i = first; i < argc; ++i) visitDirectory(AT_FDCWD, argv[i], argv[i], &tally);
    if (tally.count) {
        std::printf("cached %llu of %llu pages, %lu files, %lu directories\n", tally.cached, tally.pages,
                    tally.files, tally.directories);
    } else {
        std::printf("evicted %lu files, %lu directories\n", tally.files, tally.directories);
    }
    return tally.failed ? 1 : 0;
}
