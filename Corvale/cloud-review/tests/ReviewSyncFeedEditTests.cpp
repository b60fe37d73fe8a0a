/*
 * Checks ReviewSyncFeedEdit. localChangeWins decides whether a queued local change overrides an
 * incoming feed event for the same review. change applies an event to a ReviewArchive and returns
 * the affected issue's type, or nullopt for a focus. For an edit the review cannot take, change
 * throws BackendClientError with kind invalidResponse and leaves the review as it was.
 */
#include "Corvale/backend/BackendClientError.h"
#include "Corvale/cloud-review/ReviewSyncFeedEdit.h"
#include "ReviewSyncHarness.h"

#include <gtest/gtest.h>

using namespace Corvale;
using Corvale::testing::ReviewSyncHarness;
using Platform::Uuid;

namespace reviewSyncFeedEditTests {

const Uuid editReview = *Uuid::fromString("20000000-0000-4000-8000-000000000001");

// Builds an event for editReview under mutation id "remote", by default selecting firstIssue.
BackendSyncEvent feedEvent(
    const char* kind, std::optional<Uuid> issueID = ReviewSyncHarness::firstIssue, std::optional<bool> selected = true)
{
    BackendSyncEvent event;
    event.reviewID = editReview;
    event.mutationID = "remote";
    event.kind = kind;
    event.issueID = issueID;
    event.selected = selected;
    return event;
}

} // namespace reviewSyncFeedEditTests

using namespace reviewSyncFeedEditTests;

TEST(ReviewSyncFeedEditTest, AQueuedChangeOfTheSameIssueOrAnyFocusWins)
{
    const auto highlight = ReviewSyncHarness::change("h", editReview, "highlight", ReviewSyncHarness::firstIssue);
    const auto focus = ReviewSyncHarness::change("f", editReview, "focus");
    const auto otherReview = ReviewSyncHarness::change("o", Uuid::random(), "focus");
    BackendSyncEvent focusEvent = feedEvent("focus", std::nullopt, std::nullopt);
    focusEvent.focusType = IssueType::grammar;
    struct Case {
        const char* name;
        std::vector<ReviewSyncMutation> queued;
        BackendSyncEvent event;
        bool wins;
    };
    // A queued change wins only for the same review and the same kind. For issue edits the issue
    // ids must match, and two absent ids count as matching. Any queued focus wins over a focus
    // event whatever its type.
    const Case cases[] = {
        { "same issue", { highlight }, feedEvent("highlight"), true },
        { "another issue", { highlight }, feedEvent("highlight", ReviewSyncHarness::secondIssue), false },
        { "another kind", { highlight }, feedEvent("dismiss"), false },
        { "any focus", { focus }, focusEvent, true },
        { "focus of another review", { otherReview }, focusEvent, false },
        { "two absent issue ids", { ReviewSyncHarness::change("x", editReview, "highlight") },
            feedEvent("highlight", std::nullopt), true },
    };
    for (const auto& test : cases) {
        EXPECT_EQ(ReviewSyncFeedEdit::localChangeWins(test.queued, test.event), test.wins) << test.name;
    }
}

TEST(ReviewSyncFeedEditTest, HighlightsDismissesAndSetsTheFocus)
{
    ReviewArchive review = ReviewSyncHarness::review(editReview);
    // The returned type is the affected issue's type in the harness review: clarity for
    // firstIssue, grammar for secondIssue.
    EXPECT_EQ(ReviewSyncFeedEdit::change(review, feedEvent("highlight")), IssueType::clarity);
    EXPECT_EQ(review.highlightedIssueIDs(), std::set<Uuid> { ReviewSyncHarness::firstIssue });
    EXPECT_EQ(
        ReviewSyncFeedEdit::change(review, feedEvent("dismiss", ReviewSyncHarness::secondIssue)), IssueType::grammar);
    EXPECT_EQ(review.dismissedIssueIDs(), std::set<Uuid> { ReviewSyncHarness::secondIssue });
    // Events with selected false remove the issue from the highlighted and dismissed sets again.
    ReviewSyncFeedEdit::change(review, feedEvent("highlight", ReviewSyncHarness::firstIssue, false));
    ReviewSyncFeedEdit::change(review, feedEvent("dismiss", ReviewSyncHarness::secondIssue, false));
    EXPECT_TRUE(review.highlightedIssueIDs().empty());
    EXPECT_TRUE(review.dismissedIssueIDs().empty());

    BackendSyncEvent focus = feedEvent("focus", std::nullopt, std::nullopt);
    focus.focusType = IssueType::pacePauses;
    // A focus event returns no issue type but sets the next focus type, and an event with no type
    // clears it.
    EXPECT_EQ(ReviewSyncFeedEdit::change(review, focus), std::nullopt);
    EXPECT_EQ(review.nextFocusType(), IssueType::pacePauses);
    focus.focusType.reset();
    ReviewSyncFeedEdit::change(review, focus);
    EXPECT_EQ(review.nextFocusType(), std::nullopt) << "an absent type clears the focus";
}

TEST(ReviewSyncFeedEditTest, AnEditTheReviewCannotTakeIsAnInvalidAnswer)
{
    // The events that must be refused are a highlight without an issue, a dismiss without a
    // selected flag, an issue not in the review, and an unknown kind.
    const BackendSyncEvent invalid[] = {
        feedEvent("highlight", std::nullopt),
        feedEvent("dismiss", ReviewSyncHarness::firstIssue, std::nullopt),
        feedEvent("highlight", Uuid::random()),
        feedEvent("rename"),
    };
    for (const auto& event : invalid) {
        ReviewArchive review = ReviewSyncHarness::review(editReview);
        try {
            ReviewSyncFeedEdit::change(review, event);
            ADD_FAILURE() << event.kind.toStdString() << " was taken";
        } catch (const BackendClientError& error) {
            EXPECT_EQ(error.kind(), BackendClientError::Kind::invalidResponse);
        }
        // Each refused edit must leave the fresh review untouched.
        EXPECT_TRUE(review.highlightedIssueIDs().empty() && review.dismissedIssueIDs().empty());
    }
}
