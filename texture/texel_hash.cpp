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

// mixGroups on two chains at once, each as above.
void mixGroupsPair(uint32_t* first, const uint8_t* a, uint32_t* second, const uint8_t* b, uint32_t groups) {
    if (groups == 0) return;
    uint32_t h = *first + word16(a);
    uint32_t k = *second + word16(b);
    for (;;) {
        uint32_t t = (word16(a + 2) << 11) ^ h;
        uint32_t u = (word16(b + 2) << 11) ^ k;
        keepGrouping(t);
        keepGrouping(u);
        uint32_t g = (h << 16) ^ t;
        uint32_t j = (k << 16) ^ u;
        a += 4;
        b += 4;
        if (--groups == 0) {
            *first = g + (g >> 11);
            *second = j + (j >> 11);
            return;
        }
        uint32_t sum = g + word16(a);
        uint32_t tum = j + word16(b);
        keepGrouping(sum);
        keepGrouping(tum);
        h = sum + (g >> 11);
        k = tum + (j >> 11);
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
    if (data == nullptr) return 0;
    TexelHashState state = startTexelHash(length);
    feedTexelHash(&state, data, state.length);
    return finishTexelHash(state);
}

TexelHashState startTexelHash(int32_t length) {
    uint32_t n = length > 0 ? uint32_t(length) : 0;
    return {.h = n, .length = n, .fed = 0, .partial = {0, 0, 0, 0}};
}

void feedTexelHash(TexelHashState* state, const uint8_t* data, size_t size) {
    size_t room = state->length - state->fed;
    if (size > room) size = room;
    uint32_t have = state->fed % 4;
    if (have != 0) {
        // Complete the group that the last piece left open; when this piece
        // ends first, its bytes wait in `partial` with the others.
        size_t take = size < 4 - have ? size : 4 - have;
        std::memcpy(state->partial + have, data, take);
        state->fed += uint32_t(take);
        data += take;
        size -= take;
        if (state->fed % 4 != 0) return;
        state->h = mixGroups(state->h, state->partial, 1);
    }
    uint32_t groups = uint32_t(size / 4);
    state->h = mixGroups(state->h, data, groups);
    std::memcpy(state->partial, data + 4 * size_t(groups), size % 4);
    state->fed += uint32_t(size);
}

uint32_t finishTexelHash(const TexelHashState& state) {
    // The bytes fed of an open group, completed with zeros; then whole groups
    // of zeros, then the tail, of zeros for what was never fed.
    uint8_t open[4] = {0, 0, 0, 0};
    std::memcpy(open, state.partial, state.fed % 4);
    uint32_t h = state.h;
    uint32_t groups = state.length / 4;
    uint32_t mixed = state.fed / 4;
    if (mixed < groups) {
        h = mixGroups(h, open, 1);
        h = mixZeroGroups(h, groups - mixed - 1);
        std::memset(open, 0, sizeof open);
    }
    return finish(mixTail(h, open, state.length % 4));
}

void feedTexelHashPair(TexelHashState* first, const uint8_t* a, TexelHashState* second, const uint8_t* b,
                       size_t size) {
    mixGroupsPair(&first->h, a, &second->h, b, uint32_t(size / 4));
    first->fed += uint32_t(size);
    second->fed += uint32_t(size);
}
