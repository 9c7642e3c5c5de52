// Names between WTF-8 and UTF-16: every UTF-16 string, unpaired surrogates
// included, comes back as the bytes it went out as, and no byte string that
// is not WTF-8 is taken for a name.
#include "platform/wtf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct RoundTrip {
    const char* what;
    std::string bytes;
    std::u16string units;
};

TEST(Wtf8, RoundTrips) {
    const RoundTrip cases[] = {
        {"ASCII", "Rock.bmp", u"Rock.bmp"},
        {"accented Latin", "caf\xc3\xa9", u"caf\u00e9"},
        {"Cyrillic", "\xd0\x81\xd0\xb6", u"\u0401\u0436"},
        {"Japanese", "\xe3\x83\x86\xe3\x82\xaf", u"\u30c6\u30af"},
        {"the last of the BMP", "\xef\xbf\xbf", u"\uffff"},
        {"a pair", "\xf0\x9f\x98\x80", {0xd83d, 0xde00}},
        {"the last code point", "\xf4\x8f\xbf\xbf", {0xdbff, 0xdfff}},
        {"an unpaired lead surrogate", "a\xed\xa0\x80.bmp", {'a', 0xd800, '.', 'b', 'm', 'p'}},
        {"an unpaired trail surrogate", "\xed\xbf\xbf", {0xdfff}},
        {"a trail before a lead: no pair", "\xed\xb0\x80\xed\xa0\x80", {0xdc00, 0xd800}},
        {"a lead at the end", "x\xed\xaf\xbf", {'x', 0xdbff}},
    };
    for (const RoundTrip& c : cases) {
        std::u16string units;
        EXPECT_TRUE(appendUtf16(&units, c.bytes.data(), c.bytes.size())) << c.what;
        EXPECT_EQ(units, c.units) << c.what;
        std::string bytes;
        appendWtf8(&bytes, c.units.data(), c.units.size());
        EXPECT_EQ(bytes, c.bytes) << c.what;
    }
}

TEST(Wtf8, RefusesWhatNamesNothing) {
    const std::string cases[] = {
        "caf\xe9",                   // a byte of a code page
        "\x80",                      // a continuation byte alone
        "\xe3\x83",                  // cut short
        "\xc0\xae",                  // overlong
        "\xe0\x9f\xbf",              // overlong
        "\xf0\x8f\xbf\xbf",          // overlong
        "\xf4\x90\x80\x80",          // past U+10FFFF
        "\xf8\x88\x80\x80\x80",      // no such lead byte
        "\xed\xa0\xbd\xed\xb8\x80",  // a pair written apart
    };
    for (const std::string& bytes : cases) {
        std::u16string units;
        EXPECT_FALSE(appendUtf16(&units, bytes.data(), bytes.size())) << testing::PrintToString(bytes);
    }
}

}  // namespace
