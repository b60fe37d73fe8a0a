/*
 * Tests how ReviewSyncModel queues changes and deletions into the sealed sync state and what it
 * reports. Covered are the sync preference and its revision count, refused and failing queueing,
 * and the order stored changes keep. Also covered are how a deletion treats reviews the server
 * knows or never had, the last-sync label, a local reset, and that an unchanged save leaves the
 * file's bytes alone. Most tests use the harness's awaited queueing, so stored state can be read
 * right after the call. The immediate-return test uses the model's own fire-and-forget enqueue
 * under a storage hold instead. Setting the owner identity to one other than the store's claimed
 * owner is how tests make saving fail.
 */
#include "Corvale/cloud-review/ReviewSyncMutationFactory.h"
#include "Corvale/testing/SealedStore.h"
#include "Corvale/testing/StorageHold.h"
#include "ReviewSyncHarness.h"

#include <gtest/gtest.h>

using namespace Corvale;
using Corvale::testing::ReviewSyncHarness;
using Platform::Uuid;

namespace reviewSyncQueueTests {

class ReviewSyncQueueTest : public ::testing::Test {
protected:
    ReviewSyncHarness harness;
    ReviewSyncModel& model = harness.model;
    const QString user = ReviewSyncHarness::user;

    // These wait until the change is stored, unlike model.enqueue, which returns at once.
    void enqueue(ReviewSyncMutation mutation) { harness.enqueue(std::move(mutation)); }
    void enqueueDeletion(std::vector<Uuid> ids) { harness.enqueueDeletion(std::move(ids)); }

    // How often `signal` of the model fires from now on.
    template <typename Signal> std::shared_ptr<int> count(Signal signal)
    {
        // The slot keeps its own copy of the counter, so the count stays valid for the test while
        // the connection lives. Using the model as context ties the connection to the model's
        // life.
        auto fired = std::make_shared<int>(0);
        QObject::connect(&model, signal, &model, [fired] { ++*fired; });
        return fired;
    }
};

} // namespace reviewSyncQueueTests

using namespace reviewSyncQueueTests;

TEST_F(ReviewSyncQueueTest, ThePreferenceIsOffUntilSetAndEveryChangeRaisesTheRevision)
{
    const auto revisions = count(&ReviewSyncModel::preferenceRevisionChanged);
    EXPECT_FALSE(model.enabled("user_9"));
    const qint64 before = model.preferenceRevision();
    model.setPreference(true, "user_9");
    EXPECT_TRUE(model.enabled("user_9"));
    model.accountClosed("user_9");
    EXPECT_FALSE(model.enabled("user_9"));
    // A fresh Defaults under the same name reads the same store, so it sees that the key is gone.
    EXPECT_FALSE(Platform::Defaults("review-sync-tests").objectForKey("reviewSyncEnabled.user_9"))
        << "closing the account removes the key";
    // Setting the preference and closing the account each raise the revision by one, which gives
    // before + 2 and two signals.
    EXPECT_EQ(model.preferenceRevision(), before + 2);
    EXPECT_EQ(*revisions, 2);
}

// Without a recorder of the test's own, a reason from another computer
// counts in the feedback store the model was handed.
TEST_F(ReviewSyncQueueTest, ReasonsFromElsewhereCountInTheHandedFeedbackStore)
{
    // Unlike the harness's model, this one gets no test recorder, so its own recordFeedback writes
    // to the handed store. One "wrong" mark on grammar gives a weight of -20 there.
    ReviewSyncModel own(harness.account, Corvale::testing::executors().storage, Corvale::testing::sealedStore(),
        harness.preferences, harness.feedbackStore, harness.clock);
    ASSERT_TRUE(own.recordFeedback);
    own.recordFeedback(IssueFeedback::wrong, IssueType::grammar);
    EXPECT_EQ(harness.feedbackStore.accuracyWeight(IssueType::grammar), -20);
}

TEST_F(ReviewSyncQueueTest, TurningSyncOffSaysSoAndTurningItOnClearsTheSentence)
{
    model.setEnabled(false, user, harness.coordinator);
    EXPECT_EQ(model.message(), ReviewSyncModel::turnedOffMessage);
    EXPECT_FALSE(model.hasActiveTask());

    harness.scriptEmptyFeed();
    const auto messages = count(&ReviewSyncModel::messageChanged);
    model.setEnabled(true, user, harness.coordinator);
    ASSERT_GE(*messages, 1);
    // The message is emptied inside setEnabled itself, before the started run can finish.
    EXPECT_TRUE(model.message().isEmpty()) << "emptied before the run starts";
    EXPECT_TRUE(model.hasActiveTask());
    harness.settle();
    EXPECT_EQ(model.message(), ReviewSyncModel::completedMessage);
}

