// What is opened decides, on POSIX: an entry that the listing saw as a
// regular file and that has been swapped for something else since.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "driver/jobs.h"
#include "driver/texture_file.h"
#include "tests/support/fixture.h"

namespace fs = std::filesystem;

namespace {

class SwappedEntry : public ::testing::Test {
protected:
    void SetUp() override { root = makeTempDirectory(); }
    void TearDown() override {
        freeTexture(&reader);
        removeTree(root);
    }

    FileOutcome fingerprint(const std::string& name, EntryKind listed) {
        const std::string path = root + "/" + name;
        const FilePlace place = {.path = path.c_str(), .directory = nullptr, .name = nullptr};
        return fingerprintFile({.place = place, .listed = listed}, {.with16 = false, .strong = false},
                               &reader, {.call = nullptr, .context = nullptr});
    }

    std::string root;
    TextureReader reader = textureReader();
};

// Swapped for a directory or a FIFO: passed over, as it would have been had
// the swap come before the listing.
TEST_F(SwappedEntry, ForWhatIsNoRegularFile) {
    fs::create_directory(root + "/b.bmp");
    EXPECT_EQ(fingerprint("b.bmp", EntryKind::regular).open, OpenStatus::skipped);
    ASSERT_EQ(mkfifo((root + "/f.bmp").c_str(), 0644), 0);
    EXPECT_EQ(fingerprint("f.bmp", EntryKind::regular).open, OpenStatus::skipped);
    EXPECT_EQ(fingerprint("gone.bmp", EntryKind::regular).open, OpenStatus::skipped);
}

// Swapped for a link to a texture: read like the file it leads to.
TEST_F(SwappedEntry, ForALinkToATexture) {
    writeFile(root + "/real.bmp", makeTexture(4, 1, 4, "abcd"));
    fs::create_symlink("real.bmp", root + "/b.bmp");
    FileOutcome outcome = fingerprint("b.bmp", EntryKind::regular);
    EXPECT_EQ(outcome.open, OpenStatus::opened);
    EXPECT_EQ(outcome.print.loaded.status, LoadStatus::whole);
    ASSERT_EQ(outcome.print.count, 1);
    EXPECT_EQ(outcome.print.hashes[0], 0xdad8b8dbu);
    fs::create_symlink(".", root + "/dir.bmp");
    EXPECT_EQ(fingerprint("dir.bmp", EntryKind::regular).open, OpenStatus::skipped);
}

// A regular file that really ends early is still reported as one.
TEST_F(SwappedEntry, NotForAFileThatEndsEarly) {
    writeFile(root + "/short.bmp", makeTexture(4, 1, 4, "ab"));
    FileOutcome outcome = fingerprint("short.bmp", EntryKind::regular);
    EXPECT_EQ(outcome.open, OpenStatus::opened);
    EXPECT_EQ(outcome.print.loaded.status, LoadStatus::endsEarly);
}

// Drops the pages of the file at `path` from memory, as far as the system
// lets a file's own pages go; false when they could not be opened.
bool evictPages(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
    return true;
}

// Which of the first `count` pages of the file at `path` are in memory, as
// the system tells of a mapping of it.
std::vector<bool> pagesInMemory(const std::string& path, size_t count) {
    std::vector<bool> held(count, false);
    int fd = open(path.c_str(), O_RDONLY);
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    void* bytes = mmap(nullptr, count * page, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (bytes == MAP_FAILED) return held;
    std::vector<unsigned char> vector(count);
    if (mincore(bytes, count * page, vector.data()) == 0)
        for (size_t i = 0; i < count; ++i) held[i] = (vector[i] & 1) != 0;
    munmap(bytes, count * page);
    return held;
}

// Counts the calls made when a first read would wait.
void countWaits(void* calls) {
    ++*static_cast<int*>(calls);
}

// The probe of the cache is the file's first read: a file in memory calls
// nothing; one that is not calls once, before its read waits, and its
// hash is that of its bytes all the same.
TEST_F(SwappedEntry, TheFirstReadProbesTheCache) {
    const std::string path = root + "/a.bmp";
    writeFile(path, makeTexture(4, 1, 4, "abcd"));
    for (bool evicted : {false, true}) {
        // Another program on the machine may bring the page back between
        // its eviction and the read: a few tries, of which one must wait.
        int calls = 0;
        for (int tries = 0; tries < (evicted ? 3 : 1) && calls == 0; ++tries) {
            if (evicted && (!evictPages(path) || pagesInMemory(path, 1)[0]))
                GTEST_SKIP() << "the system keeps the file's pages in memory";
            const FilePlace place = {.path = path.c_str(), .directory = nullptr, .name = nullptr};
            FileOutcome outcome = fingerprintFile({.place = place, .listed = EntryKind::regular},
                                                  {.with16 = false, .strong = false}, &reader,
                                                  {.call = countWaits, .context = &calls});
            EXPECT_EQ(outcome.print.loaded.status, LoadStatus::whole) << evicted;
            ASSERT_EQ(outcome.print.count, 1);
            EXPECT_EQ(outcome.print.hashes[0], 0xdad8b8dbu) << evicted;
        }
        EXPECT_EQ(calls, evicted ? 1 : 0) << evicted;
    }
}

// A read that memory holds only the first page of goes on for the rest:
// the caller gets the whole file, as read() gives it, and no wait is said.
TEST_F(SwappedEntry, AReadPartlyInMemoryGetsTheRest) {
    const std::string path = root + "/three.bmp";
    const size_t size = 3 * size_t(sysconf(_SC_PAGESIZE));
    writeFile(path, std::string(size, 'x'));
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    uint8_t byte = 0;
    evictPages(path);
    // The first page alone brought back, without the system reading ahead.
    posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    ASSERT_EQ(pread(fd, &byte, 1, 0), 1);
    close(fd);
    const std::vector<bool> held = pagesInMemory(path, 3);
    if (!held[0] || held[1] || held[2]) GTEST_SKIP() << "the system keeps or reads ahead the file's pages";
    FileHandle file;
    int error = 0;
    ASSERT_EQ(openRegularFile({.path = path.c_str(), .directory = nullptr, .name = nullptr},
                              EntryKind::regular, &file, &error),
              OpenStatus::opened);
    std::vector<uint8_t> buffer(size + 100);
    bool wouldWait = true;
    EXPECT_EQ(readFileUnlessWaiting(&file, buffer.data(), buffer.size(), &wouldWait, &error), size);
    EXPECT_FALSE(wouldWait);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(readFile(&file, buffer.data(), buffer.size(), &error), 0u);  // the position at the end
    closeFile(&file);
}

// The lowest descriptor free now: what a descriptor left open would move.
int lowestFreeDescriptor() {
    int fd = fcntl(0, F_DUPFD, 0);
    close(fd);
    return fd;
}

// A file opened ahead, its read hinted, is opened as its read would open
// it and read through that descriptor to the same outcome: a link followed
// to a file, a FIFO or a directory opened without blocking and passed over
// when read, what the listing or a link shows to be neither passed over
// before it is opened. Nothing is left open when it is not opened.
TEST_F(SwappedEntry, OpenedAheadIsReadAsItsOwnOpenWouldRead) {
    writeFile(root + "/a.bmp", makeTexture(4, 1, 4, "abcd"));
    fs::create_symlink("a.bmp", root + "/link.bmp");
    fs::create_directory(root + "/dir.bmp");
    fs::create_symlink("dir.bmp", root + "/dirlink.bmp");
    ASSERT_EQ(mkfifo((root + "/f.bmp").c_str(), 0644), 0);
    const struct {
        const char* name;
        EntryKind listed;
        int opened;       // what openAhead returns
        OpenStatus read;  // the outcome read through what it opened
    } cases[] = {
        {"a.bmp", EntryKind::regular, 0, OpenStatus::opened},
        {"link.bmp", EntryKind::regular, 0, OpenStatus::opened},  // swapped for a link since the listing
        {"link.bmp", EntryKind::unknown, 0, OpenStatus::opened},
        {"f.bmp", EntryKind::regular, 0, OpenStatus::skipped},
        {"f.bmp", EntryKind::unknown, ENOENT, OpenStatus::skipped},
        {"f.bmp", EntryKind::other, ENOENT, OpenStatus::skipped},
        {"dir.bmp", EntryKind::regular, 0, OpenStatus::skipped},  // a directory opens for reading
        {"dir.bmp", EntryKind::directory, ENOENT, OpenStatus::skipped},
        {"dirlink.bmp", EntryKind::regular, ENOENT, OpenStatus::skipped},
        {"gone.bmp", EntryKind::regular, ENOENT, OpenStatus::skipped},
    };
    const int free = lowestFreeDescriptor();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string path = root + "/" + test.name;
        const FilePlace place = {.path = path.c_str(), .directory = nullptr, .name = nullptr};
        FileHandle file;
        ASSERT_EQ(openAhead(place, test.listed, 4096, &file), test.opened);
        if (test.opened != 0) {
            EXPECT_EQ(lowestFreeDescriptor(), free);
            continue;
        }
        FileOutcome outcome = fingerprintFile({.place = place, .listed = test.listed, .opened = &file},
                                              {.with16 = false, .strong = false}, &reader,
                                              {.call = nullptr, .context = nullptr});
        EXPECT_EQ(outcome.open, test.read);
        EXPECT_EQ(lowestFreeDescriptor(), free);  // closed with its outcome
        if (test.read != OpenStatus::opened) continue;
        EXPECT_EQ(outcome.print.loaded.status, LoadStatus::whole);
        ASSERT_EQ(outcome.print.count, 1);
        EXPECT_EQ(outcome.print.hashes[0], 0xdad8b8dbu);
    }
}

// A file opened ahead in a held directory is the one the listing showed,
// whatever is at the directory's path by now.
TEST_F(SwappedEntry, OpenedAheadInTheDirectoryHeld) {
    fs::create_directory(root + "/d");
    writeFile(root + "/d/a.bmp", makeTexture(4, 1, 4, "abcd"));
    HeldDirectory held;
    FileIdentity identity;
    const std::string path = root + "/d/a.bmp";
    ASSERT_EQ(holdDirectory((root + "/d").c_str(), &held, &identity), 0);
    fs::rename(root + "/d", root + "/moved");
    fs::create_directory(root + "/d");
    writeFile(path, makeTexture(4, 1, 4, "wxyz"));
    FileHandle file;
    const FilePlace place = {.path = path.c_str(), .directory = &held, .name = "a.bmp"};
    ASSERT_EQ(openAhead(place, EntryKind::regular, 4096, &file), 0);
    FileOutcome outcome =
        fingerprintFile({.place = place, .listed = EntryKind::regular, .opened = &file},
                        {.with16 = false, .strong = false}, &reader, {.call = nullptr, .context = nullptr});
    releaseDirectory(&held);
    ASSERT_EQ(outcome.print.count, 1);
    EXPECT_EQ(outcome.print.hashes[0], 0xdad8b8dbu);
}

// A listing longer than the system gives at once is taken whole, in the
// name order, each entry as what it is; the directory opened is the one
// at its path.
TEST(Listing, TakesEveryEntryOfALongDirectory) {
    const std::string root = makeTempDirectory();
    std::vector<std::string> textures;
    for (int i = 0; i < 2000; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "t%04d-a-name-long-enough-to-fill-the-buffer.bmp", i);
        textures.push_back(name);
        writeFile(root + "/" + name, "");
    }
    for (const char* name : {"sub0", "sub1", "sub2.bmp"}) fs::create_directory(root + "/" + name);
    writeFile(root + "/notes.txt", "");
    ASSERT_EQ(mkfifo((root + "/fifo.bmp").c_str(), 0644), 0);
    fs::create_symlink("t0000-a-name-long-enough-to-fill-the-buffer.bmp", root + "/link.bmp");
    // Every name here sorts alike in bytes and with letters upper-cased.
    textures.insert(textures.end(), {"sub2.bmp", "fifo.bmp", "link.bmp"});
    std::sort(textures.begin(), textures.end());
    const std::vector<std::string> subdirectories = {"link.bmp", "sub0", "sub1", "sub2.bmp"};

