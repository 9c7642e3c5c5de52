// The walk: the one path rule, and what it lists.
#include "driver/walk.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Holds joinPath and extendPath to one table of expected paths, so that the two can't come to
// differ.
TEST(JoinPath, OneSlashBetweenDirectoryAndName) {
    struct Case {
        const char* directory;
        const char* name;
        const char* path;
    };
    // A slash is added unless the directory ends in one: "skins//" keeps its two, "" gains one,
    // and a closing backslash doesn't count.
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
        // extendPath changes its string in place, so each case needs its own copy.
        std::string extended = c.directory;
        extendPath(&extended, c.name);
        EXPECT_EQ(extended, c.path);
    }
}

}  // namespace
