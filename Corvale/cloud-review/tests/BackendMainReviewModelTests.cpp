/*
 * Drives BackendMainReviewModel against a scripted fake backend, an in-memory journal storage,
 * manual clocks and virtual pauses. The tests check the message shown, the busy flag, which
 * requests go out and what ends up in the journal. Each test sets the journal through show or
 * storage->put and scripts backend answers per target in the order they will be consumed. It then
 * awaits a model operation with runTask. Hooks on loads, saves, credential look-ups and pauses let
 * a test act at a precise point inside an operation, such as switching account, asking for a stop
 * or destroying the model.
 */
#include "Corvale/cloud-review/BackendMainReviewModel.h"
#include "Corvale/cloud-review/BackendReviewStatusSentences.h"
#include "Corvale/cloud-review/tests/CloudReviewHarness.h"
#include "Corvale/testing/CoroutineHarness.h"
#include "Corvale/testing/FakeAccountModel.h"
#include "Corvale/testing/SealedStore.h"

#include <gtest/gtest.h>

namespace Corvale::main_review_model_tests {

using namespace cloud_review_testing;
using namespace std::chrono_literals;
using Kind = BackendReviewRunOutcome::Kind;
using Action = BackendMainReviewModel::Action;

// The expected texts are compared exactly, so any change to the model's wording must be matched in
// these constants.
const QString checkingSentence = "正在确认云端复盘状态…";
const QString stoppingSentence = "正在确认停止；已经完成的结果仍会保存。";
const QString pendingReviewSentence = "上次复盘还没结束，请先继续查看或停止本次复盘。";
const QString cancelledSentence = "操作已中断或账号已切换。请登录原账号后查看任务状态。";
const QString signInSentence = "请先登录，再使用云端复盘。";
const QString stillRunningSentence = "仍在生成复盘。可以先离开，稍后点“继续查看”。";
const QString savedSentence = "复盘已保存到历史。";

class BackendMainReviewModelTest : public ::testing::Test {
protected:
    CloudReviewBackend remote;
    // A shared_ptr, so reassigning it, as StopDuringAReadIsSentAfterwards does, leaves `model`
    // working on the storage it was built with.
    std::shared_ptr<MemoryJournalStorage> storage = std::make_shared<MemoryJournalStorage>();
    Platform::ManualContinuousClock elapsed;
    // The manual clock moves only through advance, so a retry-after deadline can be compared with
    // clock.now() exactly.
    Platform::ManualClock clock { at(800'300'000) };
    // VirtualPauses stands in for sleeping: tests read requested and cutShort from it, and onPause
    // runs at each pause.
    VirtualPauses pauses { elapsed };
    int imports = 0;
    // Built by options() during member initialisation, which reads pauses, elapsed, clock and
    // imports; those members must stay declared above this one.
    BackendMainReviewModel model { remote.client, storage, options() };

    BackendReviewRunner::Options options()
    {
        BackendReviewRunner::Options made;
        made.sleep = pauses.sleep();
        // Counting calls lets tests tell whether a result was imported; the returned archive comes
        // from unsavedArchive.
        made.importer = [this](BackendCoachingResult result, BackendReviewImportContext context,
                            BackendEnvironment environment, BackendReviewTask task, Platform::json::Date completedAt) {
            ++imports;
            return unsavedArchive(
                std::move(result), std::move(context), std::move(environment), std::move(task), completedAt);
        };
        made.continuousClock = &elapsed;
        made.clock = &clock;
        return made;
    }

    // Queues `times` running answers on the task target; each status look-up by the runner
    // consumes one.
    void scriptRunning(int times)
    {
        for (int i = 0; i < times; ++i) {
            remote.backend.script(taskTarget, taskAnswer(task("task_1", "running")));
        }
    }

    // Stores the journal and has the model read it through inspect, so the model's view matches
    // before the test acts.
    void show(const BackendReviewJournal& journal)
    {
        storage->put(journal);
        ASSERT_TRUE(runTask(model.inspect()));
    }

