/*
 * These tests check Platform::Defaults, a store of JSON values under string keys for each suite,
 * kept in "<config home>/corvale/<suite>.json". The DefaultsTest fixture points XDG_CONFIG_HOME at
 * a fresh folder for each test. Its helpers read the file as it stands or after synchronize, and
 * replace it as another process would by renaming a new file over it. Handles of one suite share
 * their values and their queue of writes, so a write waits in that queue. The tests cover round
 * trips of every value type, typed reads, refused values, outside changes, damaged files, depth
 * limits, failed writes and writing at exit or when the last handle goes.
 */
#include "Platform/Defaults.h"
#include "Platform/DefaultsFileCoding.h"

#include "Platform/Environment.h"
#include "Platform/FileLock.h"
#include "Platform/PlatformError.h"
#include "Platform/json/Json.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Platform::Defaults;
using Json = Defaults::Json;

constexpr const char* kSuite = "com.corvale.tests";

// Every change is fsynced; a memory file system keeps the many writes of
// these tests quick where one is mounted.
std::filesystem::path scratchParent()
{
    std::error_code error;
    // The error_code overload keeps a missing or unreadable /dev/shm from throwing, so the test
    // falls back to the system temporary folder.
    return std::filesystem::is_directory("/dev/shm", error) ? std::filesystem::path("/dev/shm")
                                                            : std::filesystem::temp_directory_path();
}

// Points XDG_CONFIG_HOME at a fresh folder for the test and restores it after.
class DefaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (scratchParent() / "corvale-defaults-test-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, which needs the writable buffer of `pattern`. It
        // returns null on failure.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        configHome_.emplace("XDG_CONFIG_HOME", root_.string());
    }

    void TearDown() override
    {
        // The override is dropped before the folder is removed, so XDG_CONFIG_HOME is restored
        // even if the removal fails.
        configHome_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    std::filesystem::path suiteFile() const { return root_ / "corvale" / (std::string(kSuite) + ".json"); }

    // What the file holds now, whatever is still queued.
    std::string fileTextNow() const
    {
        std::ifstream input(suiteFile());
        std::stringstream text;
        text << input.rdbuf();
        return text.str();
    }

    // What the file holds once every change made so far is written.
    std::string fileText() const
    {
        // A new handle is enough to write the queue, because handles of one suite share it.
        Defaults(kSuite).synchronize();
        return fileTextNow();
    }

    // Replaces the file the way another process would (a new file renamed
    // over it), so the next access must read it back from disk.
    void replaceFromOutside(const std::string& text) const
    {
        std::filesystem::create_directories(suiteFile().parent_path());
        // The temporary sits beside the suite file, so the rename stays within one file system and
        // replaces the file in one step; `+=` appends to the file name.
        const auto temporary = std::filesystem::path(suiteFile()) += ".outside";
        std::ofstream(temporary) << text;
        std::filesystem::rename(temporary, suiteFile());
    }

    // Writing the synced text back as a new file makes the next read parse it from disk instead of
    // taking it from memory.
    void reloadFromDisk() const { replaceFromOutside(fileText()); }

    std::filesystem::path root_;
    std::optional<Platform::Environment::ScopedOverride> configHome_;
};

Defaults::Date secondsSince2001(double seconds)
{
    // decodeDate turns a count of seconds since 2001 into the Date type the store uses, so cases
    // can be written as plain numbers.
    return Platform::json::decodeDate(seconds);
}

