/*
 * Runs BackendReviewRunner against a scripted backend, an in-memory journal and virtual pauses, so
 * that polling schedules, deadlines, stops, caller cancellation, the one-run-at-a-time guard and
 * result import can be checked without real waiting. The fixture builds one runner whose options
 * wire in the pause recorder, the two manual clocks, the sealed store and a counting importer.
 * Each test scripts backend answers per target and may hook journal loads, saves or pauses to
 * inject events part way through a run. It then drives submit, recover, checkOnce, cancel or
 * inspect through runTask. Assertions read back the requested pauses, the requests sent, the
 * stored journal and busy().
 */
#include "Corvale/cloud-review/BackendReviewRunner.h"
#include "Corvale/cloud-review/tests/CloudReviewHarness.h"
#include "Corvale/storage/SecureSessionStore.h"
#include "Corvale/testing/CoroutineHarness.h"
#include "Corvale/testing/InMemorySecretStoreFixture.h"
#include "Corvale/testing/SealedStore.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"

#include <gtest/gtest.h>

namespace Corvale::runner_tests {

using namespace cloud_review_testing;
using namespace std::chrono_literals;
using Kind = BackendReviewRunOutcome::Kind;

class BackendReviewRunnerTest : public ::testing::Test {
protected:
    CloudReviewBackend remote;
    // Shared with the runner, so tests can seed journals with put and attach onLoad or onSave
    // hooks that fire inside a run.
    std::shared_ptr<MemoryJournalStorage> storage = std::make_shared<MemoryJournalStorage>();
    // Monotonic time the runner measures its polling deadline against; the pause recorder below is
    // built on it, and tests also advance it directly.
    Platform::ManualContinuousClock elapsed;
    Platform::ManualClock clock { at(800'200'000) };
    VirtualPauses pauses { elapsed };
    // Incremented by the counting importer, so a test can prove a result was imported exactly
    // once, or not at all.
    int imports = 0;
    // Built during member initialization, which follows declaration order, so every member
    // makeRunner reads (remote, storage, elapsed, clock, pauses) is declared above this line.
    std::shared_ptr<BackendReviewRunner> runner = makeRunner(countingImporter());

    BackendReviewRunner::Importer countingImporter()
    {
        // Counts each call before delegating to unsavedArchive, so runner tests see how often an
        // import happens without the counting itself touching the journal.
        return [this](BackendCoachingResult result, BackendReviewImportContext context, BackendEnvironment environment,
                   BackendReviewTask task, Platform::json::Date completedAt) {
            ++imports;
            return unsavedArchive(
                std::move(result), std::move(context), std::move(environment), std::move(task), completedAt);
        };
    }

    // Kept separate from the field initializer so a test can swap in another importer, as the
    // sealed-store import test does with defaultImporter.
    std::shared_ptr<BackendReviewRunner> makeRunner(BackendReviewRunner::Importer importer)
    {
        return std::make_shared<BackendReviewRunner>(remote.client, storage,
            BackendReviewRunner::Options { .sleep = pauses.sleep(),
                .importer = std::move(importer),
                .reviewStore = &testing::asyncSealedStore(),
                .storageExecutor = &testing::executors().storage,
                .continuousClock = &elapsed,
                .clock = &clock });
    }

    BackendReviewRunOutcome submit(Platform::CancellationToken cancellation = {})
    {
        // Submits the fixed test segments for user_1 with consent given, passing the caller's
        // token through to the run.
        return runTask(runner->submit("user_1", segments(), true, origin(), std::move(cancellation)));
    }

    // Each call queues one answer, and the backend uses up one queued answer per request to the
    // task target. Tests therefore script one answer per refresh they expect.
    void scriptRunning(int times)
    {
        for (int i = 0; i < times; ++i) {
            remote.backend.script(taskTarget, taskAnswer(task("task_1", "running")));
        }
    }

