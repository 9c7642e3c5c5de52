// XXH3's update built for AVX2, which strong_hash.cpp calls where the
// processor has it: the strong hash then costs the scan little beside the
// texel hash. The same bytes give the same state whichever update runs.
#define XXH_INLINE_ALL
#define XXH_VECTOR XXH_AVX2
#include <xxhash.h>

#include <cstddef>

// XXH3_64bits_update on `state`, an XXH3 state, with AVX2.
void updateXxh3WithAvx2(void* state, const void* data, size_t size) {
    XXH3_64bits_update(static_cast<XXH3_state_t*>(state), data, size);
}
