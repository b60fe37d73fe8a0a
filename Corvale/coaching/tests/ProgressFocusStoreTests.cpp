#include "Corvale/coaching/ProgressFocusStore.h"

#include "Corvale/testing/TemporaryDataHomeFixture.h"

#include <gtest/gtest.h>

namespace Corvale {
namespace {

class ProgressFocusStoreTest : public ::testing::Test {
protected:
    TemporaryDataHomeFixture home_;
    Platform::Defaults suite_ { "com.corvale.test.focus" };
};

TEST_F(ProgressFocusStoreTest, SavesLoadsAndClearsTheRawValue)
{
    EXPECT_FALSE(ProgressFocusStore::load(suite_).has_value());

    ProgressFocusStore::save(IssueType::confidenceHedging, suite_);
    EXPECT_EQ(suite_.stringForKey("progress.nextFocus.v1"), "confidenceHedging");
    EXPECT_EQ(ProgressFocusStore::load(suite_), IssueType::confidenceHedging);

    ProgressFocusStore::save(std::nullopt, suite_);
    EXPECT_FALSE(suite_.objectForKey("progress.nextFocus.v1").has_value());
    EXPECT_FALSE(ProgressFocusStore::load(suite_).has_value());

    ProgressFocusStore::save(IssueType::grammar, suite_);
    ProgressFocusStore::clear(suite_);
    EXPECT_FALSE(suite_.objectForKey("progress.nextFocus.v1").has_value());
}

TEST_F(ProgressFocusStoreTest, AnUnknownOrNonStringValueReadsAsNoFocusAndStays)
{
    suite_.set(std::string("confidence_hedging"), "progress.nextFocus.v1");
    EXPECT_FALSE(ProgressFocusStore::load(suite_).has_value());
    EXPECT_EQ(suite_.stringForKey("progress.nextFocus.v1"), "confidence_hedging");

    suite_.set(std::int64_t { 3 }, "progress.nextFocus.v1");
    EXPECT_FALSE(ProgressFocusStore::load(suite_).has_value());
}

TEST_F(ProgressFocusStoreTest, TheDefaultSuiteIsTheApplicationSuite)
{
    ProgressFocusStore::save(IssueType::pacePauses);
    EXPECT_EQ(AppDataScope::defaults().stringForKey("progress.nextFocus.v1"), "pacePauses");
    EXPECT_EQ(ProgressFocusStore::load(), IssueType::pacePauses);
    ProgressFocusStore::clear();
    EXPECT_FALSE(AppDataScope::defaults().objectForKey("progress.nextFocus.v1").has_value());
}

} // namespace
} // namespace Corvale
