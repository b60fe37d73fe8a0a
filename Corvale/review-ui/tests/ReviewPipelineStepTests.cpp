/*
 * Checks ReviewPipelineStep's four cases and their raw values 0 to 3 in allCases order. It also
 * checks the round trip through fromRawValue, ordering by that position and hashing. Finally,
 * fromRawValue must yield no step for any other 64-bit value.
 */
#include "Corvale/review-ui/ReviewPipelineStep.h"

#include <gtest/gtest.h>

#include <limits>
#include <unordered_set>

namespace review_pipeline_step_tests {

using Corvale::ReviewPipelineStep;

TEST(ReviewPipelineStepTest, RawValuesAndOrder)
{
    const auto& cases = ReviewPipelineStep::allCases();
    ASSERT_EQ(cases.size(), 4u);
    EXPECT_EQ(cases[0], ReviewPipelineStep::allFragments);
    EXPECT_EQ(cases[1], ReviewPipelineStep::localReview);
    EXPECT_EQ(cases[2], ReviewPipelineStep::cloudReview);
    EXPECT_EQ(cases[3], ReviewPipelineStep::cards);
    for (int raw = 0; raw < 4; ++raw) {
        EXPECT_EQ(cases[static_cast<std::size_t>(raw)].rawValue(), raw);
        EXPECT_EQ(ReviewPipelineStep::fromRawValue(raw), cases[static_cast<std::size_t>(raw)]);
    }
    EXPECT_LT(ReviewPipelineStep(ReviewPipelineStep::allFragments), ReviewPipelineStep::localReview);
    EXPECT_LT(ReviewPipelineStep(ReviewPipelineStep::cloudReview), ReviewPipelineStep::cards);

    // Building an unordered_set needs a std::hash for the type; four distinct entries show that no
    // two cases compare equal.
    const std::unordered_set<ReviewPipelineStep> distinct(cases.begin(), cases.end());
    EXPECT_EQ(distinct.size(), 4u);
}

TEST(ReviewPipelineStepTest, OtherRawValuesMakeNoStep)
{
    for (const std::int64_t raw :
        { std::int64_t { -1 }, std::int64_t { 4 }, std::int64_t { 100 }, std::numeric_limits<std::int64_t>::min(),
            std::numeric_limits<std::int64_t>::max(), std::int64_t { 1 } << 32 }) {
        EXPECT_FALSE(ReviewPipelineStep::fromRawValue(raw).has_value()) << raw;
    }
}

} // namespace review_pipeline_step_tests
