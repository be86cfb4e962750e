#pragma once

#include <cstddef>
#include <cstdint>

namespace kvn::test
{

/** Counts the allocations and releases made on this thread while it lives:
    every form of operator new and delete (aligned and nothrow ones included)
    and every C entry point (malloc, calloc, realloc, reallocarray,
    aligned_alloc, posix_memalign, memalign, valloc, pvalloc and free); with a
    sanitizer, which owns the C entry points, the forms of operator new and
    delete. */
class ScopedAllocationCount
{
public:
    ScopedAllocationCount() noexcept;
    ~ScopedAllocationCount();
    ScopedAllocationCount (const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator= (const ScopedAllocationCount&) = delete;
};

/** Allocations and releases counted by every ScopedAllocationCount so far, and a reset. */
std::int64_t countedAllocations() noexcept;
void resetCountedAllocations() noexcept;

/** While bytes is not 0, an operator new[] of exactly that many bytes throws
    std::bad_alloc on any thread, as an exhausted heap would. */
void failArrayAllocationsOf (std::size_t bytes) noexcept;

} // namespace kvn::test
