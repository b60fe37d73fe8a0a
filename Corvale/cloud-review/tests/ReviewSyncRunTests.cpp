/*
 * Tests of a review sync run, driven through ReviewSyncHarness. Each test seeds the stored local
 * sync state and the sealed review files, then scripts server answers for the feed and change
 * targets and runs or steps the sync. It then checks the model's message, the stored state
 * (cursor, pending queue, known and deleted review IDs, feedback marks), the local review files
 * and the kinds posted to the server. Table-driven tests build a fresh harness for each case
 * instead of reusing the fixture's. Stalled answers let a test act while a request is in flight,
 * using pumpUntilStalled, then release and settle to finish the run.
 */
#include "Corvale/testing/SealedStore.h"
#include "ReviewSyncHarness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

using namespace Corvale;
using Corvale::testing::ReviewSyncHarness;
using Corvale::testing::ReviewSyncTestEvent;
using Platform::Uuid;

namespace reviewSyncRunTests {

using Answer = ReviewSyncHarness::Answer;

// Fixture holding one harness, plus helpers that seed stored state, script the feed and check the
// two ways a run can end.
class ReviewSyncRunTest : public ::testing::Test {
protected:
    ReviewSyncHarness harness;
    // Bound to the harness declared above it, so it refers to a constructed object. Cases that
    // build their own harness must use that harness's model instead.
    ReviewSyncModel& model = harness.model;
    const QString user = ReviewSyncHarness::user;

    // A local review the server has.
    ReviewArchive knownReview()
    {
        // Saving the archive and also recording its ID in knownReviewIDs marks it as already on
        // the server, so the tests expect no create to be posted for it.
        ReviewArchive review = ReviewSyncHarness::review();
        ReviewSyncHarness::saveLocal(review);
        harness.changeStored([&](ReviewSyncLocalState& state) { state.knownReviewIDs.insert(review.id()); });
        return review;
    }

    void queue(std::vector<ReviewSyncMutation> mutations)
    {
        // Appends after anything already pending, keeping the vector's order, so the first
        // mutation given is the first one queued after the existing ones.
        harness.changeStored([&](ReviewSyncLocalState& state) {
            state.pending.insert(state.pending.end(), mutations.begin(), mutations.end());
        });
    }

    // `after` is the cursor the feed request is made from and `cursor` is the cursor the page
    // returns. The default of 0 matches a state that has never synced.
    void scriptFeed(std::vector<ReviewSyncTestEvent> events, std::int64_t cursor, std::int64_t after = 0)
    {
        harness.backend.script(ReviewSyncHarness::feedTarget(after), ReviewSyncHarness::page(events, cursor));
    }

    // Drops the mutation IDs from posted() but keeps their order, so tests compare the sequence of
    // kinds sent to the server.
    std::vector<std::string> postedKinds() const
    {
        std::vector<std::string> kinds;
        for (const auto& [kind, id] : harness.posted()) {
            kinds.push_back(kind);
        }
        return kinds;
    }

