// End to end, for what only the Windows program does: the system's wildcard
// match with hidden files and 8.3 short names, its path limits, and files
// held open by others.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <utility>

#include "tests/support/fixture.h"
#include "tests/support/run_tool.h"
#include "tests/support/tool_test.h"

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

// The option form writes "/" between directories whatever was typed, in
// the table's comments and in messages; 1.0's form writes what was typed.
TEST_F(WindowsEndToEnd, OptionFormWritesSlashes) {
    fs::create_directories(path("pack/ice/part16"));
    writeFile(path("pack/ice/part16/a.bmp"), abcd);
    const std::string line = replacementLine(0xdad8b8db, "A.TGA", "pack/ice/part16");
    expectRun(run({"-rY", "pack\\ice"}), line, "", 0);
    expectRun(run({"-r", "pack\\"}), line, "", 0);
    expectRun(run({"-r", "pack\\nosuch"}), "", "mipstamp: pack/nosuch: No such file or directory\n", 1);
    expectRun(run({"pack\\ice\\part16"}), replacementLine(0xdad8b8db, "A.TGA", "pack\\ice\\part16"), "", 0);
}

TEST_F(WindowsEndToEnd, PathTooLongForThePlatform) {
    std::string deep(300, 'x');
    ToolRun got = run({deep});
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, withNewlines("mipstamp: " + deep + ": File name too long\n"));
    EXPECT_EQ(got.exitCode, 1);
}

