/*
 * Checks ReviewSyncMerge::preserveNewEdits, which folds a stored state written while a run worked
 * into the run's working copy before that copy is saved. The merge rebuilds the working queue from
 * the run's remaining changes and the ones stored meanwhile. It drops what the run consumed and
 * any change of a review deleted meanwhile. It unites deletions and feedback marks, and keeps the
 * run's own cursor, known reviews, initialization flag and last sync time. Confirmed deletions are
 * forgotten only under the conditions laid out by the table test below.
 */
#include "Corvale/cloud-review/ReviewSyncMerge.h"

#include <gtest/gtest.h>

using namespace Corvale;
using Platform::Uuid;

namespace reviewSyncMergeTests {

const Uuid mergeReview = *Uuid::fromString("10000000-0000-4000-8000-000000000001");
const Uuid mergeOtherReview = *Uuid::fromString("10000000-0000-4000-8000-000000000002");

// Builds a change with only its id, review and kind set; the first review and "highlight" are the
// defaults.
ReviewSyncMutation queued(const char* id, Uuid review = mergeReview, const char* kind = "highlight")
{
    return ReviewSyncMutation(id, review, kind);
}

std::vector<QString> queueOf(const ReviewSyncLocalState& state)
{
    std::vector<QString> ids;
    for (const auto& mutation : state.pending) {
        ids.push_back(mutation.mutationID);
    }
    return ids;
}

} // namespace reviewSyncMergeTests

using namespace reviewSyncMergeTests;

// The working queue is [B] and the stored one [A, B, C, D]. The run's own B stays first, then
// stored entries follow in their order, minus duplicates and consumed ids. With A consumed that
// gives B, C, D; with A, C and D consumed, just B; with nothing consumed, B, A, C, D.
TEST(ReviewSyncMergeTest, KeepsChangesQueuedMeanwhileButNotThoseTheRunConsumed)
{
    ReviewSyncLocalState stored("u1");
    stored.pending = { queued("A"), queued("B"), queued("C"), queued("D") };
    struct Case {
        const char* name;
        ReviewSyncMerge merge;
        std::vector<QString> expected;
    };
    const Case cases[] = {
        { "one consumed", { .consumedMutationID = "A" }, { "B", "C", "D" } },
        { "one and a set consumed", { .consumedMutationID = "A", .consumedMutationIDs = { "C", "D" } }, { "B" } },
        { "nothing consumed", {}, { "B", "A", "C", "D" } },
    };
    for (const auto& test : cases) {
        ReviewSyncLocalState working("u1");
        working.pending = { queued("B") };
        test.merge.preserveNewEdits(working, stored);
        EXPECT_EQ(queueOf(working), test.expected) << test.name;
    }
}

// Feedback marks are the union of both sides minus the consumed ids: {onDisk, usedUp} plus
// {working}, less {usedUp, working}, leaves {onDisk}. Deletions come from the stored side even
// though the run had none.
TEST(ReviewSyncMergeTest, UnitesDeletionsAndFeedbackMarksAndKeepsTheRunsOwnFields)
{
    ReviewSyncLocalState stored("u1");
    stored.cursor = 3;
    stored.initialized = false;
    stored.knownReviewIDs = { mergeOtherReview };
    stored.deletedReviewIDs = { mergeOtherReview };
    stored.locallyAppliedFeedbackMutationIDs = { "onDisk", "usedUp" };

    ReviewSyncLocalState working("u1");
    working.cursor = 9;
    working.initialized = true;
    working.knownReviewIDs = { mergeReview };
    working.locallyAppliedFeedbackMutationIDs = { "working" };
    working.lastSyncedAt = Platform::json::decodeDate(5);

    ReviewSyncMerge { .consumedFeedbackMutationIDs = { "usedUp", "working" } }.preserveNewEdits(working, stored);
    EXPECT_EQ(working.deletedReviewIDs, std::set<Uuid> { mergeOtherReview });
    EXPECT_EQ(working.locallyAppliedFeedbackMutationIDs, std::set<QString> { "onDisk" });
    EXPECT_EQ(working.cursor, 9);
    EXPECT_TRUE(working.initialized);
    EXPECT_EQ(working.knownReviewIDs, std::set<Uuid> { mergeReview });
    EXPECT_EQ(working.lastSyncedAt, Platform::json::decodeDate(5));
}

