// End to end, for what only the Windows program does: the system's wildcard
// match with hidden files and 8.3 short names, and its path limits.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "tests/fixture.h"
#include "tests/run_tool.h"
#include "tests/tool_test.h"

namespace fs = std::filesystem;

namespace {

const std::string abcd = makeTexture(4, 1, 4, "abcd");

class WindowsEndToEnd : public ToolTest {};

TEST_F(WindowsEndToEnd, HiddenFilesMatch) {
    fs::create_directory(path("d"));
    writeFile(path("d/secret.bmp"), abcd);
    ASSERT_TRUE(SetFileAttributesA(path("d/secret.bmp").c_str(), FILE_ATTRIBUTE_HIDDEN));
    ToolRun got = run({"d"});
    EXPECT_EQ(got.out, withNewlines(replacementLine(0xdad8b8db, "SECRET.TGA", "d")));
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.exitCode, 0);
}

// "*.bmp" is also tried on each entry's 8.3 name, so foo.bmpx matches as
// FOO~1.BMP and is reported under the name the system delivers.
TEST_F(WindowsEndToEnd, ShortNameMatch) {
    fs::create_directory(path("d"));
    writeFile(path("d/foo.bmpx"), abcd);
    char shortName[MAX_PATH] = {};
    DWORD length = GetShortPathNameA(path("d/foo.bmpx").c_str(), shortName, MAX_PATH);
    std::string shortPath(shortName, length);
    bool hasShortBmp =
        shortPath.size() > 4 && _stricmp(shortPath.c_str() + shortPath.size() - 4, ".bmp") == 0;
    ToolRun got = run({"d"});
    if (!hasShortBmp) {
        EXPECT_EQ(got.out, "");
        GTEST_SKIP() << "this file system gives foo.bmpx no short name ending in .BMP";
    }
    EXPECT_EQ(got.out, withNewlines(replacementLine(0xdad8b8db, "FOO.TGA", "d")));
    EXPECT_EQ(got.exitCode, 0);
}

TEST_F(WindowsEndToEnd, PathTooLongForThePlatform) {
    std::string deep(300, 'x');
    ToolRun got = run({deep});
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, withNewlines("mipstamp: " + deep + ": File name too long\n"));
    EXPECT_EQ(got.exitCode, 1);
}

// Texel data past what 32 bits of address space could hold is read in
// pieces, to its end, and hashed.
TEST_F(WindowsEndToEnd, TexelDataOverTwoGibibytes) {
    fs::create_directory(path("d"));
    const uint32_t size = 0xA0000000u;
    writeFile(path("d/big.bmp"), makeTexture(4, 1, size, "wxyz"));
    fs::resize_file(path("d/big.bmp"), 44 + uint64_t(size));
    writeFile(path("d/small.bmp"), abcd);
    ToolRun got = run({"d"});
    EXPECT_EQ(got.out, withNewlines(replacementLine(hashOf("wxyz", 0, 4), "BIG.TGA", "d") +
                                    replacementLine(0xdad8b8db, "SMALL.TGA", "d")));
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.exitCode, 0);
}

}  // namespace