TEST_F(DefaultsTest, EveryValueTypeComesBackWithItsTypeFromMemoryAndFromTheFile)
{
    // A caller's dictionary with a "$date" key must come back as an ordinary dictionary, not be
    // read as a wrapped date.
    const Json nested = {
        { "$date", 3 }, // a caller's dictionary that looks like the file's own wrapper
        { "list",
            Json::array(
                { 1, 2.5, "x", false, Defaults::dateValue(secondsSince2001(10)), Defaults::dataValue({ 1, 2 }) }) },
        { "inner", { { "k", Json::object() } } },
    };
    const struct {
        const char* key;
        Json value;
    } cases[] = {
        { "string", "v4" },
        { "unicode", "工作场所 ✓" },
        { "empty string", "" },
        { "true", true },
        { "false", false },
        { "integer", 42 },
        { "negative", -7 },
        { "largest", std::numeric_limits<std::int64_t>::max() },
        { "whole double", 2.0 },
        { "double", 0.1 },
        { "infinity", std::numeric_limits<double>::infinity() },
        { "negative infinity", -std::numeric_limits<double>::infinity() },
        { "date", Defaults::dateValue(secondsSince2001(812345678.25)) },
        { "date before 2001", Defaults::dateValue(secondsSince2001(-100.5)) },
        { "empty data", Defaults::dataValue({}) },
        { "one byte", Defaults::dataValue({ 0xff }) },
        { "two bytes", Defaults::dataValue({ 0x00, 0x80 }) },
        { "three bytes", Defaults::dataValue({ 1, 2, 3 }) },
        { "four bytes", Defaults::dataValue({ 0xfb, 0xff, 0xbf, 0x00 }) },
        { "empty array", Json::array() },
        { "empty dictionary", Json::object() },
        { "nested", nested },
    };

    Defaults writer(kSuite);
    for (const auto& c : cases) {
        writer.set(c.value, c.key);
    }
    // The first pass reads the values from memory; the second reads them after the file has been
    // parsed again.
    for (const bool fromFile : { false, true }) {
        if (fromFile) {
            reloadFromDisk();
        }
        const Defaults reader(kSuite);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.key) + (fromFile ? " (file)" : " (memory)"));
            const auto stored = reader.objectForKey(c.key);
            ASSERT_TRUE(stored.has_value());
            // The type is checked on its own so that a double such as 2.0 coming back as the
            // integer 2 fails, even if the values compare equal.
            EXPECT_EQ(stored->type(), c.value.type());
            EXPECT_EQ(*stored, c.value);
        }
    }
}

TEST_F(DefaultsTest, NotANumberSurvivesTheFile)
{
    // NaN is tested apart from the others because NaN never equals itself, so the equality check
    // of the loop above cannot cover it.
    Defaults(kSuite).set(std::numeric_limits<double>::quiet_NaN(), "nan");
    reloadFromDisk();
    EXPECT_TRUE(std::isnan(Defaults(kSuite).doubleForKey("nan")));
}

TEST_F(DefaultsTest, TypedSettersStoreTheirOwnTypes)
{
    Defaults defaults(kSuite);
    defaults.set("literal", "chars");
    defaults.set(std::string("text"), "string");
    // A float is stored as a floating-point number and a uint8_t as a number that reads back as
    // the integer 7.
    defaults.set(3.5f, "float");
    defaults.set(std::uint8_t(7), "small");
    defaults.set(secondsSince2001(100), "date");
    defaults.set(Defaults::Data { 9, 8 }, "data");
    defaults.set(std::vector<std::string> { "a", "b" }, "strings");

    EXPECT_EQ(defaults.stringForKey("chars"), "literal");
    EXPECT_EQ(defaults.stringForKey("string"), "text");
    EXPECT_TRUE(defaults.objectForKey("float")->is_number_float());
    EXPECT_TRUE(defaults.objectForKey("small")->is_number());
    EXPECT_EQ(defaults.integerForKey("small"), 7);
    EXPECT_EQ(defaults.dateForKey("date"), secondsSince2001(100));
    EXPECT_EQ(defaults.dataForKey("data"), (Defaults::Data { 9, 8 }));
    EXPECT_EQ(defaults.stringArrayForKey("strings"), (std::vector<std::string> { "a", "b" }));
}

