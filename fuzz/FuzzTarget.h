#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

/** The entry each fuzz target defines: one input, any bytes. libFuzzer calls
    it in the fuzz build; the replay executable calls it for every file of the
    target's corpus in the test build. Returns 0. */
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

namespace kvn::fuzz
{
#if KVN_FUZZ_ABORTS
/** A promise of the target broken by this input (a round trip that changed
    bytes): the fuzz build aborts, so that libFuzzer keeps the input. */
inline void failure (const char* what)
{
    std::fprintf (stderr, "fuzz target failure: %s\n", what);
    std::abort();
}
#else
/** A promise of the target broken by this input: the replay counts the
    input as failed and goes on with the next. */
void failure (const char* what);
#endif

/** Reports a failure when two byte strings differ. */
inline void expectSameBytes (const void* a, std::size_t aSize, const void* b, std::size_t bSize, const char* what)
{
    if (aSize != bSize || (aSize > 0 && __builtin_memcmp (a, b, aSize) != 0))
        failure (what);
}
} // namespace kvn::fuzz
