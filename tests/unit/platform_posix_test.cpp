// What is opened decides, on POSIX: an entry that the listing saw as a
// regular file and that has been swapped for something else since.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "driver/jobs.h"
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

}  // namespace