    // The model refuses to submit when `expected` is not the signed-in account.
    std::optional<BackendReviewRunOutcome> submit(const QString& expected = "user_1")
    {
        return runTask(model.submit(segments(), origin(), true, expected));
    }
};

TEST_F(BackendMainReviewModelTest, WithoutARunnerNothingHappens)
{
    // With no client, every operation answers false or empty without loading the journal or
    // sending anything.
    BackendMainReviewModel none(nullptr, storage, options());
    EXPECT_FALSE(none.configured());
    EXPECT_FALSE(none.isStaging());
    EXPECT_FALSE(none.busy());
    EXPECT_FALSE(none.endpointDescription().has_value());
    EXPECT_FALSE(runTask(none.inspect()));
    EXPECT_FALSE(runTask(none.prepare()));
    EXPECT_FALSE(runTask(none.checkOnceOnOpen()).has_value());
    EXPECT_FALSE(runTask(none.checkAfterNetworkRecovery()).has_value());
    EXPECT_FALSE(runTask(none.submit(segments(), origin(), true, "user_1")).has_value());
    for (const Action action : { Action::recover, Action::retry, Action::cancel }) {
        EXPECT_FALSE(runTask(none.act(action, true)).has_value());
    }
    EXPECT_TRUE(none.message().isEmpty());
    EXPECT_EQ(storage->loads, 0);
    EXPECT_TRUE(remote.sent().empty());

    // A runner that cannot be built (here: no way to import) leaves the
    // client described but the review unconfigured.
    BackendMainReviewModel noRunner(remote.client, storage, BackendReviewRunner::Options {});
    EXPECT_FALSE(noRunner.configured());
    EXPECT_EQ(noRunner.endpointDescription(), QString("https://api.corvale.test/v1/reviews"));
    EXPECT_FALSE(noRunner.isStaging());

    // Neither client nor storage: construction still succeeds and the model stays unconfigured.
    const BackendMainReviewModel live(nullptr, nullptr, options());
    EXPECT_FALSE(live.configured());
}

TEST_F(BackendMainReviewModelTest, LiveModelNeedsAConfiguredProductionBackend)
{
    // The test executable has no backend configured.
    FakeAccountModel account;
    // live wires the model to real executors, keychain and sealed store; with no backend
    // configured, it describes no endpoint.
    const auto live = BackendMainReviewModel::live(
        testing::executors(), std::make_shared<testing::InstalledKeychain>(), testing::asyncSealedStore(), account);
    EXPECT_FALSE(live->configured());
    EXPECT_FALSE(live->endpointDescription().has_value());
}

TEST_F(BackendMainReviewModelTest, WhatNeedsResolution)
{
    BackendPendingReview imported = pendingReview(task("task_1", "succeeded"));
    imported.importedArchiveID = Platform::Uuid::random();
    BackendPendingReview stoppedRunning = pendingReview(task("task_1", "running"));
    stoppedRunning.cancellationRequested = true;
    BackendPendingReview stoppedEarly = pendingReview();
    stoppedEarly.cancellationRequested = true;
    struct Case {
        const char* label;
        BackendReviewJournal journal;
        bool needsResolution;
        bool canRetry;
        bool canCancel;
    };
    // Retry is offered only when there is no task and no stop was asked. A stop already asked
    // disables both retry and cancel. A succeeded but unimported result still needs resolution,
    // while failed, cancelled, expired or already imported tasks do not.
    const std::vector<Case> cases {
        { "empty", BackendReviewJournal(), false, false, false },
        { "no task", journalWith(pendingReview()), true, true, true },
        { "no task, stop asked", journalWith(stoppedEarly), true, false, false },
        { "running", journalWith(pendingReview(task("task_1", "running"))), true, false, true },
        { "running, stop asked", journalWith(stoppedRunning), true, false, false },
        { "succeeded, not imported", journalWith(pendingReview(succeededWithResult())), true, false, false },
        { "succeeded, imported", journalWith(imported), false, false, false },
        { "succeeded, expired", journalWith(pendingReview(task("task_1", "succeeded", { .resultExpired = true }))),
            false, false, false },
        { "failed", journalWith(pendingReview(task("task_1", "failed"))), false, false, false },
        { "cancelled", journalWith(pendingReview(task("task_1", "cancelled"))), false, false, false },
    };
    for (const Case& c : cases) {
        show(c.journal);
        EXPECT_EQ(model.needsResolution(), c.needsResolution) << c.label;
        EXPECT_EQ(model.canRetry(), c.canRetry) << c.label;
        EXPECT_EQ(model.canCancel(), c.canCancel) << c.label;
    }
}

TEST_F(BackendMainReviewModelTest, InspectAndPrepare)
{
    // A running task blocks prepare, which reports pendingReviewSentence. After the journal
    // changes to a failed task, prepare succeeds and clears the message.
    show(journalWith(pendingReview(task("task_1", "running"))));
    EXPECT_EQ(model.accountID(), QString("user_1"));
    EXPECT_TRUE(model.message().isEmpty());
    EXPECT_FALSE(runTask(model.prepare()));
    EXPECT_EQ(model.message(), pendingReviewSentence);
    EXPECT_FALSE(model.busy());

    storage->put(journalWith(pendingReview(task("task_1", "failed"))));
    EXPECT_TRUE(runTask(model.prepare()));
    EXPECT_TRUE(model.message().isEmpty());
    EXPECT_TRUE(remote.sent().empty()) << "neither sends a request";
}

TEST_F(BackendMainReviewModelTest, SignInFailuresAreCounted)
{
    std::vector<int> counts;
    QObject::connect(&model, &BackendMainReviewModel::authenticationFailureCountChanged, &model,
        [&](int count) { counts.push_back(count); });
    // With the stored credentials removed, inspect and prepare each count one failure. After
    // signing back in, the 401 on the task look-up counts the third, giving 1, 2, 3.
    remote.credentials->stored.reset();
    EXPECT_FALSE(runTask(model.inspect()));
    EXPECT_EQ(model.message(), signInSentence);
    EXPECT_FALSE(runTask(model.prepare()));
    remote.signInAs("user_1");
    show(journalWith(pendingReview(task("task_1", "running"))));
    remote.backend.script(taskTarget, Answer::error(401, "SESSION_REVOKED"));
    EXPECT_FALSE(runTask(model.act(Action::recover, true)).has_value());
    EXPECT_EQ(model.message(), "登录已失效，请重新登录。");
    EXPECT_EQ(counts, (std::vector<int> { 1, 2, 3 }));
}

TEST_F(BackendMainReviewModelTest, AccountSwitchClearsWhatWasShown)
{
    show(journalWith(pendingReview(task("task_1", "running"))));
    EXPECT_FALSE(runTask(model.prepare()));
    ASSERT_EQ(model.message(), pendingReviewSentence);

    remote.signInAs("user_2");
    std::optional<bool> emptyWhileReading;
    // The hook runs during the read, so it sees the model after it has dropped the previous
    // account's journal and message but before the new read arrives.
    storage->onLoad = [&](int) {
        emptyWhileReading = !model.journal().pending && model.message().isEmpty() && model.accountID() == "user_2";
    };
    EXPECT_TRUE(runTask(model.inspect()));
    EXPECT_EQ(emptyWhileReading, true);
    EXPECT_EQ(model.accountID(), QString("user_2"));

    // A switch during the read: the journal read is not used.
    storage->onLoad = [&](int) { remote.signInAs("user_1"); };
    // Switching back to user_1 inside the read makes the model drop the read, clear its account
    // and show cancelledSentence.
    EXPECT_FALSE(runTask(model.inspect()));
    EXPECT_FALSE(model.accountID().has_value());
    EXPECT_EQ(model.message(), cancelledSentence);
}

// The workflow finds the switch first and says signInRequired; the model
// knows better: the operation's account is no longer the signed-in one.
TEST_F(BackendMainReviewModelTest, AccountSwitchDuringTheRunnerIsACancellation)
{
    show(journalWith(pendingReview(task("task_1", "running"))));
    int signInSignals = 0;
    QObject::connect(
        &model, &BackendMainReviewModel::authenticationFailureCountChanged, &model, [&](int) { ++signInSignals; });
    // Loads: perform's read, then the runner's refresh.
    storage->onLoad = [&](int loads) {
        // Counting from 0, load 0 was show's inspect, so load 2 is the runner's refresh. The
        // switch there comes after the runner has started.
        if (loads == 2) {
            remote.signInAs("user_2");
        }
    };
    // The empty outcome must be reported as a cancellation: the failure counter and its signal
    // stay at zero, and busy is released.
    EXPECT_FALSE(runTask(model.act(Action::recover, true)).has_value());
    EXPECT_EQ(model.message(), cancelledSentence);
    EXPECT_EQ(model.authenticationFailureCount(), 0);
    EXPECT_EQ(signInSignals, 0);
    EXPECT_TRUE(remote.sent().empty());
    EXPECT_FALSE(model.busy());

    // Signed out while no operation had an account yet: that is a sign-in.
    storage->onLoad = nullptr;
    remote.credentials->stored.reset();
    // Here the operation never had an account, so the same empty outcome counts one sign-in
    // failure.
    EXPECT_FALSE(runTask(model.act(Action::recover, true)).has_value());
    EXPECT_EQ(model.message(), signInSentence);
    EXPECT_EQ(model.authenticationFailureCount(), 1);
}

TEST_F(BackendMainReviewModelTest, SubmitForTheExpectedAccountOnly)
{
    // user_2 is expected while user_1 is signed in, so the submit is refused before any request
    // and busy never sticks.
    EXPECT_FALSE(submit("user_2").has_value());
    EXPECT_EQ(model.message(), cancelledSentence);
    EXPECT_TRUE(remote.sent().empty());
    EXPECT_FALSE(model.busy());

    // The answers are consumed in order: the submit gets queued, the first look-up sees running,
    // and the second sees a succeeded result, which is imported once.
    remote.backend.script(submitTarget, taskAnswer(task("task_1", "queued")));
    remote.backend.script(taskTarget, taskAnswer(task("task_1", "running")));
    remote.backend.script(taskTarget, taskAnswer(succeededWithResult()));
    std::vector<QString> messages;
    QObject::connect(&model, &BackendMainReviewModel::messageChanged, &model,
        [&](const QString& message) { messages.push_back(message); });
    const auto outcome = submit();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->kind(), Kind::saved);
    EXPECT_EQ(imports, 1);
    // Only two messages are emitted, checking at the start and saved at the end; the running
    // answer in between changes nothing shown.
    EXPECT_EQ(messages, (std::vector<QString> { checkingSentence, savedSentence }));
    EXPECT_FALSE(model.needsResolution()) << "the journal read after the run";
}