    void expectCompleted()
    {
        // A completed run shows the completed message and is no longer syncing.
        EXPECT_EQ(model.message(), ReviewSyncModel::completedMessage);
        EXPECT_FALSE(model.syncing());
    }
    // A deferred run shows the deferred message and records the "review_sync_deferred" event. It
    // also leaves lastSyncedAt unset, so a deferral never counts as a sync.
    void expectDeferred()
    {
        EXPECT_EQ(model.message(), ReviewSyncModel::deferredMessage);
        EXPECT_TRUE(harness.events.codes().contains("review_sync_deferred"));
        EXPECT_FALSE(model.lastSyncedAt());
    }
};

// Builds a selected highlight event; `id` is the mutation ID that the skip and replay checks
// compare against queued or earlier mutations.
ReviewSyncTestEvent highlightEvent(std::int64_t sequence, const Uuid& review, const Uuid& issue, const char* id)
{
    return { .sequence = sequence,
        .reviewID = review,
        .mutationID = id,
        .kind = "highlight",
        .issueID = issue,
        .selected = true };
}

// Reads the raw sealed bytes of a review's file so a test can tell whether the file was rewritten.
// A file that cannot be opened reads as an empty string.
std::string reviewSyncRunFileBytes(const Uuid& reviewID)
{
    std::ifstream stream(
        SecureSessionStore::directory() / SecureSessionStore::fileName(reviewID, "cvreview"), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

// The random review ID means the deletion names a review that is not present locally. The mutation
// ID is built from the sequence, so sequence 3 gives "d3" and the IDs in a page stay distinct.
ReviewSyncTestEvent deleteEvent(std::int64_t sequence)
{
    return {
        .sequence = sequence, .reviewID = Uuid::random(), .mutationID = "d" + std::to_string(sequence), .kind = "delete"
    };
}

} // namespace reviewSyncRunTests

using namespace reviewSyncRunTests;

TEST_F(ReviewSyncRunTest, ACompletedRunSavesItsTimeAndHasTheHistoryReloaded)
{
    // An empty feed and an empty queue give the simplest run that can complete.
    harness.scriptEmptyFeed();
    harness.sync();
    expectCompleted();
    // The harness clock supplies the time, so the saved time can be compared exactly, in the model
    // and in the stored state.
    EXPECT_EQ(model.lastSyncedAt(), harness.clock.now());
    const auto stored = harness.stored();
    EXPECT_EQ(stored.lastSyncedAt, harness.clock.now());
    EXPECT_TRUE(stored.initialized);
    // A completed run asks the coordinator to reload the history exactly once.
    EXPECT_EQ(harness.coordinator->reloads, 1);
    EXPECT_EQ(harness.events.codes(), QStringList { "review_sync_completed" });
    // The task is cleared once the run has ended.
    EXPECT_FALSE(model.hasActiveTask());
}

TEST_F(ReviewSyncRunTest, AStartIsRefusedUnlessTheAccountMaySync)
{
    // Each entry breaks exactly one of the five conditions a start needs; the name is streamed
    // into any failure message.
    const std::vector<std::pair<const char*, std::function<void()>>> refusals {
        { "sync off", [&] { model.setPreference(false, user); } },
        { "not confirmed", [&] { harness.account.confirmedID.reset(); } },
        { "another account confirmed", [&] { harness.account.confirmedID = "user_2"; } },
        { "sync closed on the server", [&] { harness.account.syncAvailable = false; } },
        { "local data not owned", [&] { harness.account.owns = false; } },
    };
    for (const auto& [name, refuse] : refusals) {
        // All five conditions are reset to their allowed values first, so the previous case's
        // refusal does not carry over and only this case's condition fails.
        model.setPreference(true, user);
        harness.account.confirmedID = user;
        harness.account.syncAvailable = true;
        harness.account.owns = true;
        refuse();
        harness.start();
        EXPECT_FALSE(model.hasActiveTask()) << name;
    }
    // Every refused start must leave the backend untouched: not even the feed is requested.
    EXPECT_TRUE(harness.backend.requests().empty());
}

TEST_F(ReviewSyncRunTest, PagesAreCheckedForSizeAndCursorBeforeAnythingIsApplied)
{
    struct Case {
        const char* name;
        int changes;
        std::int64_t storedCursor;
        std::int64_t pageCursor;
        bool accepted;
    };
    // Five changes are accepted and six are not, so five is the largest page that is applied. A
    // page may keep the cursor, but not move it back: with a stored cursor of 4, a page cursor of
    // 3 is rejected.
    const Case cases[] = {
        { "five changes", 5, 0, 5, true },
        { "six changes", 6, 0, 6, false },
        { "cursor unchanged", 0, 4, 4, true },
        { "cursor going back", 0, 4, 3, false },
    };
    for (const auto& test : cases) {
        // A fresh harness per case, so the cursor and deletions stored by one case are not seen by
        // the next.
        ReviewSyncHarness fresh;
        fresh.changeStored([&](ReviewSyncLocalState& state) { state.cursor = test.storedCursor; });
        std::vector<ReviewSyncTestEvent> events;
        for (int index = 0; index < test.changes; ++index) {
            // Sequences start just after the stored cursor; with a stored cursor of 0 and five
            // changes they are 1 to 5.
            events.push_back(deleteEvent(test.storedCursor + index + 1));
        }
        fresh.backend.script(
            ReviewSyncHarness::feedTarget(test.storedCursor), ReviewSyncHarness::page(events, test.pageCursor));
        fresh.sync();
        const auto stored = fresh.stored();
        if (test.accepted) {
            EXPECT_EQ(fresh.model.message(), ReviewSyncModel::completedMessage) << test.name;
            EXPECT_EQ(stored.cursor, test.pageCursor) << test.name;
            // Each delete event names a review not held here and is still recorded in
            // deletedReviewIDs, so on acceptance the count equals the number of changes.
            EXPECT_EQ(stored.deletedReviewIDs.size(), static_cast<std::size_t>(test.changes)) << test.name;
        } else {
            // A rejected page defers the run, keeps the old cursor and applies none of its
            // deletions.
            EXPECT_EQ(fresh.model.message(), ReviewSyncModel::deferredMessage) << test.name;
            EXPECT_EQ(stored.cursor, test.storedCursor) << test.name;
            EXPECT_TRUE(stored.deletedReviewIDs.empty()) << test.name;
        }
    }
}

TEST_F(ReviewSyncRunTest, TheHundredthPageThatStillHasMoreEndsTheRunAfterItIsSaved)
{
    // Runs once with the hundredth page ending the feed and once with it claiming there is more.
    for (const bool lastHasMore : { false, true }) {
        ReviewSyncHarness fresh;
        for (std::int64_t page = 0; page < 100; ++page) {
            // Pages 0 to 98 always report more; page 99 reports more only when lastHasMore is set.
            const bool hasMore = page < 99 || lastHasMore;
            // Page p is fetched from cursor p and returns cursor p + 1, so the 100 pages chain
            // from cursor 0 to cursor 100.
            fresh.backend.script(ReviewSyncHarness::feedTarget(page), ReviewSyncHarness::page({}, page + 1, hasMore));
        }
        fresh.sync();
        // The cursor reaches 100 either way, so the hundredth page is saved before the run stops.
        EXPECT_EQ(fresh.stored().cursor, 100) << lastHasMore;
        // If the server still has more after the hundredth page, the run ends deferred instead of
        // completed.
        EXPECT_EQ(
            fresh.model.message(), lastHasMore ? ReviewSyncModel::deferredMessage : ReviewSyncModel::completedMessage);
    }
}

TEST_F(ReviewSyncRunTest, EventsAlreadyAppliedOrStillQueuedHereAreSkipped)
{
    // The review is new here: its highlight waits for its "create".
    const ReviewArchive review = ReviewSyncHarness::review();
    // Saved here but not recorded as known, so the server does not have this review yet.
    ReviewSyncHarness::saveLocal(review);
    // Its mutation ID "own" is what the feed's second event carries below.
    queue({ ReviewSyncHarness::change("own", review.id(), "highlight", ReviewSyncHarness::secondIssue) });
    // The cursor is set to 5, and the first feed event below carries sequence 5.
    harness.changeStored([](ReviewSyncLocalState& state) { state.cursor = 5; });
    // Feed from cursor 5: sequence 5 ("old") is at the stored cursor, "own" repeats a mutation
    // still queued here, and only the sequence 7 dismissal ("new") is expected to be applied.
    scriptFeed({ highlightEvent(5, review.id(), ReviewSyncHarness::firstIssue, "old"),
                   highlightEvent(6, review.id(), ReviewSyncHarness::secondIssue, "own"),
                   { .sequence = 7,
                       .reviewID = review.id(),
                       .mutationID = "new",
                       .kind = "dismiss",
                       .issueID = ReviewSyncHarness::firstIssue,
                       .selected = true } },
        7, 5);
    // Two accepted answers for this review: one for the create that reconcile queues and one for
    // the queued highlight.
    harness.acceptChanges(review.id(), 2);
    harness.sync();

    expectCompleted();
    const auto local = ReviewSyncHarness::local(review.id());
    ASSERT_TRUE(local);
    // Neither highlight from the feed reaches the local file: one was already applied and the
    // other is still queued here.
    EXPECT_TRUE(local->highlightedIssueIDs().empty());
    EXPECT_EQ(local->dismissedIssueIDs(), std::set<Uuid> { ReviewSyncHarness::firstIssue });
    // The create reconcile queues is posted before the highlight that waited for it.
    EXPECT_EQ(postedKinds(), (std::vector<std::string> { "create", "highlight" }));
}

TEST_F(ReviewSyncRunTest, ChangesQueuedDuringTheRunWinOverTheFeed)
{
    const ReviewArchive review = knownReview();
    // The feed answer is held back. Its page highlights both issues and sets the next focus to
    // grammar.
    harness.backend.script(ReviewSyncHarness::feedTarget(0),
        Answer::stalled(
            ReviewSyncHarness::page({ highlightEvent(1, review.id(), ReviewSyncHarness::firstIssue, "r1"),
                                        highlightEvent(2, review.id(), ReviewSyncHarness::secondIssue, "r2"),
                                        { .sequence = 3,
                                            .reviewID = review.id(),
                                            .mutationID = "r3",
                                            .kind = "focus",
                                            .focusType = "grammar" } },
                3)));
    harness.start();
    // Stops once the feed request is waiting, so the two changes below are queued while the page
    // is still on its way.
    harness.pumpUntilStalled(ReviewSyncHarness::feedTarget(0));

    // Made here while the feed was on its way.
    auto unhighlight = ReviewSyncMutationFactory::make(
        review.id(), "highlight", std::nullopt, ReviewSyncHarness::firstIssue, false, std::nullopt, std::nullopt);
    auto focus = ReviewSyncMutationFactory::make(
        review.id(), "focus", std::nullopt, std::nullopt, std::nullopt, IssueType::clarity, std::nullopt);
    harness.enqueue(unhighlight);
    harness.enqueue(focus);
    // One accepted answer for each of the two changes queued above.
    harness.acceptChanges(review.id(), 2);
    // Answers a feed request from cursor 3, where the stalled page leaves the cursor, with an
    // empty page.
    harness.scriptEmptyFeed(3);
    harness.backend.release();
    harness.settle();

    const auto local = ReviewSyncHarness::local(review.id());
    ASSERT_TRUE(local);
    // The feed's highlight of the second issue is applied, but its highlight of the first issue
    // loses to the unhighlight queued here.
    EXPECT_EQ(local->highlightedIssueIDs(), std::set<Uuid> { ReviewSyncHarness::secondIssue })
        << "the other issue's highlight is taken; the one changed here is not";
    EXPECT_EQ(local->nextFocusType(), std::nullopt) << "a focus queued here wins";
    EXPECT_EQ(postedKinds(), (std::vector<std::string> { "highlight", "focus" }));
    // Both queued changes were posted and removed from the queue.
    EXPECT_TRUE(harness.stored().pending.empty());
    expectCompleted();
}

TEST_F(ReviewSyncRunTest, ADismissalReasonIsCountedOnceAndNeverForAChangeMadeHere)
{
    const ReviewArchive review = knownReview();
    // "mine" is marked as a dismissal whose feedback reason was already counted on this computer.
    harness.changeStored([](ReviewSyncLocalState& state) { state.locallyAppliedFeedbackMutationIDs = { "mine" }; });
    // Two dismissals with reasons: "mine" repeats the locally counted one, and "theirs" comes from
    // elsewhere.
    scriptFeed({ { .sequence = 1,
                     .reviewID = review.id(),
                     .mutationID = "mine",
                     .kind = "dismiss",
                     .issueID = ReviewSyncHarness::firstIssue,
                     .selected = true,
                     .feedbackReason = "useful" },
                   { .sequence = 2,
                       .reviewID = review.id(),
                       .mutationID = "theirs",
                       .kind = "dismiss",
                       .issueID = ReviewSyncHarness::secondIssue,
                       .selected = true,
                       .feedbackReason = "wrong" } },
        2);
    harness.sync();

    expectCompleted();
    const auto local = ReviewSyncHarness::local(review.id());
    ASSERT_TRUE(local);
    // Both dismissals are applied to the review, including the one made here.
    EXPECT_EQ(
        local->dismissedIssueIDs(), (std::set<Uuid> { ReviewSyncHarness::firstIssue, ReviewSyncHarness::secondIssue }));
    // Only the "wrong" reason from "theirs" is counted. Its issue type is grammar, as the
    // harness's second issue is expected to have.
    ASSERT_EQ(harness.feedback().size(), 1u);
    EXPECT_EQ(harness.feedback()[0].first, IssueFeedback::wrong);
    EXPECT_EQ(harness.feedback()[0].second, IssueType::grammar);
    // The mark for "mine" is removed once the page that carried it has been applied.
    EXPECT_TRUE(harness.stored().locallyAppliedFeedbackMutationIDs.empty());
}

TEST_F(ReviewSyncRunTest, APageReplayedAfterAFailureKeepsWhatCameBeforeItAndCountsNoReasonAgain)
{
    const ReviewArchive review = knownReview();
    const ReviewArchive arriving = ReviewSyncHarness::review();
    const ReviewSyncTestEvent dismissal { .sequence = 1,
        .reviewID = review.id(),
        .mutationID = "theirs",
        .kind = "dismiss",
        .issueID = ReviewSyncHarness::firstIssue,
        .selected = true,
        .feedbackReason = "useful" };
    const ReviewSyncTestEvent creation {
        .sequence = 3, .reviewID = arriving.id(), .mutationID = "c3", .kind = "create", .archive = arriving
    };
    // The second event names an issue the review does not have; the counted
    // reason has the failed run save its state, which must not take the
    // review created after the failure for one this computer has.
    scriptFeed({ dismissal, highlightEvent(2, review.id(), Uuid::random(), "broken"), creation }, 3);
    harness.sync();
    // The bad highlight defers the run and the cursor stays 0, yet the dismissal before it and its
    // counted reason are kept.
    expectDeferred();
    ReviewSyncLocalState stored = harness.stored();
    EXPECT_EQ(stored.cursor, 0);
    ASSERT_EQ(harness.feedback().size(), 1u);
    EXPECT_EQ(
        ReviewSyncHarness::local(review.id())->dismissedIssueIDs(), std::set<Uuid> { ReviewSyncHarness::firstIssue })
        << "the dismissal whose reason was counted is kept";
    // The create after the failing event is neither saved nor recorded as known.
    EXPECT_FALSE(ReviewSyncHarness::local(arriving.id()));
    EXPECT_FALSE(stored.knownReviewIDs.contains(arriving.id())) << "known only with its copy";

    // The same page replayed, with the second event now naming an issue the review has.
    scriptFeed({ dismissal, highlightEvent(2, review.id(), ReviewSyncHarness::secondIssue, "fixed"), creation }, 3);
    harness.sync();
    expectCompleted();
    // The replay does not count the dismissal's reason a second time.
    EXPECT_EQ(harness.feedback().size(), 1u) << "the replayed dismissal was counted the first time";
    EXPECT_TRUE(ReviewSyncHarness::local(arriving.id())) << "the replay brings the review created after the failure";
    stored = harness.stored();
    // This time the whole page is applied and the cursor reaches 3.
    EXPECT_EQ(stored.cursor, 3);
    EXPECT_TRUE(stored.knownReviewIDs.contains(arriving.id()));
    EXPECT_TRUE(stored.locallyAppliedFeedbackMutationIDs.empty()) << "the mark goes once the page is saved";
}

TEST_F(ReviewSyncRunTest, TheEventsOfAPageSeeWhatTheEarlierOnesDidToAReview)
{
    // One review arrives and is highlighted, another is highlighted and then
    // deleted, all in one page.
    const ReviewArchive arriving = ReviewSyncHarness::review();
    const ReviewArchive leaving = knownReview();
    // In page order: create and highlight a new review, then highlight and delete the known one.
    scriptFeed(
        { { .sequence = 1, .reviewID = arriving.id(), .mutationID = "c1", .kind = "create", .archive = arriving },
            highlightEvent(2, arriving.id(), ReviewSyncHarness::firstIssue, "h1"),
            highlightEvent(3, leaving.id(), ReviewSyncHarness::firstIssue, "h2"),
            { .sequence = 4, .reviewID = leaving.id(), .mutationID = "d1", .kind = "delete" } },
        4);
    harness.sync();

    expectCompleted();
    const auto arrived = ReviewSyncHarness::local(arriving.id());
    ASSERT_TRUE(arrived);
    // The highlight sees the review created by the event before it.
    EXPECT_EQ(arrived->highlightedIssueIDs(), std::set<Uuid> { ReviewSyncHarness::firstIssue });
    EXPECT_FALSE(ReviewSyncHarness::local(leaving.id())) << "its edit earlier in the page does not bring it back";
    // The cursor reaches the last sequence in the page.
    EXPECT_EQ(harness.stored().cursor, 4);
}

TEST_F(ReviewSyncRunTest, AnEventThatChangesNothingLeavesTheReviewFileAlone)
{
    ReviewArchive review = knownReview();
    // The review's first issue is dismissed, and the file is saved before the feed arrives.
    review.setDismissedIssueIDs({ ReviewSyncHarness::firstIssue });
    ReviewSyncHarness::saveLocal(review);
    const std::string sealed = reviewSyncRunFileBytes(review.id());
    // Each seal takes a fresh nonce: equal bytes mean the file was not written.
    scriptFeed({ { .sequence = 1,
                     .reviewID = review.id(),
                     .mutationID = "again",
                     .kind = "dismiss",
                     .issueID = ReviewSyncHarness::firstIssue,
                     .selected = true,
                     .feedbackReason = "useful" },
                   { .sequence = 2,
                       .reviewID = review.id(),
                       .mutationID = "off",
                       .kind = "highlight",
                       .issueID = ReviewSyncHarness::secondIssue,
                       .selected = false } },
        2);
    harness.sync();

    expectCompleted();
    // The file's bytes are identical after the run, so it was not rewritten.
    EXPECT_EQ(reviewSyncRunFileBytes(review.id()), sealed);
    EXPECT_EQ(harness.feedback().size(), 1u) << "the reason still counts: the dismissal was applied";
    // The cursor still advances past events that changed nothing.
    EXPECT_EQ(harness.stored().cursor, 2);
}

TEST_F(ReviewSyncRunTest, ACreateEventNeverRestoresADeletedReviewNorOverwritesALocalOne)
{
    ReviewArchive existing = knownReview();
    // A local highlight lets the test tell whether a create event overwrote this copy.
    existing.setHighlightedIssueIDs({ ReviewSyncHarness::firstIssue });
    ReviewSyncHarness::saveLocal(existing);
    const ReviewArchive deleted = ReviewSyncHarness::review();
    const ReviewArchive fresh = ReviewSyncHarness::review();
    // The second review counts as deleted here, although it is not yet known to be on the server.
    harness.changeStored([&](ReviewSyncLocalState& state) { state.deletedReviewIDs = { deleted.id() }; });
    // Builds a create event whose mutation ID comes from its sequence; sequence 2 gives "c2".
    auto creation = [](std::int64_t sequence, const ReviewArchive& archive) {
        return ReviewSyncTestEvent { .sequence = sequence,
            .reviewID = archive.id(),
            .mutationID = "c" + std::to_string(sequence),
            .kind = "create",
            .archive = archive };
    };
    // The first create carries a different archive under the existing review's ID; the second
    // names the deleted review; the third names a review this computer has never had.
    scriptFeed({ creation(1, ReviewSyncHarness::review(existing.id())), creation(2, deleted), creation(3, fresh) }, 3);
    // One accepted answer for the deleted review's change target, used by the single delete posted
    // below.
    harness.acceptChanges(deleted.id());
    harness.sync();

    expectCompleted();
    // The existing review keeps its local highlight, so the feed's archive did not replace it.
    EXPECT_EQ(ReviewSyncHarness::local(existing.id())->highlightedIssueIDs(),
        std::set<Uuid> { ReviewSyncHarness::firstIssue });
    EXPECT_FALSE(ReviewSyncHarness::local(deleted.id()));
    // Only the review that was neither local nor deleted is saved from the feed.
    EXPECT_TRUE(ReviewSyncHarness::local(fresh.id()));
    // All three reviews named by the feed are now known, the deleted one included.
    EXPECT_EQ(harness.stored().knownReviewIDs, (std::set<Uuid> { existing.id(), deleted.id(), fresh.id() }));
    EXPECT_EQ(postedKinds(), std::vector<std::string> { "delete" })
        << "the server has a review deleted here; nothing local is unknown to it";
    // Exactly one request went to the deleted review's target.
    EXPECT_EQ(harness.backend.requestCount(ReviewSyncHarness::changeTarget(deleted.id())), 1u);
}

TEST_F(ReviewSyncRunTest, AnEventTheRunCannotTrustFailsIt)
{
    ReviewArchive otherAccount = ReviewSyncHarness::review();
    // An archive whose backend receipt names another account.
    otherAccount.setBackendReceipt(BackendReviewReceipt { "https://api.corvale.test", "user_2", "task", "v2", "00" });
    const ReviewArchive local = ReviewSyncHarness::review();
    // Each case is an event the run must not apply: a create whose archive has a different ID from
    // the event, a create without an archive, another account's review, and an unknown kind for a
    // review held here.
    const std::vector<std::pair<const char*, ReviewSyncTestEvent>> cases {
        { "archive of another review",
            { .sequence = 1, .reviewID = Uuid::random(), .kind = "create", .archive = ReviewSyncHarness::review() } },
        { "create without archive", { .sequence = 1, .reviewID = Uuid::random(), .kind = "create" } },
        { "another account's review",
            { .sequence = 1, .reviewID = otherAccount.id(), .kind = "create", .archive = otherAccount } },
        { "unknown kind for a local review", { .sequence = 1, .reviewID = local.id(), .kind = "rename" } },
    };
    // Each case uses a fresh harness with the local review saved and known.
    for (const auto& [name, event] : cases) {
        ReviewSyncHarness fresh;
        ReviewSyncHarness::saveLocal(local);
        fresh.changeStored([&](ReviewSyncLocalState& state) { state.knownReviewIDs = { local.id() }; });
        fresh.backend.script(ReviewSyncHarness::feedTarget(0), ReviewSyncHarness::page({ event }, 1));
        fresh.sync();
        // Each case defers the run and leaves the cursor at 0.
        EXPECT_EQ(fresh.model.message(), ReviewSyncModel::deferredMessage) << name;
        EXPECT_EQ(fresh.stored().cursor, 0) << name;
    }
    // The same unknown kind for a review that is not here is only skipped.
    scriptFeed({ { .sequence = 1, .reviewID = Uuid::random(), .kind = "rename" } }, 1);
    harness.sync();
    expectCompleted();
}

TEST_F(ReviewSyncRunTest, CreatesGoFirstAndAChangeWaitingForItsReviewHoldsUpNoOther)
{
    // A local review the server lacks, whose "create" only reconcile queues.
    const ReviewArchive waiting = ReviewSyncHarness::review();
    // Saved but not known, and no create is queued for it.
    ReviewSyncHarness::saveLocal(waiting);
    const ReviewArchive created = ReviewSyncHarness::review();
    ReviewSyncHarness::saveLocal(created);
    const ReviewArchive known = knownReview();
    // Queued in this order: a highlight on the waiting review, a create with ID "s1", and a
    // highlight on the known review.
    queue({ ReviewSyncHarness::change("waits", waiting.id(), "highlight", ReviewSyncHarness::firstIssue),
        ReviewSyncMutation("s1", created.id(), "create"),
        ReviewSyncHarness::change("goes", known.id(), "highlight", ReviewSyncHarness::firstIssue) });
    // Attaches the archive to the queued create at index 1.
    harness.changeStored([&](ReviewSyncLocalState& state) { state.pending[1].archive = created; });
    harness.acceptChanges(created.id());
    harness.acceptChanges(known.id());
    // Two answers for the waiting review: one for the create reconcile queues and one for its
    // highlight.
    harness.acceptChanges(waiting.id(), 2);
    harness.scriptEmptyFeed();
    harness.sync();

    const auto posted = harness.posted();
    // Four posts: the queued create and the ready highlight first, then the reconciled create and
    // the waiting highlight.
    ASSERT_EQ(posted.size(), 4u);
    // The create goes before the highlight "goes", and "waits", though queued first, did not hold
    // "goes" back.
    EXPECT_EQ(std::vector(posted.begin(), posted.begin() + 2),
        (std::vector<std::pair<std::string, std::string>> { { "create", "s1" }, { "highlight", "goes" } }));
    EXPECT_EQ(posted[2].first, "create") << "queued by reconcile for the waiting change's review";
    EXPECT_EQ(posted[3], (std::pair<std::string, std::string> { "highlight", "waits" }));
    EXPECT_TRUE(harness.stored().pending.empty());
    expectCompleted();
}

TEST_F(ReviewSyncRunTest, AChangeWhoseReviewCanNeverReachTheServerIsDropped)
{
    // Queued before the review's upload, then the review was deleted while
    // sync was off, so its deletion was never queued.
    const ReviewArchive gone = ReviewSyncHarness::review();
    ReviewSyncHarness::saveLocal(gone);
    // The highlight is queued while the review is saved but not known, so it still needs a create.
    queue({ ReviewSyncHarness::change("orphan", gone.id(), "highlight", ReviewSyncHarness::firstIssue) });
    // Deletes the file and calls enqueueDeletion while sync is off, then turns sync back on.
    model.setPreference(false, user);
    Corvale::testing::sealedStore().deleteReview(gone.id());
    harness.enqueueDeletion({ gone.id() });
    model.setPreference(true, user);
    harness.scriptEmptyFeed();
    harness.sync();

    expectCompleted();
    // Nothing is posted: no create for the deleted review, and the orphaned highlight is dropped.
    EXPECT_TRUE(harness.posted().empty());
    const auto stored = harness.stored();
    EXPECT_TRUE(stored.pending.empty());
    // Dropping the change does not defer the run: it completes and records its time.
    EXPECT_EQ(stored.lastSyncedAt, harness.clock.now());
    EXPECT_FALSE(harness.events.codes().contains("review_sync_deferred"));
}

TEST_F(ReviewSyncRunTest, AChangeGoesOnceItsReviewReachesTheServer)
{
    const ReviewArchive known = knownReview();
    const ReviewArchive created = ReviewSyncHarness::review();
    ReviewSyncHarness::saveLocal(created);
    // The highlight on the known review is queued before the create of the other review.
    queue({ ReviewSyncHarness::change("h", known.id(), "highlight", ReviewSyncHarness::firstIssue),
        ReviewSyncMutationFactory::creation(created) });
    // One accepted answer each for the create and for the highlight.
    harness.acceptChanges(created.id());
    harness.acceptChanges(known.id());
    harness.scriptEmptyFeed();
    harness.sync();
    // The create is posted before the earlier-queued highlight.
    EXPECT_EQ(postedKinds(), (std::vector<std::string> { "create", "highlight" }));
    expectCompleted();
}

TEST_F(ReviewSyncRunTest, ReconcileQueuesWhatTheServerLacksAndDropsDeletionsItNeverNeeds)
{
    const ReviewArchive fresh = ReviewSyncHarness::review();
    // Saved but not known, so reconcile is expected to queue its create.
    ReviewSyncHarness::saveLocal(fresh);
    const ReviewArchive known = knownReview();
    const ReviewArchive deletedHere = ReviewSyncHarness::review();
    // Saved locally and also listed as deleted here; the test expects no upload of it.
    ReviewSyncHarness::saveLocal(deletedHere);
    harness.changeStored([&](ReviewSyncLocalState& state) { state.deletedReviewIDs = { deletedHere.id() }; });
    // A deletion of a review the server never knew; the run drops it instead of posting it.
    queue({ ReviewSyncMutation("neverKnown", Uuid::random(), "delete") });
    // One accepted answer, for the only change expected to be posted.
    harness.acceptChanges(fresh.id());
    harness.scriptEmptyFeed();
    harness.sync();

    ASSERT_EQ(harness.posted().size(), 1u);
    EXPECT_EQ(harness.posted()[0].first, "create");
    // The last request's body carries the uploaded archive, whose ID must be the fresh review's.
    const auto body = Platform::json::Json::parse(harness.backend.requests().back().body);
    EXPECT_EQ(body.at("archive").at("id"), fresh.id().uuidString());
    const auto stored = harness.stored();
    EXPECT_TRUE(stored.pending.empty());
    EXPECT_TRUE(stored.initialized);
    // The deleted-here review is not added to the known set.
    EXPECT_EQ(stored.knownReviewIDs, (std::set<Uuid> { fresh.id(), known.id() }));
    expectCompleted();
}

TEST_F(ReviewSyncRunTest, ARefusedChangeIsDroppedAndARefusedReviewTakesItsChangesWithIt)
{
    const ReviewArchive refused = ReviewSyncHarness::review();
    ReviewSyncHarness::saveLocal(refused);
    const ReviewArchive known = knownReview();
    // Queued: a create that will be refused, a highlight depending on it, a focus on the known
    // review that will be refused, and a later highlight on that review.
    queue({ ReviewSyncMutationFactory::creation(refused),
        ReviewSyncHarness::change("dependant", refused.id(), "highlight", ReviewSyncHarness::firstIssue),
        ReviewSyncHarness::change("refusedEdit", known.id(), "focus"),
        ReviewSyncHarness::change("after", known.id(), "highlight", ReviewSyncHarness::firstIssue) });
    const std::string refusedTarget = ReviewSyncHarness::changeTarget(refused.id());
    // Refused again when reconcile queues it anew.
    harness.backend.script(refusedTarget, Answer::error(409, "STATE_CONFLICT"));
    harness.backend.script(refusedTarget, Answer::error(409, "STATE_CONFLICT"));
    // One refusal for the known review's target, taken by the focus; the later highlight gets the
    // accepted answer.
    harness.backend.script(ReviewSyncHarness::changeTarget(known.id()), Answer::error(409, "STATE_CONFLICT"));
    harness.acceptChanges(known.id());
    harness.scriptEmptyFeed();
    harness.sync();

    // Posted in turn: the refused create, the refused focus, the highlight, and the reconciled
    // create, which is refused again. The dependant highlight is never posted.
    EXPECT_EQ(postedKinds(), (std::vector<std::string> { "create", "focus", "highlight", "create" }));
    const auto stored = harness.stored();
    EXPECT_TRUE(stored.pending.empty());
    // The twice-refused review is not recorded as known, and its changes are gone from the queue.
    EXPECT_FALSE(stored.knownReviewIDs.contains(refused.id()));
    expectCompleted();
}

// Only "STATE_CONFLICT" refuses a change for good; any other conflict may
// clear, so the change stays queued for the next run.
TEST_F(ReviewSyncRunTest, AConflictOfAnotherKindKeepsTheChangeAndDefersTheRun)
{
    const ReviewArchive known = knownReview();
    const ReviewSyncMutation edit = ReviewSyncHarness::change("edit", known.id(), "focus");
    queue({ edit });
    // A 409 with a code other than STATE_CONFLICT.
    harness.backend.script(ReviewSyncHarness::changeTarget(known.id()), Answer::error(409, "REVIEW_LOCKED"));
    harness.sync();

    // The focus was posted once and not retried within the run.
    EXPECT_EQ(postedKinds(), std::vector<std::string> { "focus" });
    const auto stored = harness.stored();
    // The change stays queued with its original mutation ID.
    ASSERT_EQ(stored.pending.size(), 1u);
    EXPECT_EQ(stored.pending.front().mutationID, edit.mutationID);
    expectDeferred();
}

TEST_F(ReviewSyncRunTest, FailuresBecomeTheirSentences)
{
    struct Case {
        const char* name;
        std::function<void(ReviewSyncHarness&)> arrange;
        QString message;
        bool deferredRecorded;
    };
    // Each case breaks one thing before the run and gives the sentence the model must show and
    // whether a deferral event is recorded.
    const Case cases[] = {
        { "no backend", [](ReviewSyncHarness& h) { h.account.configured = false; }, ReviewSyncModel::deferredMessage,
            true },
        { "sync closed",
            [](ReviewSyncHarness& h) {
                // A 503 with SYNC_CLOSED gives its own message and records no deferral.
                h.backend.script(ReviewSyncHarness::feedTarget(0), Answer::error(503, "SYNC_CLOSED"));
            },
            ReviewSyncModel::syncClosedMessage, false },
        { "no sign-in", [](ReviewSyncHarness& h) { h.account.credentials->stored.reset(); },
            ReviewSyncModel::signInExpiredMessage, false },
        { "server error",
            [](ReviewSyncHarness& h) {
                h.backend.script(ReviewSyncHarness::feedTarget(0), Answer::error(500, "INTERNAL"));
            },
            ReviewSyncModel::deferredMessage, true },
        { "another user's session",
            [](ReviewSyncHarness& h) {
                // A credential for another user gives no message at all and no deferral.
                h.account.credentials->stored = BackendCredential { "user_2", "token" };
            },
            QString(), false },
        { "unreadable sync state", [](ReviewSyncHarness& h) { h.account.ownerIdentity = "production_user_2"; },
            ReviewSyncModel::deferredMessage, true },
    };
    for (const auto& test : cases) {
        ReviewSyncHarness fresh;
        test.arrange(fresh);
        fresh.sync();
        EXPECT_EQ(fresh.model.message(), test.message) << test.name;
        EXPECT_EQ(fresh.events.codes().contains("review_sync_deferred"), test.deferredRecorded) << test.name;
        // However the run fails, it stops syncing and records no sync time.
        EXPECT_FALSE(fresh.model.syncing()) << test.name;
        EXPECT_FALSE(fresh.model.lastSyncedAt()) << test.name;
    }
}

TEST_F(ReviewSyncRunTest, TurningSyncOffWhileTheRunWaitsEndsItQuietly)
{
    // The feed answer is held back so the run is still waiting when sync is turned off.
    harness.backend.script(ReviewSyncHarness::feedTarget(0), Answer::stalled(ReviewSyncHarness::page({}, 0)));
    harness.start();
    harness.pumpUntilStalled(ReviewSyncHarness::feedTarget(0));
    // While waiting, the model shows the syncing message.
    EXPECT_EQ(model.message(), ReviewSyncModel::syncingMessage);
    // The turned-off message appears at once, but the task stays active until the run ends.
    model.setEnabled(false, user, harness.coordinator);
    EXPECT_EQ(model.message(), ReviewSyncModel::turnedOffMessage);
    EXPECT_TRUE(model.hasActiveTask()) << "the run clears its task itself";
    harness.settle();
    // Once the run has ended, the message is cleared, with no deferral recorded.
    EXPECT_TRUE(model.message().isEmpty());
    EXPECT_FALSE(model.syncing());
    EXPECT_FALSE(harness.events.codes().contains("review_sync_deferred"));
    harness.backend.release();
}

TEST_F(ReviewSyncRunTest, StartsDuringARunGiveExactlyOneRunAfterIt)
{
    // The first run is held on its feed request.
    harness.backend.script(ReviewSyncHarness::feedTarget(0), Answer::stalled(ReviewSyncHarness::page({}, 0)));
    harness.start();
    harness.pumpUntilStalled(ReviewSyncHarness::feedTarget(0));
    // Three starts while a run is active only set the resync request.
    harness.start();
    harness.start();
    harness.start();
    EXPECT_TRUE(model.resyncRequested());
    harness.scriptEmptyFeed();
    harness.scriptEmptyFeed();
    harness.backend.release();
    harness.settle();
    // Two requests from cursor 0 in total: the held first run and one run after it, despite three
    // starts.
    EXPECT_EQ(harness.backend.requestCount(ReviewSyncHarness::feedTarget(0)), 2u);
    EXPECT_FALSE(model.resyncRequested());
    // Each of the two completed runs reloaded the history once.
    EXPECT_EQ(harness.coordinator->reloads, 2);
    expectCompleted();
}

TEST_F(ReviewSyncRunTest, AReviewDeletedWhileTheRunHoldsItsCreateIsNeverUploaded)
{
    const ReviewArchive first = ReviewSyncHarness::review();
    const ReviewArchive deleted = ReviewSyncHarness::review();
    ReviewSyncHarness::saveLocal(first);
    ReviewSyncHarness::saveLocal(deleted);
    // Two creates are queued; the first is held, so the second is still queued when the review is
    // deleted.
    queue({ ReviewSyncMutationFactory::creation(first), ReviewSyncMutationFactory::creation(deleted) });
    harness.backend.script(
        ReviewSyncHarness::changeTarget(first.id()), Answer::stalled(ReviewSyncHarness::acceptedChange(first.id())));
    // An answer is ready for the deleted review, yet the test expects no request to reach it.
    harness.acceptChanges(deleted.id());
    harness.scriptEmptyFeed();
    harness.start();
    harness.pumpUntilStalled(ReviewSyncHarness::changeTarget(first.id()));

    // The user deletes the review while the first upload is on its way.
    Corvale::testing::sealedStore().deleteReview(deleted.id());
    harness.enqueueDeletion({ deleted.id() });
    harness.backend.release();
    harness.settle();

    // No request for the deleted review: neither its create nor a delete.
    EXPECT_EQ(harness.backend.requestCount(ReviewSyncHarness::changeTarget(deleted.id())), 0u);
    const auto stored = harness.stored();
    EXPECT_TRUE(stored.pending.empty());
    // It stays listed as deleted here.
    EXPECT_TRUE(stored.deletedReviewIDs.contains(deleted.id()));
    expectCompleted();
}

TEST_F(ReviewSyncRunTest, AReviewDeletedWhileItsCreateIsUnderWayIsDeletedOnTheServerToo)
{
    const ReviewArchive review = ReviewSyncHarness::review();
    ReviewSyncHarness::saveLocal(review);
    queue({ ReviewSyncMutationFactory::creation(review) });
    harness.backend.script(
        ReviewSyncHarness::changeTarget(review.id()), Answer::stalled(ReviewSyncHarness::acceptedChange(review.id())));
    // One accepted answer, for the delete that follows the create.
    harness.acceptChanges(review.id());
    harness.scriptEmptyFeed();
    harness.start();
    harness.pumpUntilStalled(ReviewSyncHarness::changeTarget(review.id()));

    Corvale::testing::sealedStore().deleteReview(review.id());
    harness.enqueueDeletion({ review.id() });
    harness.backend.release();
    harness.settle();

    // The create is answered first, then the deletion is posted.
    EXPECT_EQ(postedKinds(), (std::vector<std::string> { "create", "delete" }));
    const auto stored = harness.stored();
    EXPECT_TRUE(stored.pending.empty());
    EXPECT_TRUE(stored.deletedReviewIDs.contains(review.id()));
    expectCompleted();
}

TEST_F(ReviewSyncRunTest, AReviewDeletedAfterItsUploadsAnswerWasLostIsDeletedOnTheServerOnceTheFeedShowsIt)
{
    const ReviewArchive review = ReviewSyncHarness::review();
    ReviewSyncHarness::saveLocal(review);
    const ReviewSyncMutation creation = ReviewSyncMutationFactory::creation(review);
    queue({ creation });
    // The server stores the upload but its answer never arrives.
    harness.backend.script(
        ReviewSyncHarness::changeTarget(review.id()), Answer::stalled(Answer::error(500, "INTERNAL")));
    harness.start();
    harness.pumpUntilStalled(ReviewSyncHarness::changeTarget(review.id()));
    Corvale::testing::sealedStore().deleteReview(review.id());
    harness.enqueueDeletion({ review.id() });
    harness.backend.release();
    harness.settle();
    // The first run is deferred, with the deletion still queued.
    expectDeferred();

    // The feed shows the lost upload under the same mutation ID as the queued create.
    scriptFeed({ { .sequence = 1,
                   .reviewID = review.id(),
                   .mutationID = creation.mutationID.toStdString(),
                   .kind = "create",
                   .archive = review } },
        1);
    // An accepted answer for the delete now posted.
    harness.acceptChanges(review.id());
    harness.sync();

    // Over both runs, one create and then one delete were posted.
    EXPECT_EQ(postedKinds(), (std::vector<std::string> { "create", "delete" }));
    EXPECT_FALSE(ReviewSyncHarness::local(review.id()));
    const auto stored = harness.stored();
    EXPECT_TRUE(stored.pending.empty());
    // Known from the feed and also listed as deleted here.
    EXPECT_TRUE(stored.knownReviewIDs.contains(review.id()));
    EXPECT_TRUE(stored.deletedReviewIDs.contains(review.id()));
    EXPECT_EQ(model.message(), ReviewSyncModel::completedMessage);
}

TEST_F(ReviewSyncRunTest, ADroppedDismissalTakesItsFeedbackMarkWithIt)
{
    struct Case {
        const char* name;
        // Queues the dismissal "mine" of `review` among whatever else the
        // case needs, and scripts the answers.
        std::function<void(ReviewSyncHarness&, const ReviewArchive& review)> arrange;
    };
    // A dismissal with mutation ID "mine" on the first issue, carrying the "wrong" reason.
    auto dismissal = [](const ReviewArchive& review) {
        ReviewSyncMutation mutation
            = ReviewSyncHarness::change("mine", review.id(), "dismiss", ReviewSyncHarness::firstIssue);
        mutation.feedbackReason = IssueFeedback::wrong;
        return mutation;
    };
    const Case cases[] = {
        { "its review's upload refused",
            [&](ReviewSyncHarness& h, const ReviewArchive& review) {
                ReviewSyncHarness::saveLocal(review);
                h.changeStored([&](ReviewSyncLocalState& state) {
                    state.pending = { ReviewSyncMutationFactory::creation(review), dismissal(review) };
                });
                // Two refusals: the queued create, and the create reconcile queues again.
                for (int upload = 0; upload < 2; ++upload) {
                    h.backend.script(
                        ReviewSyncHarness::changeTarget(review.id()), Answer::error(409, "STATE_CONFLICT"));
                }
            } },
        { "its review deleted",
            [&](ReviewSyncHarness& h, const ReviewArchive& review) {
                // Known on the server but deleted here, with the dismissal queued ahead of the
                // deletion.
                h.changeStored([&](ReviewSyncLocalState& state) {
                    state.knownReviewIDs = { review.id() };
                    state.deletedReviewIDs = { review.id() };
                    state.pending = { dismissal(review), ReviewSyncMutationFactory::deletion(review.id()) };
                });
                h.acceptChanges(review.id());
            } },
        { "its review neither here nor on the server",
            [&](ReviewSyncHarness& h, const ReviewArchive& review) {
                // The review is neither saved nor known, so only the dismissal is queued.
                h.changeStored([&](ReviewSyncLocalState& state) { state.pending = { dismissal(review) }; });
            } },
    };
    for (const auto& test : cases) {
        ReviewSyncHarness fresh;
        const ReviewArchive review = ReviewSyncHarness::review();
        test.arrange(fresh, review);
        // The dismissal's reason is marked as counted here after each case is arranged.
        fresh.changeStored([](ReviewSyncLocalState& state) { state.locallyAppliedFeedbackMutationIDs = { "mine" }; });
        fresh.scriptEmptyFeed();
        fresh.sync();
        const auto stored = fresh.stored();
        EXPECT_TRUE(stored.pending.empty()) << test.name;
        // Once the dismissal is dropped, its mark is removed too.
        EXPECT_TRUE(stored.locallyAppliedFeedbackMutationIDs.empty()) << test.name;
        EXPECT_EQ(fresh.model.message(), ReviewSyncModel::completedMessage) << test.name;
    }
}

TEST_F(ReviewSyncRunTest, ADeletionIsForgottenOnceTheFeedShowsItAndTheReviewNeverComesBack)
{
    // Once with the deletion made and sent from this computer, and once with it coming only from
    // elsewhere.
    for (const bool deletedHere : { true, false }) {
        ReviewSyncHarness fresh;
        const ReviewArchive review = ReviewSyncHarness::review();
        ReviewSyncHarness::saveLocal(review);
        fresh.changeStored([&](ReviewSyncLocalState& state) { state.knownReviewIDs = { review.id() }; });
        // The mutation ID the feed uses for a deletion made elsewhere.
        std::string deletion = "elsewhere";
        if (deletedHere) {
            Corvale::testing::sealedStore().deleteReview(review.id());
            fresh.enqueueDeletion({ review.id() });
            // For a deletion made here, the feed event reuses the queued deletion's mutation ID.
            deletion = fresh.stored().pending.front().mutationID.toStdString();
            fresh.acceptChanges(review.id());
            fresh.scriptEmptyFeed();
            fresh.sync();
            EXPECT_TRUE(fresh.stored().deletedReviewIDs.contains(review.id())) << "sent, but not yet shown by the feed";
        }
        const ReviewSyncTestEvent deleted {
            .sequence = 1, .reviewID = review.id(), .mutationID = deletion, .kind = "delete"
        };
        // The feed now shows the deletion.
        fresh.backend.script(ReviewSyncHarness::feedTarget(0), ReviewSyncHarness::page({ deleted }, 1));
        fresh.sync();
        // Once the feed shows the deletion, the review is dropped from deletedReviewIDs.
        EXPECT_FALSE(fresh.stored().deletedReviewIDs.contains(review.id())) << deletedHere;

        // Uploaded again on another computer, or the server sends it once more.
        const ReviewSyncTestEvent created {
            .sequence = 2, .reviewID = review.id(), .mutationID = "again", .kind = "create", .archive = review
        };
        // A create for the same review from cursor 1.
        fresh.backend.script(ReviewSyncHarness::feedTarget(1), ReviewSyncHarness::page({ created }, 2));
        fresh.sync();

        // The review is not restored, although it is no longer listed as deleted.
        EXPECT_FALSE(ReviewSyncHarness::local(review.id())) << deletedHere;
        const auto stored = fresh.stored();
        EXPECT_TRUE(stored.pending.empty()) << deletedHere;
        EXPECT_TRUE(stored.knownReviewIDs.contains(review.id())) << deletedHere;
        EXPECT_FALSE(stored.deletedReviewIDs.contains(review.id())) << deletedHere;
        // One post, the delete, when it was deleted here; none otherwise.
        EXPECT_EQ(fresh.posted().size(), deletedHere ? 1u : 0u) << deletedHere;
        EXPECT_EQ(fresh.model.message(), ReviewSyncModel::completedMessage) << deletedHere;
    }
}
