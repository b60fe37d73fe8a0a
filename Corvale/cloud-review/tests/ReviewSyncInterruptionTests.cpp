/*
 * Tests that a sync run interrupted partway still ends correctly. A review deleted while the run's
 * state load waits is never uploaded. If a different account is confirmed while a request is
 * stalled, the run ends without posting, messages or reloads. A model destroyed while its run
 * waits is left alone by that run. StorageGate blocks the serial storage executor so a run's load
 * can be held at a chosen point, and drainStorage waits for everything already handed to that
 * executor. The fixture writes the stored queue directly, bypassing the model's queueing.
 */
#include "ReviewSyncHarness.h"

#include "Corvale/testing/SealedStore.h"
#include "Platform/qt/RunOffThread.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

using namespace Corvale;
using Corvale::testing::ReviewSyncHarness;
using Platform::Uuid;

namespace reviewSyncInterruptionTests {

using Answer = ReviewSyncHarness::Answer;

// Holds the storage executor, which is serial, until opened: work handed to
// it meanwhile waits behind the gate in order. Opens on destruction, so a
// failing test cannot leave the executor stuck.
class StorageGate {
public:
    // The blocking task keeps its own shared copy of the future, so it waits on the promise even
    // while the gate is being destroyed. While it occupies the serial executor, every later
    // storage task stays behind it.
    StorageGate()
    {
        Corvale::testing::executors().storage.pool()->start([opened = opened_.get_future().share()] { opened.wait(); });
    }
    ~StorageGate() { open(); }
    StorageGate(const StorageGate&) = delete;
    StorageGate& operator=(const StorageGate&) = delete;

    // The flag stops a second call from setting the promise twice, for example the destructor
    // running after an explicit open. std::promise rejects a second set_value with an exception.
    void open()
    {
        if (!isOpen_) {
            isOpen_ = true;
            opened_.set_value();
        }
    }

private:
    std::promise<void> opened_;
    bool isOpen_ = false;
};

// Lets everything handed to the storage executor so far end, and its
// results reach the coroutines awaiting them: they come back in order.
void drainStorage()
{
    // The empty task can only run after all earlier storage work, and runTask blocks until its
    // result reaches this thread.
    runTask(Platform::qt::runOffThread(Corvale::testing::executors().storage, [] {}));
}

class ReviewSyncInterruptionTest : public ::testing::Test {
protected:
    ReviewSyncHarness harness;
    ReviewSyncModel& model = harness.model;

    // Marking the id as known makes the run treat the review as one the server already has.
    ReviewArchive knownReview()
    {
        ReviewArchive review = ReviewSyncHarness::review();
        ReviewSyncHarness::saveLocal(review);
        harness.changeStored([&](ReviewSyncLocalState& state) { state.knownReviewIDs.insert(review.id()); });
        return review;
    }

    // Appends straight to the stored queue, so no queue policy check is made and no run is
    // started.
    void queue(std::vector<ReviewSyncMutation> mutations)
    {
        harness.changeStored([&](ReviewSyncLocalState& state) {
            state.pending.insert(state.pending.end(), mutations.begin(), mutations.end());
        });
    }
};

} // namespace reviewSyncInterruptionTests

using namespace reviewSyncInterruptionTests;

TEST_F(ReviewSyncInterruptionTest, AReviewDeletedWhileTheRunLoadsItsStateIsNeverUploaded)
{
    const ReviewArchive review = ReviewSyncHarness::review();
    ReviewSyncHarness::saveLocal(review);
    queue({ ReviewSyncMutationFactory::creation(review) });
    harness.acceptChanges(review.id());
    harness.scriptEmptyFeed();
    // Taken before start, so the run's first storage work, its state load, is held behind the
    // gate.
    StorageGate gate;
    harness.start();
    harness.pumpUntil([&] { return model.syncing(); });

    // The run's load waits behind the gate; the deletion is stored after it,
    // so the run's copy still holds the review's upload.
    Corvale::testing::sealedStore().deleteReview(review.id());
    model.enqueueDeletion({ review.id() }, ReviewSyncHarness::user);
    gate.open();
    harness.settle();

    // The run's merge drops the creation of a review that is recorded as deleted. The review was
    // never known to the server, so no deletion is posted either and the queue ends empty.
    EXPECT_TRUE(harness.posted().empty());
    const auto stored = harness.stored();
    EXPECT_TRUE(stored.pending.empty());
    EXPECT_TRUE(stored.deletedReviewIDs.contains(review.id()));
    EXPECT_EQ(model.message(), ReviewSyncModel::completedMessage);
}

