/*
 * Exercises BackendReviewWorkflow, the layer that keeps a per-account journal of one pending cloud
 * review and moves it through start, retry, refresh, cancel and acknowledgeImported against a
 * scripted backend. Each test seeds the in-memory journal, scripts answers by target and runs a
 * step through runTask. It then checks the error code the step ends with (through outcomeOf), the
 * exact requests sent and the journal stored afterwards. A table crosses every pending state with
 * every step. Further tests cover what a failed request or save leaves behind, a file-backed
 * journal, argument and account checks, history trimming, answer validation, text retention,
 * recorded events, archive checks on acknowledgement and the single-call guard.
 */
#include "Corvale/cloud-review/BackendReviewFileStore.h"
#include "Corvale/cloud-review/BackendReviewWorkflow.h"
#include "Corvale/cloud-review/tests/CloudReviewHarness.h"
#include "Corvale/testing/CoroutineHarness.h"
#include "Corvale/testing/RecordedEvents.h"
#include "Platform/keychain/InMemorySecretStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Corvale::workflow_tests {

using namespace cloud_review_testing;

// The numeric values (start 0 through acknowledge 4) appear in failure labels through
// static_cast<int>.
enum class Step { start, retry, refresh, cancel, acknowledge };

// The stop flag is set whether or not a task id is known yet.
BackendPendingReview stoppedPending(std::optional<BackendReviewTask> task = std::nullopt)
{
    BackendPendingReview pending = pendingReview(std::move(task));
    pending.cancellationRequested = true;
    return pending;
}

// Clears the text, matching the state the workflow leaves once a task ends without a result it
// could still need.
BackendPendingReview emptied(BackendPendingReview pending)
{
    pending.segments.clear();
    return pending;
}

// The state after a successful acknowledgement: succeeded, text gone, and an archive id recorded,
// here a random one.
BackendPendingReview importedPending()
{
    BackendPendingReview pending = pendingReview(task("task_1", "succeeded"));
    pending.segments.clear();
    pending.importedArchiveID = Platform::Uuid::random();
    return pending;
}

class BackendReviewWorkflowTest : public ::testing::Test {
protected:
    CloudReviewBackend remote;
    std::shared_ptr<MemoryJournalStorage> storage = std::make_shared<MemoryJournalStorage>();
    Platform::ManualClock clock { at(800'000'000) };
    // Declared after remote, storage and clock, which it is built from; the order of declaration
    // decides the order they are initialized in.
    BackendReviewWorkflow workflow { remote.client, storage, clock };

    BackendReviewJournal journal() const { return storage->journal(); }

    // Returns the step's task without awaiting it, so the guard test can hold one call open while
    // it tries others. The acknowledge case breaks out to the helper below.
    QCoro::Task<BackendReviewJournal> run(Step step)
    {
        switch (step) {
        case Step::start:
            return workflow.start("user_1", segments(), true, origin());
        case Step::retry:
            return workflow.retry("user_1", true);
        case Step::refresh:
            return workflow.refresh("user_1");
        case Step::cancel:
            return workflow.cancel("user_1");
        case Step::acknowledge:
            break;
        }
        return acknowledgeThenLoad();
    }

    // Acknowledges the archive that matches the stored pending review (or a
    // made-up one when there is nothing to import).
    QCoro::Task<BackendReviewJournal> acknowledgeThenLoad()
    {
        const BackendReviewJournal current = journal();
        BackendPendingReview source = pendingReview(succeededWithResult());
        // When the stored pending review holds a result, its own data builds the archive, so the
        // archive's receipt matches what acknowledgeImported checks.
        if (current.pending && current.pending->task && current.pending->task->result) {
            source = *current.pending;
        }
        co_await workflow.acknowledgeImported("user_1", "task_1", importedArchive(source));
        co_return journal();
    }

    std::string outcome(Step step)
    {
        // Yields "ok", or the code of whatever the step threw.
        return outcomeOf([&] { runTask(run(step)); });
    }
};

