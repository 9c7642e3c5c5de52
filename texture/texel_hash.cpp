#include "texture/texel_hash.h"

#include <cstring>

namespace {

// The 16-bit little-endian word at p, zero-extended.
inline uint32_t word16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

// The byte at p sign-extended to 32 bits: the format takes a lone tail byte
// as signed, so 0x80 to 0xFF add -128 to -1.
inline uint32_t signedByte(const uint8_t* p) {
    return uint32_t(p[0]) - (uint32_t(p[0] & 0x80u) << 1);
}

// Hides `value` from the optimizer, which would otherwise regroup the sums
// and exclusive ors below into longer chains; it emits no instruction.
inline void keepGrouping(uint32_t& value) {
#if defined(__GNUC__)
    __asm__("" : "+r"(value));
#else
    (void)value;
#endif
}

// Mixes `groups` four-byte groups from p into h.
//
// Each group as written is h += w0; h = (h << 16) ^ (w1 << 11) ^ h;
// h += h >> 11. The closing add of one group and the opening add of the next
// are merged into h = (g + w0) + (g >> 11), whose two terms depend only on g:
// a chain of four dependent operations per group instead of five, with the
// same result since addition mod 2^32 is associative.
uint32_t mixGroups(uint32_t h, const uint8_t* p, uint32_t groups) {
    if (groups == 0) return h;
    h += word16(p);
    for (;;) {
        uint32_t t = (word16(p + 2) << 11) ^ h;
        keepGrouping(t);
        uint32_t g = (h << 16) ^ t;
        p += 4;
        if (--groups == 0) return g + (g >> 11);
        uint32_t sum = g + word16(p);
        keepGrouping(sum);
        h = sum + (g >> 11);
    }
}

// Mixes `groups` groups of four zero bytes into h.
uint32_t mixZeroGroups(uint32_t h, uint32_t groups) {
    for (; groups != 0; --groups) {
        h ^= h << 16;
        h += h >> 11;
    }
    return h;
}

// Mixes the r (0 to 3) bytes left after the last group at p into h.
uint32_t mixTail(uint32_t h, const uint8_t* p, uint32_t r) {
    switch (r) {
        case 3:
            h += word16(p);
            h ^= h << 16;
            h ^= signedByte(p + 2) << 18;
            h += h >> 11;
            break;
        case 2:
            h += word16(p);
            h ^= h << 11;
            h += h >> 17;
            break;
        case 1:
            h += signedByte(p);
            h ^= h << 10;
            h += h >> 1;
            break;
    }
    return h;
}

// The final avalanche.
uint32_t finish(uint32_t h) {
    h ^= h << 3;
    h += h >> 5;
    h ^= h << 4;
    h += h >> 17;
    h ^= h << 25;
    h += h >> 6;
    return h;
}

}  // namespace

uint32_t texelHash(const uint8_t* data, int32_t length) {
    if (length <= 0 || data == nullptr) return 0;
    uint32_t n = uint32_t(length);
    uint32_t h = mixGroups(n, data, n / 4);
    return finish(mixTail(h, data + (n & ~3u), n % 4));
}

uint32_t texelHashPadded(const uint8_t* data, uint32_t stored, int32_t length) {
    if (length <= 0) return 0;
    uint32_t n = uint32_t(length);
    if (stored >= n) return texelHash(data, length);

    // The stored bytes, then the group or tail in which they end, completed
    // with zeros, then whole zero groups, then a zero tail.
    uint32_t groups = n / 4;
    uint32_t full = stored / 4;
    uint32_t h = mixGroups(n, data, full);
    uint8_t edge[4] = {0, 0, 0, 0};
    if (stored % 4 != 0) std::memcpy(edge, data + 4 * size_t(full), stored % 4);
    if (full == groups) return finish(mixTail(h, edge, n % 4));
    h = mixGroups(h, edge, 1);
    h = mixZeroGroups(h, groups - full - 1);
    static const uint8_t zeros[4] = {0, 0, 0, 0};
    return finish(mixTail(h, zeros, n % 4));
}
