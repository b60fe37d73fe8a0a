/*
 * Checks how the coordinator picks up a cloud review left running by an earlier session.
 * RecoveryJournals is an in-memory journal store, and SetUp seeds it for user_1 with a pending
 * review whose task is still running. A loopback backend answers the task and cancel URLs with
 * scripted JSON, optionally stalled until released. The coordinator's backend review model is
 * built from that backend, with a sleep that returns at once and an importer that seals each
 * archive into the test store. The tests then trigger recover, cancel, inspect and retry and watch
 * history, library page, busy state and events.
 */
#include "CaptureHarness.h"
#include "OutcomesHarness.h"

#include "Corvale/backend/testing/CoachingResultFixture.h"
#include "Corvale/backend/testing/FakeCredentialStore.h"
#include "Corvale/backend/testing/LoopbackBackend.h"
#include "Corvale/cloud-review/BackendReviewStorage.h"
#include "Corvale/storage/BackendReviewImport.h"
#include "Corvale/testing/SealedStore.h"

#include <gtest/gtest.h>

#include <map>

using namespace Corvale;
using namespace Corvale::coordinator_testing;

namespace AppCoordinatorOutcomesRecoveryTests {

// Request targets the scripted answers are registered under; the task ID matches recoveryTask's
// "task_1".
const std::string taskTarget = "/v1/reviews/task_1";
const std::string cancelTarget = "/v1/reviews/task_1/cancel";

// Journals are kept per user ID. Loading an unknown user yields a default journal, and saving
// replaces whatever was stored for that user.
class RecoveryJournals final : public BackendReviewStorage {
public:
    std::map<QString, BackendReviewJournal> stored;

    QCoro::Task<BackendReviewJournal> load(QString userID) override
    {
        const auto found = stored.find(userID);
        co_return found == stored.end() ? BackendReviewJournal() : found->second;
    }
    QCoro::Task<> save(BackendReviewJournal journal, QString userID) override
    {
        stored[userID] = std::move(journal);
        co_return;
    }
};

// Only the state varies; the provider and the other fields stay fixed.
BackendReviewTask recoveryTask(const QString& state)
{
    return BackendReviewTask { "task_1", state, "openai", false, false, std::nullopt, std::nullopt };
}

// The task's JSON sent back as a 200 response, as the backend would report its status.
Corvale::testing::LoopbackBackend::Answer recoveryAnswer(const BackendReviewTask& task)
{
    return Corvale::testing::LoopbackBackend::Answer::json(200, Platform::json::write(task.toJson()));
}

// A task that succeeded with one issue on the pending review's excerpt.
BackendReviewTask succeededTask()
{
    // The valid fixture result, with localOnly forced to false before it is decoded into the
    // task's result.
    Platform::json::Json coded = coaching_result_testing::validResult().toJson();
    coded["localOnly"] = false;
    BackendReviewTask task = recoveryTask("succeeded");
    task.result = BackendReviewTask::Result::fromJson(coded);
    return task;
}

// Used as the runner's importer. It builds the archive from the task's provider, localOnly and
// model label, then saves it into the sealed test store so the coordinator finds it there when it
// reloads history.
QCoro::Task<ReviewArchive> sealImport(BackendCoachingResult result, BackendReviewImportContext context,
    BackendEnvironment environment, BackendReviewTask task, Platform::json::Date completedAt)
{
    const ReviewArchive archive = BackendReviewImport::archive(
        result, context, environment, task.provider, task.localOnly, task.modelLabel(), completedAt, std::nullopt);
    Corvale::testing::sealedStore().saveReview(archive);
    co_return archive;
}

// A coordinator whose cloud review model talks to a loopback production
// backend for user_1, with a cloud review of an earlier session still
// running there.
class RecoveryTest : public ::testing::Test {
protected:
    OutcomesEnvironment environment;
    Corvale::testing::LoopbackBackend backend;
    std::shared_ptr<RecoveryJournals> journals = std::make_shared<RecoveryJournals>();
    std::unique_ptr<AppCoordinator> coordinator;