// Every state of the pending review against every operation: what the
// operation ends with, which requests it sends and what the journal holds
// afterwards.
TEST_F(BackendReviewWorkflowTest, StateTable)
{
    using Check = std::function<void(const BackendReviewJournal& before, const BackendReviewJournal& after)>;
    // Compares serialized forms, so any field that changed anywhere in the journal fails the
    // check.
    const Check unchanged = [](const auto& before, const auto& after) { EXPECT_EQ(coded(after), coded(before)); };
    const auto taskState = [](const char* state, bool stopped = false) {
        return Check([state, stopped](const auto&, const auto& after) {
            ASSERT_TRUE(after.pending && after.pending->task);
            EXPECT_EQ(after.pending->task->state, state);
            EXPECT_EQ(after.pending->cancellationRequested, stopped);
        });
    };
    // A start must create a fresh key (unlike the seeded pendingKey) and a queued task, and move
    // the previous ended task to the front of history when there was one.
    const auto startedAfter = [](std::size_t historySize) {
        return Check([historySize](const auto& before, const auto& after) {
            ASSERT_TRUE(after.pending.has_value());
            EXPECT_NE(after.pending->key.toStdString(), pendingKey);
            EXPECT_EQ(after.pending->task->state, "queued");
            EXPECT_EQ(after.history.size(), historySize);
            if (historySize > 0) {
                EXPECT_EQ(after.history[0].id, before.pending->task->id);
            }
        });
    };
    const BackendReviewTask queued = task("task_9", "queued");
    const BackendReviewTask running = task("task_1", "running");

    struct Case {
        const char* state;
        std::optional<BackendPendingReview> pending;
        Step step;
        // Answers are queued by target before the step runs; sent lists the requests in the order
        // they must be sent.
        std::vector<std::pair<std::string, Answer>> answers;
        std::string ends;
        std::vector<std::string> sent;
        Check check;
    };
    const std::string submitted = "POST " + submitTarget;
    const std::string byKey = "GET " + byKeyTarget;
    const std::string byID = "GET " + taskTarget;
    const std::string stop = "POST " + cancelTarget;
    // Notable rows: a cancel with no task looks it up by key first, then stops it. A refresh after
    // a stop sends the stop instead of a read. A retry after a stop, or with nothing to resubmit,
    // is refused with invalidInput. A stop the backend answers with running leaves the task
    // running with the flag set.
    const std::vector<Case> cases {
        { "none", std::nullopt, Step::start, { { submitTarget, taskAnswer(queued) } }, "ok", { submitted },
            startedAfter(0) },
        { "none", std::nullopt, Step::retry, {}, "client:invalidInput", {}, unchanged },
        { "none", std::nullopt, Step::refresh, {}, "ok", {}, unchanged },
        { "none", std::nullopt, Step::cancel, {}, "client:invalidInput", {}, unchanged },
        { "none", std::nullopt, Step::acknowledge, {}, "workflow:invalidTask", {}, unchanged },

        { "no task", pendingReview(), Step::start, {}, "workflow:pendingReview", {}, unchanged },
        { "no task", pendingReview(), Step::retry, { { submitTarget, taskAnswer(running) } }, "ok", { submitted },
            taskState("running") },
        { "no task", pendingReview(), Step::refresh, { { byKeyTarget, taskAnswer(running) } }, "ok", { byKey },
            taskState("running") },
        { "no task", pendingReview(), Step::cancel,
            { { byKeyTarget, taskAnswer(running) }, { cancelTarget, taskAnswer(task("task_1", "cancelled")) } }, "ok",
            { byKey, stop }, taskState("cancelled", true) },
        { "no task", pendingReview(), Step::acknowledge, {}, "workflow:invalidTask", {}, unchanged },

        { "no task, stop asked", stoppedPending(), Step::start, {}, "workflow:pendingReview", {}, unchanged },
        { "no task, stop asked", stoppedPending(), Step::retry, {}, "client:invalidInput", {}, unchanged },
        { "no task, stop asked", stoppedPending(), Step::refresh,
            { { byKeyTarget, taskAnswer(running) }, { cancelTarget, taskAnswer(task("task_1", "cancelled")) } }, "ok",
            { byKey, stop }, taskState("cancelled", true) },
        { "no task, stop asked, found ended", stoppedPending(), Step::refresh,
            { { byKeyTarget, taskAnswer(task("task_1", "failed")) } }, "ok", { byKey }, taskState("failed", true) },
        { "no task, stop asked", stoppedPending(), Step::cancel,
            { { byKeyTarget, taskAnswer(running) }, { cancelTarget, taskAnswer(task("task_1", "cancelled")) } }, "ok",
            { byKey, stop }, taskState("cancelled", true) },
        { "no task, stop asked", stoppedPending(), Step::acknowledge, {}, "workflow:invalidTask", {}, unchanged },

        { "running", pendingReview(running), Step::start, {}, "workflow:pendingReview", {}, unchanged },
        { "running", pendingReview(running), Step::retry, { { taskTarget, taskAnswer(running) } }, "ok", { byID },
            taskState("running") },
        { "running", pendingReview(running), Step::refresh, { { taskTarget, taskAnswer(succeededWithResult()) } }, "ok",
            { byID }, taskState("succeeded") },
        { "running", pendingReview(running), Step::cancel, { { cancelTarget, taskAnswer(running) } }, "ok", { stop },
            taskState("running", true) },
        { "running", pendingReview(running), Step::acknowledge, {}, "workflow:invalidTask", {}, unchanged },

        { "running, stop asked", stoppedPending(running), Step::start, {}, "workflow:pendingReview", {}, unchanged },
        { "running, stop asked", stoppedPending(running), Step::retry, {}, "client:invalidInput", {}, unchanged },
        { "running, stop asked", stoppedPending(running), Step::refresh,
            { { cancelTarget, taskAnswer(task("task_1", "cancelled")) } }, "ok", { stop },
            taskState("cancelled", true) },
        { "running, stop asked", stoppedPending(running), Step::cancel, { { cancelTarget, taskAnswer(running) } }, "ok",
            { stop }, taskState("running", true) },
        { "running, stop asked", stoppedPending(running), Step::acknowledge, {}, "workflow:invalidTask", {},
            unchanged },

        { "succeeded, not imported", pendingReview(succeededWithResult()), Step::start, {}, "workflow:pendingReview",
            {}, unchanged },
        { "succeeded, not imported", pendingReview(succeededWithResult()), Step::retry, {}, "ok", {}, unchanged },
        { "succeeded, not imported, stop asked", stoppedPending(succeededWithResult()), Step::retry, {},
            "client:invalidInput", {}, unchanged },
        { "succeeded, not imported", pendingReview(succeededWithResult()), Step::refresh, {}, "ok", {}, unchanged },
        { "succeeded, not imported", pendingReview(succeededWithResult()), Step::cancel, {}, "client:invalidInput", {},
            unchanged },
        { "succeeded, not imported", pendingReview(succeededWithResult()), Step::acknowledge, {}, "ok", {},
            [](const auto&, const auto& after) {
                EXPECT_TRUE(after.pending->importedArchiveID.has_value());
                EXPECT_TRUE(after.pending->segments.empty());
                EXPECT_FALSE(after.pending->task->result.has_value());
                EXPECT_EQ(after.pending->task->state, "succeeded");
                EXPECT_TRUE(after.canDeleteResolvedLocalCopy());
            } },

        { "imported", importedPending(), Step::start, { { submitTarget, taskAnswer(queued) } }, "ok", { submitted },
            startedAfter(1) },
        { "imported", importedPending(), Step::retry, {}, "ok", {}, unchanged },
        { "imported", importedPending(), Step::refresh, {}, "ok", {}, unchanged },
        { "imported", importedPending(), Step::cancel, {}, "client:invalidInput", {}, unchanged },
        { "imported", importedPending(), Step::acknowledge, {}, "workflow:invalidTask", {}, unchanged },

        { "failed", emptied(pendingReview(task("task_1", "failed"))), Step::start,
            { { submitTarget, taskAnswer(queued) } }, "ok", { submitted }, startedAfter(1) },
        { "result expired", emptied(pendingReview(task("task_1", "succeeded", { .resultExpired = true }))), Step::start,
            { { submitTarget, taskAnswer(queued) } }, "ok", { submitted }, startedAfter(1) },
        { "cancelled", emptied(stoppedPending(task("task_1", "cancelled"))), Step::start,
            { { submitTarget, taskAnswer(queued) } }, "ok", { submitted }, startedAfter(1) },
        { "failed", emptied(pendingReview(task("task_1", "failed"))), Step::retry, {}, "ok", {}, unchanged },
        { "cancelled", emptied(stoppedPending(task("task_1", "cancelled"))), Step::retry, {}, "client:invalidInput", {},
            unchanged },
        { "failed", emptied(pendingReview(task("task_1", "failed"))), Step::refresh, {}, "ok", {}, unchanged },
        { "failed", emptied(pendingReview(task("task_1", "failed"))), Step::cancel, {}, "client:invalidInput", {},
            unchanged },
        { "failed", emptied(pendingReview(task("task_1", "failed"))), Step::acknowledge, {}, "workflow:invalidTask", {},
            unchanged },
    };
    for (const Case& c : cases) {
        // Every case gets a fresh backend, storage and workflow, so queued answers, save counts
        // and busy state cannot leak between rows. The fixture's own workflow keeps the storage it
        // was built with.
        CloudReviewBackend fresh;
        storage = std::make_shared<MemoryJournalStorage>();
        BackendReviewWorkflow caseWorkflow(fresh.client, storage, clock);
        const BackendReviewJournal before = c.pending ? journalWith(*c.pending) : BackendReviewJournal();
        storage->put(before);
        for (const auto& [target, answer] : c.answers) {
            fresh.backend.script(target, answer);
        }
        std::string ends;
        switch (c.step) {
        case Step::start:
            ends = outcomeOf([&] { runTask(caseWorkflow.start("user_1", segments(), true, origin())); });
            break;
        case Step::retry:
            ends = outcomeOf([&] { runTask(caseWorkflow.retry("user_1", true)); });
            break;
        case Step::refresh:
            ends = outcomeOf([&] { runTask(caseWorkflow.refresh("user_1")); });
            break;
        case Step::cancel:
            ends = outcomeOf([&] { runTask(caseWorkflow.cancel("user_1")); });
            break;
        case Step::acknowledge: {
            // Chooses the archive source the same way acknowledgeThenLoad does.
            BackendPendingReview source = c.pending && c.pending->task && c.pending->task->result
                ? *c.pending
                : pendingReview(succeededWithResult());
            ends = outcomeOf(
                [&] { runTask(caseWorkflow.acknowledgeImported("user_1", "task_1", importedArchive(source))); });
            break;
        }
        }
        const std::string label = std::string(c.state) + " / step " + std::to_string(static_cast<int>(c.step));
        EXPECT_EQ(ends, c.ends) << label;
        EXPECT_EQ(fresh.sent(), c.sent) << label;
        c.check(before, storage->journal());
        EXPECT_FALSE(caseWorkflow.busy()) << label;
        // HasFailure stays true for the rest of the test once anything fails, so the loop returns
        // at the first bad row instead of tagging every later row as failing too.
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "in case " << label;
            return;
        }
    }
}

