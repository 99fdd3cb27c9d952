#pragma once
// Run-time choice of the wider vector code: the build targets the x86-64
// baseline (SSE2), and functions marked QUORIN_AVX2 are called only where the
// processor has it. Such a function must end with _mm256_zeroupper(): the
// compiler does not clear the upper halves for code of another target, and
// left dirty they slow every later SSE instruction of the thread.

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUORIN_AVX2 __attribute__((target("avx2")))
#endif

namespace quorin {

inline bool cpu_has_avx2() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return has;
#else
    return false;
#endif
}

}  // namespace quorin
