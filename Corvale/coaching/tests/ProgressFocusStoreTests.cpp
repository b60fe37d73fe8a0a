/*
 * Checks that ProgressFocusStore keeps the next focus as the IssueType raw string under one
 * defaults key, and that saving no focus or clearing removes that key. A stored value it cannot
 * parse, whether an unknown string or a number, reads as no focus. The unknown string is also left
 * in place rather than being overwritten or deleted.
 */
#include "Corvale/coaching/ProgressFocusStore.h"

#include "Corvale/testing/TemporaryDataHomeFixture.h"

#include <gtest/gtest.h>

namespace Corvale {
namespace {

class ProgressFocusStoreTest : public ::testing::Test {
protected:
    // This member is declared first, so it is constructed before suite_ and store_, since members
    // are built in declaration order; store_ is then built on suite_.
    TemporaryDataHomeFixture home_;
    Platform::Defaults suite_ { "com.corvale.test.focus" };
    ProgressFocusStore store_ { suite_ };
};

TEST_F(ProgressFocusStoreTest, SavesLoadsAndClearsTheRawValue)
{
    EXPECT_FALSE(store_.load().has_value());

    store_.save(IssueType::confidenceHedging);
    EXPECT_EQ(suite_.stringForKey("progress.nextFocus.v1"), "confidenceHedging");
    EXPECT_EQ(store_.load(), IssueType::confidenceHedging);

    store_.save(std::nullopt);
    EXPECT_FALSE(suite_.objectForKey("progress.nextFocus.v1").has_value());
    EXPECT_FALSE(store_.load().has_value());

    store_.save(IssueType::grammar);
    store_.clear();
    EXPECT_FALSE(suite_.objectForKey("progress.nextFocus.v1").has_value());
}

TEST_F(ProgressFocusStoreTest, AnUnknownOrNonStringValueReadsAsNoFocusAndStays)
{
    suite_.set(std::string("confidence_hedging"), "progress.nextFocus.v1");
    EXPECT_FALSE(store_.load().has_value());
    EXPECT_EQ(suite_.stringForKey("progress.nextFocus.v1"), "confidence_hedging");

    suite_.set(std::int64_t { 3 }, "progress.nextFocus.v1");
    EXPECT_FALSE(store_.load().has_value());
}

} // namespace
} // namespace Corvale