// "other" is in both queues but appears once. The run's "create" is dropped because its review is
// in the stored deletions, while the stored "delete" is kept.
TEST(ReviewSyncMergeTest, AReviewDeletedMeanwhileKeepsOnlyItsDeletion)
{
    // The run held the review's "create" while the review was deleted here
    // and its changes left the stored queue.
    ReviewSyncLocalState working("u1");
    working.pending = { queued("create", mergeReview, "create"), queued("other", mergeOtherReview) };
    ReviewSyncLocalState stored("u1");
    stored.pending = { queued("other", mergeOtherReview), queued("delete", mergeReview, "delete") };
    stored.deletedReviewIDs = { mergeReview };

    ReviewSyncMerge {}.preserveNewEdits(working, stored);
    EXPECT_EQ(queueOf(working), (std::vector<QString> { "other", "delete" }));
}

// Both sides hold the same two dismissals. The one for the deleted review leaves the queue, and
// its mark is dropped from the stored marks, so no mark outlives its change.
TEST(ReviewSyncMergeTest, ADroppedChangeOfADeletedReviewLeavesNoFeedbackMark)
{
    ReviewSyncLocalState working("u1");
    working.pending = { queued("dismissed", mergeReview, "dismiss"), queued("kept", mergeOtherReview, "dismiss") };
    ReviewSyncLocalState stored("u1");
    stored.pending = working.pending;
    stored.deletedReviewIDs = { mergeReview };
    stored.locallyAppliedFeedbackMutationIDs = { "dismissed", "kept" };

    ReviewSyncMerge {}.preserveNewEdits(working, stored);
    EXPECT_EQ(queueOf(working), std::vector<QString> { "kept" });
    EXPECT_EQ(working.locallyAppliedFeedbackMutationIDs, std::set<QString> { "kept" });
}

// A confirmed deletion leaves the set only when the run knew the review and the stored queue holds
// nothing new for it. A change still in the run's own queue does not prevent this.
// mergeOtherReview is never confirmed, so it stays in every case.
TEST(ReviewSyncMergeTest, ForgetsAConfirmedDeletionOnlyOfAKnownReviewWithNothingQueued)
{
    struct Case {
        const char* name;
        bool known;
        std::vector<ReviewSyncMutation> storedQueue;
        std::vector<ReviewSyncMutation> workingQueue;
        bool forgotten;
    };
    const Case cases[] = {
        { "known, nothing queued", true, {}, {}, true },
        { "known, an edit left in the run's queue", true, {}, { queued("edit") }, true },
        { "never known to the server", false, {}, {}, false },
        { "known, deleted here again meanwhile", true, { queued("again", mergeReview, "delete") }, {}, false },
    };
    for (const auto& test : cases) {
        ReviewSyncLocalState stored("u1");
        stored.deletedReviewIDs = { mergeReview, mergeOtherReview };
        stored.pending = test.storedQueue;
        ReviewSyncLocalState working("u1");
        working.deletedReviewIDs = { mergeReview };
        working.pending = test.workingQueue;
        if (test.known) {
            working.knownReviewIDs = { mergeReview };
        }
        const ReviewSyncMerge merge { .confirmedDeletions = { mergeReview } };
        merge.preserveNewEdits(working, stored);
        EXPECT_EQ(working.deletedReviewIDs.contains(mergeReview), !test.forgotten) << test.name;
        EXPECT_TRUE(working.deletedReviewIDs.contains(mergeOtherReview)) << test.name;
    }
}