// A request that fails leaves the journal exactly as last saved: before the
// request, or with the new pending review or the stop already saved.
TEST_F(BackendReviewWorkflowTest, FailedRequestsLeaveTheLastSave)
{
    const BackendReviewTask running = task("task_1", "running");
    struct Case {
        const char* label;
        std::optional<BackendPendingReview> pending;
        Step step;
        std::string failing;
        // 0: the connection is lost; else the backend answers this status.
        int status;
        std::string ends;
        std::function<void(const BackendReviewJournal& before, const BackendReviewJournal& after)> check;
    };
    const auto unchanged = [](const auto& before, const auto& after) { EXPECT_EQ(coded(after), coded(before)); };
    // The stop flag is saved before the stop or lookup request goes out, so a failed request
    // leaves the earlier journal with only that flag changed.
    const auto stopSaved = [](const auto& before, const auto& after) {
        BackendReviewJournal expected = before;
        expected.pending->cancellationRequested = true;
        EXPECT_EQ(coded(after), coded(expected));
    };
    // A start saves its new pending review before submitting. After a failed submission, that
    // review holds the two segments and a key of 36 upper-case characters, but no task.
    const auto newPendingWithoutTask = [](const auto&, const auto& after) {
        ASSERT_TRUE(after.pending.has_value());
        EXPECT_FALSE(after.pending->task.has_value());
        EXPECT_EQ(after.pending->segments.size(), 2u);
        EXPECT_EQ(after.pending->key.size(), 36);
        EXPECT_EQ(after.pending->key, after.pending->key.toUpper());
    };
    const std::vector<Case> cases {
        { "start, submission refused", std::nullopt, Step::start, submitTarget, 503, "client:http 503",
            newPendingWithoutTask },
        { "start, submission lost", std::nullopt, Step::start, submitTarget, 0, "client:network",
            newPendingWithoutTask },
        { "retry, resubmission lost", pendingReview(), Step::retry, submitTarget, 0, "client:network", unchanged },
        { "refresh, lookup by key refused", pendingReview(), Step::refresh, byKeyTarget, 503, "client:http 503",
            unchanged },
        { "refresh, key unknown to the backend", pendingReview(), Step::refresh, byKeyTarget, 404, "client:http 404",
            unchanged },
        { "refresh, read by id lost", pendingReview(running), Step::refresh, taskTarget, 0, "client:network",
            unchanged },
        { "retry, read by id refused", pendingReview(running), Step::retry, taskTarget, 503, "client:http 503",
            unchanged },
        { "cancel, stop refused", pendingReview(running), Step::cancel, cancelTarget, 503, "client:http 503",
            stopSaved },
        { "cancel, lookup by key lost", pendingReview(), Step::cancel, byKeyTarget, 0, "client:network", stopSaved },
        { "refresh after a stop, stop lost", stoppedPending(running), Step::refresh, cancelTarget, true,
            "client:network", unchanged },
    };
    for (const Case& c : cases) {
        CloudReviewBackend fresh;
        storage = std::make_shared<MemoryJournalStorage>();
        BackendReviewWorkflow caseWorkflow(fresh.client, storage, clock);
        const BackendReviewJournal before = c.pending ? journalWith(*c.pending) : BackendReviewJournal();
        storage->put(before);
        // A status of 0 makes the target unreachable; any other status is queued as an error
        // answer.
        if (c.status == 0) {
            fresh.unreachable->insert(c.failing);
        } else {
            fresh.backend.script(c.failing, Answer::error(c.status, "UNAVAILABLE"));
        }
        std::string ends;
        switch (c.step) {
        case Step::start:
            ends = outcomeOf([&] { runTask(caseWorkflow.start("user_1", segments(), true, origin())); });
            break;
        case Step::retry:
            ends = outcomeOf([&] { runTask(caseWorkflow.retry("user_1", true)); });
            break;
        case Step::refresh:
            ends = outcomeOf([&] { runTask(caseWorkflow.refresh("user_1")); });
            break;
        case Step::cancel:
            ends = outcomeOf([&] { runTask(caseWorkflow.cancel("user_1")); });
            break;
        case Step::acknowledge:
            break;
        }
        EXPECT_EQ(ends, c.ends) << c.label;
        c.check(before, storage->journal());
        EXPECT_FALSE(caseWorkflow.busy()) << c.label;
    }
}

