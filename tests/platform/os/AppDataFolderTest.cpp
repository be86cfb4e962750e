/*
 * Checks where roamingAppDataFolder looks: first an absolute XDG_CONFIG_HOME, then HOME with
 * .config added, then a fallback that depends on the machine. The first test runs once per row of
 * a table, the second nests override objects. Both change the environment through a
 * ScopedEnvironment local to the test.
 */
#include "platform/os/AppDataFolder.h"

#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

namespace kvn::os
{
namespace
{
struct FolderCase
{
    const char* name;
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::string expected; // empty: falls back past the environment
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in FolderCase's namespace.
// Failures then show the case name.
void PrintTo (const FolderCase& c, std::ostream* out)
{
    *out << c.name;
}

class AppDataFolderRule : public ::testing::TestWithParam<FolderCase>
{
};

TEST_P (AppDataFolderRule, FollowsTheEnvironment)
{
    const auto& c = GetParam();
    kvn::testing::ScopedEnvironment env;
    env.set ("XDG_CONFIG_HOME", c.xdg);
    env.set ("HOME", c.home);

    const auto folder = roamingAppDataFolder();
    // The fallback's path differs between machines, so for the row without variables only its
    // being absolute can be checked.
    if (! c.expected.empty())
        EXPECT_EQ (folder, std::filesystem::path (c.expected));
    else
        EXPECT_TRUE (folder.is_absolute()) << folder;
}

INSTANTIATE_TEST_SUITE_P (Cases,
                          AppDataFolderRule,
                          ::testing::Values (FolderCase { "xdgWins", "/x/config", "/home/u", "/x/config" },
                                             FolderCase { "emptyXdgUsesHome", "", "/home/u", "/home/u/.config" },
                                             FolderCase { "relativeXdgIsIgnored", "rel/config", "/home/u", "/home/u/.config" },
                                             FolderCase { "noXdgUsesHome", std::nullopt, "/home/u", "/home/u/.config" },
                                             // Without HOME the password database or the temporary folder decides.
                                             FolderCase { "nothingSet", std::nullopt, std::nullopt, "" }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (AppDataFolder, OverrideWinsAndIsRestored)
{
    kvn::testing::ScopedEnvironment env;
    // Gives the last check a known answer once both overrides have ended.
    env.set ("XDG_CONFIG_HOME", "/x/config");
    {
        ScopedAppDataFolder outer ("/tmp/outer");
        EXPECT_EQ (roamingAppDataFolder(), std::filesystem::path ("/tmp/outer"));
        {
            // Overrides nest: ending this one must bring back /tmp/outer, not the environment's
            // folder.
            ScopedAppDataFolder inner ("/tmp/inner");
            EXPECT_EQ (roamingAppDataFolder(), std::filesystem::path ("/tmp/inner"));
        }
        EXPECT_EQ (roamingAppDataFolder(), std::filesystem::path ("/tmp/outer"));
    }
    EXPECT_EQ (roamingAppDataFolder(), std::filesystem::path ("/x/config"));
}
} // namespace
} // namespace kvn::os
