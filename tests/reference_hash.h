// A plain byte-by-byte SuperFastHash, written straight from the steps of the
// format and kept apart from the tool's code, as the yardstick for tests,
// benchmarks and the fuzzer. Its own answers are pinned by known-answer tests.
#pragma once

#include <cstdint>

// SuperFastHash of `length` bytes at `data`; 0 when length <= 0 or data is null.
inline uint32_t referenceHash(const uint8_t* data, int32_t length) {
    if (length <= 0 || data == nullptr) return 0;
    auto word = [](const uint8_t* p) { return uint32_t(p[0]) + uint32_t(p[1]) * 256u; };
    auto sbyte = [](const uint8_t* p) { return p[0] < 0x80 ? uint32_t(p[0]) : uint32_t(p[0]) + 0xFFFFFF00u; };
    uint32_t h = uint32_t(length);
    int32_t rest = length % 4;
    for (int32_t n = length / 4; n > 0; --n) {
        h += word(data);
        uint32_t t = (word(data + 2) << 11) ^ h;
        h = (h << 16) ^ t;
        data += 4;
        h += h >> 11;
    }
    if (rest == 3) {
        h += word(data);
        h ^= h << 16;
        h ^= sbyte(data + 2) << 18;
        h += h >> 11;
    } else if (rest == 2) {
        h += word(data);
        h ^= h << 11;
        h += h >> 17;
    } else if (rest == 1) {
        h += sbyte(data);
        h ^= h << 10;
        h += h >> 1;
    }
    h ^= h << 3;
    h += h >> 5;
    h ^= h << 4;
    h += h >> 17;
    h ^= h << 25;
    h += h >> 6;
    return h;
}
