/*
 * Tests how ReviewSyncRun saves its progress in batches: sent changes every sentChangesPerSave,
 * feed pages every pagesPerSave, and creates, known reviews and counted reasons at once. Each test
 * holds one scripted backend answer, reads the stored local state as a crash at that moment would
 * leave it, and then releases the answer. Most tests then restore that state and sync again,
 * checking that nothing is lost, sent twice or counted twice. The fixture queues local changes and
 * scripts the harness backend. posted() records the kind and mutation id of each post in order.
 */
#include "Corvale/cloud-review/ReviewSyncRun.h"

#include "Corvale/testing/SealedStore.h"
#include "ReviewSyncHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace Corvale;
using Corvale::testing::ReviewSyncHarness;
using Corvale::testing::ReviewSyncTestEvent;
using Platform::Uuid;

namespace reviewSyncBatchTests {

using Answer = ReviewSyncHarness::Answer;

// The batch sizes are read from the run, so the tests follow any change to those constants.
constexpr int sendBatch = ReviewSyncRun::sentChangesPerSave;
constexpr int pageBatch = ReviewSyncRun::pagesPerSave;

// A run whose progress is looked at while it waits on the backend, as a
// crash at that moment would leave it on disk.
class ReviewSyncBatchTest : public ::testing::Test {
protected:
    // model refers into harness, so harness must be declared, and therefore initialised, first.
    ReviewSyncHarness harness;
    ReviewSyncModel& model = harness.model;
    const QString user = ReviewSyncHarness::user;

    // Saves a review locally and adds its id to knownReviewIDs; the tests treat a known review as
    // one the server already has, so its deletion gets queued.
    ReviewArchive knownReview()
    {
        ReviewArchive review = ReviewSyncHarness::review();
        ReviewSyncHarness::saveLocal(review);
        harness.changeStored([&](ReviewSyncLocalState& state) { state.knownReviewIDs.insert(review.id()); });
        return review;
    }

    // Queues `count` highlights of `review` under "<prefix><n>" and answers.
    std::vector<QString> queueHighlights(const Uuid& review, int count, const std::string& prefix)
    {
        // The ids are prefix plus a counter, e.g. "h0", "h1", and each change highlights
        // firstIssue; the ids come back in queue order.
        std::vector<QString> ids;
        harness.changeStored([&](ReviewSyncLocalState& state) {
            for (int number = 0; number < count; ++number) {
                ids.push_back(QString::fromStdString(prefix + std::to_string(number)));
                state.pending.push_back(
                    ReviewSyncHarness::change(ids.back(), review, "highlight", ReviewSyncHarness::firstIssue));
            }
        });
        return ids;
    }

    // Accepts the next changes of `review`, holding back the answer to the
    // one numbered `stalledAt` (from 0) until released.
    void acceptWithStall(const Uuid& review, int count, int stalledAt)
    {
        // Answers on one target are used in the order scripted; a stalled answer is held by the
        // backend until release().
        for (int number = 0; number < count; ++number) {
            Answer answer = ReviewSyncHarness::acceptedChange(review);
            harness.backend.script(
                ReviewSyncHarness::changeTarget(review), number == stalledAt ? Answer::stalled(answer) : answer);
        }
    }

    // Each posted entry is a (kind, mutation id) pair; `from` skips earlier posts, such as those
    // of a first run.
    std::vector<std::string> postedIDs(std::size_t from = 0) const
    {
        std::vector<std::string> ids;
        const auto posted = harness.posted();
        for (std::size_t index = from; index < posted.size(); ++index) {
            ids.push_back(posted[index].second);
        }
        return ids;
    }

    static std::vector<std::string> text(const std::vector<QString>& ids, std::size_t from = 0)
    {
        std::vector<std::string> result;
        for (std::size_t index = from; index < ids.size(); ++index) {
            result.push_back(ids[index].toStdString());
        }
        return result;
    }

