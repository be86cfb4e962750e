#pragma once

/** Marks a hot loop to be compiled twice, for plain x86-64 and for AVX2, with
    the version picked once at load time by the processor it runs on: the
    module keeps running on any x86-64 host. FMA is not enabled, so no
    product is fused and both versions round every operation alike. Other
    compilers and processors get the plain version. */
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__) && !defined(KVN_NO_CPU_DISPATCH)
#define KVN_ALSO_FOR_AVX2 __attribute__ ((target_clones ("avx2", "default")))
#else
#define KVN_ALSO_FOR_AVX2
#endif

#if defined(__GNUC__) && defined(__x86_64__)
namespace kvn
{
/** Whether the processor this runs on has AVX2, asked once: the hand-written
    AVX2 loops (compiled with the target attribute, without FMA) are picked
    by it and fall back to their plain versions. Any thread. */
inline bool processorHasAvx2()
{
    static const bool available = __builtin_cpu_supports ("avx2");
    return available;
}
} // namespace kvn
#endif