    void SetUp() override
    {
        // The pending review is an hour old and carries a single excerpt; its origin names a
        // session two hours back.
        BackendPendingReview pending { "user_1", "6F9619FF-8B86-4011-B42D-00C04FC964AA",
            environment.clock.now() - std::chrono::hours(1), { { "S1", "Hello world, this is the excerpt." } } };
        pending.task = recoveryTask("running");
        pending.origin = BackendReviewOrigin { Platform::Uuid::random(),
            environment.clock.now() - std::chrono::hours(2), 1, 3, QStringLiteral("本机筛选") };
        BackendReviewJournal journal;
        journal.pending = std::move(pending);
        journals->stored["user_1"] = std::move(journal);

        AppCoordinatorServices services = environment.outcomeServices();
        // Captures this, so every model the coordinator creates shares this fixture's backend,
        // journals and clock.
        services.makeBackendReview = [this] {
            auto credentials = std::make_shared<Corvale::testing::FakeCredentialStore>();
            credentials->stored = BackendCredential { "user_1", "session-token" };
            auto client = std::make_shared<BackendClient>(Corvale::testing::executors().io,
                Corvale::testing::LoopbackBackend::environment(), credentials, backend.transport());
            BackendReviewRunner::Options options;
            // Polling waits become instant, while cancellation still aborts the loop.
            options.sleep = [](std::chrono::milliseconds, Platform::CancellationToken cancellation) -> QCoro::Task<> {
                cancellation.throwIfCancelled();
                co_return;
            };
            options.importer = sealImport;
            options.clock = &environment.clock;
            return std::make_shared<BackendMainReviewModel>(client, journals, options);
        };
        coordinator = std::make_unique<AppCoordinator>(std::move(services));
        // Waits for start-up to finish before marking events, so newEvents() reports only what
        // each test causes.
        runTask(untilStarted(*coordinator));
        environment.markEvents();
    }
};

TEST_F(RecoveryTest, ARecoveredReviewJoinsTheHistoryAndOpensItsPageWithoutTakingTheScreen)
{
    // Recovery still completes while cloud analysis is switched off.
    backend.script(taskTarget, recoveryAnswer(succeededTask()));
    CoordinatorState::setCloudAnalysisAllowed(*coordinator, false);

    coordinator->resumeBackendReview(BackendMainReviewModel::Action::recover);

    // The page becomes the detail of the recovered archive, but it does not become the current
    // review and the workday state is left alone.
    ASSERT_TRUE(
        processEventsUntil([&] { return coordinator->libraryPage().kind() == ReviewLibraryPage::Kind::detail; }));
    ASSERT_EQ(coordinator->reviewHistory().size(), 1u);
    EXPECT_EQ(coordinator->libraryPage(), ReviewLibraryPage::detail(coordinator->reviewHistory().front().id()));
    EXPECT_FALSE(coordinator->currentReviewArchiveID().has_value());
    EXPECT_EQ(coordinator->workdayState(), WorkdayState::setupRequired);
    EXPECT_TRUE(environment.newEvents().contains(QStringLiteral("backend_review_archive_available")));
}

TEST_F(RecoveryTest, ACancelThatEndsTheReviewChangesNothingHere)
{
    // Held, so the run is seen under way however soon it would end.
    backend.script(
        cancelTarget, Corvale::testing::LoopbackBackend::Answer::stalled(recoveryAnswer(recoveryTask("cancelled"))));
    backend.script(taskTarget, recoveryAnswer(recoveryTask("cancelled")));
    NotificationCounter historyChanges(&coordinator->reviewLibrary(), &ReviewLibrary::reviewHistoryChanged);

    coordinator->resumeBackendReview(BackendMainReviewModel::Action::cancel);
    ASSERT_TRUE(processEventsUntil([&] { return backend.requestCount(cancelTarget) > 0; }));
    EXPECT_TRUE(coordinator->backendReview().busy());
    backend.release();
    ASSERT_TRUE(processEventsUntil([&] { return !coordinator->backendReview().busy(); }));

    // A cancelled task produces no archive, so the history never notifies and the page stays on
    // the workday.
    EXPECT_EQ(historyChanges.count(), 0);
    EXPECT_EQ(coordinator->libraryPage(), ReviewLibraryPage::workday());
}

TEST_F(RecoveryTest, TheRecoveryCardTakesAFinishedReviewIntoTheHistoryAndRefreshesTheAccount)
{
    // Signed in as the journal's owner, so the inspected result belongs to this account.
    environment.signIn(QStringLiteral("user_1"));
    backend.script(taskTarget, recoveryAnswer(succeededTask()));

    runTask(coordinator->inspectBackendReview());

    // Inspecting adds the finished review to the history without opening it or making it current,
    // and triggers exactly one account restore.
    ASSERT_EQ(coordinator->reviewHistory().size(), 1u);
    EXPECT_EQ(coordinator->libraryPage(), ReviewLibraryPage::workday());
    EXPECT_FALSE(coordinator->currentReviewArchiveID().has_value());
    ASSERT_TRUE(processEventsUntil([&] { return environment.accountRestores == 1; }));
}

TEST_F(RecoveryTest, NothingIsRecoveredWhileTheModelIsBusy)
{
    // A stalled answer keeps the recover run busy until release().
    backend.script(taskTarget, Corvale::testing::LoopbackBackend::Answer::stalled(recoveryAnswer(succeededTask())));
    coordinator->resumeBackendReview(BackendMainReviewModel::Action::recover);
    ASSERT_TRUE(processEventsUntil([&] { return coordinator->backendReview().busy(); }));

    // Both entry points run while the model is busy; the retry, even without cloud consent, must
    // not bring up the consent prompt.
    runTask(coordinator->recoverBackendReviewAfterNetworkChange());
    CoordinatorState::setCloudAnalysisAllowed(*coordinator, false);
    coordinator->resumeBackendReview(BackendMainReviewModel::Action::retry);

    EXPECT_FALSE(coordinator->showingCloudConsent());
    // Releases only after the stalled request has actually arrived, so the busy run can finish.
    backend.waitForStall();
    backend.release();
    ASSERT_TRUE(processEventsUntil([&] { return !coordinator->backendReview().busy(); }));
}

} // namespace AppCoordinatorOutcomesRecoveryTests
