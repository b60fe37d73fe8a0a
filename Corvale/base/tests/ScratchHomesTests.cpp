#include "Platform/Paths.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// The folder the test program's main() made for its homes.
bool isScratchFolder(const fs::path& folder)
{
    const fs::path parent = folder.parent_path();
    return parent.parent_path() == fs::temp_directory_path()
        && parent.filename().string().starts_with("corvale-homes-");
}

// Whatever a test leaves behind, or a library writes by itself, stays in
// scratch folders of the test program: a checkpoint that ran after its test
// had gone once put a session file into the user's own data folder.
TEST(TestProgramHomes, AreScratchFoldersAsOurCodeAndQtSeeThem)
{
    struct Home {
        const char* variable;
        fs::path ours;
        QStandardPaths::StandardLocation qt;
    };
    const Home homes[] = {
        { "XDG_DATA_HOME", Platform::Paths::applicationSupportDirectory(), QStandardPaths::GenericDataLocation },
        { "XDG_CONFIG_HOME", Platform::Paths::configurationDirectory(), QStandardPaths::GenericConfigLocation },
        { "XDG_CACHE_HOME", Platform::Paths::cachesDirectory(), QStandardPaths::GenericCacheLocation },
    };
    for (const Home& home : homes) {
        const char* value = std::getenv(home.variable);
        ASSERT_NE(value, nullptr) << home.variable;
        EXPECT_TRUE(isScratchFolder(value)) << home.variable << " is " << value;
        EXPECT_EQ(home.ours, fs::path(value)) << home.variable;
        EXPECT_EQ(QStandardPaths::writableLocation(home.qt).toStdString(), value) << home.variable;
    }
}

} // namespace
