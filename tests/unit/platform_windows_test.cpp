// The paths the wide calls are given, on Windows: whole, with "\" between
// names and the prefix that lifts the length limit, whatever was typed.
#include <gtest/gtest.h>

#include <string>

#include "platform/wide.h"

namespace {

// The current directory, as the system gives it.
std::wstring currentDirectory() {
    // Without a buffer the call returns the size needed, closing null included.
    std::wstring directory(GetCurrentDirectoryW(0, nullptr), L'\0');
    // Given room enough, it returns the length without the null, so the resize drops that extra
    // character.
    directory.resize(GetCurrentDirectoryW(DWORD(directory.size()), &directory[0]));
    return directory;
}

TEST(SystemPath, MadeWholeAndPrefixed) {
    std::wstring here = currentDirectory();
    // A drive's root already ends in a backslash, which must not be doubled.
    if (here.back() != L'\\') here += L'\\';
    std::string deep;
    std::wstring deepWide;
    // Ten names of 8 characters and thirty of 9 make 350, past MAX_PATH's 260.
    for (int i = 0; i < 40; ++i) deep += "folder" + std::to_string(i) + "/";
    for (int i = 0; i < 40; ++i) deepWide += L"folder" + std::to_wstring(i) + L"\\";
    struct Case {
        std::string path;
        std::wstring wide;
    };
    // U+1F600 becomes the surrogate pair d83d de00; the bytes ed a0 80, a lone surrogate, become
    // the single unit d800.
    const Case cases[] = {
        {"pack/caf\xc3\xa9.bmp", L"\\\\?\\" + here + L"pack\\caf\u00e9.bmp"},
        {"pack\\sub/./x/../t.bmp", L"\\\\?\\" + here + L"pack\\sub\\t.bmp"},
        {"pack//sub/", L"\\\\?\\" + here + L"pack\\sub\\"},
        {deep + "t.bmp", L"\\\\?\\" + here + deepWide + L"t.bmp"},
        {"C:/games/\xe3\x83\x86/\xf0\x9f\x98\x80", L"\\\\?\\C:\\games\\\u30c6\\\xd83d\xde00"},
        {"C:\\a\xed\xa0\x80", L"\\\\?\\C:\\a\xd800"},
        {"//server/share/pack", L"\\\\?\\UNC\\server\\share\\pack"},
        {"\\\\?\\C:\\as it stands.", L"\\\\?\\C:\\as it stands."},
    };
    for (const Case& c : cases) {
        std::wstring wide;
        DWORD error = 0;
        EXPECT_TRUE(systemPath(c.path.c_str(), &wide, &error)) << c.path;
        EXPECT_EQ(wide, c.wide) << c.path;
    }
}

TEST(SystemPath, NoneForBytesThatNameNothing) {
    // e9 opens a three-byte sequence, cut short here; ff occurs nowhere in UTF-8.
    for (const char* path : {"caf\xe9", "pack/\xff.bmp", ""}) {
        std::wstring wide;
        // Starts at zero so that the last check shows the failed call set it.
        DWORD error = 0;
        EXPECT_FALSE(systemPath(path, &wide, &error)) << path;
        EXPECT_NE(error, DWORD(0)) << path;
    }
}

}  // namespace
