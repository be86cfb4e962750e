#pragma once

namespace kvn::testing
{

/** Makes the calling thread's allocation through operator new after the
    next `count` ones throw std::bad_alloc, once (the test executable
    replaces operator new for this). Other threads allocate as usual. */
void failAllocationAfter (int count) noexcept;

/** Stops a failure armed by failAllocationAfter; true when it fired. */
bool disarmAllocationFailure() noexcept;

} // namespace kvn::testing
