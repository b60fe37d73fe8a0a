/*
 * Tests SynthesisCacheRoot::directory, which returns home/.cache/murmuro below HOME and creates it
 * if needed. Each test gets a fresh temporary HOME, with XDG_CACHE_HOME pointed at another folder
 * inside it, so the tests can show that the XDG variable is not used.
 */
#include "Murmuro/tts-text/SynthesisCacheRoot.h"

#include "Murmuro/testing/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace Murmuro {
namespace {

namespace fs = std::filesystem;

class SynthesisCacheRootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable string.
        std::string pattern = (fs::temp_directory_path() / "murmuro-home-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home = pattern;
        environment.set("HOME", home.string());
        environment.set("XDG_CACHE_HOME", (home / "xdg-cache").string());
    }

    void TearDown() override
    {
        std::error_code ignored;
        // Owner permissions are restored before the removal, so remove_all can enter every folder.
        // Errors are ignored because cleanup must not fail the test.
        fs::permissions(home, fs::perms::owner_all, ignored);
        fs::remove_all(home, ignored);
    }

    testing::ScopedEnvironment environment;
    fs::path home;
};

TEST_F(SynthesisCacheRootTest, CreatesTheCacheBelowTheHomeDirectoryNotTheXdgCache)
{
    const fs::path directory = SynthesisCacheRoot::directory();

    EXPECT_EQ(directory, home / ".cache" / "murmuro");
    EXPECT_TRUE(fs::is_directory(directory));
    // The xdg-cache folder is never created, which shows XDG_CACHE_HOME is ignored.
    EXPECT_FALSE(fs::exists(home / "xdg-cache"));
}

TEST_F(SynthesisCacheRootTest, AnExistingCacheIsReturnedWithItsContents)
{
    fs::create_directories(home / ".cache" / "murmuro" / "Models");
    std::ofstream(home / ".cache" / "murmuro" / "Models" / "kept") << "x";

    EXPECT_EQ(SynthesisCacheRoot::directory(), home / ".cache" / "murmuro");
    EXPECT_TRUE(fs::exists(home / ".cache" / "murmuro" / "Models" / "kept"));
}

TEST_F(SynthesisCacheRootTest, AFileInTheWayFailsWithTheFileSystemError)
{
    // A plain file named .cache blocks the folder from being created, and the filesystem_error
    // reaches the caller unchanged.
    std::ofstream(home / ".cache") << "not a folder";

    EXPECT_THROW(SynthesisCacheRoot::directory(), fs::filesystem_error);
}

} // namespace
} // namespace Murmuro