TEST_F(DefaultsTest, TypedReadsOfAbsentAndOtherTypes)
{
    const struct {
        const char* name;
        std::optional<Json> stored;
        std::optional<std::string> string;
        bool boolean;
        std::int64_t integer;
        double real;
    } cases[] = {
        { "absent", std::nullopt, std::nullopt, false, 0, 0 },
        { "string", "v4", "v4", false, 0, 0 },
        { "numeric string", "12", "12", true, 12, 12 },
        { "fractional string", "2.5", "2.5", true, 2, 2.5 },
        { "YES", "YES", "YES", true, 0, 0 },
        { "True", "True", "True", true, 0, 0 },
        { "no", "no", "no", false, 0, 0 },
        { "true", true, std::nullopt, true, 1, 1 },
        { "false", false, std::nullopt, false, 0, 0 },
        { "zero", 0, std::nullopt, false, 0, 0 },
        { "two", 2, std::nullopt, true, 2, 2 },
        { "fraction", 3.9, std::nullopt, true, 3, 3.9 },
        { "negative fraction", -3.9, std::nullopt, true, -3, -3.9 },
        { "huge", 1e300, std::nullopt, true, std::numeric_limits<std::int64_t>::max(), 1e300 },
        { "huge negative", -1e300, std::nullopt, true, std::numeric_limits<std::int64_t>::min(), -1e300 },
        { "unsigned beyond int64", std::numeric_limits<std::uint64_t>::max(), std::nullopt, true,
            std::numeric_limits<std::int64_t>::max(), 18446744073709551615.0 },
        { "data", Defaults::dataValue({ 1 }), std::nullopt, false, 0, 0 },
        { "array", Json::array({ 1 }), std::nullopt, false, 0, 0 },
    };

    // Typed reads convert what is stored, as the cases show. Numeric strings parse, and "2.5"
    // reads as the integer 2. "YES" and "True" are true but read as integer 0. Fractions truncate
    // toward zero, so -3.9 gives -3. Numbers beyond the int64 range clamp to its limits, so the
    // uint64 maximum reads as the int64 maximum. Data and arrays read as false and 0.
    Defaults defaults(kSuite);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored) {
            defaults.set(*c.stored, c.name);
        }
        EXPECT_EQ(defaults.stringForKey(c.name), c.string);
        EXPECT_EQ(defaults.boolForKey(c.name), c.boolean);
        EXPECT_EQ(defaults.integerForKey(c.name), c.integer);
        EXPECT_DOUBLE_EQ(defaults.doubleForKey(c.name), c.real);
        // None of these stored values is a date, so the date read gives nothing for every case,
        // including the absent key.
        EXPECT_FALSE(defaults.dateForKey(c.name).has_value());
    }
    EXPECT_FALSE(defaults.dataForKey("string").has_value());
    EXPECT_FALSE(defaults.arrayForKey("string").has_value());
    EXPECT_FALSE(defaults.dictionaryForKey("array").has_value());
    EXPECT_FALSE(defaults.dateForKey("data").has_value());
    EXPECT_FALSE(defaults.dataForKey("absent").has_value());

    defaults.set(Json::array({ "a", 1 }), "mixed");
    // A string array is returned only if every element is a string; one number refuses the whole
    // array.
    EXPECT_FALSE(defaults.stringArrayForKey("mixed").has_value());
}

TEST_F(DefaultsTest, HandlesOfOneSuiteSeeEachOthersChangesAtOnce)
{
    Defaults first(kSuite);
    const Defaults second(kSuite);

    first.set("a", "key");
    EXPECT_EQ(second.stringForKey("key"), "a");
    first.removeObjectForKey("key");
    EXPECT_FALSE(second.objectForKey("key").has_value());

    first.set(1, "x");
    first.set(true, "y");
    const auto snapshot = second.dictionaryRepresentation();
    EXPECT_EQ(snapshot, (std::map<std::string, Json> { { "x", 1 }, { "y", true } }));

    // The snapshot is a copy: later changes do not reach it.
    first.set(2, "x");
    EXPECT_EQ(snapshot.at("x"), 1);
}

TEST_F(DefaultsTest, SettingNullRemovesAndRemovingAnAbsentKeyWritesNothing)
{
    Defaults defaults(kSuite);
    defaults.removeObjectForKey("never stored");
    // With nothing queued, synchronize reports success and creates no file.
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_FALSE(std::filesystem::exists(suiteFile()));

    defaults.set("value", "key");
    defaults.set(Json(), "key");
    EXPECT_FALSE(defaults.objectForKey("key").has_value());
    defaults.set("value", "key");
    // A null const char pointer counts as no value, so setting it removes the key, as Json null
    // does above.
    defaults.set(static_cast<const char*>(nullptr), "key");
    EXPECT_FALSE(defaults.objectForKey("key").has_value());
}

