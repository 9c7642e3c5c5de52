// The walk: the one path rule, and what it lists.
#include "driver/walk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fixture.h"

namespace {

TEST(JoinPath, OneSlashBetweenDirectoryAndName) {
    struct Case {
        const char* directory;
        const char* name;
        const char* path;
    };
    const Case cases[] = {
        {"skins", "a.bmp", "skins/a.bmp"},
        {"skins/", "a.bmp", "skins/a.bmp"},
        {"skins//", "a.bmp", "skins//a.bmp"},
        {"/", "a.bmp", "/a.bmp"},
        {"", "a.bmp", "/a.bmp"},
        {".", "a.bmp", "./a.bmp"},
        {"odd\\", "a.bmp", "odd\\/a.bmp"},
        {"skins", "", "skins/"},
        {"skins/", "", "skins/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.directory) + " + " + c.name);
        EXPECT_EQ(joinPath(c.directory, c.name), c.path);
        std::string extended = c.directory;
        extendPath(&extended, c.name);
        EXPECT_EQ(extended, c.path);
    }
}

TEST(PlainPath, SpelledByItsLettersAlone) {
    const std::pair<const char*, const char*> cases[] = {
        {"R/S", "R/S"},
        {"R//S", "R/S"},
        {"./R/S", "R/S"},
        {"R/./S/", "R/S"},
        {"R/S//", "R/S"},
        {".", "."},
        {"./", "."},
        {".//.", "."},
        {"/", "/"},
        {"//", "//"},
        {"///R", "/R"},
        {"/./R/", "/R"},
        {"//host/R", "//host/R"},
        {"R/../S", "R/../S"},
        {"../R", "../R"},
        {"R\\S", "R\\S"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(plainPath(c.first), c.second);
    }
}

}  // namespace

#ifndef _WIN32

namespace {

namespace fs = std::filesystem;

// What a walk planned: each file's path, and each message as "path: reason",
// a failure marked with "!".
std::vector<std::string> planned(const ScanPlan& plan) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < plan.files.size(); ++i) lines.push_back(plannedPath(plan, i));
    for (const Notice& notice : plan.notices)
        lines.push_back((notice.failure ? "!" : "") + notice.what + ": " + notice.reason);
    return lines;
}

// A subdirectory swapped for something else between the listing of its
// parent and its own: the walk, taken a step at a time, lets the test swap
// it there. Only what the parent's listing saw is walked into.
class SwappedDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        root = makeTempDirectory();
        for (const char* name : {"t/own.bmp", "t/sub/in.bmp", "t/sub/deeper/low.bmp", "elsewhere/PRIVATE.bmp",
                                 "elsewhere/deeper/PRIVATE.bmp"}) {
            fs::create_directories(fs::path(at(name)).parent_path());
            writeFile(at(name), makeTexture(4, 1, 4, "abcd"));
        }
    }
    void TearDown() override { removeTree(root); }

    // The path of `name` below the root.
    std::string at(const std::string& name) const { return root + "/" + name; }

    std::string root;
};

TEST_F(SwappedDirectory, IsNotWalkedInto) {
    const std::string replaced = ": replaced since its parent was listed; not scanned";
    struct Case {
        const char* what;
        bool follow;
        int stepsBefore;  // the walk's steps before the swap
        std::function<void()> swap;
        std::vector<std::string> planned;  // "@" for the root
    };
    auto linkTo = [&](const char* target, const char* name) {
        fs::rename(at(name), at("moved"));
        fs::create_directory_symlink(target, at(name));
    };
    const std::vector<std::string> own = {"@/t/own.bmp"};
    const std::vector<std::string> ownAndSub = {"@/t/own.bmp", "@/t/sub/in.bmp"};
    const Case cases[] = {
        {"for a link elsewhere",
         false,
         1,
         [&] { linkTo("../elsewhere", "t/sub"); },
         {"@/t/own.bmp", "!@/t/sub" + replaced}},
        {"for a link elsewhere, links followed",
         true,
         1,
         [&] { linkTo("../elsewhere", "t/sub"); },
         {"@/t/own.bmp", "!@/t/sub" + replaced}},
        {"for another directory",
         false,
         1,
         [&] {
             fs::rename(at("t/sub"), at("moved"));
             fs::rename(at("elsewhere"), at("t/sub"));
         },
         {"@/t/own.bmp", "!@/t/sub" + replaced}},
        {"for a file",
         false,
         1,
         [&] {
             fs::rename(at("t/sub"), at("moved"));
             writeFile(at("t/sub"), "");
         },
         {"@/t/own.bmp", "!@/t/sub" + replaced}},
        {"for a link to itself, moved",
         false,
         1,
         [&] { linkTo("../moved", "t/sub"); },
         {"@/t/own.bmp", "!@/t/sub" + replaced}},
        // Through the link, the directory that the listing saw.
        {"for a link to itself, moved, links followed",
         true,
         1,
         [&] { linkTo("../moved", "t/sub"); },
         {"@/t/own.bmp", "@/t/sub/in.bmp", "@/t/sub/deeper/low.bmp"}},
        // Gone, as though it had gone before the listing.
        {"removed", false, 1, [&] { removeTree(at("t/sub")); }, own},
        // Its parent's path now leads elsewhere, to a directory of the same name.
        {"its parent for a link",
         false,
         2,
         [&] { linkTo("../elsewhere", "t/sub"); },
         {"@/t/own.bmp", "@/t/sub/in.bmp", "!@/t/sub/deeper" + replaced}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        const std::vector<std::string> operands = {at("t")};
        Walk walk;
        ScanPlan plan;
        std::string where;
        startWalk(operands,
                  {.listing = Listing::portable, .recursive = true, .follow = c.follow, .mip16Hint = true},
                  &walk, &plan);
        for (int i = 0; i < c.stepsBefore; ++i) ASSERT_EQ(walkOn(&walk, &plan, &where), WalkStep::listed);
        c.swap();
        for (WalkStep step = WalkStep::listed; step == WalkStep::listed;) step = walkOn(&walk, &plan, &where);
        std::vector<std::string> expected;
        for (std::string line : c.planned) expected.push_back(line.replace(line.find('@'), 1, root));
        EXPECT_EQ(planned(plan), expected);
    }
}

}  // namespace

#endif