    DirectoryHandle directory;
    FileIdentity identity;
    ASSERT_EQ(openDirectory(root.c_str(), Links::notFollowed, &directory, &identity), 0);
    struct stat info;
    ASSERT_EQ(stat(root.c_str(), &info), 0);
    EXPECT_TRUE(sameFile(identity, {uint64_t(info.st_dev), uint64_t(info.st_ino)}));
    NameList listed;
    NameList below;
    ASSERT_EQ(listOpenDirectory(&directory, Listing::portable, &listed, &below), 0);
    closeDirectory(&directory);
    NameList flat;
    ASSERT_EQ(listDirectory(root.c_str(), Listing::portable, &flat, nullptr, nullptr), 0);
    removeTree(root);

    for (const NameList* list : {&listed, &flat}) {
        ASSERT_EQ(list->entries.size(), textures.size());
        for (size_t i = 0; i < textures.size(); ++i) {
            ASSERT_EQ(nameAt(*list, i), textures[i]) << i;
            const EntryKind kind = textures[i] == "sub2.bmp"   ? EntryKind::directory
                                   : textures[i] == "fifo.bmp" ? EntryKind::other
                                   : textures[i] == "link.bmp" ? EntryKind::unknown
                                                               : EntryKind::regular;
            EXPECT_EQ(list->entries[i].kind, kind) << textures[i];
        }
    }
    ASSERT_EQ(below.entries.size(), subdirectories.size());
    for (size_t i = 0; i < subdirectories.size(); ++i) EXPECT_EQ(nameAt(below, i), subdirectories[i]);
}