TEST_F(BackendMainReviewModelTest, NothingStartsWhileBusy)
{
    show(journalWith(pendingReview(task("task_1", "running"))));
    scriptRunning(1);
    remote.backend.script(taskTarget, taskAnswer(task("task_1", "failed")));
    std::vector<std::string> meanwhile;
    std::optional<QString> messageMeanwhile;
    // The hook runs inside the runner's pause while recover is in flight. Each nested call is
    // given 0ms and records "none" when it yields no result, so all five must refuse while the
    // model is busy.
    pauses.onPause = [&](std::size_t) {
        messageMeanwhile = model.message();
        meanwhile.push_back(runTask(model.submit(segments(), origin(), true, "user_1"), 0ms) ? "ran" : "none");
        meanwhile.push_back(runTask(model.act(Action::recover, true), 0ms) ? "ran" : "none");
        meanwhile.push_back(runTask(model.inspect(), 0ms) ? "ran" : "none");
        meanwhile.push_back(runTask(model.prepare(), 0ms) ? "ran" : "none");
        meanwhile.push_back(runTask(model.checkAfterNetworkRecovery(), 0ms) ? "ran" : "none");
    };
    std::vector<bool> busyChanges;
    QObject::connect(
        &model, &BackendMainReviewModel::busyChanged, &model, [&](bool busy) { busyChanges.push_back(busy); });
    const auto outcome = runTask(model.act(Action::recover, true));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->kind(), Kind::terminal);
    EXPECT_EQ(meanwhile, (std::vector<std::string>(5, "none")));
    EXPECT_EQ(messageMeanwhile, checkingSentence);
    EXPECT_EQ(model.message(), "这次分析没有完成，可以重新选择内容后再提交。");
    // busy changes exactly once each way, even though five calls were attempted during the run.
    EXPECT_EQ(busyChanges, (std::vector<bool> { true, false }));
}

