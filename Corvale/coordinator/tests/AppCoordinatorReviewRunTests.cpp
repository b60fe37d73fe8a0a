/*
 * Drives whole review runs through the coordinator on a virtual workday. It checks which branch a
 * start takes, when a start is refused, and what a cancel restores at each stage. It also checks
 * how the saving phase holds up against cancels, deletions, withdrawn consent, settings restores,
 * keychain failures and losing the local data. Each test launches a workday, picks a cloud choice,
 * selects turns and runs the review; onPause callbacks and stage or progress-text signals are
 * where interruptions are injected. Results are read from the workday state, the persisted session
 * stage, the sealed store's archives and the event log.
 */
#include "Corvale/testing/EventLoopTurns.h"
#include "Corvale/testing/SealedStore.h"
#include "ReviewRunHarness.h"

#include <gtest/gtest.h>

namespace AppCoordinatorReviewRunTests {

using namespace Corvale;
using namespace Corvale::review_run_testing;
using namespace std::chrono_literals;

using Pacer = ReviewProcessingPacer;

// Drops restoreDefaultSettings' result so the call fits a vector of QCoro::Task<> alongside
// revokeWorkplaceConsent.
QCoro::Task<> restoreSettings(AppCoordinator& coordinator)
{
    co_await coordinator.restoreDefaultSettings();
}

// The notice expected when cloud review is allowed but not ready, so the run falls back to local
// analysis.
const QString cloudNotReadyNotice = QStringLiteral("云端服务尚未就绪，当前显示本机分析结果。");

// Counts how often the workday reached `state`.
struct StateWatch {
    // Incremented on each state change that lands on the watched state; 0 means the state was
    // never reached.
    int reached = 0;
    QMetaObject::Connection connection;