// A texture that another program holds open, sharing no reading, is busy,
// rather than denied: said in each form in the words of every other error.
TEST_F(WindowsEndToEnd, TextureHeldOpenWithoutSharing) {
    fs::create_directory(path("d"));
    writeFile(path("d/a.bmp"), abcd);
    writeFile(path("d/held.bmp"), abcd);
    HANDLE held =
        CreateFileA(path("d/held.bmp").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const std::string busy = "Device or resource busy";
    const std::pair<const char*, std::string> cases[] = {
        {"cpp", replacementLine(0xdad8b8db, "A.TGA", "d")},
        {"tsv",
         "# mipstamp 1.2.0 superfasthash tsv\n"
         "dad8b8db\t0\td\ta.bmp\tA.TGA\n"
         "#error\td\theld.bmp\t" +
             busy + "\n"},
        {"json",
         "{\"tool\": \"mipstamp\", \"version\": \"1.2.0\", \"hash\": \"superfasthash\", \"textures\": [\n"
         "  {\"directory\": \"d\", \"file\": \"a.bmp\", \"replacement\": \"A.TGA\", "
         "\"width\": 4, \"height\": 1, \"data_size\": 4, "
         "\"levels\": [{\"level\": 0, \"offset\": 0, \"size\": 4, \"hash\": \"dad8b8db\"}]},\n"
         "  {\"directory\": \"d\", \"file\": \"held.bmp\", \"replacement\": \"HELD.TGA\", "
         "\"problem\": \"" +
             busy + "\"}\n]}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        ToolRun got = run({std::string("--format=") + c.first, "d"});
        EXPECT_EQ(got.out, withNewlines(c.second));
        EXPECT_EQ(got.err, withNewlines("mipstamp: d/held.bmp: " + busy + "\n"));
        EXPECT_EQ(got.exitCode, 1);
    }
    CloseHandle(held);
}

// --update leaves a read-only table, which the system would not replace,
// and one with another hard link, which would go on holding the old table,
// as they were: the words and status of the POSIX program.
TEST_F(WindowsEndToEnd, UpdateLeavesAReadOnlyOrLinkedTable) {
    file("p/a.bmp", abcd);
    // a.bmp gives dad8b8db now: the key FAILED, and would be mended.
    const std::string table = replacementLine(0xdad8b8da, "A.TGA", "p");
    const std::pair<const char*, std::string> cases[] = {
        {"read-only", "Permission denied"},
        {"linked", "it has other hard links, which would go on holding the old table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        fs::remove_all(path("d"));
        fs::create_directory(path("d"));
        writeFile(path("d/table"), table);
        if (c.second == "Permission denied") {
            ASSERT_TRUE(SetFileAttributesA(path("d/table").c_str(), FILE_ATTRIBUTE_READONLY));
        } else if (!CreateHardLinkA(path("d/other").c_str(), path("d/table").c_str(), nullptr)) {
            GTEST_SKIP() << "this file system makes no hard links";
        }
        ToolRun got = run({"--check=d/table", "--update", "--quiet", "-r", "p"});
        SetFileAttributesA(path("d/table").c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(got.out, withNewlines("p/A.TGA dad8b8da: FAILED now dad8b8db\n"));
        EXPECT_EQ(got.err, withNewlines("mipstamp: WARNING: 1 of 1 key FAILED\n"
                                        "mipstamp: d/table: not updated: " +
                                        c.second + "\n"));
        EXPECT_EQ(got.exitCode, 1);
        EXPECT_EQ(readFile(path("d/table")), table);
        EXPECT_EQ(std::distance(fs::directory_iterator(path("d")), fs::directory_iterator()),
                  c.second == "Permission denied" ? 1 : 2);
    }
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

namespace {

// `text`, UTF-8, in UTF-16.
std::wstring wide(const std::string& text) {
    std::wstring result(text.size(), L'\0');
    result.resize(size_t(
        MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &result[0], int(result.size()))));
    return result;
}

// True when the ANSI code page spells `name` (UTF-8) exactly.
bool ansiSpells(const std::string& name) {
    std::wstring units = wide(name);
    BOOL lost = FALSE;
    char bytes[256];
    int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, units.c_str(), int(units.size()), bytes,
                                     sizeof bytes, nullptr, &lost);
    return length > 0 && !lost;
}

const std::string japanese = "\u30c6\u30af\u30b9\u30c1\u30e3";  // テクスチャ, five UTF-16 units
const std::string cyrillic = "\u0422\u0435\u043a\u0441\u0442\u0443\u0440\u044b";  // Текстуры

// The 1.0 form keeps the ANSI calls: a name that the code page can't spell
// comes back with "?" for each character it lacks, and can't be opened. The
// option form reads it by its Unicode name. (What the 1.0 form loses here is
// what the option form's tests below would lose without the wide calls.)
TEST_F(WindowsEndToEnd, OnlyTheOptionFormReadsNamesTheCodePageLacks) {
    if (ansiSpells(japanese)) GTEST_SKIP() << "the ANSI code page " << GetACP() << " spells " << japanese;
    file("d/" + japanese + ".bmp", makeTexture(4, 1, 4, "wxyz"));
    file("d/rock.bmp", abcd);
    ToolRun legacy = run({"d"});
    EXPECT_EQ(legacy.out, withNewlines(replacementLine(0xdad8b8db, "ROCK.TGA", "d")));
    EXPECT_EQ(legacy.err, withNewlines("mipstamp: d/?????.bmp: Invalid argument\n"));
    EXPECT_EQ(legacy.exitCode, 1);

    ToolRun unicode = run({"-Y", "d"});
    expectRun(unicode,
              replacementLine(0xdad8b8db, "ROCK.TGA", "d") +
                  replacementLine(hashOf("wxyz", 0, 4), japanese + ".TGA", "d"),
              "", 0);
}

// Operands, the table, --root and --replacements typed in Unicode, and a
// path past MAX_PATH below an operand.
TEST_F(WindowsEndToEnd, UnicodeOperandsAndLongPaths) {
    std::string deep = cyrillic;
    for (int i = 0; i < 8; ++i) deep += "/" + japanese + std::string(35, char('a' + i));
    file(cyrillic + "/caf\u00e9.bmp", abcd);
    file(deep + "/" + japanese + ".bmp", makeTexture(4, 1, 4, "wxyz"));
    file("\u753b\u50cf/" + japanese + ".tga", "");  // 画像, the replacement images
    ASSERT_GT(wide(path(deep)).size(), size_t(MAX_PATH));
    const std::string table = replacementLine(0xdad8b8db, "CAF\u00e9.TGA", cyrillic) +
                              replacementLine(hashOf("wxyz", 0, 4), japanese + ".TGA", deep);
    ToolRun scan = run({"-r", cyrillic});
    expectRun(scan, table, "", 0);

    writeFile(path("\u8868.inc"), scan.out);  // 表.inc
    ToolRun check = run({"--check=\u8868.inc", "--root=.", "--replacements=\u753b\u50cf"});
    expectRun(check,
              cyrillic + "/CAF\u00e9.TGA dad8b8db: OK\n" + cyrillic + "/CAF\u00e9.TGA dad8b8db: NO IMAGE\n" +
                  deep + "/" + japanese + ".TGA " + hex8(hashOf("wxyz", 0, 4)) + ": OK\n",
              "mipstamp: WARNING: 1 of 2 keys NO IMAGE\n", 1);
}

}  // namespace
