/*
 * Tests the coordinator's cloud review run through CloudReviewWorkday. Each test selects turns and
 * scripts the backend through the workday's answer hook, which receives the items about to be
 * submitted. It then runs the review and checks the workday state, the review history, the stored
 * session stage and the notices. A table covers each backend outcome. Separate tests cover the
 * submitted request body, a run with nothing to submit, and cancels that race a result the backend
 * has already saved.
 */
#include "CloudReviewRunHarness.h"
#include "Corvale/testing/EventLoopTurns.h"

#include <gtest/gtest.h>

namespace AppCoordinatorReviewRunCloudTests {

using namespace Corvale;
using namespace Corvale::review_run_testing;
using namespace std::chrono_literals;

TEST(AppCoordinatorReviewRunCloud, TheCloudBranchesByWhatTheBackendAnswers)
{
    // Each row is one scenario: its setup and the state, history size, stored stage and selection
    // notice it must end with.
    struct Row {
        const char* name;
        // Scripts the backend and the import for the run.
        std::function<void(CloudReviewWorkday&)> arrange;
        WorkdayState state;
        std::size_t history;
        std::optional<PersistedSessionStage> stage;
        // The selection notice; "*" for any non-empty one.
        std::optional<QString> notice;
    };
    const Row rows[] = {
        { "saved for this session: shown and completed",
            [](CloudReviewWorkday& w) {
                // succeededQuoting builds a successful task result from the items actually
                // submitted, and scriptSubmission queues that result as the backend's answer.
                w.answer = [&w](const auto& submitted) { w.scriptSubmission(w.succeededQuoting(submitted)); };
            },
            WorkdayState::completed, 1, PersistedSessionStage::completed, std::nullopt },
        { "saved for another session: in the history, the selection back",
            [](CloudReviewWorkday& w) {
                // A random session ID makes the imported review belong to a session other than the
                // active one.
                w.importedSession = Platform::Uuid::random();
                w.answer = [&w](const auto& submitted) { w.scriptSubmission(w.succeededQuoting(submitted)); };
            },
            // The backend model's own sentence comes first.
            WorkdayState::selectingTurns, 1, PersistedSessionStage::selectingTurns,
            QStringLiteral("复盘已保存到历史。") },
        { "ended without a result: the selection back with the backend's sentence",
            [](CloudReviewWorkday& w) { w.answer = [&w](const auto&) { w.scriptSubmission(reviewTask("failed")); }; },
            WorkdayState::selectingTurns, 0, PersistedSessionStage::selectingTurns, QStringLiteral("*") },
        { "no outcome: the selection back",
            [](CloudReviewWorkday& w) {
                w.answer = [&w](const auto&) {
                    // A 503 answer gives the run no outcome at all, as opposed to a task that
                    // ended as failed.
                    w.backend.script(
                        reviewsTarget, Corvale::testing::LoopbackBackend::Answer::error(503, "UNAVAILABLE"));
                };
            },
            WorkdayState::selectingTurns, 0, PersistedSessionStage::selectingTurns, QStringLiteral("*") },
        { "an earlier review unresolved: preparation refuses, nothing starts",
            [](CloudReviewWorkday& w) { w.leaveAReviewRunning(); }, WorkdayState::selectingTurns, 0,
            PersistedSessionStage::selectingTurns, QStringLiteral("上次复盘还没结束，请先继续查看或停止本次复盘。") },
    };
    // A fresh workday per row keeps the rows independent, and SCOPED_TRACE labels any failure with
    // the row's name.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CloudReviewWorkday workday;
        AppCoordinator& coordinator = workday.launch();
        workday.selectTurns(mixedTurns(6, workday.environment.clock.now() - 1h), 1);
        // Snapshots of the offered turns and the excluded IDs, taken before the run, so that rows
        // ending back at the selection can prove both were restored unchanged.
        const std::vector<SpeechTurn> offered = coordinator.turnsForReview();
        const auto excluded = AppCoordinatorTestAccess::excludedTurnIDs(coordinator);
        row.arrange(workday);
        workday.runReview();

        EXPECT_EQ(coordinator.workdayState(), row.state);
        EXPECT_EQ(coordinator.reviewHistory().size(), row.history);
        EXPECT_EQ(workday.storedStage(), row.stage);
        // The "*" sentinel accepts any non-empty notice. value_or turns a missing notice into an
        // empty string, so an absent notice fails this check.
        if (row.notice == QStringLiteral("*")) {
            EXPECT_FALSE(coordinator.reviewSelectionNotice().value_or(QString()).isEmpty());
        } else {
            EXPECT_EQ(coordinator.reviewSelectionNotice(), row.notice);
        }
        // Every outcome, success or not, must leave no review task behind.
        EXPECT_FALSE(RunAccess::hasReviewTask(coordinator));
        EXPECT_EQ(coordinator.reviewNotice(), std::nullopt);
        if (row.state == WorkdayState::completed) {
            EXPECT_EQ(coordinator.currentReviewArchiveID(), coordinator.reviewHistory().front().id());
            // A completed run stays at the saving stage, and the archive it shows is the one in
            // the history.
            EXPECT_EQ(coordinator.reviewStage(), ReviewProcessingStage::saving);
            EXPECT_FALSE(RunAccess::holdsSelectionForRestore(coordinator));
            EXPECT_EQ(workday.environment.events.count("backend_review_archive_available"), 1);
        } else {
            EXPECT_EQ(coordinator.currentReviewArchiveID(), std::nullopt);
            EXPECT_EQ(coordinator.turnsForReview().size(), offered.size());
            EXPECT_EQ(AppCoordinatorTestAccess::excludedTurnIDs(coordinator), excluded);
            EXPECT_EQ(workday.environment.events.count("workday_completed_issues_0"), 0);
        }
    }
}