TEST_F(BackendMainReviewModelTest, RateLimitHoldsOffRunnerCalls)
{
    show(journalWith(pendingReview(task("task_1", "running"))));
    // A 429 with Retry-After 120 sets retryAfter to the manual clock's current time plus 120s.
    remote.backend.script(taskTarget, Answer::error(429, "RATE_LIMITED").withHeader("Retry-After", "120"));
    EXPECT_FALSE(runTask(model.act(Action::recover, true)).has_value());
    const QString limited = "请求较多，请在 120 秒 后重试。不会自动重复提交。";
    EXPECT_EQ(model.message(), limited);
    EXPECT_EQ(model.retryAfter(), clock.now() + 120s);

    const std::size_t sentBefore = remote.sent().size();
    // At 119s every operation is still held off: no request goes out and the rate-limit message
    // stays.
    clock.advance(119s);
    EXPECT_FALSE(runTask(model.act(Action::recover, true)).has_value());
    EXPECT_FALSE(runTask(model.prepare()));
    EXPECT_FALSE(runTask(model.checkAfterNetworkRecovery()).has_value());
    EXPECT_FALSE(runTask(model.checkOnceOnOpen()).has_value()) << "marks the account checked";
    EXPECT_EQ(model.message(), limited);
    EXPECT_EQ(remote.sent().size(), sentBefore);

    // At exactly 120s the hold ends. checkOnceOnOpen still sends nothing because this account was
    // already checked, while recover polls through the running answers and ends pending.
    clock.advance(1s);
    scriptRunning(13);
    EXPECT_FALSE(runTask(model.checkOnceOnOpen()).has_value()) << "already checked in this model's life";
    EXPECT_EQ(remote.sent().size(), sentBefore);
    const auto outcome = runTask(model.act(Action::recover, true));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->kind(), Kind::pending);
    EXPECT_EQ(model.message(), stillRunningSentence);
}