    // Turns whole seconds into milliseconds so the list compares directly with pauses.requested.
    std::vector<std::chrono::milliseconds> delays(std::initializer_list<int> seconds) const
    {
        std::vector<std::chrono::milliseconds> list;
        for (const int value : seconds) {
            list.push_back(std::chrono::seconds(value));
        }
        return list;
    }
};

TEST_F(BackendReviewRunnerTest, PollsOnTheScheduleUntilItIsUsedUp)
{
    remote.backend.script(submitTarget, taskAnswer(task("task_1", "queued")));
    // Thirteen answers are queued but only twelve are used, which shows that the schedule, not a
    // lack of answers, ends the polling.
    scriptRunning(13);
    const BackendReviewRunOutcome outcome = submit();
    ASSERT_EQ(outcome.kind(), Kind::pending);
    EXPECT_EQ(outcome.journal().pending->task->state, "running");
    // 2 + 3 + 5 + 5 + 8 × 10 = 95 seconds over twelve pauses; once the twelfth refresh still says
    // running, the run returns pending rather than failing.
    EXPECT_EQ(pauses.requested, delays({ 2, 3, 5, 5, 10, 10, 10, 10, 10, 10, 10, 10 }));
    EXPECT_EQ(pauses.total(), 95s);
    EXPECT_EQ(remote.backend.requestCount(taskTarget), 12u) << "one refresh after each pause";
    EXPECT_FALSE(runner->busy());
}

TEST_F(BackendReviewRunnerTest, DeadlineEndsPollingWithoutALastRequest)
{
    // The second pause ends exactly at the deadline: no refresh follows it.
    remote.backend.script(submitTarget, taskAnswer(task("task_1", "queued")));
    scriptRunning(3);
    // The first two pauses run past their requested lengths by the given amounts, so elapsed time
    // reaches the deadline just as the second pause ends. Only the refresh after the first pause
    // goes out.
    pauses.overrun = { { 0, 170s }, { 1, 5s } };
    const BackendReviewRunOutcome outcome = submit();
    EXPECT_EQ(outcome.kind(), Kind::pending);
    EXPECT_EQ(pauses.requested, delays({ 2, 3 }));
    EXPECT_EQ(remote.backend.requestCount(taskTarget), 1u);
}

TEST_F(BackendReviewRunnerTest, DeadlinePassedDuringARefreshStartsNoPause)
{
    remote.backend.script(submitTarget, taskAnswer(task("task_1", "queued")));
    scriptRunning(3);
    // The first refresh's journal read happens after 181 s (a slow answer).
    storage->onLoad = [this](int loads) {
        if (loads == 1) {
            // Time is advanced from inside a journal load, so the deadline passes while a refresh
            // is under way rather than during a pause.
            elapsed.advance(181s);
        }
    };
    EXPECT_EQ(submit().kind(), Kind::pending);
    // Only the first pause is requested: when the slow refresh returns, the deadline has already
    // passed, so the loop returns pending without starting another pause.
    EXPECT_EQ(pauses.requested, delays({ 2 }));
    EXPECT_EQ(remote.backend.requestCount(taskTarget), 1u);
}

TEST_F(BackendReviewRunnerTest, StopDuringAPauseEndsItAndSendsTheStop)
{
    remote.backend.script(submitTarget, taskAnswer(task("task_1", "queued")));
    scriptRunning(4);
    remote.backend.script(cancelTarget, taskAnswer(task("task_1", "cancelled")));
    std::optional<std::string> cancelAnswer;
    pauses.onPause = [&](std::size_t index) {
        // Index 4 is the fifth pause, which comes after four refreshes.
        if (index == 4) {
            auto stopping = runner->cancel("user_1");
            // With a run active, cancel completes at once without an outcome of its own; the
            // running loop picks up the stop, cuts its pause short and sends the stop request.
            cancelAnswer = outcomeOf([&] { EXPECT_FALSE(runTask(std::move(stopping), 0ms).has_value()); });
        }
    };
    const BackendReviewRunOutcome outcome = submit();
    EXPECT_EQ(cancelAnswer, "ok") << "the stop returned at once";
    ASSERT_EQ(outcome.kind(), Kind::terminal);
    EXPECT_EQ(outcome.task().state, "cancelled");
    EXPECT_EQ(pauses.requested.size(), 5u);
    EXPECT_EQ(pauses.cutShort, (std::vector<bool> { false, false, false, false, true })) << "the stop ended the pause";
    EXPECT_EQ(remote.sent().back(), "POST " + cancelTarget);
    EXPECT_EQ(remote.backend.requestCount(taskTarget), 4u);
    // The stop flag reaches the journal, so a later look still knows a stop was asked for.
    EXPECT_TRUE(storage->journal().pending->cancellationRequested);
    EXPECT_FALSE(runner->busy());
}

TEST_F(BackendReviewRunnerTest, StopDropsTheFailureOfTheStepUnderWay)
{
    storage->put(journalWith(pendingReview(task("task_1", "running"))));
    remote.backend.script(taskTarget, taskAnswer(task("task_1", "running")));
    remote.backend.script(cancelTarget, taskAnswer(task("task_1", "cancelled")));
    // The second refresh fails after a stop was flagged during it.
    storage->onLoad = [this](int loads) {
        // On this load the task target becomes unreachable and a stop is flagged, so the refresh
        // under way fails after the stop. The run then sends the stop instead of ending with the
        // network error.
        if (loads == 1) {
            remote.unreachable->insert(taskTarget);
            auto stopping = runner->cancel("user_1");
            EXPECT_EQ(outcomeOf([&] { runTask(std::move(stopping), 0ms); }), "ok");
        }
    };
    const BackendReviewRunOutcome outcome = runTask(runner->recover("user_1"));
    ASSERT_EQ(outcome.kind(), Kind::terminal);
    EXPECT_EQ(outcome.task().state, "cancelled");

    // Without a stop the same failure ends the run.
    storage->onLoad = nullptr;
    storage->put(journalWith(pendingReview(task("task_1", "running"))));
    EXPECT_EQ(outcomeOf([&] { runTask(runner->recover("user_1")); }), "client:network");
    EXPECT_FALSE(runner->busy());
}

TEST_F(BackendReviewRunnerTest, CallersCancellationEndsTheRun)
{
    storage->put(journalWith(pendingReview(task("task_1", "running"))));
    Platform::CancellationSource cancelled;
    // The token is cancelled before recover is called, so the run ends before any request is sent.
    cancelled.cancel();
    EXPECT_EQ(outcomeOf([&] { runTask(runner->recover("user_1", cancelled.token())); }), "cancelled");
    EXPECT_TRUE(remote.sent().empty());
    EXPECT_FALSE(runner->busy());

    Platform::CancellationSource caller;
    scriptRunning(2);
    // Cancelling during the second pause ends that pause and the run.
    pauses.onPause = [&](std::size_t index) {
        if (index == 1) {
            caller.cancel();
        }
    };
    EXPECT_EQ(outcomeOf([&] { runTask(runner->recover("user_1", caller.token())); }), "cancelled");
    EXPECT_EQ(pauses.cutShort, (std::vector<bool> { false, true })) << "the caller's cancellation ended the pause";
    // The caller's cancellation only abandons the run; unlike cancel(), it sends no stop for the
    // review.
    EXPECT_EQ(remote.backend.requestCount(cancelTarget), 0u) << "not a stop of the review";
    EXPECT_FALSE(runner->busy());
}

TEST_F(BackendReviewRunnerTest, SucceededResultIsImportedOnce)
{
    storage->put(journalWith(pendingReview(task("task_1", "running"))));
    // The first refresh already carries the result, so no pause is needed.
    remote.backend.script(taskTarget, taskAnswer(succeededWithResult()));
    const BackendReviewRunOutcome first = runTask(runner->recover("user_1"));
    ASSERT_EQ(first.kind(), Kind::saved);
    EXPECT_EQ(imports, 1);
    EXPECT_TRUE(pauses.requested.empty());
    const BackendReviewJournal resolved = storage->journal();
    EXPECT_EQ(resolved.pending->importedArchiveID, first.archive().id());
    // After the import is acknowledged, the journal holds the archive id and no longer keeps the
    // segment text.
    EXPECT_TRUE(resolved.pending->segments.empty());

    // checkOnce finds the imported archive id in the journal, so it returns previouslySaved
    // without asking the backend or importing again: the request and import counts both stay at 1.
    const BackendReviewRunOutcome second = runTask(runner->checkOnce("user_1"));
    ASSERT_EQ(second.kind(), Kind::previouslySaved);
    EXPECT_EQ(second.archiveID(), first.archive().id());
    EXPECT_EQ(imports, 1);
    EXPECT_EQ(remote.backend.requestCount(taskTarget), 1u);
}

// The real import into the sealed store, then the acknowledgement: the
// digests must agree byte for byte. An acknowledgement that fails leaves the
// archive saved, and the next look imports it again under the same id.
TEST_F(BackendReviewRunnerTest, ImportThenAcknowledgeAndReimportUnderTheSameID)
{
    TemporaryDataHomeFixture home;
    InMemorySecretStoreFixture keychain;
    // The real importer writes into the sealed store; the data-home and keychain fixtures give it
    // somewhere to write for the length of the test.
    runner = makeRunner(BackendReviewRunner::defaultImporter(testing::asyncSealedStore()));
    storage->put(journalWith(pendingReview(succeededWithResult())));
    // Setting the allowance to the current count makes the next journal save fail, and that save
    // is the acknowledgement after the import.
    storage->savesAllowed = storage->saves;
    EXPECT_EQ(outcomeOf([&] { runTask(runner->checkOnce("user_1")); }), "workflow:storage");
    // The archive is already in the sealed store even though the journal records no imported id.
    const auto afterFailure = Corvale::testing::sealedStore().allReviews();
    ASSERT_EQ(afterFailure.size(), 1u);
    EXPECT_FALSE(storage->journal().pending->importedArchiveID.has_value());

    // Saves are unlimited from here on, so this look can complete the acknowledgement.
    storage->savesAllowed = INT_MAX;
    const BackendReviewRunOutcome outcome = runTask(runner->checkOnce("user_1"));
    ASSERT_EQ(outcome.kind(), Kind::saved);
    // The archive id is derived so that reimporting the same result lands on the existing entry
    // instead of adding a second one.
    EXPECT_EQ(outcome.archive().id(), afterFailure[0].id());
    EXPECT_EQ(Corvale::testing::sealedStore().allReviews().size(), 1u);
    EXPECT_EQ(storage->journal().pending->importedArchiveID, afterFailure[0].id());
    EXPECT_TRUE(remote.sent().empty()) << "a succeeded task is never asked for again";
}

TEST_F(BackendReviewRunnerTest, OutcomesWithoutPolling)
{
    BackendReviewTask cancelled = task("task_1", "cancelled");
    // Journal states that settle without any request: nothing pending, or a task that already
    // ended failed, cancelled or with its result expired.
    const std::vector<std::tuple<const char*, BackendReviewJournal, Kind>> cases {
        { "nothing pending", BackendReviewJournal(), Kind::empty },
        { "failed", journalWith(pendingReview(task("task_1", "failed", { .errorCode = "X" }))), Kind::terminal },
        { "cancelled", journalWith(pendingReview(cancelled)), Kind::terminal },
        { "result expired", journalWith(pendingReview(task("task_1", "succeeded", { .resultExpired = true }))),
            Kind::terminal },
    };
    // The same storage and pause recorder carry across cases, so each case also proves that no
    // earlier case left pauses or requests behind.
    for (const auto& [label, journal, kind] : cases) {
        storage->put(journal);
        EXPECT_EQ(runTask(runner->recover("user_1")).kind(), kind) << label;
        EXPECT_TRUE(pauses.requested.empty()) << label;
        EXPECT_TRUE(remote.sent().empty()) << label;
    }
}

TEST_F(BackendReviewRunnerTest, CheckOnceNeverSleeps)
{
    storage->put(journalWith(pendingReview(task("task_1", "running"))));
    // One running answer, which a single check uses up.
    scriptRunning(1);
    EXPECT_EQ(runTask(runner->checkOnce("user_1")).kind(), Kind::pending);
    EXPECT_TRUE(pauses.requested.empty());
    EXPECT_EQ(remote.sent().size(), 1u);
}

TEST_F(BackendReviewRunnerTest, TaskUnknownYetIsLookedUpByKey)
{
    // A pending review with no task id yet, so the runner has to find the task by its key before
    // it can read it by id.
    storage->put(journalWith(pendingReview()));
    remote.backend.script(byKeyTarget, taskAnswer(task("task_1", "running")));
    remote.backend.script(taskTarget, taskAnswer(task("task_1", "failed")));
    const BackendReviewRunOutcome outcome = runTask(runner->recover("user_1"));
    EXPECT_EQ(outcome.kind(), Kind::terminal);
    EXPECT_EQ(remote.sent(), (std::vector<std::string> { "GET " + byKeyTarget, "GET " + taskTarget }));

    // The backend never got the submission: the run ends with its answer and
    // the review stays, so it can be sent again.
    const BackendReviewJournal lost = journalWith(pendingReview());
    storage->put(lost);
    EXPECT_EQ(outcomeOf([&] { runTask(runner->recover("user_1")); }), "client:http 404");
    // The whole serialized journal is compared, so nothing in the pending review was changed or
    // dropped.
    EXPECT_EQ(coded(storage->journal()), coded(lost));
}

TEST_F(BackendReviewRunnerTest, StopRequests)
{
    // Idle, with an ended task: nothing to send.
    storage->put(journalWith(pendingReview(task("task_1", "failed"))));
    // cancel returns an optional; when idle with an already ended task, it reports that task as
    // terminal instead of sending a stop.
    const auto idle = runTask(runner->cancel("user_1"));
    ASSERT_TRUE(idle.has_value());
    EXPECT_EQ(idle->kind(), Kind::terminal);
    EXPECT_TRUE(remote.sent().empty());

    // Idle, running: the stop goes out by id.
    storage->put(journalWith(pendingReview(task("task_1", "running"))));
    remote.backend.script(cancelTarget, taskAnswer(task("task_1", "cancelled")));
    const auto sent = runTask(runner->cancel("user_1"));
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->task().state, "cancelled");
    EXPECT_TRUE(pauses.requested.empty());