TEST(AppCoordinatorReviewRunCloud, TheSubmissionCarriesTheFinalExcerptsAndTheirOrigin)
{
    CloudReviewWorkday workday;
    AppCoordinator& coordinator = workday.launch();
    workday.selectTurns(mixedTurns(9, workday.environment.clock.now() - 1h));
    QList<ReviewProcessingItem> submitted;
    // Captures the items handed to the backend, so the request body can be compared with them item
    // by item.
    workday.answer = [&](const QList<ReviewProcessingItem>& tiles) {
        submitted = tiles;
        workday.scriptSubmission(workday.succeededQuoting(tiles));
    };
    workday.runReview();
    ASSERT_EQ(coordinator.workdayState(), WorkdayState::completed);

    // Finds the POST to the reviews target among all recorded requests, ignoring any polling.
    const auto requests = workday.backend.requests();
    const auto sent = std::find_if(requests.begin(), requests.end(),
        [](const auto& request) { return request.method == "POST" && request.target == reviewsTarget; });
    ASSERT_NE(sent, requests.end());
    const Platform::json::Json body = Platform::json::parse(sent->body);
    // The body carries one segment per submitted item, in the same order and with the same IDs.
    ASSERT_EQ(body["segments"].size(), static_cast<std::size_t>(submitted.size()));
    EXPECT_EQ(coordinator.reviewCandidateCount(), submitted.size());
    for (qsizetype index = 0; index < submitted.size(); ++index) {
        EXPECT_EQ(QString::fromStdString(body["segments"][index]["id"].get<std::string>()),
            QString::fromStdString(submitted[index].id.uuidString()));
    }
    const ReviewArchive& archive = coordinator.reviewHistory().front();
    // The saved archive records the active session, the card limit and the screening label the
    // coordinator was using.
    EXPECT_EQ(archive.sessionID(), AppCoordinatorTestAccess::activeSessionID(coordinator));
    EXPECT_EQ(archive.visibleIssueLimit(), coordinator.reviewCardLimit());
    EXPECT_EQ(archive.screeningLabel(), coordinator.reviewScreeningLabel());
}

TEST(AppCoordinatorReviewRunCloud, WithNothingLeftToSubmitTheReviewStaysLocalWithoutANotice)
{
    CloudReviewWorkday workday;
    AppCoordinator& coordinator = workday.launch();
    const auto start = workday.environment.clock.now() - 1h;
    // Only clear turns are selected, so no candidate remains to submit.
    workday.selectTurns({ clearTurn(start, 0), clearTurn(start + 1min, 1) });
    workday.runReview();
    EXPECT_EQ(coordinator.workdayState(), WorkdayState::completed);
    EXPECT_EQ(coordinator.reviewCandidateCount(), 0);
    EXPECT_EQ(coordinator.reviewNotice(), std::nullopt);
    // With no candidates the backend is never contacted, yet the run still completes and is
    // archived.
    EXPECT_EQ(workday.backend.requestCount(reviewsTarget), 0u);
    EXPECT_EQ(coordinator.reviewHistory().size(), 1u);
}

