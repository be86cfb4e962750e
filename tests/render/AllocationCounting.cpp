#include "render/AllocationCounting.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
thread_local int countingDepth = 0;
std::atomic<std::int64_t> allocations{ 0 };

void countOne() noexcept
{
    if (countingDepth > 0)
        allocations.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers own malloc and free: count through the replaceable
// operator new and delete (the array forms belong to another test of this
// program).
void* operator new (std::size_t size)
{
    countOne();
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    countOne();
    return std::malloc (size == 0 ? 1 : size);
}
void operator delete (void* p) noexcept
{
    if (p != nullptr)
        countOne();
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    if (p != nullptr)
        countOne();
    std::free (p);
}
#else
// Every allocation and release of the process goes through malloc and free
// (operator new and delete and JUCE's heap blocks alike): count them there,
// on glibc's own allocator.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size)
    {
        countOne();
        return __libc_malloc (size);
    }
    void* calloc (std::size_t count, std::size_t size)
    {
        countOne();
        return __libc_calloc (count, size);
    }
    void* realloc (void* p, std::size_t size)
    {
        countOne();
        return __libc_realloc (p, size);
    }
    void free (void* p)
    {
        if (p != nullptr)
            countOne();
        __libc_free (p);
    }
}
#endif

namespace kvn::test
{
ScopedAllocationCount::ScopedAllocationCount() noexcept
{
    ++countingDepth;
}
ScopedAllocationCount::~ScopedAllocationCount()
{
    --countingDepth;
}
std::int64_t countedAllocations() noexcept
{
    return allocations.load();
}
void resetCountedAllocations() noexcept
{
    allocations = 0;
}
} // namespace kvn::test