// A file mapped and then cut short, for a guarded read past its new end.
class CutShortMapping : public ::testing::Test {
protected:
    void SetUp() override {
        root = makeTempDirectory();
        path = root + "/big.bmp";
        writeFile(path, makeTexture(4, 1 << 19, 1 << 21, patternBytes(1 << 21, 3)));
    }
    void TearDown() override { removeTree(root); }

    // Opens the file as the scan opens it.
    void open(TextureFile* file) {
        int error = 0;
        ASSERT_EQ(openTextureFile({.path = path.c_str(), .directory = nullptr, .name = nullptr},
                                  EntryKind::regular, file, &error),
                  OpenStatus::opened);
    }

    std::string root;
    std::string path;
};

// The byte a guarded call reads, and what it read.
struct GuardedByte {
    const uint8_t* at;
    uint8_t read;
};

void readGuardedByte(void* byte) {
    GuardedByte* what = static_cast<GuardedByte*>(byte);
    what->read = *static_cast<const volatile uint8_t*>(what->at);
}

// A read past the new end faults into the guard, on every thread at once;
// what the file still holds reads as ever.
TEST_F(CutShortMapping, FaultsIntoTheGuardOfTheThreadThatRead) {
    TextureFile file;
    open(&file);
    FileMapping mapping;
    ASSERT_EQ(mapFile(file.handle, &mapping), 0);
    ASSERT_EQ(mapping.size, 44u + (1u << 21));
    ASSERT_EQ(truncate(path.c_str(), 4096), 0);
    int faults[4] = {};
    std::thread threads[4];
    for (int i = 0; i < 4; ++i)
        threads[i] = std::thread([&, i] {
            for (int round = 0; round < 100; ++round) {
                GuardedByte past = {.at = mapping.bytes + (1 << 20) + 4096 * i, .read = 0};
                faults[i] += runGuarded(readGuardedByte, &past) == EFAULT;
            }
        });
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(faults[i], 100) << i;
    GuardedByte held = {.at = mapping.bytes + 4, .read = 0};
    EXPECT_EQ(runGuarded(readGuardedByte, &held), 0);
    EXPECT_EQ(held.read, 0);  // the header's fifth byte
    unmapFile(&mapping);
    closeTextureFile(&file);
}