// Read back from the journal file itself: a lost submission keeps its key
// and text, and the resubmission sends exactly those.
TEST_F(BackendReviewWorkflowTest, LostSubmissionIsResentWithTheSameKeyAndText)
{
    // The folder is removed when the test ends, and the journal is written there through the file
    // store with a random key.
    QTemporaryDir folder;
    auto files = std::make_shared<BackendReviewFileStore>(testing::executors().storage,
        std::make_shared<Platform::keychain::InMemorySecretStore>(), std::filesystem::path(folder.path().toStdString()),
        Platform::crypto::SymmetricKey::random(), testing::LoopbackBackend::environment());
    BackendReviewWorkflow onDisk(remote.client, files, clock);
    // The submission never reaches the backend, but the pending review was saved to disk first.
    remote.unreachable->insert(submitTarget);
    EXPECT_EQ(outcomeOf([&] { runTask(onDisk.start("user_1", segments(), true, origin())); }), "client:network");

    const BackendReviewJournal saved = runTask(files->load("user_1"));
    ASSERT_TRUE(saved.pending.has_value());
    EXPECT_FALSE(saved.pending->task.has_value());
    // The manual clock gives an exact creation time to compare with.
    EXPECT_EQ(saved.pending->createdAt, clock.now());
    EXPECT_EQ(saved.pending->origin->toJson(), origin().toJson());

    remote.unreachable->clear();
    remote.backend.script(submitTarget, taskAnswer(task("task_1", "queued")));
    // Two submission answers are queued, but only the retry's single request reaches the backend:
    // the lost submission is not counted, and the refused start sends nothing.
    remote.backend.script(submitTarget, taskAnswer(task("task_1", "queued")));
    runTask(onDisk.retry("user_1", true));
    // A second start is refused while the review is unresolved; a second
    // retry only reads the task.
    EXPECT_EQ(
        outcomeOf([&] { runTask(onDisk.start("user_1", segments(), true, origin())); }), "workflow:pendingReview");

    const auto requests = remote.backend.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The resubmission carries the key saved before the lost attempt as its Idempotency-Key
    // header, so the backend can match it with any earlier attempt that did arrive.
    EXPECT_EQ(requests[0].headers.value("Idempotency-Key"), saved.pending->key.toStdString());
    // The body is checked byte for byte: the same segment ids and text, including the tab.
    EXPECT_EQ(requests[0].body,
        R"({"segments":[{"id":"S1","text":"Hello \t world, we should align on the goal first."},{"id":"S2","text":"Another part."}]})");
    EXPECT_EQ(runTask(files->load("user_1")).pending->task->state, "queued");
}

