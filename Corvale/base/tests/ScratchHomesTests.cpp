#include "Platform/Paths.h"
#include "Platform/testing/ScratchHomes.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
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

// Homes of its own, as a program's main() makes them, then gone: exits 0
// when every variable still points into the removed folder, 2 when another
// thread runs beside it (the environment may then not change).
[[noreturn]] void makeHomesAndLetThemGo()
{
    const auto threads = std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator());
    if (threads != 1) {
        std::cerr << threads << " threads\n";
        std::_Exit(2);
    }
    ::unsetenv("CORVALE_SCRATCH_HOMES");
    fs::path made;
    {
        const Platform::testing::ScratchHomes homes;
        made = homes.root();
    }
    bool kept = !fs::exists(made);
    for (const char* variable : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME" }) {
        const char* value = std::getenv(variable);
        if (value == nullptr || fs::path(value).parent_path() != made) {
            std::cerr << variable << " is " << (value != nullptr ? value : "unset") << '\n';
            kept = false;
        }
    }
    std::_Exit(kept ? 0 : 1);
}

// Work that outlives main(), a checkpoint a storage thread still runs while
// the program exits, once found the user's folders again as the homes put
// the previous values back. The homes change the environment, which no
// thread may read meanwhile, so they are made in a forked child, which has
// this thread alone. (A child started afresh would run main() again, and
// with it the test executors' threads.)
TEST(TestProgramHomes, KeepPointingIntoTheScratchFolderOnceItIsGone)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(makeHomesAndLetThemGo(), ::testing::ExitedWithCode(0), "");
}

} // namespace
