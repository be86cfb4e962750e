// Replaces the global allocation functions of the shell's test executable so
// a test can make one chosen allocation of its own thread fail, as it would
// when memory runs out. Every form that pairs with the ones below is replaced,
// so memory always goes back to the allocator it came from.
#include "FailingAllocations.h"

#include <cstdlib>
#include <new>

namespace kvn::testing
{
namespace
{
thread_local int allocationsBeforeFailure = -1;
thread_local bool failureFired = false;

void* allocate (std::size_t size)
{
    if (allocationsBeforeFailure == 0)
    {
        allocationsBeforeFailure = -1;
        failureFired = true;
        throw std::bad_alloc();
    }
    if (allocationsBeforeFailure > 0)
        --allocationsBeforeFailure;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void failAllocationAfter (int count) noexcept
{
    failureFired = false;
    allocationsBeforeFailure = count;
}

bool disarmAllocationFailure() noexcept
{
    allocationsBeforeFailure = -1;
    return failureFired;
}

} // namespace kvn::testing

void* operator new (std::size_t size)
{
    return kvn::testing::allocate (size);
}

void* operator new[] (std::size_t size)
{
    return kvn::testing::allocate (size);
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return kvn::testing::allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return kvn::testing::allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}

void operator delete (void* p) noexcept
{
    std::free (p);
}

void operator delete[] (void* p) noexcept
{
    std::free (p);
}

void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}

void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}

void operator delete (void* p, const std::nothrow_t&) noexcept
{
    std::free (p);
}

void operator delete[] (void* p, const std::nothrow_t&) noexcept
{
    std::free (p);
}