TEST_F(ReviewSyncQueueTest, AChangeThatMayNotBeQueuedLeavesEverythingAsItWas)
{
    const std::vector<std::pair<const char*, std::function<void()>>> refusals {
        { "another local account", [&] { harness.account.localID = "user_2"; } },
        { "sync off", [&] { model.setPreference(false, user); } },
        { "local data owned by someone else", [&] { harness.account.owns = false; } },
    };
    for (const auto& [name, refuse] : refusals) {
        // Each round starts from the accepted state, so only the refusal under test applies.
        harness.account.localID = user;
        harness.account.owns = true;
        model.setPreference(true, user);
        refuse();
        enqueue(ReviewSyncMutationFactory::deletion(Uuid::random()));
        EXPECT_TRUE(harness.stored().pending.empty()) << name;
        EXPECT_TRUE(model.message().isEmpty()) << name;
        EXPECT_FALSE(model.hasActiveTask()) << name;
    }
    EXPECT_TRUE(harness.events.codes().isEmpty());
}

TEST_F(ReviewSyncQueueTest, AQueuedChangeIsStoredAndStartsARun)
{
    const Uuid review = Uuid::random();
    auto dismissal = ReviewSyncMutationFactory::make(
        review, "dismiss", std::nullopt, ReviewSyncHarness::firstIssue, true, std::nullopt, IssueFeedback::useful);
    auto plain = ReviewSyncMutationFactory::make(
        review, "dismiss", std::nullopt, ReviewSyncHarness::secondIssue, true, std::nullopt, std::nullopt);
    // The server does not know the review: the run leaves both queued.
    harness.backend.script(
        ReviewSyncHarness::feedTarget(0), ReviewSyncHarness::Answer::stalled(ReviewSyncHarness::page({}, 0)));
    enqueue(dismissal);
    EXPECT_TRUE(model.hasActiveTask());
    harness.pumpUntilStalled(ReviewSyncHarness::feedTarget(0));
    enqueue(plain);
    EXPECT_TRUE(model.resyncRequested()) << "the second change asks the running sync for another run";

    const auto state = harness.stored();
    EXPECT_EQ(ReviewSyncHarness::ids(state.pending), (std::vector<QString> { dismissal.mutationID, plain.mutationID }));
    // The dismissal carries a reason; the plain change does not.
    EXPECT_EQ(state.locallyAppliedFeedbackMutationIDs, std::set<QString> { dismissal.mutationID })
        << "only a change with a reason was already counted here";
    harness.backend.release();
    // The requested re-run asks for the feed again, so it needs a second answer.
    harness.scriptEmptyFeed();
    harness.settle();
}

TEST_F(ReviewSyncQueueTest, QueueingReturnsAtOnceAndStoresChangesInTheOrderTheyCame)
{
    const Uuid review = Uuid::random();
    const auto first = ReviewSyncHarness::change("first", review, "highlight", ReviewSyncHarness::firstIssue);
    const auto second = ReviewSyncHarness::change("second", review, "focus");
    harness.backend.script(
        ReviewSyncHarness::feedTarget(0), ReviewSyncHarness::Answer::stalled(ReviewSyncHarness::page({}, 0)));
    // Held, so the check below comes before the changes are stored.
    Corvale::testing::StorageHold storage;
    // The model's own enqueue returns before storing; the hold keeps both stores waiting.
    model.enqueue(first, user, harness.coordinator);
    model.enqueue(second, user, harness.coordinator);
    EXPECT_FALSE(model.hasActiveTask()) << "the run starts once the change is stored";
    storage.release();
    harness.pumpUntilStalled(ReviewSyncHarness::feedTarget(0));
    EXPECT_EQ(ReviewSyncHarness::ids(harness.stored().pending), (std::vector<QString> { "first", "second" }));
    harness.backend.release();
    harness.settle();

    // Once the owner identity is no longer the store's owner, saving fails. The fire-and-forget
    // deletion reports this only through its message, so the test pumps until that message
    // appears.
    harness.account.ownerIdentity = "production_user_2";
    model.enqueueDeletion({ review }, user);
    harness.pumpUntil([&] { return model.message() == ReviewSyncModel::deleteQueueFailedMessage; });
    EXPECT_TRUE(harness.events.codes().contains("review_sync_delete_queue_failed"));
}

TEST_F(ReviewSyncQueueTest, AStoreThatRefusesTheStateIsReportedAndStartsNothing)
{
    harness.account.ownerIdentity = "production_user_2";
    enqueue(ReviewSyncMutationFactory::deletion(Uuid::random()));
    EXPECT_EQ(model.message(), ReviewSyncModel::queueFailedMessage);
    EXPECT_FALSE(model.hasActiveTask());
    enqueueDeletion({ Uuid::random() });
    EXPECT_EQ(model.message(), ReviewSyncModel::deleteQueueFailedMessage);
    EXPECT_EQ(harness.events.codes(), (QStringList { "review_sync_queue_failed", "review_sync_delete_queue_failed" }));
}