TEST_F(DefaultsTest, ValuesThatCannotBeStoredAreRefusedAndNothingChanges)
{
    const struct {
        const char* name;
        std::string key;
        Json value;
    } cases[] = {
        { "null inside an array", "k", Json::array({ 1, nullptr }) },
        { "null inside a dictionary", "k", { { "a", nullptr } } },
        { "invalid UTF-8 text", "k", "\xC3\x28" },
        { "encoded surrogate", "k", "\xED\xA0\x80" },
        { "overlong encoding", "k", "\xC0\xAF" },
        { "invalid UTF-8 inside a dictionary key", "k", { { "\xFF", 1 } } },
        { "invalid UTF-8 key", "\xFF", 1 },
        { "binary of another kind", "k", Json::binary({ 1, 2 }, 7) },
        { "date that no clock can hold", "k", Json::binary({ 0x7f, 0xf0, 0, 0, 0, 0, 0, 0 }, 1) },
    };
    // The stored "kept" value lets the final check show that a refused set leaves the suite as it
    // was. Each case must throw PlatformError rather than store part of its value.
    Defaults defaults(kSuite);
    defaults.set("kept", "k");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(defaults.set(c.value, c.key), Platform::PlatformError);
    }
    EXPECT_EQ(defaults.dictionaryRepresentation(), (std::map<std::string, Json> { { "k", "kept" } }));
}

TEST_F(DefaultsTest, SuiteNamesMustBeFileNames)
{
    // Each of these names is refused: the empty name, "." and "..", a name with a slash, and a
    // name with an embedded NUL. The three-character std::string keeps that NUL.
    for (const auto& name : std::vector<std::string> { "", ".", "..", "a/b", std::string("a\0b", 3) }) {
        EXPECT_THROW(Defaults { name }, Platform::PlatformError) << name;
    }
    const Defaults defaults("com.corvale.app.production");
    EXPECT_EQ(defaults.filePath(), root_ / "corvale" / "com.corvale.app.production.json");
}

TEST_F(DefaultsTest, WithoutAnAbsoluteConfigHomeTheSuiteLivesUnderHome)
{
    const Platform::Environment::ScopedOverride home("HOME", "/home/tester");
    // An empty or relative XDG_CONFIG_HOME is ignored, and the suite falls back to
    // "$HOME/.config/corvale".
    for (const char* configHome : { "", "relative/config" }) {
        const Platform::Environment::ScopedOverride configuration("XDG_CONFIG_HOME", configHome);
        EXPECT_EQ(Defaults(kSuite).filePath(),
            std::filesystem::path("/home/tester/.config/corvale") / (std::string(kSuite) + ".json"));
    }
}

TEST_F(DefaultsTest, WritesLeaveOnePrivateFileAndNoTemporaries)
{
    Defaults defaults(kSuite);
    for (int i = 0; i < 5; ++i) {
        // Five sets of one key must leave a single file holding the last value, 4.
        defaults.set(i, "counter");
    }
    ASSERT_TRUE(defaults.synchronize());
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(suiteFile().parent_path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string> { std::string(kSuite) + ".json" });
    struct stat info { };
    ASSERT_EQ(::stat(suiteFile().c_str(), &info), 0);
    // Only the owner may read or write the file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(Platform::json::parse(fileText()), (Json { { "counter", 4 } }));
}

TEST_F(DefaultsTest, ChangesMadeByAnotherProcessArePickedUp)
{
    Defaults defaults(kSuite);
    defaults.set("mine", "a");
    EXPECT_EQ(defaults.stringForKey("a"), "mine");
    ASSERT_TRUE(defaults.synchronize());

    // In the file, a date is wrapped as {"$date": seconds} and data as {"$data": base64}. By this
    // test's expectation, "AQI=" reads as the bytes 1, 2.
    replaceFromOutside(R"({"a": "theirs", "b": {"$date": 60}, "c": {"$data": "AQI="}})");
    EXPECT_EQ(defaults.stringForKey("a"), "theirs");
    EXPECT_EQ(defaults.dateForKey("b"), secondsSince2001(60));
    EXPECT_EQ(defaults.dataForKey("c"), (Defaults::Data { 1, 2 }));

    // A change now merges into what the other process wrote.
    defaults.set(1, "d");
    // The set writes the whole suite, so the "a" written by the other process survives in the
    // file.
    EXPECT_EQ(Platform::json::parse(fileText()).at("a"), "theirs");

    // Removing the file from outside empties the suite at the next read.
    std::filesystem::remove(suiteFile());
    EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
}

