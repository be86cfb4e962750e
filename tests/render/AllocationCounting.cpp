/*
 * Replaces the program's allocation functions with ones that count. Each entry point calls
 * countOne, which adds to a shared total only if the calling thread is inside a
 * ScopedAllocationCount, and then passes the request to the underlying allocator. Without a
 * sanitizer both the C functions and the operators are replaced, with one only the operators. A
 * test resets the total, runs the code under a scope and reads the total afterwards.
 */
#include "render/AllocationCounting.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <new>

namespace
{
// Per thread, so a scope on one thread leaves the others uncounted, and a depth rather than a
// flag, so scopes can nest. Its constant initial value needs no code to run before the first
// allocation.
thread_local int countingDepth = 0;
// Shared by the threads, so a test can read what a thread it has joined counted.
std::atomic<std::int64_t> allocations{ 0 };
// Zero means that no size is refused.
std::atomic<std::size_t> failingArrayBytes{ 0 };

// Runs inside malloc and free, so it must not allocate itself. Relaxed order is enough for a plain
// total.
void countOne() noexcept
{
    if (countingDepth > 0)
        allocations.fetch_add (1, std::memory_order_relaxed);
}

} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers own malloc and its relatives: only the replaceable
// operator new and delete are ours to count, and they allocate through the
// sanitizer's malloc.
namespace
{
void* rawAllocate (std::size_t size) noexcept
{
    // malloc (0) may return null, which countedNew would take for a full heap, so an empty request
    // asks for one byte.
    return std::malloc (size == 0 ? 1 : size);
}
void* rawAllocateAligned (std::size_t alignment, std::size_t size) noexcept
{
    void* p = nullptr;
    // posix_memalign refuses alignments smaller than a pointer, so those are raised: 4 becomes 8
    // on a 64-bit system. Its error code is turned into null here.
    return posix_memalign (&p, alignment < sizeof (void*) ? sizeof (void*) : alignment, size == 0 ? 1 : size) == 0 ? p : nullptr;
}
void rawFree (void* p) noexcept
{
    std::free (p);
}
} // namespace
#else
// Every allocation and release of the process goes through glibc's entry
// points (JUCE's heap blocks, the standard library's aligned operator new,
// anything a library calls): each is counted there and handed on to glibc's
// own allocator. Operator new and delete go to glibc directly, so that an
// allocation is counted once.
extern "C"
{
    // Calling these names avoids the replacements below, which would otherwise call themselves
    // without end.
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void* __libc_valloc (std::size_t);
    void* __libc_pvalloc (std::size_t);
    void __libc_free (void*);
}

namespace
{
bool validAlignment (std::size_t alignment) noexcept
{
    // A power of two shares no bit with the number below it: 64 & 63 is 0, while 48 & 47 is 32.
    // Zero would pass that test too, hence the first check.
    return alignment != 0 && (alignment & (alignment - 1)) == 0;
}
void* rawAllocate (std::size_t size) noexcept
{
    return __libc_malloc (size == 0 ? 1 : size);
}
void* rawAllocateAligned (std::size_t alignment, std::size_t size) noexcept
{
    return __libc_memalign (alignment, size == 0 ? 1 : size);
}
void rawFree (void* p) noexcept
{
    __libc_free (p);
}
} // namespace

