// What is opened decides, on POSIX: an entry that the listing saw as a
// regular file and that has been swapped for something else since.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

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
        return fingerprintFile({.path = path.c_str(), .directory = nullptr, .name = nullptr}, listed,
                               {.with16 = false, .strong = false}, &reader,
                               {.call = nullptr, .context = nullptr});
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

// The probe of the cache runs on the descriptor that reads the file, once
// it is open: a file just written is in memory, and the probe leaves the
// position where the read begins, so that the hash is that of the bytes.
TEST_F(SwappedEntry, TheCacheIsProbedOnTheFileBeingRead) {
    writeFile(root + "/a.bmp", makeTexture(4, 1, 4, "abcd"));
    struct Probed {
        int calls = 0;
        bool waits = true;
    } probed;
    const std::string path = root + "/a.bmp";
    FileOutcome outcome = fingerprintFile({.path = path.c_str(), .directory = nullptr, .name = nullptr},
                                          EntryKind::regular, {.with16 = false, .strong = false}, &reader,
                                          {.call =
                                               [](void* context, const FileHandle& file) {
                                                   auto* seen = static_cast<Probed*>(context);
                                                   ++seen->calls;
                                                   seen->waits = readWouldWait(file);
                                               },
                                           .context = &probed});
    EXPECT_EQ(probed.calls, 1);
    EXPECT_FALSE(probed.waits);
    EXPECT_EQ(outcome.print.loaded.status, LoadStatus::whole);
    ASSERT_EQ(outcome.print.count, 1);
    EXPECT_EQ(outcome.print.hashes[0], 0xdad8b8dbu);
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
