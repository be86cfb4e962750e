/*
 * Picks the folder by falling through its sources in order: the process-wide override, the
 * environment, the home folder, then the temporary folder. The override and its mutex are shared
 * by the plain setter and the scoped class. A scope saves the value it finds and writes it back at
 * its end, so nested scopes must end in reverse order of creation.
 */
#include "platform/os/AppDataFolder.h"

#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace kvn::os
{
namespace
{
std::mutex overrideLock;
std::optional<std::filesystem::path> folderOverride;

std::optional<std::filesystem::path> absoluteFromEnvironment (const char* name)
{
    const char* value = std::getenv (name);
    // An empty value counts as unset, so the caller moves on to its next source.
    if (value == nullptr || *value == 0)
        return std::nullopt;

    std::filesystem::path path (value);
    // A relative XDG path is invalid by the XDG rules and must be ignored.
    if (! path.is_absolute())
        return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> homeFolder()
{
    if (auto home = absoluteFromEnvironment ("HOME"))
        return home;

    // Reached when HOME is unset, empty or relative; the user database is asked instead.
    if (const passwd* entry = ::getpwuid (::getuid()); entry != nullptr && entry->pw_dir != nullptr && *entry->pw_dir != 0)
        return std::filesystem::path (entry->pw_dir);

    return std::nullopt;
}

std::filesystem::path temporaryFolder()
{
    std::error_code error;
    // The error_code overload reports an unusable temporary folder through error instead of
    // throwing.
    auto folder = std::filesystem::temp_directory_path (error);
    return error ? std::filesystem::path ("/tmp") : folder;
}
} // namespace

std::filesystem::path roamingAppDataFolder()
{
    {
        // The copy is made under the lock; the environment lookups below run without it.
        std::lock_guard<std::mutex> lock (overrideLock);
        if (folderOverride)
            return *folderOverride;
    }

    if (auto config = absoluteFromEnvironment ("XDG_CONFIG_HOME"))
        return *config;

    if (auto home = homeFolder())
        return *home / ".config";

    return temporaryFolder();
}

void setRoamingAppDataFolderOverride (std::optional<std::filesystem::path> folder)
{
    std::lock_guard<std::mutex> lock (overrideLock);
    folderOverride = std::move (folder);
}

ScopedAppDataFolder::ScopedAppDataFolder (std::filesystem::path folder)
{
    std::lock_guard<std::mutex> lock (overrideLock);
    previous = folderOverride;
    folderOverride = std::move (folder);
}

ScopedAppDataFolder::~ScopedAppDataFolder()
{
    std::lock_guard<std::mutex> lock (overrideLock);
    folderOverride = previous;
}

} // namespace kvn::os