TEST_F(BackendMainReviewModelTest, CheckOnceOnOpenAtMostOncePerAccount)
{
    show(journalWith(pendingReview(task("task_1", "running"))));
    // One 503 on the look-up shows the unavailable text. A second checkOnceOnOpen for the same
    // account sends nothing, so the look-up count stays 1.
    remote.backend.script(taskTarget, Answer::error(503, "UNAVAILABLE"));
    EXPECT_FALSE(runTask(model.checkOnceOnOpen()).has_value());
    EXPECT_EQ(model.message(), "暂时无法连接，请稍后继续查看。不会重复提交。");
    EXPECT_FALSE(runTask(model.checkOnceOnOpen()).has_value());
    EXPECT_EQ(remote.backend.requestCount(taskTarget), 1u);
    EXPECT_TRUE(pauses.requested.empty()) << "a look, not a poll";

    // Another account is checked once too; a result already in the journal
    // is imported without asking the backend.
    remote.signInAs("user_2");
    // user_2's journal already holds a succeeded result, so the check imports it without a request
    // and the task-target count stays 1.
    storage->put(journalWith(pendingReview(succeededWithResult(), "user_2")), "user_2");
    ASSERT_TRUE(runTask(model.inspect()));
    const auto outcome = runTask(model.checkOnceOnOpen());
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->kind(), Kind::saved);
    EXPECT_EQ(imports, 1);
    EXPECT_EQ(model.message(), savedSentence);
    EXPECT_EQ(remote.backend.requestCount(taskTarget), 1u);
}