TEST_F(DefaultsTest, UnreadableEntriesReadAsAbsentAndTheRestSurvives)
{
    replaceFromOutside(R"({
        "good": "yes",
        "unknown wrapper": {"$color": "red"},
        "two keys": {"$date": 1, "$data": ""},
        "bad base64": {"$data": "A*=="},
        "date far away": {"$date": 1e300},
        "null": null,
        "array with a bad element": [1, {"$what": 0}],
        "dictionary": {"$dict": {"x": {"$date": 5}}}
    })");
    const Defaults defaults(kSuite);
    const auto snapshot = defaults.dictionaryRepresentation();
    // Only "good" and "dictionary" survive. Each bad entry is dropped on its own: an unknown
    // wrapper, a wrapper with two keys, bad base64, a date beyond range, null, and an array with
    // one bad element, which is dropped whole.
    EXPECT_EQ(snapshot.size(), 2u);
    EXPECT_EQ(defaults.stringForKey("good"), "yes");
    EXPECT_EQ(Defaults::asDate(defaults.dictionaryForKey("dictionary")->at("x")), secondsSince2001(5));
}

// Data in the file is padded base64 on its own: no whitespace around it, no
// "=" inside it, leftover bits of the last digit ignored.
TEST_F(DefaultsTest, DataInTheFileIsStrictPaddedBase64)
{
    // "AR==" decodes like "AQ==" because the low bits of the last digit are ignored.
    const struct {
        const char* text;
        std::optional<Defaults::Data> data;
    } cases[] = {
        { "", Defaults::Data {} },
        { "AQ==", Defaults::Data { 1 } },
        { "AR==", Defaults::Data { 1 } },
        { "AQI=", Defaults::Data { 1, 2 } },
        { "AQID", Defaults::Data { 1, 2, 3 } },
        { "+/+/AQ==", Defaults::Data { 0xfb, 0xff, 0xbf, 1 } },
        { "A*==", std::nullopt },
        { "AQI", std::nullopt },
        { "AQ=I", std::nullopt },
        { "A===", std::nullopt },
        { "====", std::nullopt },
        { "AQ==AQ==", std::nullopt },
        { "    AQI=", std::nullopt },
        { "AQI=    ", std::nullopt },
        { "AQID\r\n\r\n", std::nullopt },
        { "AQID----", std::nullopt },
        { "AQ-D", std::nullopt },
    };
    Json file = Json::object();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Each case has its own key, so a text that fails to decode drops only its own entry.
        file[std::to_string(i)] = Json::object({ { "$data", cases[i].text } });
    }
    replaceFromOutside(file.dump());
    const Defaults defaults(kSuite);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].text);
        EXPECT_EQ(defaults.dataForKey(std::to_string(i)), cases[i].data);
    }
}

// Text that is no JSON, a number beyond the double range, and a file nested
// so deeply that reading it would overflow the stack on every start.
TEST_F(DefaultsTest, ADamagedFileIsSetAsideAndTheSuiteStartsEmpty)
{
    // Each bracket is one level of nesting, so this text nests 17000 arrays deep.
    const std::string deeplyNested = R"({"k": )" + std::string(17000, '[') + std::string(17000, ']') + "}";
    for (const std::string& damagedText : { std::string("{ not json"), std::string(R"({"k": 1e400})"), deeplyNested }) {
        // The ".damaged" copy from the previous pass is removed, so each pass checks the copy made
        // from its own text.
        std::filesystem::remove(std::filesystem::path(suiteFile()) += ".damaged");
        replaceFromOutside(damagedText);
        Defaults defaults(kSuite);
        EXPECT_TRUE(defaults.dictionaryRepresentation().empty());

        defaults.set("fresh", "k");
        std::ifstream damaged(std::filesystem::path(suiteFile()) += ".damaged");
        std::stringstream text;
        text << damaged.rdbuf();
        // The damaged file is kept beside the suite under a ".damaged" suffix, with its text
        // unchanged byte for byte.
        EXPECT_EQ(text.str(), damagedText);
        EXPECT_EQ(Platform::json::parse(fileText()), (Json { { "k", "fresh" } }));
    }
}

TEST_F(DefaultsTest, AValueNestedTooDeeplyIsRefused)
{
    Json value = Json::array();
    // maximumNestingDepth objects wrapped around an empty array give one level more than the
    // limit.
    for (int depth = 0; depth < Platform::json::maximumNestingDepth; ++depth) {
        value = Json::object({ { "inner", std::move(value) } });
    }
    Defaults defaults(kSuite);
    EXPECT_THROW(defaults.set(value, "deep"), Platform::PlatformError);
    EXPECT_FALSE(defaults.objectForKey("deep").has_value());
}

