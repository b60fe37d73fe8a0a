/*
 * Checks that DefaultSettingsReset removes its listed keys and every key beginning with
 * reviewSyncEnabled. or consent.account., leaves similar-looking keys alone, and stores a default
 * CoachingPolicy stamped with the clock's time. fill() seeds the suite from the three key tables
 * and reset() runs. The whole dictionary is then compared with expectedAfterReset(), which adds
 * the serialized fresh policy to the keys meant to survive. Other cases cover an empty suite,
 * dropped feedback weights, a repeated reset and a separate suite.
 */
#include "Corvale/storage/DefaultSettingsReset.h"

#include "Corvale/coaching/CoachingPolicyStore.h"

#include "Corvale/testing/TemporaryDataHomeFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace Corvale {
namespace {

using Json = Platform::Defaults::Json;

// These names are removed exactly. fill() gives each of them the same string value, since only its
// removal is checked.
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
};

// These keys are removed by prefix rather than by name. The bare prefix reviewSyncEnabled. with
// nothing after it goes too, and consent.account. keys go whatever environment segment follows.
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

    // What the suite holds right after a reset at clock_'s time: the kept
    // keys and a freshly stored default policy.
    std::map<std::string, Json> expectedAfterReset(std::map<std::string, Json> kept = kKeptKeys) const
    {
        // The expected policy is the default one with only updatedAt set, written as JSON text and
        // stored as data. Because data is compared byte for byte, the encoding, including the
        // clock's half-second, must match what the reset writes.
        const std::string policy = Platform::json::write(CoachingPolicy { .updatedAt = clock_.now() }.toJson());
        // kept is taken by value, so adding the policy key never changes kKeptKeys.
        kept[CoachingPolicyStore::storageKey] = Platform::Defaults::dataValue({ policy.begin(), policy.end() });
        return kept;
    }

    TemporaryDataHomeFixture home_;
    Platform::Defaults suite_ { "com.corvale.tests.reset" };
    Platform::ManualClock clock_ { Platform::json::decodeDate(700000000.5) };
    DefaultSettingsReset reset_ { suite_, clock_ };
    CoachingPolicyStore policy_ { suite_, clock_ };
};

TEST_F(DefaultSettingsResetTest, RemovesTheListedKeysAndPrefixesAndStoresAFreshPolicy)
{
    fill();
    reset_.reset();
    EXPECT_EQ(suite_.dictionaryRepresentation(), expectedAfterReset());
}

TEST_F(DefaultSettingsResetTest, AnEmptySuiteEndsWithOnlyTheStoredPolicy)
{
    reset_.reset();
    // An empty kept map means the fresh policy must be the only entry left after the reset.
    EXPECT_EQ(suite_.dictionaryRepresentation(), expectedAfterReset({}));
    EXPECT_EQ(policy_.load(), (CoachingPolicy { .updatedAt = clock_.now() }));
}

TEST_F(DefaultSettingsResetTest, FeedbackAndLegacyWeightsAreDroppedNotMigrated)
{
    // These feedback keys appear in no reset table, yet the expected result holds only the policy,
    // so the reset must remove them.
    suite_.set(-20, "feedbackWeight.grammar");
    suite_.set(-20, "feedbackAccuracy.clarity");
    suite_.set(3, "feedback.concision");
    // A customised policy stored before the reset is replaced by the default one, so its
    // importance weight does not survive either.
    policy_.update([](CoachingPolicy& policy) { policy.local.importanceByType["wordChoice"] = 40; });

    reset_.reset();
    EXPECT_EQ(suite_.dictionaryRepresentation(), expectedAfterReset({}));
}

TEST_F(DefaultSettingsResetTest, ResettingTwiceEndsLikeResettingOnce)
{
    fill();
    reset_.reset();
    // The second reset runs at the same clock time, so it writes identical policy bytes and the
    // dictionary must come out unchanged.
    const auto once = suite_.dictionaryRepresentation();
    reset_.reset();
    EXPECT_EQ(suite_.dictionaryRepresentation(), once);
}

TEST_F(DefaultSettingsResetTest, OtherSuitesAreNotTouched)
{
    Platform::Defaults other("com.corvale.tests.other");
    other.set("v4", "consent.workplace.version");
    other.set(true, "reviewSyncEnabled.user");
    fill();
    reset_.reset();
    // Only the two keys written to the other suite remain there, so the reset affects only its own
    // suite name.
    EXPECT_EQ(other.dictionaryRepresentation().size(), 2u);
}

} // namespace
} // namespace Corvale
