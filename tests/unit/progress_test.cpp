// The progress line as it is cut to the terminal: at a character boundary,
// wide characters counted as two columns, nothing a terminal would obey;
// and the summary line that replaces it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "driver/progress.h"

namespace {

TEST(ProgressLine, FitsTheColumnsGivenLessOne) {
    struct Case {
        const char* what;
        std::string directory;
        int columns;
        std::string line;
        size_t width;
    };
    // "3/10 files, 1.5 KiB, " takes 21 columns.
    const Case cases[] = {
        {"width unknown: 79 columns", "skins", 0, "3/10 files, 1.5 KiB, skins", 26},
        {"width unknown, long directory", std::string(70, 'd'), 0,
         "3/10 files, 1.5 KiB, ..." + std::string(55, 'd'), 79},
        {"40 columns: the directory's tail", "textures/of/the/old/castle/keep", 40,
         "3/10 files, 1.5 KiB, ...old/castle/keep", 39},
        {"fits exactly", "twelve chars", 34, "3/10 files, 1.5 KiB, twelve chars", 33},
        {"two-byte characters cut whole",
         "\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84", 30,
         "3/10 files, 1.5 KiB, ...\xc3\x84\xc3\x84\xc3\x84\xc3\x84\xc3\x84", 29},
        // Seven kana of two columns each: 5 columns after "..." hold two of them.
        {"wide characters count two columns",
         "\xe3\x81\x82\xe3\x81\x82\xe3\x81\x82\xe3\x81\x82\xe3\x81\x82\xe3\x81\x82\xe3\x81\x82", 30,
         "3/10 files, 1.5 KiB, ...\xe3\x81\x82\xe3\x81\x82", 28},
        {"a four-byte character", "x\xf0\x9f\x98\x80", 0, "3/10 files, 1.5 KiB, x\xf0\x9f\x98\x80", 24},
        // ESC, a C1 control (CSI as UTF-8), a byte that begins nothing, a lone
        // continuation byte, a sequence cut short, an overlong form.
        {"controls and broken UTF-8", "a\x1b[1mb\xc2\x9b\xff\x80\xe3\x81-\xc0\xaf", 0,
         "3/10 files, 1.5 KiB, a?[1mb?????"
         "-??",
         35},
        {"too narrow for the counts", "skins", 10, "3/10 file", 9},
        {"no room for \"...\"", "skins", 24, "3/10 files, 1.5 KiB, ", 21},
        {"one column: nothing", "skins", 1, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t width = 0;
        EXPECT_EQ(progressLine(3, 10, 1536, c.directory, c.columns, &width), c.line);
        EXPECT_EQ(width, c.width);
    }
}

TEST(ProgressLine, CutsALongDirectoryBetweenCharacters) {
    FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    Progress progress;
    startProgress(&progress, true, stream);
    progress.started -= std::chrono::seconds(2);
    const std::string name = "\u30c6\u30af\u30b9\u30c1\u30e3/";  // 16 bytes
    std::string directory;
    for (int i = 0; i < 20; ++i) directory += name;
    showProgress(&progress, 1, 2, 0, directory);
    // "1/2 files, 0 B, " leaves 63 of the 79 columns: "..." and the last 60
    // columns, each katakana taking two: five names of 11, and "\u30c1\u30e3/".
    std::string expected = "\r1/2 files, 0 B, ...\u30c1\u30e3/" + name + name + name + name + name;
    std::string written(expected.size() + 8, '\0');
    std::rewind(stream);
    written.resize(std::fread(&written[0], 1, written.size(), stream));
    std::fclose(stream);
    EXPECT_EQ(written, expected);
}

TEST(SummaryLine, CountsEachNounAndTheTime) {
    ScanCounts none;
    EXPECT_EQ(summaryLine(none, 0.04), "0 textures, 0 keys, 0 damaged files, 0 repeated keys, 0.0 s");
    ScanCounts one = {1, 1, 1, 1};
    EXPECT_EQ(summaryLine(one, 59.94), "1 texture, 1 key, 1 damaged file, 1 repeated key, 59.9 s");
    ScanCounts pack = {3701, 7402, 2, 13};
    EXPECT_EQ(summaryLine(pack, 754.5),
              "3701 textures, 7402 keys, 2 damaged files, 13 repeated keys, 12 min 34 s");
}

}  // namespace
