#include "Corvale/model/ReviewArchive.h"
#include "Corvale/model/testing/ReviewArchiveTestSupport.h"
#include "Corvale/storage/AsyncSecureSessionStore.h"
#include "Corvale/storage/FileError.h"
#include "Corvale/storage/PersistedWorkdaySession.h"
#include "Corvale/storage/ReviewSyncLocalState.h"
#include "Corvale/storage/tests/ObservedKeychainTest.h"
#include "Corvale/testing/CoroutineHarness.h"
#include "Corvale/testing/FakeAccountModel.h"
#include "Corvale/testing/SealedStore.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "Corvale/testing/TestExecutors.h"
#include "Platform/crypto/CryptoError.h"
#include "Platform/keychain/KeychainError.h"
#include "Platform/qt/RunOffThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

using namespace Corvale;
using namespace Corvale::testing_support;
using namespace std::chrono;
using Platform::Uuid;
using Platform::keychain::KeychainError;
namespace fs = std::filesystem;

namespace {

using Date = Platform::json::Date;

const Date now = sys_days(year(2026) / 6 / 15) + hours(12);
const Uuid sessionID = uuid("AAAAAAAA-0000-4000-8000-000000000001");
const Uuid reviewID = uuid("BBBBBBBB-0000-4000-8000-000000000002");

// The checkpoint of the session after `turnCount` turns.
PersistedWorkdaySession checkpoint(int turnCount, PersistedSessionStage stage = PersistedSessionStage::capturing)
{
    std::vector<SpeechTurn> turns;
    for (int i = 0; i < turnCount; ++i) {
        turns.push_back(SpeechTurn { Uuid::random(), now + seconds(10 * i), 4000, QString("turn %1").arg(i), {} });
    }
    return PersistedWorkdaySession(sessionID, now, now + seconds(10 * turnCount), std::move(turns), stage, {});
}

class AsyncSecureSessionStoreTest : public ObservedKeychainTest {
protected:
    AsyncSecureSessionStoreTest()
        : ObservedKeychainTest(now)
    {
    }

    AsyncSecureSessionStore store { Corvale::testing::executors().storage, secureStore };
};

} // namespace

// The coordinator's round: checkpoints, recovery, archiving a review and
// reloading the history, all awaited from the GUI thread while the keychain
// and the files are only ever touched on the one storage thread.
TEST_F(AsyncSecureSessionStoreTest, TheCoordinatorsRoundRunsOnTheStorageThread)
{
    runTask(store.save(checkpoint(3)));
    const auto recovered = runTask(store.mostRecentRecoverable());
    ASSERT_TRUE(recovered);
    EXPECT_EQ(recovered->turns().size(), 3u);

    runTask(store.saveReview(archive(reviewID, now, now)));
    const auto reviews = runTask(store.allReviews());
    ASSERT_EQ(reviews.size(), 1u);
    EXPECT_EQ(reviews[0].id(), reviewID);
    EXPECT_EQ(runTask(store.review(reviewID))->id(), reviewID);
    runTask(store.deleteReview(reviewID));
    EXPECT_FALSE(runTask(store.review(reviewID)));
    runTask(store.deleteSession(sessionID));
    EXPECT_FALSE(runTask(store.mostRecent()));

    const auto threads = keychain->lookupThreads();
    EXPECT_EQ(threads.size(), 1u) << "storage work ran on more than one thread";
    EXPECT_FALSE(threads.contains(std::this_thread::get_id())) << "storage work ran on the GUI thread";
}

// Each call hands its work over before it returns: checkpoints saved one
// after another without waiting land in call order, however their tasks are
// awaited, so the newest checkpoint is the one left on disk.
TEST_F(AsyncSecureSessionStoreTest, CheckpointsLandInTheOrderTheyWereSaved)
{
    std::vector<QCoro::Task<>> saves;
    for (int turnCount = 1; turnCount <= 20; ++turnCount) {
        saves.push_back(store.save(checkpoint(turnCount)));
    }
    for (auto task = saves.rbegin(); task != saves.rend(); ++task) {
        runTask(std::move(*task));
    }
    EXPECT_EQ(runTask(store.session(sessionID))->turns().size(), 20u);
}

// The awaiting coroutine gets the store's own error, not a wrapper, so it
// can tell a locked keychain from a damaged file or a refusal.
TEST_F(AsyncSecureSessionStoreTest, ErrorsReachTheAwaitingCoroutineUnchanged)
{
    runTask(store.saveReview(archive(reviewID, now, now)));
    std::ofstream(home.dataHome() / "Corvale-Production" / SecureSessionStore::fileName(sessionID, "cvenc"))
        << "not sealed";

    EXPECT_THROW(runTask(store.session(sessionID)), Platform::crypto::CryptoError);
    try {
        runTask(store.claimLocalOwner("has a blank"));
        ADD_FAILURE() << "an invalid owner was claimed";
    } catch (const FileError& error) {
        EXPECT_EQ(error.kind(), FileError::Kind::fileWriteInvalidFileName);
    }
    keychain->failLookupsWith(std::make_exception_ptr(KeychainError(KeychainError::Kind::interactionNotAllowed)));
    try {
        runTask(store.allReviews());
        ADD_FAILURE() << "a locked keychain listed no reviews";
    } catch (const KeychainError& error) {
        EXPECT_EQ(error.kind(), KeychainError::Kind::interactionNotAllowed);
    }
}

// The account model lives on the GUI thread: the sync-state operations read
// who is signed in at the call, and the worker only sees that copy. The
// storage thread is held busy until the account has changed, so a worker
// reading the model itself would see the other account and be refused.
TEST_F(AsyncSecureSessionStoreTest, SyncStateOperationsTakeTheSignedInAccountAtTheCall)
{
    FakeAccountModel account = FakeAccountModel::signedInAs("user-1");
    const auto signedIn = [&account] { return SecureSessionStore::SignedInAccount::of(account); };
    runTask(store.claimLocalOwner(*account.localOwnerIdentity()));
    ReviewSyncLocalState state("user-1");
    state.cursor = 42;

    std::promise<void> release;
    auto busy = Platform::qt::runOffThread(
        Corvale::testing::executors().storage, [held = release.get_future().share()] { held.wait(); });
    auto saved = store.saveReviewSyncState(state, signedIn());
    account.confirmedAccountID = "user-2";
    release.set_value();
    runTask(std::move(busy));
    runTask(std::move(saved));

    account.confirmedAccountID = "user-1";
    EXPECT_EQ(runTask(store.loadReviewSyncState("user-1", signedIn())).cursor, 42);
    account.confirmedAccountID = std::nullopt;
    try {
        runTask(store.loadReviewSyncState("user-1", signedIn()));
        ADD_FAILURE() << "loaded with nobody signed in";
    } catch (const FileError& error) {
        EXPECT_EQ(error.kind(), FileError::Kind::fileReadNoPermission);
    }
}