TEST_F(ReviewSyncInterruptionTest, AnotherAccountSigningInWhileTheRunWaitsEndsItQuietly)
{
    const ReviewArchive review = knownReview();
    queue({ ReviewSyncHarness::change("h1", review.id(), "highlight", ReviewSyncHarness::firstIssue),
        ReviewSyncHarness::change("h2", review.id(), "highlight", ReviewSyncHarness::secondIssue) });
    // The first post for the review is held by a stalled answer and the second is accepted at
    // once. The run is therefore in the middle of its queue when the account changes.
    harness.backend.script(
        ReviewSyncHarness::changeTarget(review.id()), Answer::stalled(ReviewSyncHarness::acceptedChange(review.id())));
    harness.acceptChanges(review.id());
    harness.scriptEmptyFeed();
    harness.start();
    harness.pumpUntilStalled(ReviewSyncHarness::changeTarget(review.id()));

    // While the first post waits, the confirmed account and its credentials switch to user_2. The
    // run must notice this when it resumes.
    harness.account.confirmedID = QStringLiteral("user_2");
    harness.account.credentials->stored = BackendCredential { "user_2", "token-user_2" };
    harness.backend.release();
    harness.settle();

    // Only the stalled "h1" post went out; neither "h2" nor the feed request for user_1 was sent.
    EXPECT_EQ(harness.posted().size(), 1u) << "nothing is sent for the account that left";
    EXPECT_EQ(harness.backend.requestCount(ReviewSyncHarness::feedTarget(0)), 0u);
    EXPECT_TRUE(model.message().isEmpty());
    EXPECT_TRUE(harness.events.codes().isEmpty());
    EXPECT_FALSE(model.lastSyncedAt());
    EXPECT_EQ(harness.coordinator->reloads, 0);
    EXPECT_FALSE(model.syncing());
}

TEST_F(ReviewSyncInterruptionTest, AModelDestroyedWhileItsRunWaitsIsLeftAloneByTheRun)
{
    const ReviewArchive review = ReviewSyncHarness::review();
    ReviewSyncHarness::saveLocal(review);
    queue({ ReviewSyncMutationFactory::creation(review) });
    harness.acceptChanges(review.id());
    harness.scriptEmptyFeed();
    // A second model over the same account and stores, owned here so it can be destroyed mid-run
    // without touching the fixture's model.
    auto doomed = std::make_unique<ReviewSyncModel>(harness.account, Corvale::testing::executors().storage,
        Corvale::testing::sealedStore(), harness.preferences, harness.feedbackStore, harness.clock);
    {
        // The gate's scope ends after the reset, so the run is released only once its model is
        // gone.
        StorageGate gate;
        doomed->start(ReviewSyncHarness::user, harness.coordinator);
        harness.pumpUntil([&] { return doomed->syncing(); });
        doomed.reset();
    }
    // Lets the released run finish its storage work before the checks.
    drainStorage();

    EXPECT_TRUE(harness.backend.requests().empty());
    EXPECT_EQ(harness.coordinator->reloads, 0);
    // The creation stays queued because the run never got past loading its state.
    EXPECT_EQ(ReviewSyncHarness::ids(harness.stored().pending).size(), 1u);
    EXPECT_TRUE(harness.events.codes().isEmpty());
}