    // One highlight event per page, pages numbered from 1; page `final`
    // says no more.
    void scriptHighlightPages(
        const Uuid& review, std::int64_t first, std::int64_t last, std::int64_t final, bool stallFirst = false)
    {
        for (std::int64_t number = first; number <= last; ++number) {
            // Odd pages highlight firstIssue and even pages secondIssue, so any two pages in a row
            // select both.
            const ReviewSyncTestEvent event { .sequence = number,
                .reviewID = review,
                .mutationID = "p" + std::to_string(number),
                .kind = "highlight",
                .issueID = number % 2 ? ReviewSyncHarness::firstIssue : ReviewSyncHarness::secondIssue,
                .selected = true };
            // Page n is read from cursor n - 1 and says more follows while n < final.
            Answer answer = ReviewSyncHarness::page({ event }, number, number < final);
            harness.backend.script(ReviewSyncHarness::feedTarget(number - 1),
                stallFirst && number == first ? Answer::stalled(answer) : answer);
        }
    }
};

} // namespace reviewSyncBatchTests

using namespace reviewSyncBatchTests;

TEST_F(ReviewSyncBatchTest, ACrashBetweenBatchesOfSentChangesResendsTheRestUnderTheSameIDs)
{
    const ReviewArchive review = knownReview();
    const ReviewArchive deletedMeanwhile = knownReview();
    // The worked case uses N = sendBatch. N + 5 changes are queued and the answer to change N + 2
    // is held, so N + 3 requests have gone out. Changes 0 to N - 1 are saved as sent. Changes N
    // and N + 1 are sent but not yet saved, so they are still queued, ahead of the two changes of
    // the other review.
    const int count = sendBatch + 5;
    const std::vector<QString> ids = queueHighlights(review.id(), count, "h");
    const std::vector<QString> doomed = queueHighlights(deletedMeanwhile.id(), 2, "x");
    const int stalledAt = sendBatch + 2;
    acceptWithStall(review.id(), count, stalledAt);
    harness.acceptChanges(deletedMeanwhile.id(), 3);
    harness.scriptEmptyFeed();
    harness.start();
    harness.pumpUntil([&] {
        return harness.backend.requestCount(ReviewSyncHarness::changeTarget(review.id()))
            > static_cast<std::size_t>(stalledAt);
    });
    harness.backend.waitForStall();

    // What a crash now would leave: the first batch is saved as sent, the
    // two changes sent since are still queued, in order.
    ReviewSyncLocalState atCrash = harness.stored();
    std::vector<QString> expected(ids.begin() + sendBatch, ids.end());
    expected.insert(expected.end(), doomed.begin(), doomed.end());
    EXPECT_EQ(ReviewSyncHarness::ids(atCrash.pending), expected);

    // The user deletes the other review before the crash.
    Corvale::testing::sealedStore().deleteReview(deletedMeanwhile.id());
    harness.enqueueDeletion({ deletedMeanwhile.id() });
    // The snapshot is taken again so the crash file includes the queued deletion.
    atCrash = harness.stored();
    harness.backend.release();
    harness.settle();
    const std::size_t firstRunPosts = harness.posted().size();

    // The next launch starts from the file the crash left.
    harness.store(atCrash);
    // The second run needs an answer for each of the 5 resent changes, plus one for the deletion.
    harness.acceptChanges(review.id(), count - sendBatch);
    harness.acceptChanges(deletedMeanwhile.id());
    harness.scriptEmptyFeed();
    harness.sync();

    std::vector<std::string> resent = text(ids, sendBatch);
    const std::vector<std::string> posted = postedIDs(firstRunPosts);
    // The second run posts exactly the 5 changes from id N on, under their old ids, followed by
    // the delete, and none of the deleted review's changes.
    ASSERT_EQ(posted.size(), resent.size() + 1);
    EXPECT_EQ(std::vector<std::string>(posted.begin(), posted.end() - 1), resent);
    EXPECT_EQ(harness.posted().back().first, "delete");
    for (const QString& id : doomed) {
        EXPECT_EQ(std::count(posted.begin(), posted.end(), id.toStdString()), 0)
            << "a change of a deleted review is not sent again";
    }
    EXPECT_TRUE(harness.stored().pending.empty());
    EXPECT_EQ(model.message(), ReviewSyncModel::completedMessage);
}