extern "C"
{
    void* malloc (std::size_t size)
    {
        // Counted before the attempt, so a call that fails counts as well; the other entry points
        // do the same.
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
        // One call counts once, even if glibc allocates a new block, copies and releases the old
        // one.
        countOne();
        return __libc_realloc (p, size);
    }
    void* reallocarray (void* p, std::size_t count, std::size_t size)
    {
        countOne();
        // Dividing avoids the overflow that count * size could hit, which would wrap to a block
        // far too small. On this path p is left as it was and still belongs to the caller.
        if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size)
        {
            errno = ENOMEM;
            return nullptr;
        }
        return __libc_realloc (p, count * size);
    }
    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        countOne();
        if (!validAlignment (alignment))
        {
            errno = EINVAL;
            return nullptr;
        }
        return __libc_memalign (alignment, size);
    }
    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        countOne();
        // Errors are returned rather than put in errno, and *result is written only on success.
        if (!validAlignment (alignment) || alignment % sizeof (void*) != 0)
            return EINVAL;
        void* p = __libc_memalign (alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *result = p;
        return 0;
    }
    void* memalign (std::size_t alignment, std::size_t size)
    {
        countOne();
        return __libc_memalign (alignment, size);
    }
    void* valloc (std::size_t size)
    {
        countOne();
        return __libc_valloc (size);
    }
    void* pvalloc (std::size_t size)
    {
        countOne();
        return __libc_pvalloc (size);
    }
    void free (void* p)
    {
        // Freeing null releases nothing, so it is not counted.
        if (p != nullptr)
            countOne();
        __libc_free (p);
    }
}
#endif

// Every form of operator new and delete, aligned and nothrow included.
namespace
{
void* countedNew (std::size_t size)
{
    countOne();
    if (auto* p = rawAllocate (size))
        return p;
    throw std::bad_alloc();
}
void* countedNew (std::size_t size, std::align_val_t alignment)
{
    countOne();
    if (auto* p = rawAllocateAligned ((std::size_t) alignment, size))
        return p;
    throw std::bad_alloc();
}
// Null from the allocator goes straight to the caller, as the nothrow forms promise.
void* countedNewNoThrow (std::size_t size) noexcept
{
    countOne();
    return rawAllocate (size);
}
void* countedNewNoThrow (std::size_t size, std::align_val_t alignment) noexcept
{
    countOne();
    return rawAllocateAligned ((std::size_t) alignment, size);
}
// Plain and aligned blocks both end in the same free, so the operators below can drop the size and
// alignment they are given.
void countedDelete (void* p) noexcept
{
    if (p != nullptr)
        countOne();
    rawFree (p);
}
} // namespace

void* operator new (std::size_t size)
{
    return countedNew (size);
}
void* operator new[] (std::size_t size)
{
    // The refusal comes before countedNew, so a refused request adds nothing to the total. The
    // size must match exactly: with 4096 set, 4095 bytes still go through.
    const auto failing = failingArrayBytes.load (std::memory_order_relaxed);
    if (failing != 0 && size == failing)
        throw std::bad_alloc();
    return countedNew (size);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    return countedNewNoThrow (size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return countedNewNoThrow (size);
}
void* operator new (std::size_t size, std::align_val_t alignment)
{
    return countedNew (size, alignment);
}
void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return countedNew (size, alignment);
}
void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return countedNewNoThrow (size, alignment);
}
void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return countedNewNoThrow (size, alignment);
}
void operator delete (void* p) noexcept
{
    countedDelete (p);
}
void operator delete[] (void* p) noexcept
{
    countedDelete (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    countedDelete (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    countedDelete (p);
}
void operator delete (void* p, const std::nothrow_t&) noexcept
{
    countedDelete (p);
}
void operator delete[] (void* p, const std::nothrow_t&) noexcept
{
    countedDelete (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    countedDelete (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    countedDelete (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    countedDelete (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    countedDelete (p);
}
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    countedDelete (p);
}
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    countedDelete (p);
}

namespace kvn::test
{
ScopedAllocationCount::ScopedAllocationCount() noexcept
{
    ++countingDepth;
}
// Must run on the thread that ran the constructor, since the depth belongs to the thread.
ScopedAllocationCount::~ScopedAllocationCount()
{
    --countingDepth;
}
std::int64_t countedAllocations() noexcept
{
    return allocations.load();
}
// Leaves the depths alone: a scope that is open goes on counting from zero.
void resetCountedAllocations() noexcept
{
    allocations = 0;
}
// Stays in force until it is called again with 0.
void failArrayAllocationsOf (std::size_t bytes) noexcept
{
    failingArrayBytes = bytes;
}
} // namespace kvn::test
