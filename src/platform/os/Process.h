#pragma once

#include <filesystem>
#include <string>

namespace kvn::os
{

/** Full path of the executable of this process (the host), empty when it
    cannot be read. Any thread. */
std::filesystem::path hostExecutablePath();

/** Hands the memory the allocator holds free back to the system (with
    glibc, whose per-thread arenas keep what their threads freed, so buffers
    that many worker threads allocate and other threads free stay counted
    against the process). Takes the allocator's own locks for a moment; a
    call while another thread is in one returns at once. Any thread but the
    audio thread. */
void releaseFreedMemory() noexcept;

/** The host as the plug-in sees it. */
struct HostIdentity
{
    /** The host's executable. */
    std::filesystem::path path;
    /** Its file name without extension ("Samplitude Pro X8"). */
    std::string name;

    /** The host is Samplitude (its name says so, in any case). */
    bool isSamplitude() const;
};

/** The present host: the executable of this process, unless a
    ScopedHostIdentity stands in for it. Read it when a rule depends on the
    host (the analysis quiet period, host-specific texts); never cached for
    the process. Any thread. */
HostIdentity hostIdentity();

/** Makes hostIdentity() report another host while it lives: a host
    simulation inside this process (tests, the command-line host) is the
    host the plug-in sees. Nests; the previous one comes back at its end.
    Message thread. */
class ScopedHostIdentity
{
public:
    explicit ScopedHostIdentity (std::filesystem::path hostExecutable);
    ~ScopedHostIdentity();

    ScopedHostIdentity (const ScopedHostIdentity&) = delete;
    ScopedHostIdentity& operator= (const ScopedHostIdentity&) = delete;

private:
    std::filesystem::path path;
    const ScopedHostIdentity* previous = nullptr;
    friend HostIdentity hostIdentity();
};

/** The logical processors this process may run on: its CPU affinity set
    (as taskset or a container's cpuset give it), else the machine's count;
    at least 1. Read again on every call (the set can change while the
    process runs). Any thread. */
int usableProcessors();

/** Gives up the rest of the calling thread's time slice. Any thread. */
void yieldThread();

} // namespace kvn::os