// A fault outside a guarded call is no business of the guard's: it goes to
// what handled it before, which ends the process (the signal itself, or a
// sanitizer's report).
TEST_F(CutShortMapping, AFaultOutsideTheGuardEndsTheProcess) {
    auto faultUnguarded = [this] {
        TextureFile file;
        open(&file);
        FileMapping mapping;
        if (mapFile(file.handle, &mapping) != 0 || truncate(path.c_str(), 4096) != 0) _exit(0);
        GuardedByte held = {.at = mapping.bytes, .read = 0};
        runGuarded(readGuardedByte, &held);  // the guard installed
        GuardedByte past = {.at = mapping.bytes + (1 << 20), .read = 0};
        readGuardedByte(&past);
        _exit(0);
    };
    EXPECT_DEATH(faultUnguarded(), "");
}

// A file cut short while its mapping is hashed is read again, unmapped:
// it ends before its texel data, and its bytes are those it still holds.
TEST_F(CutShortMapping, IsReadAgainAndEndsEarly) {
    TextureFile file;
    open(&file);
    // The mapping the scan makes, and the file cut short at once.
    static const char* cutPath;
    cutPath = path.c_str();
    file.source.map = [](void* opened, const uint8_t** bytes, uint64_t* size) {
        TextureFile* mapped = static_cast<TextureFile*>(opened);
        if (mapFile(mapped->handle, &mapped->mapping) != 0) return false;
        *bytes = mapped->mapping.bytes;
        *size = mapped->mapping.size;
        return truncate(cutPath, 44 + 300000) == 0;
    };
    TextureReader reader = textureReader();
    reader.mapsLarge = true;
    Fingerprint print = fingerprintTextureFile(&reader, &file, {.with16 = false, .strong = true});
    closeTextureFile(&file);
    freeTexture(&reader);
    EXPECT_EQ(print.loaded.status, LoadStatus::endsEarly);
    EXPECT_EQ(print.texelsRead, 300000u);
    ASSERT_EQ(print.count, 1);
}

}  // namespace
