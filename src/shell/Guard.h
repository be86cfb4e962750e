#pragma once

#include "shell/Log.h"

#include <exception>
#include <type_traits>
#include <utility>

namespace kvn
{

/** The line logged for an exception caught at a place:
    "EXCEPTION in <place>: <message> (caught, host kept alive)", or, when the
    exception is not a std::exception (message null),
    "EXCEPTION in <place> (unknown, caught, host kept alive)". */
juce::String caughtExceptionLine (const char* place, const char* message);

/** Logs the line above with logLine, or with logAsync when realtime is true
    (audio-thread code). Never throws. */
void logCaughtException (const char* place, const char* message, bool realtime = false) noexcept;

/** Runs fn inside the guard that every host-facing callback, thread body,
    timer and asynchronous callback uses: any exception is caught and logged,
    and the host never sees it; whatever fn had not done yet stays undone.
    The place names the callback in the log ("engine thread",
    "DocumentController::didEndEditing", ...). Any thread that may log with
    logLine (use guardedRealtime on the audio thread). */
template <typename Fn>
void guarded (const char* place, Fn&& fn) noexcept
{
    try
    {
        std::forward<Fn> (fn)();
    }
    catch (const std::exception& e)
    {
        logCaughtException (place, e.what());
    }
    catch (...)
    {
        logCaughtException (place, nullptr);
    }
}

/** fn made into a callback whose every call runs inside guarded (place):
    for the callbacks a component or the framework calls later on the user's
    behalf (row callbacks, menu results), so that nothing they throw reaches
    the host. */
template <typename Fn>
auto guardedCallback (const char* place, Fn fn)
{
    return [place, fn = std::move (fn)] (auto&&... args) mutable noexcept
    { guarded (place, [&] { fn (std::forward<decltype (args)> (args)...); }); };
}

/** guarded for the audio thread: the line goes through logAsync, so a caught
    exception costs one allocation and no lock or file access. */
template <typename Fn>
void guardedRealtime (const char* place, Fn&& fn) noexcept
{
    try
    {
        std::forward<Fn> (fn)();
    }
    catch (const std::exception& e)
    {
        logCaughtException (place, e.what(), true);
    }
    catch (...)
    {
        logCaughtException (place, nullptr, true);
    }
}

/** Like guarded, for a callback that answers the host: returns fn's result,
    or fallback when fn threw. */
template <typename Result, typename Fn>
Result guardedOr (const char* place, Result fallback, Fn&& fn) noexcept
{
    try
    {
        return std::forward<Fn> (fn)();
    }
    catch (const std::exception& e)
    {
        logCaughtException (place, e.what());
    }
    catch (...)
    {
        logCaughtException (place, nullptr);
    }
    return fallback;
}

/** guardedCallback for a callback that answers its caller: fallback when fn threw. */
template <typename Result, typename Fn>
auto guardedCallbackOr (const char* place, Result fallback, Fn fn)
{
    return [place, fallback, fn = std::move (fn)] (auto&&... args) mutable noexcept
    { return guardedOr (place, fallback, [&] { return fn (std::forward<decltype (args)> (args)...); }); };
}

} // namespace kvn
