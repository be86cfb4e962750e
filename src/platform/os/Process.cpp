#include "platform/os/Process.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kvn::os
{
namespace
{
std::atomic<const ScopedHostIdentity*> installedIdentity{ nullptr };
} // namespace

void releaseFreedMemory() noexcept
{
#if defined(__GLIBC__)
    // One thread at a time, and a thread that finds another trimming goes
    // on: where glibc's allocator is not the one in use (a host or a
    // sanitizer that replaces malloc), the first trim also sets that
    // allocator up, and two threads doing so at once corrupt its arena
    // counts (a crash, or an assertion as a thread exits).
    static std::atomic_flag trimming = ATOMIC_FLAG_INIT;
    if (trimming.test_and_set (std::memory_order_acquire))
        return;
    malloc_trim (0);
    trimming.clear (std::memory_order_release);
#endif
}

int usableProcessors()
{
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO (&set);
    if (sched_getaffinity (0, sizeof (set), &set) == 0)
    {
        const int count = CPU_COUNT (&set);
        if (count > 0)
            return count;
    }
#endif
    return std::max (1, (int) std::thread::hardware_concurrency());
}

std::filesystem::path hostExecutablePath()
{
    std::error_code error;
    auto path = std::filesystem::read_symlink ("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

bool HostIdentity::isSamplitude() const
{
    std::string lower (name);
    std::transform (lower.begin(), lower.end(), lower.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return lower.find ("samplitude") != std::string::npos;
}

HostIdentity hostIdentity()
{
    HostIdentity identity;
    const auto* scoped = installedIdentity.load (std::memory_order_acquire);
    identity.path = scoped != nullptr ? scoped->path : hostExecutablePath();
    identity.name = identity.path.stem().string();
    return identity;
}

ScopedHostIdentity::ScopedHostIdentity (std::filesystem::path hostExecutable)
    : path (std::move (hostExecutable))
    , previous (installedIdentity.exchange (this))
{
}

ScopedHostIdentity::~ScopedHostIdentity()
{
    installedIdentity.store (previous);
}

void yieldThread()
{
    std::this_thread::yield();
}

} // namespace kvn::os
