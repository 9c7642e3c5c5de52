// The portable parts of listing, shared by every platform: the "*.bmp"
// match and the name order.
#include <algorithm>

#include "platform/platform.h"

namespace {

unsigned char upper(unsigned char c) {
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

}  // namespace

bool endsInBmp(const char* name) {
    static const char extension[] = ".BMP";
    size_t length = std::strlen(name);
    // A shorter name has no room for the extension, and `tail` would begin before its first byte.
    if (length < 4) return false;
    const char* tail = name + length - 4;
    for (size_t i = 0; i < 4; ++i) {
        if (upper(static_cast<unsigned char>(tail[i])) != extension[i]) return false;
    }
    return true;
}

bool comesBefore(const char* a, const char* b) {
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    size_t i = 0;
    while (x[i] != 0 && upper(x[i]) == upper(y[i])) ++i;
    if (upper(x[i]) != upper(y[i])) return upper(x[i]) < upper(y[i]);
    // Names that differ only in case are told apart by their raw bytes, "A.bmp" before "a.bmp", so
    // that only identical names tie.
    return std::strcmp(a, b) < 0;
}

// Reorders the entries alone: the name bytes are left as they are, so the pointer the comparison
// holds and every `start` stay valid throughout.
void sortNames(NameList* names) {
    const char* bytes = names->bytes.data();
    std::sort(names->entries.begin(), names->entries.end(), [bytes](NameList::Entry a, NameList::Entry b) {
        return comesBefore(bytes + a.start, bytes + b.start);
    });
}