TEST_F(BackendReviewWorkflowTest, StartChecksItsArgumentsBeforeSavingAnything)
{
    // Resetting the load counter shows that a missing consent is refused before the credentials
    // are read.
    remote.credentials->loads = 0;
    EXPECT_EQ(
        outcomeOf([&] { runTask(workflow.start("user_1", segments(), false, origin())); }), "client:consentRequired");
    EXPECT_EQ(remote.credentials->loads, 0) << "consent comes before the account";

    // Together with the accepted call below, these rows show the visible limit must lie between 1
    // and 20, and that segments and an origin are required.
    const std::vector<std::pair<const char*, std::function<QCoro::Task<BackendReviewJournal>()>>> cases {
        { "no segments", [&] { return workflow.start("user_1", {}, true, origin()); } },
        { "no origin", [&] { return workflow.start("user_1", segments(), true, std::nullopt); } },
        { "visible limit 0", [&] { return workflow.start("user_1", segments(), true, origin(0)); } },
        { "visible limit 21", [&] { return workflow.start("user_1", segments(), true, origin(21)); } },
    };
    for (const auto& [label, call] : cases) {
        EXPECT_EQ(outcomeOf([&] { runTask(call()); }), "client:invalidInput") << label;
        EXPECT_FALSE(workflow.busy()) << label;
    }
    remote.backend.script(submitTarget, taskAnswer(task("task_1", "queued")));
    EXPECT_EQ(outcomeOf([&] { runTask(workflow.start("user_1", segments(), true, origin(20))); }), "ok");
    // Both saves come from the accepted start, the pending review before the request and the
    // answer after it, so none of the refused calls saved anything.
    EXPECT_EQ(storage->saves, 2) << "only the accepted start saved";
}