TEST_F(ReviewSyncBatchTest, ASentCreateIsSavedAtOnceSoADeletionMeanwhileReachesTheServer)
{
    const ReviewArchive known = knownReview();
    const ReviewArchive fresh = ReviewSyncHarness::review();
    ReviewSyncHarness::saveLocal(fresh);
    harness.changeStored(
        [&](ReviewSyncLocalState& state) { state.pending.push_back(ReviewSyncMutationFactory::creation(fresh)); });
    queueHighlights(known.id(), 2, "h");
    harness.acceptChanges(fresh.id(), 2);
    acceptWithStall(known.id(), 2, 0);
    harness.scriptEmptyFeed();
    harness.start();
    harness.pumpUntilStalled(ReviewSyncHarness::changeTarget(known.id()));

    const ReviewSyncLocalState saved = harness.stored();
    EXPECT_TRUE(saved.knownReviewIDs.contains(fresh.id()));
    Corvale::testing::sealedStore().deleteReview(fresh.id());
    harness.enqueueDeletion({ fresh.id() });
    harness.backend.release();
    harness.settle();

    std::vector<std::string> kinds;
    for (const auto& [kind, id] : harness.posted()) {
        kinds.push_back(kind);
    }
    EXPECT_EQ(kinds, (std::vector<std::string> { "create", "highlight", "highlight", "delete" }));
    EXPECT_EQ(model.message(), ReviewSyncModel::completedMessage);
}

// With N + 3 queued and the first N + 1 accepted, the 500 on change N + 1 leaves exactly that
// change and the ones after it queued. Change N, sent after the last batch save, is not sent
// again.
TEST_F(ReviewSyncBatchTest, AFailedPushKeepsEveryChangeSentBeforeIt)
{
    const ReviewArchive review = knownReview();
    const std::vector<QString> ids = queueHighlights(review.id(), sendBatch + 3, "h");
    harness.acceptChanges(review.id(), sendBatch + 1);
    harness.backend.script(ReviewSyncHarness::changeTarget(review.id()), Answer::error(500, "INTERNAL"));
    harness.sync();

    EXPECT_EQ(model.message(), ReviewSyncModel::deferredMessage);
    EXPECT_EQ(
        ReviewSyncHarness::ids(harness.stored().pending), std::vector<QString>(ids.begin() + sendBatch + 1, ids.end()));
}

// Pages 1 to N + 1 are answered and page N + 2 is held. The saved cursor stays at N, the last full
// batch, even though page N + 1 is applied. Replaying pages N + 1 and N + 2 only sets selections
// again, so the review ends as it did the first time.
TEST_F(ReviewSyncBatchTest, TheSavedCursorNeverRunsAheadOfTheAppliedPagesAndAReplayEndsTheSame)
{
    const ReviewArchive review = knownReview();
    const std::int64_t last = pageBatch + 2;
    scriptHighlightPages(review.id(), 1, pageBatch + 1, last);
    // The last page is held back: the run has applied every page before it.
    scriptHighlightPages(review.id(), last, last, last, true);
    harness.start();
    harness.pumpUntilStalled(ReviewSyncHarness::feedTarget(last - 1));

    ReviewSyncLocalState atCrash = harness.stored();
    EXPECT_EQ(atCrash.cursor, pageBatch) << "saved with its batch, behind the page applied since";
    harness.backend.release();
    harness.settle();
    const auto afterFirst = ReviewSyncHarness::local(review.id());
    ASSERT_TRUE(afterFirst);

    // Restoring cursor N means the feed is read again from page N + 1, so those pages are scripted
    // again.
    harness.store(atCrash);
    scriptHighlightPages(review.id(), pageBatch + 1, last, last);
    harness.sync();

    EXPECT_EQ(model.message(), ReviewSyncModel::completedMessage);
    EXPECT_EQ(harness.stored().cursor, last);
    EXPECT_EQ(ReviewSyncHarness::local(review.id())->highlightedIssueIDs(), afterFirst->highlightedIssueIDs());
    EXPECT_EQ(afterFirst->highlightedIssueIDs(),
        (std::set<Uuid> { ReviewSyncHarness::firstIssue, ReviewSyncHarness::secondIssue }));
}

