#include "Platform/Paths.h"
#include "Platform/testing/ScratchHomes.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// The variables as they are now, put back when it goes.
class SavedVariables {
public:
    explicit SavedVariables(std::vector<const char*> names)
        : names_(std::move(names))
    {
        for (const char* name : names_) {
            const char* value = std::getenv(name);
            values_.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~SavedVariables()
    {
        for (std::size_t index = 0; index < names_.size(); ++index) {
            if (values_[index]) {
                ::setenv(names_[index], values_[index]->c_str(), 1);
            } else {
                ::unsetenv(names_[index]);
            }
        }
    }
    SavedVariables(const SavedVariables&) = delete;
    SavedVariables& operator=(const SavedVariables&) = delete;

private:
    std::vector<const char*> names_;
    std::vector<std::optional<std::string>> values_;
};

// Work that outlives main(), a checkpoint a storage thread still runs while
// the program exits, once found the user's folders again as the homes put
// the previous values back.
TEST(TestProgramHomes, KeepPointingIntoTheScratchFolderOnceItIsGone)
{
    const SavedVariables outer({ "CORVALE_SCRATCH_HOMES", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME" });
    // Homes of its own, as a program's main() makes them.
    ::unsetenv("CORVALE_SCRATCH_HOMES");
    fs::path made;
    {
        const Platform::testing::ScratchHomes homes;
        made = homes.root();
    }
    EXPECT_FALSE(fs::exists(made));
    for (const char* variable : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME" }) {
        const char* value = std::getenv(variable);
        EXPECT_TRUE(value != nullptr && fs::path(value).parent_path() == made)
            << variable << " is " << (value != nullptr ? value : "unset");
    }
}

} // namespace
