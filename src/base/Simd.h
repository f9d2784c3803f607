// How hot loops pick code for the CPU they run on. One style everywhere:
//  - loops the compiler vectorises carry QVL_TARGET_CLONES: GCC builds an x86-64-v3 (AVX2)
//    clone beside the baseline one and the loader picks one at start;
//  - hand-written intrinsics kernels ask CpuHasAvx2() once and keep a function pointer.
// The results are the same either way: our targets build with -ffp-contract=off (no FMA
// contraction) and never with -ffast-math. Builds with QVL_PLAIN_KERNELS (the sanitizer build)
// use the baseline code only, so the plain kernels are tested on AVX2 machines too.
#pragma once

namespace qvl {

// A cloned function must not throw nor call anything that may (no callbacks, no allocation):
// GCC treats the dispatching call as unable to throw, so an exception would terminate.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(QVL_PLAIN_KERNELS)
#define QVL_TARGET_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define QVL_TARGET_CLONES
#endif

// True when the hand-written AVX2 kernels may run.
inline bool CpuHasAvx2() {
#if defined(__GNUC__) && defined(__x86_64__) && !defined(QVL_PLAIN_KERNELS)
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
#else
  return false;
#endif
}

}  // namespace qvl
