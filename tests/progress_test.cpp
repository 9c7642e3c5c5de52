// The progress line: a directory too long for the line keeps its tail, cut
// between characters, never inside one.
#include "driver/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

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
    // bytes, which begin inside a character; the cut moves past it.
    std::string expected = "\r1/2 files, 0 B, ...\u30b9\u30c1\u30e3/" + name + name + name;
    std::string written(expected.size() + 8, '\0');
    std::rewind(stream);
    written.resize(std::fread(&written[0], 1, written.size(), stream));
    std::fclose(stream);
    EXPECT_EQ(written, expected);
}

}  // namespace
