/*
 * Converts a hash to its eight digits and back, with small helpers for reading lines.
 */
#include "table/key.h"

bool failBecause(std::string* why, const char* reason) {
    if (why != nullptr) *why = reason;
    return false;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string hashText(uint32_t hash) {
    static const char digits[] = "0123456789abcdef";
    std::string text(8, '0');
    // Fills from the right, lowest four bits first: 0x1a2b gives "00001a2b".
    for (int i = 7; i >= 0; --i, hash >>= 4) text[size_t(i)] = digits[hash & 15];
    return text;
}

// On failure `*hash` is not to be used: a bad digit leaves it partly built.
bool readHashText(std::string_view text, uint32_t* hash) {
    if (text.size() != 8) return false;
    *hash = 0;
    for (char c : text) {
        int value = hexValue(c);
        if (value < 0) return false;
        *hash = *hash << 4 | uint32_t(value);
    }
    return true;
}