// Page 1 creates a review and says more follows, and the read from cursor 1 is held. Cursor 1 and
// the known id are already saved, though one page is short of a batch. So deleting the review
// queues one change, and only the delete is posted.
TEST_F(ReviewSyncBatchTest, APageThatMakesAReviewKnownIsSavedAtOnce)
{
    const ReviewArchive arriving = ReviewSyncHarness::review();
    const ReviewSyncTestEvent creation {
        .sequence = 1, .reviewID = arriving.id(), .mutationID = "c1", .kind = "create", .archive = arriving
    };
    harness.backend.script(ReviewSyncHarness::feedTarget(0), ReviewSyncHarness::page({ creation }, 1, true));
    harness.backend.script(ReviewSyncHarness::feedTarget(1), Answer::stalled(ReviewSyncHarness::page({}, 1)));
    harness.start();
    harness.pumpUntilStalled(ReviewSyncHarness::feedTarget(1));

    const ReviewSyncLocalState saved = harness.stored();
    EXPECT_EQ(saved.cursor, 1);
    EXPECT_TRUE(saved.knownReviewIDs.contains(arriving.id()));
    Corvale::testing::sealedStore().deleteReview(arriving.id());
    harness.enqueueDeletion({ arriving.id() });
    EXPECT_EQ(harness.stored().pending.size(), 1u) << "the server has it, so its deletion is queued";
    harness.acceptChanges(arriving.id());
    harness.backend.release();
    harness.settle();
    ASSERT_EQ(harness.posted().size(), 1u);
    EXPECT_EQ(harness.posted().front().first, "delete");
}

// A dismissal with a feedback reason is counted in feedback(). It is saved at once with cursor 1,
// so a replay from that cursor reads an empty page and the count stays at 1.
TEST_F(ReviewSyncBatchTest, APageThatCountsAReasonIsSavedAtOnceSoAKillDoesNotCountItTwice)
{
    const ReviewArchive review = knownReview();
    const ReviewSyncTestEvent dismissal { .sequence = 1,
        .reviewID = review.id(),
        .mutationID = "theirs",
        .kind = "dismiss",
        .issueID = ReviewSyncHarness::firstIssue,
        .selected = true,
        .feedbackReason = "useful" };
    harness.backend.script(ReviewSyncHarness::feedTarget(0), ReviewSyncHarness::page({ dismissal }, 1, true));
    harness.backend.script(ReviewSyncHarness::feedTarget(1), Answer::stalled(ReviewSyncHarness::page({}, 1)));
    harness.start();
    harness.pumpUntilStalled(ReviewSyncHarness::feedTarget(1));

    // What a kill now would leave.
    const ReviewSyncLocalState atKill = harness.stored();
    ASSERT_EQ(harness.feedback().size(), 1u);
    EXPECT_EQ(atKill.cursor, 1) << "the counted dismissal is behind the saved cursor";
    EXPECT_EQ(
        ReviewSyncHarness::local(review.id())->dismissedIssueIDs(), std::set<Uuid> { ReviewSyncHarness::firstIssue });
    harness.backend.release();
    harness.settle();

    // The next launch reads the feed on from the cursor the kill left.
    harness.store(atKill);
    std::vector<ReviewSyncTestEvent> unread;
    // The dismissal is replayed only if the saved cursor is behind it; at cursor 1 the replayed
    // page is empty.
    if (atKill.cursor < dismissal.sequence) {
        unread.push_back(dismissal);
    }
    harness.backend.script(ReviewSyncHarness::feedTarget(atKill.cursor), ReviewSyncHarness::page(unread, 1));
    harness.sync();

    EXPECT_EQ(model.message(), ReviewSyncModel::completedMessage);
    EXPECT_EQ(harness.feedback().size(), 1u) << "counted once, the kill notwithstanding";
}