// After a cancel that the backend's saved review outran: the selection of
// `offered` turns is back, and the review is kept in the history, not shown.
void expectSelectionBackWithTheReviewInTheHistory(CloudReviewWorkday& workday, std::size_t offered)
{
    const AppCoordinator& coordinator = *workday.coordinator;
    // Exactly one cancel is recorded, whichever path the late result then took.
    EXPECT_EQ(workday.environment.events.count("review_processing_cancelled"), 1);
    EXPECT_EQ(coordinator.workdayState(), WorkdayState::selectingTurns);
    EXPECT_EQ(coordinator.turnsForReview().size(), offered);
    EXPECT_EQ(coordinator.reviewHistory().size(), 1u) << "the late review is kept";
    EXPECT_EQ(coordinator.currentReviewArchiveID(), std::nullopt) << "but not shown";
    EXPECT_EQ(workday.storedStage(), PersistedSessionStage::selectingTurns);
    EXPECT_FALSE(RunAccess::hasReviewTask(coordinator));
}

TEST(AppCoordinatorReviewRunCloud, ACancelDuringTheSubmissionReturnsAtOnceAndALateReviewOnlyReachesTheHistory)
{
    CloudReviewWorkday workday;
    AppCoordinator& coordinator = workday.launch();
    workday.selectTurns(mixedTurns(6, workday.environment.clock.now() - 1h), 1);
    const std::size_t offered = coordinator.turnsForReview().size();
    // The script answers queued, then running, and then success for both the cancel request and
    // the next poll, so the result is already there when the stop arrives.
    workday.answer = [&](const QList<ReviewProcessingItem>& tiles) {
        workday.backend.script(reviewsTarget, answerWith(reviewTask("queued")));
        workday.backend.script(taskTarget, answerWith(reviewTask("running")));
        // The stop arrives too late: the backend has the result already.
        const auto done = answerWith(workday.succeededQuoting(tiles));
        workday.backend.script(taskCancelTarget, done);
        workday.backend.script(taskTarget, done);
    };
    std::optional<WorkdayState> stateAfterCancel;
    workday.onRunnerPause = [&](std::size_t index) {
        // Cancels at the runner's first pause, while the backend model is still busy with the
        // submission.
        if (index == 0) {
            EXPECT_TRUE(coordinator.backendReview().busy());
            coordinator.cancelReviewProcessing();
            // Captured immediately after the cancel, before anything settles, to prove that the
            // return to the selection is synchronous.
            stateAfterCancel = coordinator.workdayState();
        }
    };
    workday.runReview();

    EXPECT_EQ(stateAfterCancel, WorkdayState::selectingTurns);
    // The cancel is still sent to the backend even though the result has already been saved.
    EXPECT_GE(workday.backend.requestCount(taskCancelTarget), 1u);
    expectSelectionBackWithTheReviewInTheHistory(workday, offered);
}

// The saved review is handed over, then the history is read again: a cancel
// while it is read has returned to the selection, and the review joins the
// history without being shown or marking the session completed.
TEST(AppCoordinatorReviewRunCloud, ACancelWhileTheHistoryIsReloadedWins)
{
    CloudReviewWorkday workday;
    AppCoordinator& coordinator = workday.launch();
    workday.selectTurns(mixedTurns(6, workday.environment.clock.now() - 1h), 1);
    const std::size_t offered = coordinator.turnsForReview().size();
    workday.answer
        = [&workday](const auto& submitted) { workday.scriptSubmission(workday.succeededQuoting(submitted)); };
    // Created once, when the submission has ended but the coordinator is still in the cloud review
    // stage, and released only after the cancel below.
    std::unique_ptr<StorageHold> reload;
    // The submission has ended; the coordinator reads the history next.
    QObject::connect(&coordinator.backendReview(), &BackendMainReviewModel::busyChanged, &coordinator, [&] {
        // The !reload check makes only the first matching busyChanged create the hold.
        if (!reload && !coordinator.backendReview().busy()
            && coordinator.reviewStage() == ReviewProcessingStage::cloudReview) {
            reload = std::make_unique<StorageHold>();
        }
    });
    coordinator.beginSelectedTurnsReview();
    // Waits until the submission has ended and the hold exists, and then settles the loop so the
    // coordinator sits in the finishing state.
    ASSERT_TRUE(Corvale::testing::eventually([&] { return reload != nullptr; }));
    Corvale::testing::settle();
    ASSERT_EQ(coordinator.workdayState(), WorkdayState::finishing);

    // The cancel takes effect immediately, while the history read is still held.
    coordinator.cancelReviewProcessing();
    EXPECT_EQ(coordinator.workdayState(), WorkdayState::selectingTurns);
    // Releasing the hold lets the held history read finish, and the settle delivers its result to
    // the coordinator.
    reload->release();
    workday.settle();

    expectSelectionBackWithTheReviewInTheHistory(workday, offered);
}

} // namespace AppCoordinatorReviewRunCloudTests