TEST_F(BackendMainReviewModelTest, CheckAfterNetworkRecovery)
{
    storage->put(journalWith(pendingReview(task("task_1", "failed"))));
    // A failed task needs no resolution, so nothing is sent. The running task afterwards is looked
    // up, and its cancelled answer ends terminal.
    EXPECT_FALSE(runTask(model.checkAfterNetworkRecovery()).has_value());
    EXPECT_TRUE(remote.sent().empty());

    storage->put(journalWith(pendingReview(task("task_1", "running"))));
    remote.backend.script(taskTarget, taskAnswer(task("task_1", "cancelled")));
    const auto outcome = runTask(model.checkAfterNetworkRecovery());
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->kind(), Kind::terminal);
    EXPECT_EQ(model.message(), "本次复盘已停止。");
}

TEST_F(BackendMainReviewModelTest, StopWhilePolling)
{
    show(journalWith(pendingReview(task("task_1", "running"))));
    // Two running answers for the poll and one for the cancel. Because the backend still reports
    // running after the cancel, the run ends pending with cancel no longer offered.
    scriptRunning(2);
    remote.backend.script(cancelTarget, taskAnswer(task("task_1", "running")));
    std::optional<QString> messageAfterStop;
    pauses.onPause = [&](std::size_t index) {
        if (index == 1) {
            // The cancel asked mid-poll returns empty at once and only shows stoppingSentence; the
            // runner sends it, once.
            EXPECT_FALSE(runTask(model.act(Action::cancel, true), 0ms).has_value());
            messageAfterStop = model.message();
        }
    };
    const auto outcome = runTask(model.act(Action::recover, true));
    EXPECT_EQ(messageAfterStop, stoppingSentence);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->kind(), Kind::pending);
    EXPECT_EQ(remote.backend.requestCount(cancelTarget), 1u);
    EXPECT_EQ(model.message(), "选中的片段已发送给 AI，无法撤回；如果复盘成功，结果仍会保存。可以稍后再查看。");
    EXPECT_FALSE(model.canCancel());
}

TEST_F(BackendMainReviewModelTest, StopWhenIdleGoesThroughTheRunner)
{
    show(journalWith(pendingReview(task("task_1", "running"))));
    // With nothing in progress, cancel itself goes through the runner, which sends it and settles
    // terminal on the cancelled answer.
    remote.backend.script(cancelTarget, taskAnswer(task("task_1", "cancelled")));
    const auto outcome = runTask(model.act(Action::cancel, true));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->kind(), Kind::terminal);
    EXPECT_EQ(model.message(), "本次复盘已停止。");
    EXPECT_FALSE(model.needsResolution());
}

