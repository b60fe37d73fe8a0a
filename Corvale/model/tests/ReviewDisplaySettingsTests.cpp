/*
 * Tests ReviewDisplaySettings: its constants, the excerpt limits derived from a policy's candidate
 * maximums, and the card limit read from and saved to a Defaults suite under
 * reviewVisibleCards.v1. The card tests hold a TemporaryDataHomeFixture alongside the suite, and
 * each case checks the value read back after a store or a removal.
 */
#include "Corvale/model/ReviewDisplaySettings.h"

#include "Corvale/testing/TemporaryDataHomeFixture.h"

#include <gtest/gtest.h>

namespace Corvale {
namespace {

// Only the two local candidate maximums are set; everything else keeps the CoachingPolicy
// defaults.
CoachingPolicy policy(std::int64_t preliminary, std::int64_t cloud)
{
    CoachingPolicy policy;
    policy.local.maximumPreliminaryCandidates = preliminary;
    policy.local.maximumCloudCandidates = cloud;
    return policy;
}

TEST(ReviewDisplaySettings, Constants)
{
    EXPECT_EQ(ReviewDisplaySettings::defaultLocalLimit, 80);
    EXPECT_EQ(ReviewDisplaySettings::defaultCandidateLimit, 40);
    EXPECT_EQ(ReviewDisplaySettings::defaultCardLimit, 3);
    EXPECT_EQ(ReviewDisplaySettings::maximumCardLimit, 8);
}

TEST(ReviewDisplaySettings, ExcerptLimitsFollowThePolicyWithin10And80)
{
    struct Case {
        std::int64_t preliminary;
        std::int64_t cloud;
        std::int64_t local;
        std::int64_t candidate;
    };
    // localLimit is the preliminary maximum clamped to 10..80. candidateLimit is the cloud maximum
    // clamped to 10..80 and then capped at localLimit: 30/100 gives 30/30, and 60/5 gives 60/10.
    // The int64 extremes still come out as 80 and 10.
    const Case cases[] = {
        { 5, 40, 10, 10 },
        { 200, 40, 80, 40 },
        { 50, 40, 50, 40 },
        { 10, 10, 10, 10 },
        { 60, 5, 60, 10 },
        { 5, 5, 10, 10 },
        { 30, 100, 30, 30 },
        { 200, 100, 80, 80 },
        { 60, 25, 60, 25 },
        { 60, 60, 60, 60 },
        { -7, -3, 10, 10 },
        { INT64_MAX, INT64_MIN, 80, 10 },
        { 80, 40, 80, 40 },
    };
    for (const Case& c : cases) {
        const CoachingPolicy p = policy(c.preliminary, c.cloud);
        EXPECT_EQ(ReviewDisplaySettings::localLimit(p), c.local) << c.preliminary << "/" << c.cloud;
        EXPECT_EQ(ReviewDisplaySettings::candidateLimit(p), c.candidate) << c.preliminary << "/" << c.cloud;
    }
}

class ReviewCardLimitTest : public ::testing::Test {
protected:
    TemporaryDataHomeFixture home_;
    // Declared after home_, so it is constructed only once the temporary data home exists.
    Platform::Defaults suite_ { "com.corvale.test.cards" };
};

TEST_F(ReviewCardLimitTest, StoredValuesAreHeldWithin1And3)
{
    EXPECT_EQ(ReviewDisplaySettings::cardLimit(suite_), 3);

    // Integers are clamped to 1..3, and a float is truncated (2.9 gives 2). A numeric string is
    // parsed, while an unreadable string or a boolean gives 1. A missing key gives the default 3.
    const std::pair<Platform::Defaults::Json, std::int64_t> stored[] = {
        { 0, 1 },
        { -4, 1 },
        { 1, 1 },
        { 2, 2 },
        { 3, 3 },
        { 6, 3 },
        { 2.9, 2 },
        { "2", 2 },
        { "many", 1 },
        { true, 1 },
    };
    for (const auto& [value, expected] : stored) {
        suite_.set(value, "reviewVisibleCards.v1");
        EXPECT_EQ(ReviewDisplaySettings::cardLimit(suite_), expected) << value.dump();
    }

    suite_.removeObjectForKey("reviewVisibleCards.v1");
    EXPECT_EQ(ReviewDisplaySettings::cardLimit(suite_), 3);
}

TEST_F(ReviewCardLimitTest, SavingHoldsTheCountWithin1And3)
{
    const std::pair<std::int64_t, std::int64_t> saves[]
        = { { 0, 1 }, { -9, 1 }, { 2, 2 }, { 5, 3 }, { 3, 3 }, { 1, 1 } };
    for (const auto& [count, expected] : saves) {
        // Saving clamps the count before storing it and stores an integer, so reading back returns
        // the same clamped count.
        ReviewDisplaySettings::saveCardLimit(count, suite_);
        const auto object = suite_.objectForKey("reviewVisibleCards.v1");
        ASSERT_TRUE(object.has_value());
        EXPECT_TRUE(object->is_number_integer()) << count;
        EXPECT_EQ(object->get<std::int64_t>(), expected) << count;
        EXPECT_EQ(ReviewDisplaySettings::cardLimit(suite_), expected) << count;
    }
}

} // namespace
} // namespace Corvale
