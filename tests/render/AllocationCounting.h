#pragma once

#include <cstdint>

namespace kvn::test
{

/** Counts the allocations made on this thread while it lives (through the
    test program's replaced global operator new). */
class ScopedAllocationCount
{
public:
    ScopedAllocationCount() noexcept;
    ~ScopedAllocationCount();
    ScopedAllocationCount (const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator= (const ScopedAllocationCount&) = delete;
};

/** Allocations counted by every ScopedAllocationCount so far, and a reset. */
std::int64_t countedAllocations() noexcept;
void resetCountedAllocations() noexcept;

} // namespace kvn::test