// The fault mended here: a stop asked for while the model was busy but the
// runner idle (reading the journal) was shown as under way and never sent.
TEST_F(BackendMainReviewModelTest, StopDuringAReadIsSentAfterwards)
{
    using Operation = std::function<QCoro::Task<bool>(BackendMainReviewModel&)>;
    struct Case {
        const char* label;
        Operation operation;
        // The journal read (counted from 0) during which the stop arrives.
        int duringLoad;
    };
    // Each case starts a different operation and asks for a stop during a chosen journal read,
    // while the model is busy but its runner is not.
    const std::vector<Case> cases {
        { "inspect", [](BackendMainReviewModel& m) -> QCoro::Task<bool> { co_return co_await m.inspect(); }, 0 },
        { "prepare", [](BackendMainReviewModel& m) -> QCoro::Task<bool> { co_return co_await m.prepare(); }, 0 },
        { "recover, before the runner",
            [](BackendMainReviewModel& m) -> QCoro::Task<bool> {
                co_return (co_await m.act(Action::recover, true)).has_value();
            },
            0 },
        // Reads: inspect's, perform's, the runner's refresh, then the final
        // read once the runner is done.
        { "check after recovery, after the runner",
            [](BackendMainReviewModel& m) -> QCoro::Task<bool> {
                co_return (co_await m.checkAfterNetworkRecovery()).has_value();
            },
            3 },
    };
    for (const Case& c : cases) {
        // A fresh backend, storage and model per case keep scripted answers and load counts from
        // carrying over between cases.
        CloudReviewBackend fresh;
        storage = std::make_shared<MemoryJournalStorage>();
        BackendMainReviewModel caseModel(fresh.client, storage, options());
        storage->put(journalWith(pendingReview(task("task_1", "running"))));
        fresh.backend.script(taskTarget, taskAnswer(task("task_1", "running")));
        fresh.backend.script(cancelTarget, taskAnswer(task("task_1", "cancelled")));
        std::optional<QString> shown;
        // The stop asked inside the read must return empty at once and show stoppingSentence. It
        // is sent later, exactly once, with cancellationRequested saved in the journal.
        storage->onLoad = [&](int loads) {
            if (loads == c.duringLoad) {
                EXPECT_TRUE(caseModel.busy()) << c.label;
                EXPECT_FALSE(caseModel.runner()->busy()) << c.label;
                EXPECT_FALSE(runTask(caseModel.act(Action::cancel, true), 0ms).has_value()) << c.label;
                shown = caseModel.message();
            }
        };
        // The operation's own result is not checked; only its side effects are.
        runTask(c.operation(caseModel));
        EXPECT_EQ(shown, stoppingSentence) << c.label;
        EXPECT_EQ(fresh.backend.requestCount(cancelTarget), 1u) << c.label << ": the stop was sent";
        EXPECT_EQ(caseModel.message(), "本次复盘已停止。") << c.label;
        EXPECT_FALSE(caseModel.busy()) << c.label;
        EXPECT_TRUE(storage->journal().pending->cancellationRequested) << c.label;
    }
}

// The runner no longer looks for a stop once its polling is over: a stop
// that reaches it while it works out the outcome is sent once, afterwards.
TEST_F(BackendMainReviewModelTest, StopDuringTheRunnersOutcomeStepIsSentOnce)
{
    show(journalWith(pendingReview(task("task_1", "running"))));
    remote.backend.script(taskTarget, taskAnswer(task("task_1", "running")));
    remote.backend.script(cancelTarget, taskAnswer(task("task_1", "cancelled")));
    // The refresh's save is the runner's last workflow step; the session
    // look-up after it belongs to the outcome.
    bool refreshSaved = false;
    std::optional<QString> shown;
    // Polling is over once the refresh has saved, so the first credential look-up after that falls
    // in the outcome step while the runner is still busy.
    storage->onSave = [&](int) { refreshSaved = true; };
    remote.credentials->afterLoad = [&](int) {
        // `!shown` limits the stop to one request, however many look-ups follow.
        if (refreshSaved && !shown) {
            EXPECT_TRUE(model.runner()->busy());
            EXPECT_FALSE(runTask(model.act(Action::cancel, true), 0ms).has_value());
            shown = model.message();
        }
    };
    const auto outcome = runTask(model.checkOnceOnOpen());
    EXPECT_EQ(shown, stoppingSentence);
    EXPECT_EQ(remote.backend.requestCount(cancelTarget), 1u);
    ASSERT_TRUE(outcome.has_value());
    ASSERT_EQ(outcome->kind(), Kind::terminal);
    // The outcome reports the cancelled answer from the stop that was sent afterwards.
    EXPECT_EQ(outcome->task().state, "cancelled");
    EXPECT_EQ(model.message(), "本次复盘已停止。");
    EXPECT_TRUE(storage->journal().pending->cancellationRequested);
}

