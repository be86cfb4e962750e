/*
 * Builds and logs the line for an exception that a guard caught, without letting a second
 * exception out.
 */
#include "shell/Guard.h"

namespace kvn
{

juce::String caughtExceptionLine (const char* place, const char* message)
{
    const auto where = juce::String::fromUTF8 (place != nullptr ? place : "");
    if (message == nullptr)
        return "EXCEPTION in " + where + " (unknown, caught, host kept alive)";
    return "EXCEPTION in " + where + ": " + juce::String::fromUTF8 (message) + " (caught, host kept alive)";
}

void logCaughtException (const char* place, const char* message, bool realtime) noexcept
{
    // Building the line allocates and may throw; leaving a noexcept function that way would
    // terminate the host.
    try
    {
        const auto line = caughtExceptionLine (place, message);
        if (realtime)
            logAsync (line);
        else
            logLine (line);
    }
    catch (...)
    {
        // Out of memory while reporting: the host must still be kept alive.
    }
}

} // namespace kvn
