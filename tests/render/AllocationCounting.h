#pragma once

#include <cstdint>

namespace kvn::test
{

/** Counts the allocations and releases made on this thread while it lives:
    every malloc, calloc, realloc and free (which operator new and delete go
    through), or with a sanitizer, which owns malloc, every operator new and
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

} // namespace kvn::test
