/*
 * Tests how AppInfo finds and reads its JSON information file. The path comes from
 * CORVALE_APP_INFO or, when that is unset or empty, from corvale.json beside the executable.
 * Lookups by type reject values of other types, and a file that yields no object gives no keys at
 * all. The fixture makes a scratch folder for each test, plus an optional environment override
 * that it drops before it removes the folder.
 */
#include "Platform/AppInfo.h"

#include "Platform/Environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

using Platform::AppInfo;

// A scratch folder for information files, and CORVALE_APP_INFO restored after.
class AppInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvale-appinfo-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }

    void TearDown() override
    {
        // Dropping the override first restores CORVALE_APP_INFO before the file it named is
        // deleted.
        appInfo_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    std::filesystem::path write(const std::string& name, const std::string& text) const
    {
        const auto path = root_ / name;
        std::ofstream(path) << text;
        return path;
    }

    // Points CORVALE_APP_INFO, as our code reads it, at `file`.
    void useInfoFile(const std::filesystem::path& file) { appInfo_.emplace("CORVALE_APP_INFO", file.string()); }

    std::filesystem::path root_;
    std::optional<Platform::Environment::ScopedOverride> appInfo_;
};

TEST_F(AppInfoTest, KeysComeFromTheFileNamedByTheEnvironment)
{
    const auto file = write("info.json", R"({
        "CFBundleShortVersionString": "1.4.0",
        "CFBundleVersion": "140",
        "CorvaleBackendURL": "https://api.example.test",
        "Number": 3,
        "Nothing": null
    })");
    useInfoFile(file);

    const auto info = AppInfo::main();
    EXPECT_EQ(AppInfo::mainFilePath(), file);
    EXPECT_EQ(info.shortVersionString(), "1.4.0");
    EXPECT_EQ(info.buildVersion(), "140");
    EXPECT_EQ(info.string("CorvaleBackendURL"), "https://api.example.test");
    EXPECT_EQ(info.object("Number"), AppInfo::Json(3));
    // A number can be read through object() but string() gives nothing for it; a null reads as
    // absent, just like a missing key.
    EXPECT_FALSE(info.string("Number").has_value());
    EXPECT_FALSE(info.object("Nothing").has_value());
    EXPECT_FALSE(info.object("Absent").has_value());
}

TEST_F(AppInfoTest, WithoutTheVariableTheFileSitsNextToTheExecutable)
{
    // Unset and empty are tried in turn, and both must fall back to the executable's folder.
    for (const std::optional<std::string>& value : { std::optional<std::string>(), std::optional<std::string>("") }) {
        const Platform::Environment::ScopedOverride variable("CORVALE_APP_INFO", value);
        const auto executable = std::filesystem::read_symlink("/proc/self/exe");
        EXPECT_EQ(AppInfo::mainFilePath(), executable.parent_path() / "corvale.json");
    }
}

TEST_F(AppInfoTest, AFileThatGivesNoObjectGivesNoKeys)
{
    // The last case is well-formed but nests arrays 20000 deep; the test expects it to give no
    // keys, like the others, even the version that comes before the nesting.
    const struct {
        const char* name;
        std::optional<std::string> text;
    } cases[] = {
        { "missing", std::nullopt },
        { "empty", "" },
        { "malformed", "{\"CFBundleShortVersionString\": " },
        { "array", "[\"CFBundleShortVersionString\"]" },
        { "string", "\"1.0\"" },
        { "nested without end",
            "{\"CFBundleShortVersionString\": \"1.0\", \"deep\": " + std::string(20000, '[') + std::string(20000, ']')
                + "}" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A missing case writes nothing, so its path names no file.
        const auto path = c.text ? write(c.name, *c.text) : root_ / c.name;
        useInfoFile(path);
        // Each case is checked twice: through the environment with main(), and directly with
        // load().
        EXPECT_FALSE(AppInfo::main().shortVersionString().has_value());
        EXPECT_FALSE(AppInfo::load(path).object("CFBundleShortVersionString").has_value());
    }
}

TEST_F(AppInfoTest, AVersionThatIsNoStringIsAbsent)
{
    // JSON values other than strings under the version keys read as absent.
    const auto info
        = AppInfo::load(write("info.json", R"({"CFBundleShortVersionString": 2, "CFBundleVersion": true})"));
    EXPECT_FALSE(info.shortVersionString().has_value());
    EXPECT_FALSE(info.buildVersion().has_value());
}

} // namespace
