#include "Corvale/storage/DefaultSettingsReset.h"

#include "Corvale/testing/TemporaryDataHomeFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace Corvale {
namespace {

using Json = Platform::Defaults::Json;

const std::set<std::string> kResetKeys {
    "transcriptionEngine.v1",
    "practiceKokoroVoiceIdentifier",
    "reviewVisibleCards.v1",
    "debug.cloudReviewModel",
    "corvale.update.beta",
    "progress.nextFocus.v1",
    "consent.workplace.version",
    "consent.workplace.acceptedAt",
    "consent.workplace.appVersion",
    "consent.workplace.revokedAt",
    "consent.cloud.version",
    "consent.cloud.allowed",
    "consent.cloud.updatedAt",
    "consent.cloud.appVersion",
};

// Keys the reset must leave alone, each next to one it removes.
const std::map<std::string, Json> kKeptKeys {
    { "closedAccountLocalCleanup", Json::array({ "owner-1" }) },
    { "reviewSyncEnabled", true },
    { "reviewSyncEnabledX.user", true },
    { "ReviewSyncEnabled.user", true },
    { "consent.accounts.production.user", "x" },
    { "Consent.account.production.user", "x" },
    { "consent.workplace.version.old", "v1" },
    { "x.transcriptionEngine.v1", "murmuro" },
    { "coachingPolicy.v1", Platform::Defaults::dataValue({ '{', '}' }) },
};

const std::map<std::string, Json> kSweptKeys {
    { "reviewSyncEnabled.user-a", true },
    { "reviewSyncEnabled.user-b", false },
    { "reviewSyncEnabled.", true },
    { "consent.account.production.user-a", Platform::Defaults::dataValue({ '{', '}' }) },
    { "consent.account.staging.user-a", Platform::Defaults::dataValue({ '{', '}' }) },
};

class DefaultSettingsResetTest : public ::testing::Test {
protected:
    void fill()
    {
        for (const auto& key : kResetKeys) {
            suite_.set("value", key);
        }
        for (const auto& [key, value] : kSweptKeys) {
            suite_.set(value, key);
        }
        for (const auto& [key, value] : kKeptKeys) {
            suite_.set(value, key);
        }
    }

    // A stand-in for the coaching engine's clear-and-store: it records what
    // the suite held when it ran and stores a policy.
    DefaultSettingsReset::CoachingPolicyRefresh recordingRefresh()
    {
        return [this](Platform::Defaults& defaults) {
            ++refreshCount_;
            seenByRefresh_ = defaults.dictionaryRepresentation();
            defaults.set(Json { { "version", 1 } }, "coachingPolicy.v1");
        };
    }

    TemporaryDataHomeFixture home_;
    Platform::Defaults suite_ { "com.corvale.tests.reset" };
    int refreshCount_ = 0;
    std::map<std::string, Json> seenByRefresh_;
};

TEST_F(DefaultSettingsResetTest, RemovesTheListedKeysAndPrefixesThenRefreshesThePolicy)
{
    fill();
    DefaultSettingsReset::reset(suite_, recordingRefresh());

    // The refresh ran once, after every removal.
    EXPECT_EQ(refreshCount_, 1);
    EXPECT_EQ(seenByRefresh_, kKeptKeys);

    auto expected = kKeptKeys;
    expected["coachingPolicy.v1"] = Json { { "version", 1 } };
    EXPECT_EQ(suite_.dictionaryRepresentation(), expected);
}

TEST_F(DefaultSettingsResetTest, AnEmptySuiteEndsWithOnlyTheStoredPolicy)
{
    DefaultSettingsReset::reset(suite_, recordingRefresh());
    EXPECT_TRUE(seenByRefresh_.empty());
    EXPECT_EQ(suite_.dictionaryRepresentation(), (std::map<std::string, Json> { { "coachingPolicy.v1", Json { { "version", 1 } } } }));
}

TEST_F(DefaultSettingsResetTest, ResettingTwiceEndsLikeResettingOnce)
{
    fill();
    DefaultSettingsReset::reset(suite_, recordingRefresh());
    const auto once = suite_.dictionaryRepresentation();
    DefaultSettingsReset::reset(suite_, recordingRefresh());
    EXPECT_EQ(suite_.dictionaryRepresentation(), once);
}

TEST_F(DefaultSettingsResetTest, OtherSuitesAreNotTouched)
{
    Platform::Defaults other("com.corvale.tests.other");
    other.set("v4", "consent.workplace.version");
    other.set(true, "reviewSyncEnabled.user");
    fill();
    DefaultSettingsReset::reset(suite_, recordingRefresh());
    EXPECT_EQ(other.dictionaryRepresentation().size(), 2u);
}

} // namespace
} // namespace Corvale
