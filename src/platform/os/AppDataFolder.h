#pragma once

#include <filesystem>
#include <optional>

namespace kvn::os
{

/** The user's roaming application-data folder: $XDG_CONFIG_HOME, else
    ~/.config, else (no home can be found) the temporary folder. A test
    override, when set, wins over all of them. The folder is not created.
    Any thread. */
std::filesystem::path roamingAppDataFolder();

/** Replaces the folder for the whole process (tests point it at a temporary
    folder); std::nullopt restores the normal rule. Any thread. */
void setRoamingAppDataFolderOverride (std::optional<std::filesystem::path> folder);

/** Sets the override for its lifetime and puts the previous one back. */
class ScopedAppDataFolder
{
public:
    explicit ScopedAppDataFolder (std::filesystem::path folder);
    ~ScopedAppDataFolder();

    ScopedAppDataFolder (const ScopedAppDataFolder&) = delete;
    ScopedAppDataFolder& operator= (const ScopedAppDataFolder&) = delete;

private:
    std::optional<std::filesystem::path> previous;
};

} // namespace kvn::os