// k1 and k2 belong to the known review, u1 and u2 to the unknown one. The result is k1, k2 and a
// new delete for the known review. Both ids are recorded as deleted, but only the known one gets a
// delete to send.
TEST_F(ReviewSyncQueueTest, ADeletionFollowsTheChangesOfAKnownReviewAndRemovesThoseOfAnUnknownOne)
{
    const Uuid known = Uuid::random();
    const Uuid unknown = Uuid::random();
    harness.changeStored([&](ReviewSyncLocalState& state) {
        state.knownReviewIDs = { known };
        state.pending = { ReviewSyncHarness::change("k1", known, "highlight", ReviewSyncHarness::firstIssue),
            ReviewSyncHarness::change("u1", unknown, "create"), ReviewSyncHarness::change("k2", known, "focus"),
            ReviewSyncHarness::change("u2", unknown, "highlight", ReviewSyncHarness::firstIssue) };
    });
    enqueueDeletion({ known, unknown });

    const auto state = harness.stored();
    ASSERT_EQ(state.pending.size(), 3u);
    EXPECT_EQ(state.pending[0].mutationID, "k1");
    EXPECT_EQ(state.pending[1].mutationID, "k2");
    EXPECT_EQ(state.pending[2].kind, "delete");
    EXPECT_EQ(state.pending[2].reviewID, known);
    EXPECT_EQ(state.deletedReviewIDs, (std::set<Uuid> { known, unknown }));
    EXPECT_FALSE(model.hasActiveTask()) << "deletions go out with the next run";
}

// The dismissal carries a reason, so queueing it records a feedback mark. Deleting the never-known
// review removes its changes and that mark, while the unrelated mark "other" stays.
TEST_F(ReviewSyncQueueTest, DeletingAReviewTheServerNeverHadForgetsTheMarksOfItsDismissals)
{
    const Uuid unknown = Uuid::random();
    auto dismissal = ReviewSyncMutationFactory::make(
        unknown, "dismiss", std::nullopt, ReviewSyncHarness::firstIssue, true, std::nullopt, IssueFeedback::useful);
    enqueue(dismissal);
    harness.settle();
    ASSERT_EQ(harness.stored().locallyAppliedFeedbackMutationIDs, std::set<QString> { dismissal.mutationID });
    harness.changeStored([](ReviewSyncLocalState& state) { state.locallyAppliedFeedbackMutationIDs.insert("other"); });

    enqueueDeletion({ unknown });
    const auto state = harness.stored();
    EXPECT_TRUE(state.pending.empty());
    EXPECT_EQ(state.locallyAppliedFeedbackMutationIDs, std::set<QString> { "other" });
}

TEST_F(ReviewSyncQueueTest, TheLabelReadsTheStoredLastSyncTime)
{
    // lastSyncLabel is a task; runTask waits for its result.
    EXPECT_EQ(runTask(model.lastSyncLabel(user)), std::nullopt) << "never synced";
    harness.changeStored([&](ReviewSyncLocalState& state) { state.lastSyncedAt = harness.clock.now(); });
    const auto label = runTask(model.lastSyncLabel(user));
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->startsWith("上次同步 "));
    EXPECT_GT(label->size(), 6);
    EXPECT_EQ(runTask(model.lastSyncLabel("user_2")), std::nullopt) << "another account's state is not readable";
}

TEST_F(ReviewSyncQueueTest, ALocalResetForgetsTheLastSyncButAClosedAccountKeepsIt)
{
    harness.scriptEmptyFeed();
    harness.sync();
    ASSERT_TRUE(model.lastSyncedAt());
    // Closing a different account leaves this account's last sync time and preference untouched.
    model.accountClosed("user_other");
    EXPECT_TRUE(model.lastSyncedAt());
    EXPECT_TRUE(model.enabled(user));
    // A local reset clears the last sync time and the message but keeps the preference.
    model.stopForLocalReset();
    EXPECT_FALSE(model.lastSyncedAt());
    EXPECT_TRUE(model.message().isEmpty());
    EXPECT_TRUE(model.enabled(user)) << "the preference stays";
}

TEST_F(ReviewSyncQueueTest, ASaveThatWouldWriteWhatTheFileHoldsLeavesItAlone)
{
    // Each seal uses a fresh nonce, so equal bytes prove the file was not written. An empty
    // deletion, a repeat deletion of the same id, and persisting the unchanged state with an empty
    // merge must all leave the file alone.
    const Uuid unknown = Uuid::random();
    enqueueDeletion({ unknown });
    const std::string sealed = ReviewSyncHarness::sealedState();
    ASSERT_FALSE(sealed.empty());

    enqueueDeletion({});
    enqueueDeletion({ unknown });
    ReviewSyncStateStore store(Corvale::testing::executors().storage, Corvale::testing::sealedStore());
    runTask(store.persistPreservingNewEdits(harness.stored(), {}, harness.account.storageAccount()));
    EXPECT_TRUE(ReviewSyncHarness::sealedState() == sealed) << "the file was sealed again";

    // A new id changes the state, so the file is sealed again.
    enqueueDeletion({ Uuid::random() });
    EXPECT_FALSE(ReviewSyncHarness::sealedState() == sealed) << "a real change is still saved";
}