    StateWatch(AppCoordinator& coordinator, WorkdayState state)
    {
        // The coordinator is the context object, but the lambda captures this, so the destructor
        // must disconnect before the watch goes away while the coordinator lives on.
        connection = QObject::connect(&coordinator.session(), &WorkdaySession::workdayStateChanged, &coordinator,
            [this, &coordinator, state] { reached += coordinator.workdayState() == state ? 1 : 0; });
    }
    ~StateWatch() { QObject::disconnect(connection); }
};

TEST(AppCoordinatorReviewRun, TheLocalBranchesFromTheConsentSheetToTheArchive)
{
    struct Row {
        const char* name;
        std::optional<bool> cloudChoice;
        int selectedTurns;
        bool sheet;
        std::optional<QString> notice;
    };
    // Only a cloud choice that was never answered, with turns to review, shows the consent sheet.
    // Every other row runs locally to completion. The not-ready notice appears only when cloud was
    // allowed and there is something to send.
    const Row rows[] = {
        { "never asked, turns selected: the sheet first", std::nullopt, 6, true, std::nullopt },
        { "never asked, nothing selected: local, no notice", std::nullopt, 0, false, std::nullopt },
        { "cloud declined: local, no notice", false, 6, false, std::nullopt },
        { "cloud allowed but not configured: local with a notice", true, 6, false, cloudNotReadyNotice },
        { "cloud allowed, nothing selected: no notice", true, 0, false, std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReviewWorkday workday;
        AppCoordinator& coordinator = workday.launch();
        workday.chooseCloud(row.cloudChoice);
        const auto start = workday.environment.clock.now() - 2h;
        // The checkpoint event below counts selectedTurns + 2, so more turns are checkpointed than
        // are reviewed.
        workday.selectTurns(mixedTurns(row.selectedTurns, start), 2);
        // Events from launch and selection are skipped, so only the run's own events are compared.
        const auto eventsBefore = workday.events().size();
        workday.runReview();

        const QStringList events = workday.events().mid(eventsBefore);
        // Either way no run is left behind: the sheet branch never starts one, and the local
        // branch has already finished.
        EXPECT_FALSE(RunAccess::hasReviewTask(coordinator));
        EXPECT_EQ(RunAccess::reviewTaskID(coordinator), std::nullopt);
        EXPECT_EQ(coordinator.showingCloudConsent(), row.sheet);
        EXPECT_EQ(RunAccess::reviewAfterCloudConsent(coordinator), row.sheet);
        // The sheet branch only remembers to review once consent is answered. Nothing has happened
        // yet: no events, no pauses, and the session is still stored as selecting.
        if (row.sheet) {
            EXPECT_EQ(coordinator.workdayState(), WorkdayState::selectingTurns);
            EXPECT_TRUE(events.isEmpty()) << events.join(' ').toStdString();
            EXPECT_TRUE(workday.pauses.requested.empty());
            EXPECT_EQ(workday.storedStage(), PersistedSessionStage::selectingTurns);
            continue;
        }
        EXPECT_EQ(coordinator.workdayState(), WorkdayState::completed);
        EXPECT_EQ(coordinator.reviewNotice(), row.notice);
        EXPECT_EQ(coordinator.reviewStage(), ReviewProcessingStage::saving);
        EXPECT_EQ(coordinator.reviewSourceLabel(), QStringLiteral("本机初步分析"));
        // All three result parts resolve even on the local branch.
        EXPECT_TRUE(coordinator.reviewPreliminaryResolved());
        EXPECT_TRUE(coordinator.reviewCandidateResolved());
        EXPECT_TRUE(coordinator.reviewCardsResolved());
        EXPECT_EQ(coordinator.reviewSelectedTurnCount(), row.selectedTurns);
        // The selection held for a restore is released once the run completes.
        EXPECT_FALSE(RunAccess::holdsSelectionForRestore(coordinator));
        ASSERT_EQ(coordinator.reviewHistory().size(), 1u);
        // The archive just saved is the one on show.
        EXPECT_EQ(coordinator.currentReviewArchiveID(), coordinator.reviewHistory().front().id());
        EXPECT_EQ(workday.storedStage(), PersistedSessionStage::completed);
        // The builder holds exactly the turns under review.
        EXPECT_EQ(
            AppCoordinatorTestAccess::builderTurns(coordinator).size(), static_cast<std::size_t>(row.selectedTurns));

        const int candidates = coordinator.reviewCandidateCount();
        const auto issues = RunAccess::rankedReviewCandidates(coordinator).size();
        // Order: model screening with zero batches, finishing, archive saved, transcript
        // checkpoint, then completion; each count comes from the coordinator's own results.
        const QStringList expected {
            "local_model_screening_batches_0",
            QStringLiteral("workday_finishing_turns_%1_candidates_%2").arg(row.selectedTurns).arg(candidates),
            QStringLiteral("review_archive_saved_issues_%1").arg(issues),
            QStringLiteral("local_transcript_checkpoint_turns_%1").arg(row.selectedTurns + 2),
            QStringLiteral("workday_completed_issues_%1").arg(coordinator.dailyReview().size()),
        };
        EXPECT_EQ(events, expected);
        // With turns selected, the local rules must have produced candidates and ranked issues;
        // with none selected, zero is expected.
        if (row.selectedTurns > 0) {
            EXPECT_GT(candidates, 0);
            EXPECT_GT(issues, 0u);
        }
        // The three screening sequences and the fixed pauses: 0.75 + 0.9,
        // two round resets, 0.9 + 0.9, then the saving pause.
        EXPECT_EQ(workday.pauses.count(Pacer::roundResetPause), 2);
        EXPECT_EQ(workday.pauses.count(Pacer::screeningSummaryPause), row.selectedTurns > 0 ? 1 : 0);
        EXPECT_EQ(workday.pauses.requested.back(), Pacer::savingPause);
    }
}

TEST(AppCoordinatorReviewRun, AStartIsRefusedOutsideSelectionDuringARunAndWithoutTheLocalData)
{
    ReviewWorkday workday;
    AppCoordinator& coordinator = workday.launch();
    workday.chooseCloud(false);
    workday.selectTurns(mixedTurns(3, workday.environment.clock.now() - 1h));
    CoordinatorState::setReviewSelectionNotice(coordinator, QStringLiteral("an earlier notice"));

    // A paused workday is outside turn selection, so the start is refused.
    CoordinatorState::setWorkdayState(coordinator, WorkdayState::paused);
    coordinator.beginSelectedTurnsReview();
    EXPECT_FALSE(RunAccess::hasReviewTask(coordinator));
    CoordinatorState::setWorkdayState(coordinator, WorkdayState::selectingTurns);

    // Back in selection, but the local data now belongs to another account, so the start is
    // refused again.
    workday.environment.giveLocalDataToAnotherAccount();
    coordinator.beginSelectedTurnsReview();
    EXPECT_FALSE(RunAccess::hasReviewTask(coordinator));
    // The refusal leaves the earlier selection notice in place instead of writing its own.
    EXPECT_EQ(coordinator.reviewSelectionNotice(), QStringLiteral("an earlier notice"));
}

TEST(AppCoordinatorReviewRun, OnlyOneRunAtATime)
{
    ReviewWorkday workday;
    AppCoordinator& coordinator = workday.launch();
    workday.chooseCloud(false);
    workday.selectTurns(mixedTurns(3, workday.environment.clock.now() - 1h));
    // First start: a task exists at once, before any pause.
    coordinator.beginSelectedTurnsReview();
    const auto firstRun = RunAccess::reviewTaskID(coordinator);
    ASSERT_TRUE(firstRun.has_value());
    // Before the run moved the workday on, and while it runs.
    coordinator.beginSelectedTurnsReview();
    EXPECT_EQ(RunAccess::reviewTaskID(coordinator), firstRun);
    // During the first pause the state is briefly put back to selection, so the state check passes
    // and only the running task can refuse the start. The state is then restored and the hook
    // removed, so the run finishes normally.
    workday.pauses.onPause = [&](std::chrono::milliseconds) {
        CoordinatorState::setWorkdayState(coordinator, WorkdayState::selectingTurns);
        coordinator.beginSelectedTurnsReview();
        CoordinatorState::setWorkdayState(coordinator, WorkdayState::finishing);
        workday.pauses.onPause = nullptr;
    };
    // One completion and one archive mean the repeated starts never ran.
    workday.settle();
    EXPECT_EQ(coordinator.workdayState(), WorkdayState::completed);
    EXPECT_EQ(coordinator.reviewHistory().size(), 1u);
}

// Where a cancel arrives, by what the page shows at a pause.
struct CancelPoint {
    const char* name;
    // Checked at every pause with that pause's duration; the first point that returns true
    // triggers the cancel.
    std::function<bool(const AppCoordinator&, std::chrono::milliseconds)> at;
};

TEST(AppCoordinatorReviewRun, ACancelReturnsToTheSelectionAndNothingIsSavedLater)
{
    // The points run from rule screening to the filter pause that closes final selection, each in
    // a separate run. Round reset and rerank are both in localReview: one matches the reset pause,
    // the other waits until a candidate has been reviewed.
    const CancelPoint points[] = {
        { "rule screening",
            [](const AppCoordinator& c, std::chrono::milliseconds) {
                return c.reviewStage() == ReviewProcessingStage::preselecting;
            } },
        { "round reset",
            [](const AppCoordinator& c, std::chrono::milliseconds duration) {
                return c.reviewStage() == ReviewProcessingStage::localReview && duration == Pacer::roundResetPause;
            } },
        { "rerank",
            [](const AppCoordinator& c, std::chrono::milliseconds) {
                return c.reviewStage() == ReviewProcessingStage::localReview && c.reviewLocalReviewedCount() > 0;
            } },
        { "final selection",
            [](const AppCoordinator& c, std::chrono::milliseconds) {
                return c.reviewStage() == ReviewProcessingStage::candidateSelection
                    && c.reviewCandidateScannedCount() > 0;
            } },
        { "closing the final selection",
            [](const AppCoordinator& c, std::chrono::milliseconds duration) {
                return c.reviewStage() == ReviewProcessingStage::candidateSelection && duration == Pacer::filterPause;
            } },
    };
    for (const CancelPoint& point : points) {
        SCOPED_TRACE(point.name);
        ReviewWorkday workday;
        AppCoordinator& coordinator = workday.launch();
        workday.chooseCloud(false);
        // Six turns plus two; the offered turns and exclusions are kept so they can be compared
        // after the cancel.
        workday.selectTurns(mixedTurns(6, workday.environment.clock.now() - 1h), 2);
        const std::vector<SpeechTurn> offered = coordinator.turnsForReview();
        const std::set<Platform::Uuid> excluded = AppCoordinatorTestAccess::excludedTurnIDs(coordinator);
        // Counts any arrival at completed, which would show the run had finished despite the
        // cancel.
        StateWatch completed(coordinator, WorkdayState::completed);
        bool cancelled = false;
        std::optional<WorkdayState> stateAfterCancel;
        workday.pauses.onPause = [&](std::chrono::milliseconds duration) {
            // The cancelled flag makes the cancel happen once, even if later pauses also match.
            if (!cancelled && point.at(coordinator, duration)) {
                cancelled = true;
                coordinator.cancelReviewProcessing();
                // Read right after the call, to show that the state changes at once and not only
                // when the run unwinds.
                stateAfterCancel = coordinator.workdayState();
            }
        };
        workday.runReview();

        ASSERT_TRUE(cancelled);
        EXPECT_EQ(stateAfterCancel, WorkdayState::selectingTurns) << "at once";
        EXPECT_EQ(coordinator.workdayState(), WorkdayState::selectingTurns);
        EXPECT_EQ(completed.reached, 0);
        // Offered turns, exclusions and builder turns all return to what the selection held before
        // the run.
        EXPECT_EQ(coordinator.turnsForReview().size(), offered.size());
        EXPECT_EQ(AppCoordinatorTestAccess::excludedTurnIDs(coordinator), excluded);
        EXPECT_EQ(AppCoordinatorTestAccess::builderTurns(coordinator).size(), offered.size());
        // The stage drops back to finalizingTranscript and the tiles are cleared.
        EXPECT_EQ(coordinator.reviewStage(), ReviewProcessingStage::finalizingTranscript);
        EXPECT_TRUE(coordinator.reviewPreviewItems().isEmpty());
        EXPECT_TRUE(coordinator.reviewHistory().empty());
        // Neither the history nor the sealed store holds a review, and the stored session stays in
        // selection.
        EXPECT_TRUE(Corvale::testing::sealedStore().allReviews().empty());
        EXPECT_EQ(workday.storedStage(), PersistedSessionStage::selectingTurns);
        // Exactly one cancellation event per run.
        EXPECT_EQ(workday.environment.events.count("review_processing_cancelled"), 1);
        EXPECT_FALSE(RunAccess::hasReviewTask(coordinator));
        EXPECT_FALSE(workday.events().join(' ').contains("workday_completed"));
    }
}

TEST(AppCoordinatorReviewRun, ACancelOnceTheReviewIsSavedChangesNothing)
{
    ReviewWorkday workday;
    AppCoordinator& coordinator = workday.launch();
    workday.chooseCloud(false);
    workday.selectTurns(mixedTurns(6, workday.environment.clock.now() - 1h));
    std::optional<std::size_t> historyAtCancel;
    // The saving pause comes after the archive is written, so a cancel there arrives too late.
    workday.pauses.onPause = [&](std::chrono::milliseconds duration) {
        if (duration == Pacer::savingPause) {
            historyAtCancel = coordinator.reviewHistory().size();
            coordinator.cancelReviewProcessing();
        }
    };
    workday.runReview();

    ASSERT_EQ(historyAtCancel, 1u) << "the archive was saved before the pause";
    EXPECT_EQ(coordinator.workdayState(), WorkdayState::completed);
    // The cancel did not even cut the saving pause short.
    EXPECT_EQ(workday.pauses.cutShort.back(), false);
    EXPECT_EQ(workday.environment.events.count("review_processing_cancelled"), 0);
    EXPECT_EQ(coordinator.reviewHistory().size(), 1u);
    EXPECT_EQ(Corvale::testing::sealedStore().allReviews().size(), 1u);
    EXPECT_EQ(workday.storedStage(), PersistedSessionStage::completed);

    // And the selection, no longer offered, cannot start a second review.
    coordinator.beginSelectedTurnsReview();
    workday.settle();
    EXPECT_EQ(Corvale::testing::sealedStore().allReviews().size(), 1u);
}

// Once the review is going into storage it is as good as saved: taking the
// workday back to the selection then would let the same review be run, saved
// and uploaded a second time, and a deletion would miss the archive that lands
// after it.
TEST(AppCoordinatorReviewRun, WhileTheReviewIsSealedNeitherACancelNorADeletionTakesItBack)
{
    enum class Interruption { cancel, settingsRestore };
    for (const Interruption interruption : { Interruption::cancel, Interruption::settingsRestore }) {
        SCOPED_TRACE(interruption == Interruption::cancel ? "a cancel" : "a settings restore");
        ReviewWorkday workday;
        AppCoordinator& coordinator = workday.launch();
        workday.chooseCloud(false);
        workday.selectTurns(mixedTurns(6, workday.environment.clock.now() - 1h));
        const Platform::Uuid sessionID = *AppCoordinatorTestAccess::activeSessionID(coordinator);
        // Holds storage from the moment the saving sentence appears until release() below, so both
        // interruptions land while the review is being sealed.
        std::unique_ptr<StorageHold> seal;
        // The saving text appears just before the seal is queued.
        QObject::connect(&coordinator.reviewRun(), &ReviewRun::reviewProgressTextChanged, &coordinator, [&] {
            if (!seal && coordinator.reviewProgressText() == QStringLiteral("正在保存本次复盘卡片…")) {
                seal = std::make_unique<StorageHold>();
            }
        });
        coordinator.beginSelectedTurnsReview();
        // Turns the event loop until the saving sentence has appeared and the hold exists.
        ASSERT_TRUE(Corvale::testing::eventually([&] { return seal != nullptr; }));

        std::optional<QCoro::Task<bool>> restore;
        if (interruption == Interruption::cancel) {
            coordinator.cancelReviewProcessing();
            EXPECT_EQ(coordinator.workdayState(), WorkdayState::finishing) << "the cancel is refused";
        } else {
            // The restore task is kept and awaited only after the hold is released.
            restore.emplace(coordinator.restoreDefaultSettings());
        }
        // A deletion started during sealing is refused with the review-running message.
        QCoro::Task<> deletion = coordinator.deleteAllData();
        EXPECT_EQ(coordinator.settingsMessage(), QStringLiteral("正在复盘，请等复盘结束后再删除。"));
        // Releasing the hold lets the seal finish; settle completes the run, and then the refused
        // deletion and the restore are awaited.
        seal->release();
        workday.settle();
        runTask(std::move(deletion));
        if (restore) {
            EXPECT_TRUE(runTask(std::move(*restore)));
        }

        // Under either interruption there is exactly one archive, the stored session is completed
        // and no cancellation is recorded.
        EXPECT_EQ(Corvale::testing::sealedStore().allReviews().size(), 1u);
        EXPECT_EQ(coordinator.reviewHistory().size(), 1u);
        const auto stored = Corvale::testing::sealedStore().session(sessionID);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->stage(), PersistedSessionStage::completed);
        EXPECT_EQ(workday.environment.events.count("review_processing_cancelled"), 0);
        EXPECT_FALSE(RunAccess::hasReviewTask(coordinator));
        if (interruption == Interruption::cancel) {
            EXPECT_EQ(coordinator.workdayState(), WorkdayState::completed);
            // The selection is no longer offered, so a new start produces no second archive.
            coordinator.beginSelectedTurnsReview();
            workday.settle();
            EXPECT_EQ(Corvale::testing::sealedStore().allReviews().size(), 1u) << "no second review of the same turns";
        } else {
            // The restore still takes the workday back to setup, but only after the review was
            // sealed.
            EXPECT_EQ(coordinator.workdayState(), WorkdayState::setupRequired);
        }
    }
}

// Between the archive and the completed workday lies the saving pause; a
// withdrawn consent or a settings restore then must not checkpoint the
// reviewed session as unsubmitted, now or later.
TEST(AppCoordinatorReviewRun, AWithdrawalDuringTheSavingPauseLeavesTheReviewedSessionReviewed)
{
    enum class Withdrawal { workplaceConsent, settingsRestore };
    for (const Withdrawal withdrawal : { Withdrawal::workplaceConsent, Withdrawal::settingsRestore }) {
        SCOPED_TRACE(withdrawal == Withdrawal::workplaceConsent ? "consent revoked" : "settings restored");
        ReviewWorkday workday;
        AppCoordinator& coordinator = workday.launch();
        workday.chooseCloud(false);
        workday.selectTurns(mixedTurns(6, workday.environment.clock.now() - 1h));
        // Collected here and awaited after the run; the empty check makes the withdrawal fire only
        // once.
        std::vector<QCoro::Task<>> withdrawals;
        workday.pauses.onPause = [&](std::chrono::milliseconds duration) {
            if (duration == Pacer::savingPause && withdrawals.empty()) {
                withdrawals.push_back(withdrawal == Withdrawal::workplaceConsent ? coordinator.revokeWorkplaceConsent()
                                                                                 : restoreSettings(coordinator));
            }
        };
        workday.runReview();
        for (QCoro::Task<>& task : withdrawals) {
            runTask(std::move(task));
        }
        ASSERT_EQ(withdrawals.size(), 1u);
        // The withdrawal leaves setup required, yet the stored session stays completed instead of
        // going back to selection.
        EXPECT_EQ(coordinator.workdayState(), WorkdayState::setupRequired);
        EXPECT_EQ(workday.storedStage(), PersistedSessionStage::completed);

        // A second restore, with the run over, does not either.
        EXPECT_TRUE(runTask(coordinator.restoreDefaultSettings()));
        EXPECT_EQ(workday.storedStage(), PersistedSessionStage::completed);

        // Finishing setup again would offer a recovery if the session had been stored as
        // unsubmitted; none appears and no second archive exists.
        CoordinatorState::setWorkplacePermissionConfirmed(coordinator, true);
        runTask(coordinator.completePrivacySetup());
        EXPECT_EQ(coordinator.pendingRecoverySummary(), std::nullopt) << "nothing to review again";
        EXPECT_EQ(Corvale::testing::sealedStore().allReviews().size(), 1u);
    }
}

TEST(AppCoordinatorReviewRun, ASavedReviewCompletesEvenWhenTheLocalDataGoesWhileItIsSaved)
{
    enum class Moment { duringTheSeal, duringTheSavingPause };
    // The local data leaves either as the seal is queued or during the saving pause; both moments
    // fall after the review is committed to storage.
    for (const Moment moment : { Moment::duringTheSeal, Moment::duringTheSavingPause }) {
        SCOPED_TRACE(moment == Moment::duringTheSeal ? "during the seal" : "during the saving pause");
        ReviewWorkday workday;
        AppCoordinator& coordinator = workday.launch();
        workday.chooseCloud(false);
        workday.selectTurns(mixedTurns(6, workday.environment.clock.now() - 1h));
        if (moment == Moment::duringTheSeal) {
            // The saving text appears just before the seal is queued.
            QObject::connect(&coordinator.reviewRun(), &ReviewRun::reviewProgressTextChanged, &coordinator, [&] {
                if (coordinator.reviewProgressText() == QStringLiteral("正在保存本次复盘卡片…")) {
                    workday.environment.giveLocalDataToAnotherAccount();
                }
            });
        } else {
            workday.pauses.onPause = [&](std::chrono::milliseconds duration) {
                if (duration == Pacer::savingPause) {
                    workday.environment.giveLocalDataToAnotherAccount();
                }
            };
        }
        workday.runReview();

        // The run completes anyway, with one archive and a completed session.
        EXPECT_EQ(coordinator.workdayState(), WorkdayState::completed);
        EXPECT_EQ(Corvale::testing::sealedStore().allReviews().size(), 1u);
        EXPECT_EQ(workday.storedStage(), PersistedSessionStage::completed);
        EXPECT_FALSE(RunAccess::hasReviewTask(coordinator));

        // Nothing is left for a cancel to take back to a selection already reviewed.
        coordinator.cancelReviewProcessing();
        workday.settle();
        EXPECT_EQ(coordinator.workdayState(), WorkdayState::completed);
        EXPECT_EQ(workday.storedStage(), PersistedSessionStage::completed);
        EXPECT_EQ(workday.environment.events.count("review_processing_cancelled"), 0);
    }
}

TEST(AppCoordinatorReviewRun, ACancelDuringSavingReturnsToTheSelectionWhenTheSealFailed)
{
    ReviewWorkday workday;
    AppCoordinator& coordinator = workday.launch();
    workday.chooseCloud(false);
    workday.selectTurns(mixedTurns(6, workday.environment.clock.now() - 1h));
    const std::size_t offered = coordinator.turnsForReview().size();
    // The keychain starts failing as the run enters saving, so the seal fails.
    QObject::connect(&coordinator.reviewRun(), &ReviewRun::reviewStageChanged, &coordinator, [&] {
        if (coordinator.reviewStage() == ReviewProcessingStage::saving) {
            workday.environment.keychain.store().setFailure(
                Platform::keychain::KeychainError::Kind::interactionNotAllowed);
        }
    });
    std::optional<WorkdayState> stateAfterCancel;
    workday.pauses.onPause = [&](std::chrono::milliseconds duration) {
        if (duration == Pacer::savingPause) {
            // The failure is lifted before the cancel, so only the seal failed and later writes,
            // such as storing the session back as selecting, can succeed.
            workday.environment.keychain.store().setFailure(std::nullopt);
            // With no archive sealed, a cancel during the saving pause is still honoured.
            coordinator.cancelReviewProcessing();
            stateAfterCancel = coordinator.workdayState();
        }
    };
    workday.runReview();

    // Unlike a cancel after a successful seal, this one returns to selection at once, with every
    // offered turn, and records one cancellation.
    EXPECT_EQ(stateAfterCancel, WorkdayState::selectingTurns);
    EXPECT_EQ(coordinator.workdayState(), WorkdayState::selectingTurns);
    EXPECT_EQ(coordinator.turnsForReview().size(), offered);
    EXPECT_TRUE(Corvale::testing::sealedStore().allReviews().empty());
    EXPECT_EQ(workday.storedStage(), PersistedSessionStage::selectingTurns);
    EXPECT_EQ(workday.environment.events.count("review_processing_cancelled"), 1);
    EXPECT_FALSE(workday.events().join(' ').contains("workday_completed"));
}

TEST(AppCoordinatorReviewRun, NoDeletionRunsWhileAReviewRunIsInProgress)
{
    // One pause falls in local review and one in saving; deletions must be refused at both.
    const std::chrono::milliseconds pausesDuringTheRun[] = { Pacer::roundResetPause, Pacer::savingPause };
    for (const std::chrono::milliseconds during : pausesDuringTheRun) {
        SCOPED_TRACE(during.count());
        ReviewWorkday workday;
        AppCoordinator& coordinator = workday.launch();
        workday.chooseCloud(false);
        workday.selectTurns(mixedTurns(6, workday.environment.clock.now() - 1h));
        std::vector<QCoro::Task<>> deletions;
        std::vector<std::optional<QString>> messages;
        workday.pauses.onPause = [&](std::chrono::milliseconds duration) {
            if (duration == during && deletions.empty()) {
                // Each message is captured right after its call and then cleared, so the second
                // refusal has to set the message again.
                deletions.push_back(coordinator.deleteTodayData());
                messages.push_back(coordinator.settingsMessage());
                CoordinatorState::setSettingsMessage(coordinator, std::nullopt);
                deletions.push_back(coordinator.deleteAllData());
                messages.push_back(coordinator.settingsMessage());
            }
        };
        workday.runReview();
        for (QCoro::Task<>& deletion : deletions) {
            runTask(std::move(deletion));
        }

        const std::optional<QString> refused = QStringLiteral("正在复盘，请等复盘结束后再删除。");
        // Both deletions are refused with the same message and logged as two refusal events; the
        // run then completes and saves its single archive.
        EXPECT_EQ(messages, (std::vector<std::optional<QString>> { refused, refused }));
        EXPECT_EQ(workday.environment.events.count("delete_refused_review_running"), 2);
        EXPECT_EQ(coordinator.workdayState(), WorkdayState::completed);
        EXPECT_EQ(coordinator.reviewHistory().size(), 1u);
        EXPECT_EQ(Corvale::testing::sealedStore().allReviews().size(), 1u);
        EXPECT_EQ(workday.storedStage(), PersistedSessionStage::completed);
    }
}

TEST(AppCoordinatorReviewRun, AReviewThatCouldNotBeSealedLeavesItsSessionRecoverable)
{
    ReviewWorkday workday;
    AppCoordinator& coordinator = workday.launch();
    workday.chooseCloud(false);
    workday.selectTurns(mixedTurns(6, workday.environment.clock.now() - 1h));
    // The keychain fails from the moment the review goes into storage.
    QObject::connect(&coordinator.reviewRun(), &ReviewRun::reviewStageChanged, &coordinator, [&] {
        if (coordinator.reviewStage() == ReviewProcessingStage::saving) {
            workday.environment.keychain.store().setFailure(
                Platform::keychain::KeychainError::Kind::interactionNotAllowed);
        }
    });
    workday.runReview();
    // Lifted after the run so the sealed store can be read below.
    workday.environment.keychain.store().setFailure(std::nullopt);

    // Only the prefix of the save-failure notice is checked; the detail after it is not.
    EXPECT_TRUE(
        coordinator.reviewNotice().value_or(QString()).startsWith(QStringLiteral("复盘已生成，但无法加密保存历史：")));
    EXPECT_EQ(workday.environment.events.count("review_archive_save_failed"), 1);
    EXPECT_TRUE(coordinator.reviewHistory().empty());
    EXPECT_FALSE(coordinator.dailyReview().empty()) << "the review stays on screen";
    // Not marked reviewed: the next launch offers the session again.
    EXPECT_EQ(workday.storedStage(), PersistedSessionStage::selectingTurns);
    // The unsealed session is the one a later launch would offer for recovery.
    const auto recoverable = Corvale::testing::sealedStore().mostRecentRecoverable();
    ASSERT_TRUE(recoverable.has_value());
    EXPECT_EQ(recoverable->id(), AppCoordinatorTestAccess::activeSessionID(coordinator));
}

TEST(AppCoordinatorReviewRun, ARunThatLosesTheLocalDataStopsWithoutTouchingTheState)
{
    ReviewWorkday workday;
    AppCoordinator& coordinator = workday.launch();
    workday.chooseCloud(false);
    workday.selectTurns(mixedTurns(6, workday.environment.clock.now() - 1h));
    // The data goes to another account at the first round reset, and only once, because the hook
    // removes itself.
    workday.pauses.onPause = [&](std::chrono::milliseconds duration) {
        if (duration == Pacer::roundResetPause) {
            workday.environment.giveLocalDataToAnotherAccount();
            workday.pauses.onPause = nullptr;
        }
    };
    workday.runReview();
    // The run stops where it was: state still finishing, stage still localReview, no archive, and
    // no task left running.
    EXPECT_EQ(coordinator.workdayState(), WorkdayState::finishing);
    EXPECT_EQ(coordinator.reviewStage(), ReviewProcessingStage::localReview);
    EXPECT_TRUE(coordinator.reviewHistory().empty());
    EXPECT_FALSE(RunAccess::hasReviewTask(coordinator));
}

} // namespace AppCoordinatorReviewRunTests
