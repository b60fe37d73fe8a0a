/*
 * Tests how the coordinator keeps the set of turns excluded from review. They cover replacing the
 * selection, selecting all and toggling single turns, and the selection derived from the
 * exclusions. They also cover drag toggles staged while the left button is held and committed
 * after release, corrections that split a turn, and returning to capture. Each test builds a
 * Selection fixture, whose FakeMouse stands in for the platform button watch, runs a coroutine to
 * completion with runTask, and then compares the exclusions, reviewTurnListRevision, the written
 * checkpoint and the recorded events.
 */
#include "CaptureHarness.h"
#include "ReviewRunHarness.h"

#include <gtest/gtest.h>

using namespace Corvale;
using namespace Corvale::coordinator_testing;

namespace AppCoordinatorSelectionTests {

using Access = AppCoordinatorTestAccess;
using Ids = std::set<Platform::Uuid>;

// A mouse whose left button the test holds, and the watches it installed.
struct FakeMouse {
    // Read by isLeftButtonPressed at each call, so tests flip it directly to hold or lift the
    // button.
    bool pressed = false;
    // Counts watch installs; the drag test expects one install across three stagings of the same
    // drag.
    int watchesInstalled = 0;
    // Only the most recently installed release callback is kept.
    std::function<void()> onRelease;
    // Held weakly: the coordinator owns the returned object, and once it drops it the watch counts
    // as gone.
    std::weak_ptr<QObject> watch;

    // Both lambdas capture this, so they read and write this FakeMouse's fields while the
    // coordinator uses them.
    Platform::qt::MouseButtonWatch watcher()
    {
        return Platform::qt::MouseButtonWatch {
            .isLeftButtonPressed = [this] { return pressed; },
            .watchLeftButtonRelease = [this](std::function<void()> release) -> std::shared_ptr<QObject> {
                ++watchesInstalled;
                onRelease = std::move(release);
                auto object = std::make_shared<QObject>();
                watch = object;
                return object;
            },
        };
    }
    // True while the coordinator still holds the object from the last install.
    bool watching() const { return !watch.expired(); }
    void release()
    {
        // Cleared before the callback, so a coordinator that asks the button state during the
        // release sees it up.
        pressed = false;
        // A watch the coordinator already dropped gets no release callback.
        if (watching()) {
            onRelease();
        }
    }
};

// Four turns offered for review with the second excluded.
struct Selection {
    CaptureWorkday workday;
    AppCoordinator* coordinator = nullptr;
    std::vector<SpeechTurn> turns;
    FakeMouse mouse;

