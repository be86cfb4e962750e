#pragma once

#include <cstddef>
#include <functional>

namespace kvn
{

/** Runs job (i) for every i in [0, count): on the calling thread and on as
    many helper threads as the process can spare. One budget for the whole
    process (the processors of its CPU set less one) keeps several
    measurements that do this at once from using more threads than there are
    processors; with none spare everything runs on the calling thread. The
    helpers are threads of one process-wide pool, made when first needed
    and kept, so repeated calls start no threads. Threads that become
    spare while the call runs (given back by another caller) take on the
    jobs not yet started. Which thread runs which i, and in which order, is
    not defined: a job must write only its own results.

    Returns when every job has finished. The first exception a job throws is
    rethrown on the calling thread after all threads are joined; jobs not yet
    started then do not start. Any thread; the helper threads touch no
    thread-local engine state (they read nothing from the host). */
void runOnSpareThreads (std::size_t count, const std::function<void (std::size_t)>& job);

/** Sets how many helper threads the process may use at once (by default the
    processors of its CPU set less one) and returns the previous limit.
    Claims held meanwhile keep their threads and give them back as usual.
    Any thread. */
int limitSpareThreads (int helpers);

/** A pipeline over items 0..count-1: produce (i) runs on the calling thread in
    order, consume (i) once produce (i) has returned, on a spare thread or on
    the calling thread, and deliver (i) on the calling thread in order once
    consume (i) has returned. At most `ahead` items are produced and not yet
    delivered, which bounds what the items hold. The spare threads come from
    the same budget as runOnSpareThreads and stay for the whole pipeline;
    threads that become spare meanwhile join it while produced items wait.

    The first exception of any step is rethrown on the calling thread after
    all threads are joined; nothing is produced, consumed or delivered after
    it. Any thread. */
void runInOrderOnSpareThreads (std::size_t count, std::size_t ahead, const std::function<void (std::size_t)>& produce,
                               const std::function<void (std::size_t)>& consume, const std::function<void (std::size_t)>& deliver);

} // namespace kvn
