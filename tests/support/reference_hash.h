// A plain byte-by-byte SuperFastHash, written straight from the steps of the
// format and kept apart from the tool's code, as the yardstick for tests,
// benchmarks and the fuzzer. Its own answers are pinned by known-answer tests.
#pragma once

#include <cstdint>

// SuperFastHash of the `length` bytes that byteAt(0) to byteAt(length - 1)
// give; 0 when length <= 0.
template <typename ByteAt>
uint32_t referenceHashOf(int32_t length, ByteAt byteAt) {
    if (length <= 0) return 0;
    auto word = [&](int32_t i) { return uint32_t(byteAt(i)) + uint32_t(byteAt(i + 1)) * 256u; };
    auto sbyte = [&](int32_t i) {
        uint8_t b = byteAt(i);
        return b < 0x80 ? uint32_t(b) : uint32_t(b) + 0xFFFFFF00u;
    };
    uint32_t h = uint32_t(length);
    int32_t i = 0;
    for (; i + 4 <= length; i += 4) {
        h += word(i);
        uint32_t t = (word(i + 2) << 11) ^ h;
        h = (h << 16) ^ t;
        h += h >> 11;
    }
    switch (length - i) {
        case 3:
            h += word(i);
            h ^= h << 16;
            h ^= sbyte(i + 2) << 18;
            h += h >> 11;
            break;
        case 2:
            h += word(i);
            h ^= h << 11;
            h += h >> 17;
            break;
        case 1:
            h += sbyte(i);
            h ^= h << 10;
            h += h >> 1;
            break;
    }
    h ^= h << 3;
    h += h >> 5;
    h ^= h << 4;
    h += h >> 17;
    h ^= h << 25;
    h += h >> 6;
    return h;
}

// SuperFastHash of `length` bytes at `data`; 0 when length <= 0 or data is null.
inline uint32_t referenceHash(const uint8_t* data, int32_t length) {
    if (data == nullptr) return 0;
    return referenceHashOf(length, [data](int32_t i) { return data[i]; });
}
