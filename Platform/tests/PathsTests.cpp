/*
 * Checks how Paths resolves standard directories from environment variables. ScopedOverride sets
 * or removes each variable only for the test's duration. An XDG variable or TMPDIR is used only
 * when its value is an absolute path; unset, empty or relative values fall back to fixed
 * locations. Without HOME, the home directory comes from the password database.
 */
#include "Platform/Paths.h"

#include "Platform/Environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

namespace {

// Sets one variable, as our code reads it, for the test's lifetime.
using ScopedVariable = Platform::Environment::ScopedOverride;

} // namespace

TEST(Paths, XdgVariablesWinOnlyWhenAbsoluteAndOtherwiseFallBackUnderHome)
{
    const ScopedVariable home("HOME", "/home/tester");
    const struct {
        const char* variable;
        std::function<std::filesystem::path()> directory;
        std::filesystem::path fallback;
    } cases[] = {
        { "XDG_DATA_HOME", Platform::Paths::applicationSupportDirectory, "/home/tester/.local/share" },
        { "XDG_CACHE_HOME", Platform::Paths::cachesDirectory, "/home/tester/.cache" },
        { "TMPDIR", Platform::Paths::temporaryDirectory, "/tmp" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        {
            const ScopedVariable set(c.variable, "/srv/elsewhere");
            // An absolute value is returned unchanged, with nothing appended.
            EXPECT_EQ(c.directory(), std::filesystem::path("/srv/elsewhere"));
        }
        for (const std::optional<std::string>& ignored :
            { std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("rel/dir") }) {
            const ScopedVariable set(c.variable, ignored);
            EXPECT_EQ(c.directory(), c.fallback);
        }
    }
}

TEST(Paths, HomeComesFromThePasswordDatabaseWithoutHome)
{
    const ScopedVariable home("HOME", std::nullopt);
    // Test runs may give the program a scratch cache home of its own.
    const ScopedVariable cache("XDG_CACHE_HOME", std::nullopt);
    const std::filesystem::path found = Platform::Paths::homeDirectory();
    EXPECT_TRUE(found.is_absolute());
    EXPECT_EQ(Platform::Paths::cachesDirectory(), found / ".cache");
}