// Reading and writing share one bound: whatever the suite reads from its
// file can be set back, and nothing nested deeper is read.
TEST_F(DefaultsTest, AValueReadsOnlyWhenItCouldBeSetBack)
{
    const auto nestedArrays = [](int levels) {
        return std::string(static_cast<std::size_t>(levels), '[') + "1"
            + std::string(static_cast<std::size_t>(levels), ']');
    };
    const auto nestedDictionaries = [](int levels) {
        std::string text = "1";
        for (int level = 0; level < levels; ++level) {
            text = R"({"$dict": {"in": )" + text + "}}";
        }
        return text;
    };
    // The arrays case nests `deepest` levels and is read; one level more is not.
    // "tooDeepDictionaries" nests two arrays around `deepest - 1` dictionaries, so arrays and
    // dictionaries count toward the same limit.
    constexpr int deepest = Platform::DefaultsFileCoding::maximumValueDepth;
    replaceFromOutside(R"({"arrays": )" + nestedArrays(deepest) + R"(, "tooDeepArrays": )" + nestedArrays(deepest + 1)
        + R"(, "farTooDeepArrays": )" + nestedArrays(500) + R"(, "dictionaries": )" + nestedDictionaries(deepest)
        + R"(, "tooDeepDictionaries": [[)" + nestedDictionaries(deepest - 1) + "]]}");
    Defaults defaults(kSuite);
    for (const char* key : { "tooDeepArrays", "farTooDeepArrays", "tooDeepDictionaries" }) {
        EXPECT_FALSE(defaults.objectForKey(key).has_value()) << key;
    }
    for (const char* key : { "arrays", "dictionaries" }) {
        const std::optional<Json> value = defaults.objectForKey(key);
        ASSERT_TRUE(value.has_value()) << key;
        // Whatever was read must be accepted when set again, and must read back equal.
        EXPECT_NO_THROW(defaults.set(*value, std::string(key) + "Again")) << key;
        EXPECT_EQ(defaults.objectForKey(std::string(key) + "Again"), value) << key;
    }
}

TEST_F(DefaultsTest, AFailedWriteKeepsTheValueAndSynchronizeWritesItLater)
{
    // A plain file where the folder should be makes every write fail.
    std::ofstream(root_ / "corvale") << "in the way";
    // The plain file named "corvale" blocks the suite's folder, so every write fails.
    Defaults defaults(kSuite);
    defaults.set("pending", "k");
    // The value is readable in memory even though it has not reached the disk.
    EXPECT_EQ(defaults.stringForKey("k"), "pending");
    EXPECT_FALSE(defaults.synchronize());

    std::filesystem::remove(root_ / "corvale");
    // Once the obstacle is gone, the kept change is written by the next synchronize.
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(Platform::json::parse(fileText()), (Json { { "k", "pending" } }));
}

// The folder lock held here stands for a disk that takes its time: the
// writer waits for it, the callers must not.
TEST_F(DefaultsTest, ChangesAreReadBackAtOnceWhileTheirWriteWaits)
{
    std::filesystem::create_directories(suiteFile().parent_path());
    replaceFromOutside(R"({"kept": "old"})");
    Defaults defaults(kSuite);
    {
        // While this lock on the folder is held, the writer cannot finish, so every change below
        // stays queued.
        const Platform::FileLock slowDisk(suiteFile().parent_path(), Platform::FileLock::Target::folder);
        for (int i = 0; i < 20; ++i) {
            defaults.set(i, "burst");
        }
        defaults.set("mine", "kept");
        // The removal is queued after the set, so "kept" ends up absent.
        defaults.removeObjectForKey("kept");
        defaults.set("mine", "queued");
        EXPECT_EQ(defaults.integerForKey("burst"), 19);

        // Another process replaces the file before the queue is written: its
        // values show, with this process's queued changes on top.
        replaceFromOutside(R"({"kept": "theirs", "burst": -1, "other": "theirs"})");
        // The outside file holds kept, burst and other. The queued changes apply on top: burst 19
        // replaces -1, "kept" is removed, and "queued" is added, leaving three keys.
        EXPECT_EQ(defaults.dictionaryRepresentation(),
            (std::map<std::string, Json> { { "burst", 19 }, { "other", "theirs" }, { "queued", "mine" } }));
    }
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(
        Platform::json::parse(fileText()), (Json { { "burst", 19 }, { "other", "theirs" }, { "queued", "mine" } }));
}