TEST_F(BackendReviewWorkflowTest, AccountChecks)
{
    storage->put(journalWith(pendingReview(task("task_1", "running"))));
    // Signed in as another account, so every step for user_1 is refused.
    remote.signInAs("user_2");
    EXPECT_EQ(outcomeOf([&] { runTask(workflow.load("user_1")); }), "client:signInRequired");
    EXPECT_EQ(outcomeOf([&] { runTask(workflow.refresh("user_1")); }), "client:signInRequired");
    EXPECT_EQ(
        outcomeOf([&] { runTask(workflow.start("user_1", segments(), true, origin())); }), "client:signInRequired");
    // The stop is saved before the account is looked at.
    EXPECT_EQ(outcomeOf([&] { runTask(workflow.cancel("user_1")); }), "client:signInRequired");
    EXPECT_TRUE(journal().pending->cancellationRequested);
    // With no stored credentials at all, the account check fails the same way.
    remote.credentials->stored.reset();
    EXPECT_EQ(outcomeOf([&] { runTask(workflow.load("user_1")); }), "client:signInRequired");
    EXPECT_TRUE(remote.sent().empty());

    // A resubmission relies on the client's own check of the expected user.
    storage->put(journalWith(pendingReview()));
    remote.signInAs("user_2");
    // Here the refusal surfaces as cancellation, and nothing is sent.
    EXPECT_EQ(outcomeOf([&] { runTask(workflow.retry("user_1", true)); }), "cancelled");
    EXPECT_TRUE(remote.sent().empty());
}

TEST_F(BackendReviewWorkflowTest, HistoryKeepsTheNewestTwenty)
{
    // Twenty entries in history plus the ended pending task make 21. Start moves task_new to the
    // front and trims to 20, dropping old_19.
    BackendReviewJournal full = journalWith(emptied(pendingReview(task("task_new", "failed"))));
    for (int index = 0; index < 20; ++index) {
        full.history.push_back(task("old_" + QString::number(index), "failed"));
    }
    storage->put(full);
    remote.backend.script(submitTarget, taskAnswer(task("task_1", "queued")));
    runTask(workflow.start("user_1", segments(), true, origin()));
    const BackendReviewJournal after = journal();
    ASSERT_EQ(after.history.size(), 20u);
    EXPECT_EQ(after.history.front().id, "task_new");
    EXPECT_EQ(after.history[1].id, "old_0");
    EXPECT_EQ(after.history.back().id, "old_18");
}

TEST_F(BackendReviewWorkflowTest, AnswersThatDoNotFitAreRefused)
{
    // Passes its argument through unchanged; it only wraps one row's task.
    const auto with = [](BackendReviewTask changed) { return changed; };
    BackendReviewTask localResult = succeededWithResult();
    localResult.result->localOnly = true;
    BackendReviewTask foreignEvidence = succeededWithResult();
    foreignEvidence.result->issues[0].evidence.quote = "nowhere";
    BackendReviewTask otherSchema = succeededWithResult();
    otherSchema.result->schemaVersion = "coaching-review-v1";
    // Answers that break the task's own rules (wrong id, unknown or upper-case state, another
    // provider, local-only, a result or expiry that does not fit the state) end with invalidTask.
    // A result whose content fails validation ends with invalidResponse.
    const std::vector<std::tuple<const char*, BackendReviewTask, std::string>> cases {
        { "another task's id", task("task_2", "running"), "workflow:invalidTask" },
        { "unknown state", task("task_1", "paused"), "workflow:invalidTask" },
        { "state in upper case", task("task_1", "RUNNING"), "workflow:invalidTask" },
        { "another provider", task("task_1", "running", { .provider = "local" }), "workflow:invalidTask" },
        { "local-only task", task("task_1", "running", { .localOnly = true }), "workflow:invalidTask" },
        { "local-only result", localResult, "workflow:invalidTask" },
        { "result while running", task("task_1", "running", { .withResult = true }), "workflow:invalidTask" },
        { "result on a failed task", task("task_1", "failed", { .withResult = true }), "workflow:invalidTask" },
        { "expired while running", task("task_1", "running", { .resultExpired = true }), "workflow:invalidTask" },
        { "expired and holding a result",
            with(task("task_1", "succeeded", { .withResult = true, .resultExpired = true })), "workflow:invalidTask" },
        { "succeeded with neither", task("task_1", "succeeded"), "workflow:invalidTask" },
        { "evidence outside the text", foreignEvidence, "client:invalidResponse" },
        { "another schema", otherSchema, "client:invalidResponse" },
    };
    for (const auto& [label, answer, ends] : cases) {
        const BackendReviewJournal before = journalWith(pendingReview(task("task_1", "running")));
        storage->put(before);
        remote.backend.script(taskTarget, taskAnswer(answer));
        EXPECT_EQ(outcome(Step::refresh), ends) << label;
        // A refused answer is never saved, so the journal stays exactly as seeded.
        EXPECT_EQ(coded(journal()), coded(before)) << label;
    }
}