    // Opens a session with four turns, excludes the second, enters selectingTurns, then installs
    // the fake watch.
    Selection()
    {
        coordinator = &workday.launch();
        // Thirty minutes before the fake clock's now, so every turn lies in the past.
        const auto start = workday.environment.clock.now() - std::chrono::minutes(30);
        turns = makeTurns(4, start);
        Access::openSession(*coordinator, start, turns);
        CoordinatorState::setTurnsForReview(*coordinator, turns);
        Access::setExcludedTurnIDs(*coordinator, { turns[1].id });
        CoordinatorState::setWorkdayState(*coordinator, WorkdayState::selectingTurns);
        coordinator->setMouseButtonWatch(mouse.watcher());
    }
    const Platform::Uuid& id(int index) const { return turns[index].id; }
    Ids excluded() const { return Access::excludedTurnIDs(*coordinator); }
    // Drops the first recorded event, so tests compare only what follows it.
    QStringList events() const { return workday.environment.coordinatorEvents().mid(1); }
};

// Each row gets a fresh Selection. A row whose exclusions come out unchanged expects no checkpoint
// and no events. Otherwise it expects a selectingTurns checkpoint of all four turns followed by
// the row's event. Selection changes never bump the revision.
TEST(AppCoordinatorSelection, TheOperationsChangeTheExclusionsAndCheckpointOnlyAChange)
{
    struct Row {
        const char* name;
        std::function<QCoro::Task<>(Selection&)> operation;
        std::function<Ids(const Selection&)> excluded;
        // None: nothing is written or recorded.
        std::optional<QString> event;
    };
    const Row rows[] = {
        { "replace",
            [](Selection& s) {
                // Selecting 0 and 1 excludes the rest, {2, 3}; the event counts the two selected
                // turns.
                return s.coordinator->replaceTurnsSelectedForReview({ s.id(0), s.id(1) });
            },
            [](const Selection& s) {
                return Ids { s.id(2), s.id(3) };
            },
            QStringLiteral("review_selection_count_2") },
        { "replace ignores unknown ids",
            [](Selection& s) {
                // The random id matches no turn, so only turn 0 counts: exclusions {1, 2, 3},
                // count 1.
                return s.coordinator->replaceTurnsSelectedForReview({ s.id(0), Platform::Uuid::random() });
            },
            [](const Selection& s) {
                return Ids { s.id(1), s.id(2), s.id(3) };
            },
            QStringLiteral("review_selection_count_1") },
        { "replace with the current selection",
            [](Selection& s) {
                // Equals the current selection, so the exclusions stay {1} and nothing is written.
                return s.coordinator->replaceTurnsSelectedForReview({ s.id(0), s.id(2), s.id(3) });
            },
            [](const Selection& s) { return Ids { s.id(1) }; }, std::nullopt },
        { "select all", [](Selection& s) { return s.coordinator->selectAllTurnsForReview(); },
            [](const Selection&) { return Ids {}; }, QStringLiteral("review_selection_count_4") },
        { "exclude one", [](Selection& s) { return s.coordinator->setTurn(s.id(0), false); },
            [](const Selection& s) {
                // setTurn with false adds turn 0 to the existing exclusion of turn 1.
                return Ids { s.id(0), s.id(1) };
            },
            QStringLiteral("review_turn_excluded") },
        { "include one", [](Selection& s) { return s.coordinator->setTurn(s.id(1), true); },
            [](const Selection&) { return Ids {}; }, QStringLiteral("review_turn_reincluded") },
        { "exclude an excluded one", [](Selection& s) { return s.coordinator->setTurn(s.id(1), false); },
            [](const Selection& s) { return Ids { s.id(1) }; }, std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Selection selection;
        // Read before the operation, to show it does not move.
        const int revision = selection.coordinator->reviewTurnListRevision();

        runTask(row.operation(selection));

        EXPECT_EQ(selection.excluded(), row.excluded(selection));
        EXPECT_EQ(selection.coordinator->reviewTurnListRevision(), revision);
        const auto written = selection.workday.checkpoint();
        if (!row.event) {
            EXPECT_EQ(written, std::nullopt);
            EXPECT_TRUE(selection.events().isEmpty());
            continue;
        }
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(written->stage(), PersistedSessionStage::selectingTurns);
        EXPECT_EQ(written->turns(), selection.turns);
        EXPECT_EQ(written->excludedTurnIDs(), selection.excluded());
        EXPECT_EQ(selection.events(), (QStringList { "local_transcript_checkpoint_turns_4", *row.event }));
    }
}

// Only exclusions are stored, so an id the coordinator never saw counts as selected; the selected
// turns keep their original order.
TEST(AppCoordinatorSelection, TheDerivedSelection)
{
    Selection selection;
    const AppCoordinator& coordinator = *selection.coordinator;
    EXPECT_EQ(coordinator.selectedTurnsForReview(),
        (std::vector { selection.turns[0], selection.turns[2], selection.turns[3] }));
    EXPECT_EQ(coordinator.selectedTurnIDsForReview(), (Ids { selection.id(0), selection.id(2), selection.id(3) }));
    EXPECT_FALSE(coordinator.isTurnSelectedForReview(selection.id(1)));
    EXPECT_TRUE(coordinator.isTurnSelectedForReview(Platform::Uuid::random()));
}

// Three stagings during one held drag. Turn 0 staged twice stays one pending entry, and the random
// id is dropped. On commit, turn 0 becomes excluded and turn 1 included, giving {0}, with one
// revision bump and a toggled_2 event.
TEST(AppCoordinatorSelection, ADragTogglesEachRowOnceWhenTheButtonGoesUp)
{
    Selection selection;
    AppCoordinator& coordinator = *selection.coordinator;
    selection.mouse.pressed = true;
    const int revision = coordinator.reviewTurnListRevision();

    runTask(coordinator.stageTurnsForReviewToggle({ selection.id(0) }));
    runTask(coordinator.stageTurnsForReviewToggle({ selection.id(1), Platform::Uuid::random() }));
    runTask(coordinator.stageTurnsForReviewToggle({ selection.id(0) }));
    EXPECT_EQ(coordinator.pendingReviewToggleIDs(), (Ids { selection.id(0), selection.id(1) }));
    EXPECT_EQ(selection.mouse.watchesInstalled, 1);
    EXPECT_EQ(selection.excluded(), Ids { selection.id(1) });

    // The release callback runs here synchronously, but the commit is deferred to the event loop.
    selection.mouse.release();
    // Not inside the release: the list gets it first.
    EXPECT_EQ(selection.excluded(), Ids { selection.id(1) });
    // Pumps events until the pending toggles are gone; the assertion stops the test if they never
    // clear.
    ASSERT_TRUE(processEventsUntil([&] { return coordinator.pendingReviewToggleIDs().empty(); }));
    // Lets the queued checkpoint write finish before it is read.
    selection.workday.settleStorage();

    EXPECT_EQ(selection.excluded(), Ids { selection.id(0) });
    EXPECT_FALSE(selection.mouse.watching());
    EXPECT_EQ(coordinator.reviewTurnListRevision(), revision + 1);
    const auto written = selection.workday.checkpoint();
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->excludedTurnIDs(), Ids { selection.id(0) });
    EXPECT_EQ(
        selection.events(), (QStringList { "local_transcript_checkpoint_turns_4", "review_selection_toggled_2" }));
}

// A drag whose release never came. The next staging finds the button up, so turns 2 and 3 commit
// together and the watch is dropped.
TEST(AppCoordinatorSelection, StagingWithTheButtonUpCommitsAtOnceAndEndsALostDrag)
{
    Selection selection;
    AppCoordinator& coordinator = *selection.coordinator;
    selection.mouse.pressed = true;
    runTask(coordinator.stageTurnsForReviewToggle({ selection.id(2) }));
    // The release never arrived.
    selection.mouse.pressed = false;

    runTask(coordinator.stageTurnsForReviewToggle({ selection.id(3) }));

    EXPECT_EQ(selection.excluded(), (Ids { selection.id(1), selection.id(2), selection.id(3) }));
    EXPECT_TRUE(coordinator.pendingReviewToggleIDs().empty());
    EXPECT_FALSE(selection.mouse.watching());
    EXPECT_EQ(selection.events().last(), QStringLiteral("review_selection_toggled_2"));

    // Nothing staged: nothing happens.
    runTask(coordinator.stageTurnsForReviewToggle({ Platform::Uuid::random() }));
    runTask(coordinator.commitStagedReviewToggle());
    // Still only the checkpoint and the one toggle event: an unknown id stages nothing, and
    // committing with nothing pending records nothing.
    EXPECT_EQ(selection.events().size(), 2);
}

// Runs once for a selected turn (0) and once for an excluded one (1). Each part of the split turn
// must carry the original's exclusion.
TEST(AppCoordinatorSelection, ACorrectionReplacesTheTurnAndKeepsItsExclusion)
{
    // Twelve long sentences, enough that the correction comes back as more than one turn.
    const QString longText = [] {
        QStringList sentences;
        for (int index = 0; index < 12; ++index) {
            sentences << QStringLiteral("Sentence %1 says that the quarterly release of the billing service must "
                                        "wait for the security review.")
                             .arg(index);
        }
        return sentences.join(QLatin1Char(' '));
    }();
    for (const int index : { 0, 1 }) {
        SCOPED_TRACE(index);
        Selection selection;
        AppCoordinator& coordinator = *selection.coordinator;
        const int revision = coordinator.reviewTurnListRevision();

        // Whitespace around the text does not stop the correction.
        runTask(coordinator.correctTurn(selection.id(index), QStringLiteral("  \n") + longText + QStringLiteral("\n")));

        const auto& turns = coordinator.turnsForReview();
        ASSERT_GT(turns.size(), 4u);
        // The other three turns remain, so, for example, six turns after the correction means
        // three parts.
        const std::size_t parts = turns.size() - 3;
        const bool excluded = index == 1;
        for (std::size_t part = 0; part < parts; ++part) {
            EXPECT_EQ(coordinator.isTurnSelectedForReview(turns[index + part].id), !excluded);
        }
        // The turn that followed the corrected one comes right after its parts.
        EXPECT_EQ(turns[index + parts].id, selection.id(index + 1));
        EXPECT_EQ(coordinator.reviewTurnListRevision(), revision + 1);
        const auto written = selection.workday.checkpoint();
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(written->turns(), turns);
        EXPECT_EQ(selection.events().last(), QStringLiteral("review_turn_corrected"));
    }
}

// Whitespace-only text, an unknown id, or a state other than selectingTurns leaves the turns,
// storage and events untouched.
TEST(AppCoordinatorSelection, ACorrectionIsIgnoredWhenItCannotApply)
{
    struct Row {
        const char* name;
        WorkdayState state;
        bool knownTurn;
        QString text;
    };
    const Row rows[] = {
        { "only whitespace", WorkdayState::selectingTurns, true, QStringLiteral(" \n\t ") },
        { "unknown turn", WorkdayState::selectingTurns, false, QStringLiteral("A new text.") },
        { "outside the selection", WorkdayState::paused, true, QStringLiteral("A new text.") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Selection selection;
        CoordinatorState::setWorkdayState(*selection.coordinator, row.state);
        runTask(
            selection.coordinator->correctTurn(row.knownTurn ? selection.id(0) : Platform::Uuid::random(), row.text));
        EXPECT_EQ(selection.coordinator->turnsForReview(), selection.turns);
        EXPECT_EQ(selection.workday.checkpoint(), std::nullopt);
        EXPECT_TRUE(selection.events().isEmpty());
    }
}

TEST(AppCoordinatorSelection, ReturningToCaptureSelectsEveryTurnAgain)
{
    Selection selection;
    AppCoordinator& coordinator = *selection.coordinator;
    // Short text, so the correction stays one turn and the count below stays four.
    runTask(coordinator.correctTurn(selection.id(0), QStringLiteral("Corrected text.")));
    CoordinatorState::setReviewSelectionNotice(coordinator, QStringLiteral("notice"));
    const int revision = coordinator.reviewTurnListRevision();

    // Goes back to paused, clears exclusions and the notice, bumps the revision, and writes a
    // capturing checkpoint that keeps the correction.
    runTask(coordinator.returnFromReviewSelection());

    EXPECT_EQ(coordinator.workdayState(), WorkdayState::paused);
    EXPECT_TRUE(selection.excluded().empty());
    EXPECT_EQ(coordinator.reviewSelectionNotice(), std::nullopt);
    EXPECT_EQ(coordinator.reviewTurnListRevision(), revision + 1);
    EXPECT_EQ(coordinator.speechTurnCount(), 4);
    EXPECT_EQ(coordinator.currentTranscriptTurns().at(0).text, QStringLiteral("Corrected text."));
    const auto written = selection.workday.checkpoint();
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->stage(), PersistedSessionStage::capturing);
    EXPECT_TRUE(written->excludedTurnIDs().empty());
    EXPECT_EQ(selection.events().last(), QStringLiteral("review_selection_returned_paused"));

    // Only from the selection.
    runTask(coordinator.returnFromReviewSelection());
    // The second call, made from paused, records nothing more.
    EXPECT_EQ(selection.events().count("review_selection_returned_paused"), 1);
}

// A drag's release can come after the selection ended. Committed then, it
// would flip turns of a finished selection and write a selecting checkpoint
// over the session's own: a reviewed session would be offered for review
// again at the next launch.
TEST(AppCoordinatorSelection, ADragThatOutlivesTheSelectionChangesNothing)
{
    // stored is the stage the ended selection must leave in storage.
    struct Row {
        const char* name;
        bool review;
        PersistedSessionStage stored;
    };
    for (const Row& row : { Row { "a review begins", true, PersistedSessionStage::completed },
             Row { "back to capture", false, PersistedSessionStage::capturing } }) {
        SCOPED_TRACE(row.name);
        review_run_testing::ReviewWorkday workday;
        AppCoordinator& coordinator = workday.launch();
        workday.chooseCloud(false);
        workday.selectTurns(review_run_testing::mixedTurns(6, workday.environment.clock.now()));
        FakeMouse mouse;
        coordinator.setMouseButtonWatch(mouse.watcher());
        mouse.pressed = true;
        // One toggle pending while the button is held, staged before the selection ends.
        runTask(coordinator.stageTurnsForReviewToggle({ workday.turns[0].id }));
        ASSERT_EQ(coordinator.pendingReviewToggleIDs().size(), 1u);

        if (row.review) {
            coordinator.beginSelectedTurnsReview();
            // Beginning the review discards the pending toggle at once.
            EXPECT_TRUE(coordinator.pendingReviewToggleIDs().empty());
            workday.settle();
            ASSERT_EQ(coordinator.workdayState(), WorkdayState::completed);
        } else {
            runTask(coordinator.returnFromReviewSelection());
        }
        // The release and the explicit commit both arrive after the selection ended, and both must
        // change nothing.
        mouse.release();
        QCoreApplication::processEvents();
        runTask(coordinator.commitStagedReviewToggle());
        workday.settle();

        EXPECT_TRUE(coordinator.pendingReviewToggleIDs().empty());
        EXPECT_TRUE(AppCoordinatorTestAccess::excludedTurnIDs(coordinator).empty());
        // Storage keeps completed or capturing, never a selecting checkpoint.
        EXPECT_EQ(workday.storedStage(), row.stored);
        EXPECT_FALSE(workday.events().contains(QStringLiteral("review_selection_toggled_1")));
    }
}

} // namespace AppCoordinatorSelectionTests