// The model is replaced (after a settings restore, say) while a poll may
// still run: its run ends without touching the model, and the pause under
// way ends at once.
TEST_F(BackendMainReviewModelTest, DestroyedDuringAPauseTheRunEndsAtOnce)
{
    // The test owns the model so that the pause hook can destroy it mid-run.
    auto owned = std::make_unique<BackendMainReviewModel>(remote.client, storage, options());
    storage->put(journalWith(pendingReview(task("task_1", "running"))));
    scriptRunning(13);
    // Destroying the model inside the first pause cuts that pause short and ends the run without a
    // second look-up.
    pauses.onPause = [&](std::size_t) { owned.reset(); };
    // The task is created before the model is destroyed and keeps running after owned is reset.
    auto recovering = owned->act(Action::recover, true);
    EXPECT_FALSE(runTask(std::move(recovering)).has_value());
    // owned is null, confirming the hook destroyed the model during the run.
    EXPECT_FALSE(owned);
    EXPECT_EQ(pauses.cutShort, (std::vector<bool> { true }));
    EXPECT_EQ(remote.backend.requestCount(taskTarget), 1u) << "the first step only";
}

// Destroyed while the runner waits for a step: the step ends on live
// objects, its answer is saved, and the run stops there.
TEST_F(BackendMainReviewModelTest, DestroyedDuringARunnerStepTheStepEndsSafely)
{
    auto owned = std::make_unique<BackendMainReviewModel>(remote.client, storage, options());
    storage->put(journalWith(pendingReview(task("task_1", "queued"))));
    scriptRunning(13);
    testing::TaskGate gate;
    // Loads: perform's read, then the runner's refresh.
    storage->onLoad = [&](int loads) {
        // The gate is armed from inside the hook, so only a later journal read is held until
        // release.
        if (loads == 1) {
            storage->nextLoadGate = &gate;
        }
    };
    auto recovering = owned->act(Action::recover, true);
    // One waiter shows act is suspended at the gated read when the model goes away.
    ASSERT_EQ(gate.waiting(), 1u);
    owned.reset();
    // Releasing after destruction lets the step finish: the running answer reaches the journal,
    // but no pause is requested.
    gate.release();
    EXPECT_FALSE(runTask(std::move(recovering)).has_value());
    EXPECT_TRUE(pauses.requested.empty());
    EXPECT_EQ(remote.backend.requestCount(taskTarget), 1u);
    EXPECT_EQ(storage->journal().pending->task->state, "running");
}

TEST_F(BackendMainReviewModelTest, JournalWritesAlwaysNotify)
{
    int journalChanges = 0;
    int accountChanges = 0;
    QObject::connect(&model, &BackendMainReviewModel::journalChanged, &model, [&] { ++journalChanges; });
    QObject::connect(&model, &BackendMainReviewModel::accountIDChanged, &model, [&] { ++accountChanges; });
    // A fresh model has no account yet, so the first inspect sets user_1, which is one account
    // change, and empties the journal for it. Each read then notifies even when nothing changed,
    // which gives three journal changes.
    EXPECT_TRUE(runTask(model.inspect()));
    EXPECT_TRUE(runTask(model.inspect()));
    EXPECT_EQ(journalChanges, 3) << "emptied for the new account, then read twice";
    EXPECT_EQ(accountChanges, 1);
}

} // namespace Corvale::main_review_model_tests
