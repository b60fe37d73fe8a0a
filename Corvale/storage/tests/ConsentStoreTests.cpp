/*
 * Checks ConsentStore's workplace attestation and cloud choice against the raw keys it reads and
 * writes in a test Defaults suite. The tests use the ConsentRecordsTest fixture's manual clock and
 * its controllable application information file. Table-driven cases store a raw value, or a
 * default Json when the case has none, and then ask the store for its decision. Record tests call
 * acceptCurrentVersion, revokeWorkplace or setCloudAllowed and inspect every key. Advancing the
 * clock between steps gives each stored date a distinct value, so a test can tell which call wrote
 * it.
 */
#include "Corvale/storage/ConsentStore.h"

#include "ConsentTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace Corvale {
namespace {

using Json = Platform::Defaults::Json;
using namespace std::chrono_literals;

TEST_F(ConsentRecordsTest, AttestationIsCurrentForEveryCompatibleVersionOnly)
{
    // Only the exact strings v1 through v4 count as current; a different case, another JSON type,
    // or data holding the same characters does not.
    const struct {
        const char* name;
        std::optional<Json> stored;
        bool current;
    } cases[] = {
        { "absent", std::nullopt, false },
        { "v1", "v1", true },
        { "v2", "v2", true },
        { "v3", "v3", true },
        { "v4", "v4", true },
        { "v5", "v5", false },
        { "upper case", "V4", false },
        { "empty", "", false },
        { "number", 4, false },
        { "Boolean", true, false },
        { "data", Platform::Defaults::dataValue({ 'v', '4' }), false },
    };
    for (const auto& c : cases) {
        // Every case runs inside one test body, so the trace labels a failure with the case that
        // caused it.
        SCOPED_TRACE(c.name);
        // A case with no stored value writes a default Json, so each case overwrites whatever the
        // previous case left under the key.
        suite_.set(c.stored.value_or(Json()), "consent.workplace.version");
        EXPECT_EQ(consent_.hasCurrentAttestation(), c.current);
    }
}

TEST_F(ConsentRecordsTest, AcceptRevokeAndAcceptAgainKeepTheirOwnDates)
{
    // The short version recorded at acceptance comes from this file; changing it before the revoke
    // shows that revoking leaves the recorded version alone.
    useAppInfo(R"({"CFBundleShortVersionString": "1.4.0"})");
    const auto accepted = clock_.now();
    consent_.acceptCurrentVersion();
    EXPECT_TRUE(consent_.hasCurrentAttestation());
    EXPECT_EQ(suite_.stringForKey("consent.workplace.version"), "v4");
    EXPECT_EQ(suite_.dateForKey("consent.workplace.acceptedAt"), accepted);
    EXPECT_EQ(suite_.stringForKey("consent.workplace.appVersion"), "1.4.0");
    EXPECT_FALSE(suite_.objectForKey("consent.workplace.revokedAt").has_value());

    // Sixty seconds separate the revoke time from the acceptance time, so the checks can tell
    // which date each key holds.
    clock_.advance(60s);
    const auto revoked = clock_.now();
    useAppInfo(R"({"CFBundleShortVersionString": "1.5.0"})");
    // Revoking removes only the version key and stamps revokedAt; acceptedAt and appVersion keep
    // the values from the first acceptance.
    consent_.revokeWorkplace();
    EXPECT_FALSE(consent_.hasCurrentAttestation());
    EXPECT_FALSE(suite_.objectForKey("consent.workplace.version").has_value());
    EXPECT_EQ(suite_.dateForKey("consent.workplace.acceptedAt"), accepted);
    EXPECT_EQ(suite_.stringForKey("consent.workplace.appVersion"), "1.4.0");
    EXPECT_EQ(suite_.dateForKey("consent.workplace.revokedAt"), revoked);

    clock_.advance(60s);
    // Accepting again rewrites acceptedAt with the current time and appVersion with 1.5.0, but the
    // earlier revokedAt stays in place.
    consent_.acceptCurrentVersion();
    EXPECT_TRUE(consent_.hasCurrentAttestation());
    EXPECT_EQ(suite_.dateForKey("consent.workplace.acceptedAt"), clock_.now());
    EXPECT_EQ(suite_.stringForKey("consent.workplace.appVersion"), "1.5.0");
    EXPECT_EQ(suite_.dateForKey("consent.workplace.revokedAt"), revoked);
}

TEST_F(ConsentRecordsTest, CloudChoiceNeedsACurrentVersionAndABoolean)
{
    // A choice is reported only when the version key holds a compatible version string and the
    // allowed key holds a real Boolean. For example, v3 with false gives false, while v4 with the
    // integer 1 gives nullopt.
    const struct {
        const char* name;
        std::optional<Json> version;
        std::optional<Json> allowed;
        std::optional<bool> choice;
    } cases[] = {
        { "false under v3", "v3", false, false },
        { "true under v4", "v4", true, true },
        { "true under v1", "v1", true, true },
        { "no version", std::nullopt, true, std::nullopt },
        { "no choice", "v4", std::nullopt, std::nullopt },
        { "neither", std::nullopt, std::nullopt, std::nullopt },
        { "unknown version", "v5", true, std::nullopt },
        { "version as a number", 4, true, std::nullopt },
        { "choice as an integer", "v4", 1, std::nullopt },
        { "choice as a string", "v4", "true", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        suite_.set(c.version.value_or(Json()), "consent.cloud.version");
        suite_.set(c.allowed.value_or(Json()), "consent.cloud.allowed");
        EXPECT_EQ(consent_.cloudChoice(), c.choice);
    }
}

TEST_F(ConsentRecordsTest, SettingTheCloudChoiceWritesTheWholeRecord)
{
    // Each pass advances one second, so updatedAt differs between the false write and the true
    // write. No information file is set here, so the recorded app version is development.
    for (const bool allowed : { false, true }) {
        clock_.advance(1s);
        consent_.setCloudAllowed(allowed);
        EXPECT_EQ(consent_.cloudChoice(), allowed);
        EXPECT_EQ(suite_.objectForKey("consent.cloud.allowed"), Json(allowed));
        EXPECT_EQ(suite_.stringForKey("consent.cloud.version"), "v4");
        EXPECT_EQ(suite_.dateForKey("consent.cloud.updatedAt"), clock_.now());
        EXPECT_EQ(suite_.stringForKey("consent.cloud.appVersion"), "development");
    }
}

TEST_F(ConsentRecordsTest, TheApplicationVersionFallsBackToDevelopment)
{
    // Only a string CFBundleShortVersionString is used; a missing file, a missing key or a
    // non-string value all fall back to development.
    const struct {
        const char* name;
        std::optional<std::string> info;
        const char* expected;
    } cases[] = {
        { "no information file", std::nullopt, "development" },
        { "no short version", R"({"CFBundleVersion": "12"})", "development" },
        { "short version not a string", R"({"CFBundleShortVersionString": 2})", "development" },
        { "short version", R"({"CFBundleShortVersionString": "2.0.1"})", "2.0.1" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case must stay first: once a case calls useAppInfo, that override lasts for
        // the rest of the loop.
        if (c.info) {
            useAppInfo(*c.info);
        }
        // Both records are written in every case, so the same fallback is checked for the
        // workplace keys and the cloud keys.
        consent_.acceptCurrentVersion();
        consent_.setCloudAllowed(true);
        EXPECT_EQ(suite_.stringForKey("consent.workplace.appVersion"), c.expected);
        EXPECT_EQ(suite_.stringForKey("consent.cloud.appVersion"), c.expected);
    }
}

} // namespace
} // namespace Corvale