// This variable passes the parent's config folder to the child process; it is set only in the
// environment the parent builds for the child.
constexpr const char* kExitHome = "CORVALE_DEFAULTS_EXIT_HOME";

// The child of the test below (disabled, so that only that test runs it):
// sets a value and lets the process end at once, most likely before the
// writer got to it.
TEST(DefaultsExitChild, DISABLED_SetsAValueAndEnds)
{
    const auto home = Platform::Environment::value(kExitHome);
    // Without the variable, the child test was run on its own and has nothing to write into.
    if (!home) {
        GTEST_SKIP() << "Run by WhatIsQueuedAtANormalExitIsWritten only.";
    }
    const Platform::Environment::ScopedOverride configHome("XDG_CONFIG_HOME", *home);
    Defaults(kSuite).set("written at exit", "k");
}

TEST_F(DefaultsTest, WhatIsQueuedAtANormalExitIsWritten)
{
    // The test binary runs itself again through /proc/self/exe, filtered to the disabled child
    // test.
    std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=DefaultsExitChild.*";
    std::string disabled = "--gtest_also_run_disabled_tests";
    std::string home = std::string(kExitHome) + "=" + root_.string();
    char* arguments[] = { program.data(), filter.data(), disabled.data(), nullptr };
    // The child's environment holds only this one variable; the child sets XDG_CONFIG_HOME from
    // it.
    char* environment[] = { home.data(), nullptr };
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environment), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    // fileTextNow does not synchronize, so the value must already have been written when the child
    // exited.
    EXPECT_EQ(Platform::json::parse(fileTextNow()), (Json { { "k", "written at exit" } }));
}

// The application ends its process as soon as its services are gone, with
// no clean-up at exit: what was queued must be in the file when the suite's
// last handle goes, not whenever the writer gets to it. The store goes with
// it, so a program that opens many folders' suites keeps none it is done
// with.
TEST_F(DefaultsTest, WhatIsQueuedIsWrittenWhenTheLastHandleGoes)
{
    {
        Defaults defaults(kSuite);
        const Defaults other(kSuite);
        defaults.set("written when the handles went", "k");
    }
    // Both handles are gone here, so the file must exist without any synchronize.
    ASSERT_TRUE(std::filesystem::exists(suiteFile()));
    EXPECT_EQ(Platform::json::parse(fileTextNow()), (Json { { "k", "written when the handles went" } }));
}

TEST_F(DefaultsTest, ManyThreadsThroughTwoHandlesLoseNoWrite)
{
    constexpr int kThreads = 6;
    constexpr int kWrites = 40;
    Defaults first(kSuite);
    Defaults second(kSuite);
    std::atomic<int> mismatches { 0 };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Even threads write through `first` and odd threads through `second`, and each reads
            // back through the other handle.
            Defaults& mine = t % 2 == 0 ? first : second;
            const Defaults& other = t % 2 == 0 ? second : first;
            const std::string own = "thread." + std::to_string(t);
            for (int i = 0; i < kWrites; ++i) {
                mine.set(i, own + ".value");
                mine.set(true, own + ".flag");
                mine.removeObjectForKey(own + ".flag");
                // Every thread writes "shared" and the last writer wins, so only its type is
                // checked at the end.
                mine.set(t, "shared");
                // What one handle wrote, the other handle reads back at once.
                if (other.integerForKey(own + ".value") != i || other.objectForKey(own + ".flag")) {
                    ++mismatches;
                }
                (void)other.dictionaryRepresentation();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);

    reloadFromDisk();
    const auto snapshot = Defaults(kSuite).dictionaryRepresentation();
    // The expected size is 6 value keys plus "shared", 7 in all. Every flag was removed again, so
    // none remains.
    EXPECT_EQ(snapshot.size(), std::size_t(kThreads) + 1);
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(snapshot.at("thread." + std::to_string(t) + ".value"), kWrites - 1);
    }
    EXPECT_TRUE(snapshot.at("shared").is_number_integer());
}

} // namespace
