/*
 * Remembers what each variable held before a change and puts it back when the scope ends; it
 * changes the environment of the whole process, not of one thread.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kvn::testing
{

/** Sets or clears environment variables for a test and restores them after. */
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;
    ScopedEnvironment (const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator= (const ScopedEnvironment&) = delete;

    ~ScopedEnvironment()
    {
        // Newest first, so the oldest value wins: with X at "a", set to "b" then "c", the undo
        // writes "b", then "a".
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
        {
            if (it->second)
                ::setenv (it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv (it->first.c_str());
        }
    }

    /** std::nullopt removes the variable. */
    void set (const std::string& name, std::optional<std::string> value)
    {
        const char* old = std::getenv (name.c_str());
        // Copied before the change, which may invalidate old.
        saved.emplace_back (name, old ? std::optional<std::string> (old) : std::nullopt);
        if (value)
            ::setenv (name.c_str(), value->c_str(), 1);
        else
            ::unsetenv (name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

} // namespace kvn::testing