    // During another account's run: refused, and the run goes on.
    storage->put(journalWith(pendingReview(task("task_1", "running"))));
    // Two running answers and then a failure make the run pause twice before it ends terminal.
    scriptRunning(2);
    remote.backend.script(taskTarget, taskAnswer(task("task_1", "failed")));
    std::string otherAccount;
    pauses.onPause = [&](std::size_t index) {
        if (index == 0) {
            // A stop for user_2 while user_1's run is active is refused with signInRequired and
            // leaves the run untouched, which the two pauses below confirm.
            otherAccount = outcomeOf([&] { runTask(runner->cancel("user_2"), 0ms); });
        }
    };
    EXPECT_EQ(runTask(runner->recover("user_1")).kind(), Kind::terminal);
    EXPECT_EQ(otherAccount, "client:signInRequired");
    EXPECT_EQ(pauses.requested.size(), 2u);
}

TEST_F(BackendReviewRunnerTest, OneRunAtATime)
{
    storage->put(journalWith(pendingReview(task("task_1", "running"))));
    scriptRunning(1);
    remote.backend.script(taskTarget, taskAnswer(task("task_1", "failed")));
    std::vector<std::string> meanwhile;
    int busyChanges = 0;
    // busyChanged fires once when the run starts and once when it ends, giving the expected count
    // of 2.
    QObject::connect(runner.get(), &BackendReviewRunner::busyChanged, runner.get(), [&] { ++busyChanges; });
    // Every pause tries three more guarded calls; each must fail at once with busy rather than
    // wait for the run.
    pauses.onPause = [&](std::size_t) {
        meanwhile.push_back(outcomeOf([&] { runTask(runner->submit("user_1", segments(), true, origin()), 0ms); }));
        meanwhile.push_back(outcomeOf([&] { runTask(runner->checkOnce("user_1"), 0ms); }));
        meanwhile.push_back(outcomeOf([&] { runTask(runner->inspect("user_1"), 0ms); }));
    };
    EXPECT_EQ(runTask(runner->recover("user_1")).kind(), Kind::terminal);
    EXPECT_EQ(meanwhile, (std::vector<std::string> { "workflow:busy", "workflow:busy", "workflow:busy" }));
    EXPECT_EQ(busyChanges, 2);
    // Once the run has ended, inspect works again and reads the failed state that the run saved.
    EXPECT_EQ(runTask(runner->inspect("user_1")).pending->task->state, "failed");
}

TEST_F(BackendReviewRunnerTest, AccountChangedDuringTheRunImportsNothing)
{
    storage->put(journalWith(pendingReview(task("task_1", "running"))));
    remote.backend.script(taskTarget, taskAnswer(succeededWithResult()));
    // The signed-in account changes on the first journal save, so the account check made before
    // importing fails and no archive is written.
    storage->onSave = [this](int) { remote.signInAs("user_2"); };
    EXPECT_EQ(outcomeOf([&] { runTask(runner->checkOnce("user_1")); }), "client:signInRequired");
    EXPECT_EQ(imports, 0);
    EXPECT_FALSE(storage->journal().pending->importedArchiveID.has_value());
}

} // namespace Corvale::runner_tests