TEST_F(BackendReviewWorkflowTest, TextStaysOnlyWhileAResultMayNeedIt)
{
    // The text is kept only while the task is still running or holds a result that may still be
    // imported.
    const std::vector<std::tuple<const char*, BackendReviewTask, bool>> cases {
        { "failed", task("task_1", "failed", { .errorCode = "PROVIDER_FAILED" }), false },
        { "cancelled", task("task_1", "cancelled"), false },
        { "succeeded, result expired", task("task_1", "succeeded", { .resultExpired = true }), false },
        { "succeeded with a result", succeededWithResult(), true },
        { "still running", task("task_1", "running"), true },
    };
    for (const auto& [label, answer, kept] : cases) {
        // Each case starts from a queued task, so every answer is a change of state.
        storage->put(journalWith(pendingReview(task("task_1", "queued"))));
        remote.backend.script(taskTarget, taskAnswer(answer));
        runTask(workflow.refresh("user_1"));
        EXPECT_EQ(journal().pending->segments.empty(), !kept) << label;
    }
}

TEST_F(BackendReviewWorkflowTest, StateChangesAreRecorded)
{
    testing::RecordedEvents events;
    const QString id = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
    BackendReviewTask queued = task(id, "queued");
    storage->put(journalWith(pendingReview(queued)));
    const std::string target = "/v1/reviews/" + id.toStdString();
    // The first answer repeats queued and the second moves the task to running.
    remote.backend.script(target, taskAnswer(queued));
    remote.backend.script(target, taskAnswer(task(id, "running")));
    runTask(workflow.refresh("user_1"));
    runTask(workflow.refresh("user_1"));
    // Only a real change of state is recorded. The event code uses the id in lower case with its
    // hyphens removed, then the new state.
    EXPECT_EQ(events.codes(), QStringList { "review_task_3f2504e04f8911d39a0c0305e82c3301_running" });
}

TEST_F(BackendReviewWorkflowTest, AnswerLostWhenItsSaveFails)
{
    const BackendReviewJournal before = journalWith(pendingReview(task("task_1", "running")));
    storage->put(before);
    // No save can succeed, so the failed answer cannot be stored.
    storage->savesAllowed = 0;
    remote.backend.script(taskTarget, taskAnswer(task("task_1", "failed")));
    EXPECT_EQ(outcome(Step::refresh), "workflow:storage");
    EXPECT_EQ(coded(journal()), coded(before));

    // A stop: the flag is saved, the answer to the stop is not.
    storage->savesAllowed = storage->saves + 1;
    remote.backend.script(cancelTarget, taskAnswer(task("task_1", "cancelled")));
    EXPECT_EQ(outcome(Step::cancel), "workflow:storage");
    EXPECT_TRUE(journal().pending->cancellationRequested);
    EXPECT_EQ(journal().pending->task->state, "running");
    // The stop request was still sent once, even though its answer was lost.
    EXPECT_EQ(remote.backend.requestCount(cancelTarget), 1u);
}

