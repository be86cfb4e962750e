// The allocation counter that the renderer's tests rely on: an allocation
// through any entry point, made on a thread of its own as an audio thread is,
// is counted, and one made outside a counted scope is not.

#include "render/AllocationCounting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <new>
#include <thread>

namespace kvn::test
{
namespace
{
/** Keeps an allocation from being optimised away. */
std::atomic<void*> seen{ nullptr };

struct alignas (64) Aligned
{
    float samples[16];
};

struct EntryPoint
{
    const char* what;
    std::function<void()> allocateAndFree;
    /** Allocations and releases it makes; a C entry point that a sanitizer owns is not counted there. */
    int counted;
    bool cEntryPoint;
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

TEST (AllocationCounting, EveryEntryPointOnAnAudioThreadIsCounted)
{
    const EntryPoint entries[] = {
        { "new", [] { delete static_cast<int*> (seen = new int (1)); }, 2, false },
        { "new[]", [] { delete[] static_cast<int*> (seen = new int[8]); }, 2, false },
        { "new nothrow", [] { operator delete (seen = operator new (32, std::nothrow), std::nothrow); }, 2, false },
        { "new[] nothrow", [] { operator delete[] (seen = operator new[] (32, std::nothrow), std::nothrow); }, 2, false },
        { "aligned new", [] { delete static_cast<Aligned*> (seen = new Aligned()); }, 2, false },
        { "aligned new[]", [] { delete[] static_cast<Aligned*> (seen = new Aligned[4]); }, 2, false },
        { "aligned new nothrow",
          [] { operator delete (seen = operator new (64, std::align_val_t (64), std::nothrow), std::align_val_t (64), std::nothrow); }, 2,
          false },
        { "aligned new[] nothrow",
          [] { operator delete[] (seen = operator new[] (64, std::align_val_t (64), std::nothrow), std::align_val_t (64), std::nothrow); },
          2, false },
        { "malloc", [] { std::free (seen = std::malloc (32)); }, 2, true },
        { "calloc", [] { std::free (seen = std::calloc (4, 8)); }, 2, true },
        { "realloc", [] { std::free (seen = std::realloc (nullptr, 32)); }, 2, true },
        { "aligned_alloc", [] { std::free (seen = std::aligned_alloc (64, 128)); }, 2, true },
        { "posix_memalign",
          []
          {
              void* p = nullptr;
              if (posix_memalign (&p, 64, 128) == 0)
                  std::free (seen = p);
          },
          2, true },
        { "memalign", [] { std::free (seen = memalign (64, 128)); }, 2, true },
        { "valloc", [] { std::free (seen = valloc (128)); }, 2, true },
        { "pvalloc", [] { std::free (seen = pvalloc (128)); }, 2, true },
    };
    for (const auto& entry : entries)
    {
        if (sanitized && entry.cEntryPoint)
            continue;
        resetCountedAllocations();
        std::thread audio (
            [&entry]
            {
                const ScopedAllocationCount counting;
                entry.allocateAndFree();
            });
        audio.join();
        EXPECT_EQ (countedAllocations(), entry.counted) << entry.what;

        // Outside a counted scope nothing is counted.
        resetCountedAllocations();
        std::thread other ([&entry] { entry.allocateAndFree(); });
        other.join();
        EXPECT_EQ (countedAllocations(), 0) << entry.what;
    }
}

} // namespace
} // namespace kvn::test
