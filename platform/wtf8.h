// The tool's names as UTF-16, for a system that names files in UTF-16, and
// back. The tool keeps every name as bytes: a name the system gives is
// written in WTF-8, which is UTF-8 where the name is valid UTF-16 and writes
// an unpaired surrogate (a legal name on such a system) as the three bytes
// UTF-8 would give that code point, so that every name comes back whole.
// The platform files use this, and the json form to tell UTF-8 from other
// bytes; the rest of the tool sees bytes alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The length of the WTF-8 sequence at the start of `text` (of `left` bytes,
// at least 1), with its code point in `point`; 0 when the bytes there are no
// such sequence: no overlong forms, nothing past U+10FFFF.
inline size_t wtf8Sequence(const unsigned char* text, size_t left, uint32_t* point) {
    unsigned char c = text[0];
    if (c < 0x80) {
        *point = c;
        return 1;
    }
    size_t length;
    unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
    if (c >= 0xc2 && c <= 0xdf) {
        length = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
        length = 3;
        if (c == 0xe0) low = 0xa0;
    } else if (c >= 0xf0 && c <= 0xf4) {
        length = 4;
        if (c == 0xf0) low = 0x90;
        if (c == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    if (left < length || text[1] < low || text[1] > high) return 0;
    uint32_t value = c & (0x7f >> length);
    for (size_t i = 1; i < length; ++i) {
        if (text[i] < 0x80 || text[i] > 0xbf) return 0;
        value = value << 6 | (text[i] & 0x3f);
    }
    *point = value;
    return length;
}

// Appends code point `point` to `out` in UTF-16: a surrogate pair above U+FFFF.
template <class Unit>
void appendUtf16Unit(std::basic_string<Unit>* out, uint32_t point) {
    if (point < 0x10000) {
        out->push_back(Unit(point));
        return;
    }
    point -= 0x10000;
    out->push_back(Unit(0xd800 + (point >> 10)));
    out->push_back(Unit(0xdc00 + (point & 0x3ff)));
}

// Appends `text` (`size` bytes of WTF-8) to `out` in UTF-16; false, with
// `out` as far as it got, when some byte is no part of a WTF-8 sequence or
// two surrogates that make a pair are written apart (WTF-8 writes the pair's
// code point), so that no two byte strings name one file.
template <class Unit>
bool appendUtf16(std::basic_string<Unit>* out, const char* text, size_t size) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    bool afterLead = false;  // the last sequence was an unpaired lead surrogate
    for (size_t i = 0; i < size;) {
        uint32_t point = 0;
        size_t length = wtf8Sequence(bytes + i, size - i, &point);
        if (length == 0 || (afterLead && point >= 0xdc00 && point < 0xe000)) return false;
        afterLead = point >= 0xd800 && point < 0xdc00;
        appendUtf16Unit(out, point);
        i += length;
    }
    return true;
}

// Appends the `size` units of UTF-16 `text` to `out` in WTF-8: a surrogate
// pair as its code point, an unpaired surrogate as itself.
template <class Unit>
void appendWtf8(std::string* out, const Unit* text, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        uint32_t point = uint16_t(text[i]);
        if (point >= 0xd800 && point < 0xdc00 && i + 1 < size && uint16_t(text[i + 1]) >= 0xdc00 &&
            uint16_t(text[i + 1]) < 0xe000)
            point = 0x10000 + ((point - 0xd800) << 10) + (uint16_t(text[++i]) - 0xdc00);
        if (point < 0x80) {
            out->push_back(char(point));
        } else if (point < 0x800) {
            out->push_back(char(0xc0 | point >> 6));
            out->push_back(char(0x80 | (point & 0x3f)));
        } else if (point < 0x10000) {
            out->push_back(char(0xe0 | point >> 12));
            out->push_back(char(0x80 | (point >> 6 & 0x3f)));
            out->push_back(char(0x80 | (point & 0x3f)));
        } else {
            out->push_back(char(0xf0 | point >> 18));
            out->push_back(char(0x80 | (point >> 12 & 0x3f)));
            out->push_back(char(0x80 | (point >> 6 & 0x3f)));
            out->push_back(char(0x80 | (point & 0x3f)));
        }
    }
}