TEST_F(BackendReviewWorkflowTest, AcknowledgeChecksTheArchive)
{
    const BackendPendingReview pending = pendingReview(succeededWithResult());
    const ReviewArchive good = importedArchive(pending);
    // Edits the archive's JSON form and rebuilds it, so each row differs from the good archive in
    // a single field.
    const auto changed = [&](const std::function<void(Platform::json::Json&)>& edit) {
        Platform::json::Json coded = good.toJson();
        edit(coded);
        return ReviewArchive::fromJson(coded);
    };
    ReviewArchive noReceipt = good;
    noReceipt.setBackendReceipt(std::nullopt);
    // Each archive disagrees with the pending review or its receipt in one field (id, digest,
    // session, start, account, task, environment or schema), or has no receipt at all.
    const std::vector<std::pair<const char*, ReviewArchive>> mismatched {
        { "another id", changed([](auto& json) { json["id"] = Platform::Uuid::random().uuidString(); }) },
        { "another digest",
            changed([](auto& json) { json["backendReceipt"]["resultDigest"] = std::string(64, 'a'); }) },
        { "another session", changed([](auto& json) { json["sessionID"] = Platform::Uuid::random().uuidString(); }) },
        { "another start", changed([](auto& json) { json["workdayStartedAt"] = 800'000'001.25; }) },
        { "another account", changed([](auto& json) { json["backendReceipt"]["accountID"] = "user_2"; }) },
        { "another task", changed([](auto& json) { json["backendReceipt"]["taskID"] = "task_2"; }) },
        { "another backend",
            changed([](auto& json) { json["backendReceipt"]["environment"] = "https://other.test"; }) },
        { "another schema",
            changed([](auto& json) { json["backendReceipt"]["schemaVersion"] = "coaching-review-v3"; }) },
        { "no receipt", noReceipt },
    };
    const BackendReviewJournal before = journalWith(pending);
    for (const auto& [label, archive] : mismatched) {
        storage->put(before);
        EXPECT_EQ(outcomeOf([&] { runTask(workflow.acknowledgeImported("user_1", "task_1", archive)); }),
            "workflow:invalidTask")
            << label;
        EXPECT_EQ(coded(journal()), coded(before)) << label;
    }
    // The archive itself is correct, but the task id argument does not match the pending task.
    EXPECT_EQ(
        outcomeOf([&] { runTask(workflow.acknowledgeImported("user_1", "task_2", good)); }), "workflow:invalidTask");

    runTask(workflow.acknowledgeImported("user_1", "task_1", good));
    EXPECT_EQ(journal().pending->importedArchiveID, good.id());
    // The first acknowledgement removed the result, so a second one has nothing left to match.
    EXPECT_EQ(
        outcomeOf([&] { runTask(workflow.acknowledgeImported("user_1", "task_1", good)); }), "workflow:invalidTask")
        << "the result went with the first acknowledgement";
}

// The fault mended here: a stopped submission the backend never received
// could never be resolved, and no cloud review could start again.
TEST_F(BackendReviewWorkflowTest, StoppedSubmissionUnknownToTheBackendIsReleased)
{
    storage->put(journalWith(pendingReview()));
    // No answer is queued for the lookup by key; the stopped review is expected to be released,
    // leaving no pending review, after that single request.
    EXPECT_EQ(outcome(Step::cancel), "ok");
    EXPECT_EQ(remote.sent(), std::vector<std::string> { "GET " + byKeyTarget });
    const BackendReviewJournal after = journal();
    EXPECT_FALSE(after.pending.has_value());
    EXPECT_TRUE(after.canDeleteResolvedLocalCopy());

    remote.backend.script(submitTarget, taskAnswer(task("task_1", "queued")));
    // With no pending review left, a new start is no longer blocked by pendingReview.
    EXPECT_EQ(outcome(Step::start), "ok") << "a new review can start";

    // Without a stop, "not found" changes nothing: the user may resubmit.
    storage->put(journalWith(pendingReview()));
    EXPECT_EQ(outcome(Step::refresh), "client:http 404");
    EXPECT_TRUE(journal().pending.has_value());
    // Other failures after a stop keep the review.
    storage->put(journalWith(stoppedPending()));
    remote.backend.script(byKeyTarget, Answer::error(500, "INTERNAL"));
    EXPECT_EQ(outcome(Step::refresh), "client:http 500");
    EXPECT_TRUE(journal().pending.has_value());
}

TEST_F(BackendReviewWorkflowTest, SecondGuardedCallFailsAtOnce)
{
    // Each step in turn holds the guard while every step tries to run.
    const std::vector<Step> steps { Step::start, Step::retry, Step::refresh, Step::cancel, Step::acknowledge };
    for (const Step held : steps) {
        storage->put(journalWith(pendingReview(task("task_1", "running"))));
        testing::TaskGate gate;
        // The gate pauses the next journal load, so the first call stays in progress and keeps the
        // guard.
        storage->nextLoadGate = &gate;
        remote.backend.script(taskTarget, taskAnswer(task("task_1", "running")));
        remote.backend.script(cancelTarget, taskAnswer(task("task_1", "running")));
        // The call is started but not awaited; it runs up to the gated load, as busy() then
        // confirms.
        auto first = run(held);
        EXPECT_TRUE(workflow.busy());
        for (const Step other : steps) {
            EXPECT_EQ(outcome(other), "workflow:busy") << static_cast<int>(held) << " then " << static_cast<int>(other);
        }
        // load does not take the busy flag, so it still reads the journal while a guarded call is
        // in progress.
        EXPECT_TRUE(runTask(workflow.load("user_1")).pending.has_value()) << "load takes no flag";
        gate.release();
        // The held call is allowed to finish; its result does not matter here, only that the guard
        // is released afterwards.
        outcomeOf([&] { runTask(std::move(first)); });
        EXPECT_FALSE(workflow.busy());
    }
}

} // namespace Corvale::workflow_tests
