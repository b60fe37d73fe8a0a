/*
 * Tests the app coordinator's review library: dismissing cards, toggling highlights, choosing the
 * next focus, lookups and progress labels, and reloading after review sync. The fixture stores
 * three archives, launches a coordinator with sync, puts the newest archive on screen and marks
 * the event log, so each test sees only the events it causes. Each async coordinator call is
 * driven to completion with runTask. The tests then check where a change lands: the in-memory
 * history, the sealed store, the sync queue and the recorded events. StorageHold and
 * UnlistableStore stall or break storage to test ordering and failure paths.
 */
#include "CaptureHarness.h"
#include "OutcomesHarness.h"

#include "Corvale/coaching/FeedbackStore.h"
#include "Corvale/coaching/ProgressFocusStore.h"
#include "Corvale/testing/SealedStore.h"

#include <QCoreApplication>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

using namespace Corvale;
using namespace Corvale::coordinator_testing;

namespace AppCoordinatorLibraryTests {

using Access = AppCoordinatorOutcomesTestAccess;

// Three saved reviews, the newest one on screen with three of its five
// cards visible.
class LibraryTest : public ::testing::Test {
protected:
    // Declared first because the members below read its clock during construction. Being first
    // also means it is destroyed after the coordinator.
    OutcomesEnvironment environment;
    std::unique_ptr<AppCoordinator> coordinator;
    // The archives below are dated from this instant: the current one at 0 hours, the middle at 24
    // hours earlier, the oldest at 48 hours earlier.
    Platform::json::Date now = environment.clock.now();
    // Five issues, grammar twice. With a card limit of three, indices 0 to 2 are visible and
    // indices 3 and 4 wait their turn.
    std::vector<CoachingIssue> currentIssues { makeIssue(IssueType::grammar), makeIssue(IssueType::clarity),
        makeIssue(IssueType::concision), makeIssue(IssueType::directness), makeIssue(IssueType::grammar) };
    // The newest archive, focused on grammar and holding all five current issues.
    ReviewArchive current = makeArchive(now, currentIssues, makeSnapshot(true, { IssueType::grammar }),
        IssueType::grammar, Platform::Uuid::random(), 3);
    // Its snapshot is built with false. The comparable counts and progress labels below treat it
    // differently from the two archives built with true.
    ReviewArchive middle = makeArchive(now - std::chrono::hours(24),
        { makeIssue(IssueType::grammar), makeIssue(IssueType::toneDiplomacy) }, makeSnapshot(false));
    ReviewArchive oldest
        = makeArchive(now - std::chrono::hours(48), { makeIssue(IssueType::grammar) }, makeSnapshot(true));

    // Signs in, stores the archives, then launches, so the coordinator loads them at start. Events
    // are marked last so that newEvents leaves out everything setup caused.
    void SetUp() override
    {
        environment.signIn(QStringLiteral("user-1"));
        storeArchives({ current, middle, oldest });
        coordinator = environment.launchWithSync();
        showCurrent();
        environment.markEvents();
    }

    // The newest review on screen, as a finished run leaves it.
    void showCurrent()
    {
        // Rebuilds the on-screen state from scratch. The dismissal and focus tests call this
        // between cases to undo the previous case.
        CoordinatorState::setCurrentReviewArchiveID(*coordinator, current.id());
        AppCoordinatorTestAccess::setRankedReviewCandidates(*coordinator, currentIssues);
        AppCoordinatorTestAccess::setDismissedReviewIssueIDs(*coordinator, {});
        CoordinatorState::setReviewCardLimit(*coordinator, 3);
        // Recomputes dailyReview from the ranked candidates, the dismissed set and the limit set
        // just above.
        coordinator->refreshVisibleReview();
        // Set after the refresh, so grammar is the focus every test starts from.
        CoordinatorState::setNextFocusType(*coordinator, IssueType::grammar);
    }

    // Dereferences without a check, so callers pass only IDs the history holds. The loop below
    // calls it only for cases that queued a mutation.
    ReviewArchive historyArchive(const Platform::Uuid& id) const { return *coordinator->archive(id); }
};

// ---- Dismissals

TEST_F(LibraryTest, DismissingACardOfTheCurrentReviewSealsItRecordsTheReasonQueuesItAndBringsTheNextCardIn)
{
    // A dismissal with the reason wrong is expected to lower this weight for clarity, the type of
    // issue 1.
    const std::int64_t accuracyBefore = environment.stores.feedback.accuracyWeight(IssueType::clarity);

    runTask(coordinator->dismissReviewIssue(currentIssues[1], IssueFeedback::wrong));

    EXPECT_TRUE(historyArchive(current.id()).dismissedIssueIDs().contains(currentIssues[1].id));
    EXPECT_TRUE(
        Corvale::testing::sealedStore().review(current.id())->dismissedIssueIDs().contains(currentIssues[1].id));
    EXPECT_LT(environment.stores.feedback.accuracyWeight(IssueType::clarity), accuracyBefore);
    // Issue 1 leaves the visible three, and issue 3, next in rank, fills the gap: 0,1,2 becomes
    // 0,2,3.
    EXPECT_EQ(issueIDs(coordinator->dailyReview()),
        (std::vector { currentIssues[0].id, currentIssues[2].id, currentIssues[3].id }));
    ASSERT_EQ(environment.queuedKinds(), QStringList { "dismiss" });
    const ReviewSyncMutation& mutation = environment.queued.front().mutation;
    EXPECT_EQ(mutation.reviewID, current.id());
    EXPECT_EQ(mutation.issueID, currentIssues[1].id);
    // A dismissal is queued as selected true, carrying its reason but neither the archive nor a
    // focus.
    EXPECT_EQ(mutation.selected, std::optional(true));
    EXPECT_EQ(mutation.feedbackReason, std::optional<IssueFeedback>(IssueFeedback::wrong));
    EXPECT_FALSE(mutation.archive || mutation.focusType);
    EXPECT_EQ(environment.newEvents(), QStringList { "archived_review_issue_dismissed" });
}

TEST_F(LibraryTest, DismissalsOfSavedReviews)
{
    // Each case names a target archive, whether the dismissal is repeated, the reason given and
    // how many mutations should be queued.
    struct Case {
        const char* name;
        bool otherArchive;
        bool unknownArchive;
        bool twice;
        std::optional<IssueFeedback> reason;
        int mutations;
    };
    // The middle archive's last issue is toneDiplomacy. The current archive's last is its second
    // grammar issue, which is not on screen. The third case's random ID is absent from the
    // history.
    const Case cases[] = {
        { "another saved review without a reason", true, false, false, std::nullopt, 1 },
        { "the same issue twice", false, false, true, IssueFeedback::useful, 1 },
        { "an archive not in the history", false, true, false, IssueFeedback::wrong, 0 },
    };
    for (const Case& scenario : cases) {
        SCOPED_TRACE(scenario.name);
        // Cases share one fixture, so the queue and the event mark are reset each time. Dismissals
        // from earlier cases stay in the archives.
        environment.queued.clear();
        environment.markEvents();
        const ReviewArchive& target = scenario.otherArchive ? middle : current;
        const CoachingIssue issue = target.issues().back();
        const Platform::Uuid archiveID = scenario.unknownArchive ? Platform::Uuid::random() : target.id();
        const std::vector<Platform::Uuid> cardsBefore = issueIDs(coordinator->dailyReview());
        const std::int64_t weightBefore = environment.stores.feedback.weight(issue.type);
        const std::int64_t accuracyBefore = environment.stores.feedback.accuracyWeight(issue.type);

        // This is the saved-review path, unlike dismissReviewIssue above.
        runTask(coordinator->dismissArchivedIssue(issue, archiveID, scenario.reason));
        if (scenario.twice) {
            runTask(coordinator->dismissArchivedIssue(issue, archiveID, scenario.reason));
        }

        EXPECT_EQ(static_cast<int>(environment.queued.size()), scenario.mutations);
        if (scenario.mutations > 0) {
            EXPECT_EQ(environment.queued.front().mutation.feedbackReason, scenario.reason);
            EXPECT_TRUE(historyArchive(archiveID).dismissedIssueIDs().contains(issue.id));
        }
        // Counted once at most, and only with a reason.
        const std::int64_t expectedWeight = weightBefore + (scenario.reason == IssueFeedback::useful ? 10 : 0);
        EXPECT_EQ(environment.stores.feedback.weight(issue.type), std::min<std::int64_t>(expectedWeight, 40));
        EXPECT_EQ(environment.stores.feedback.accuracyWeight(issue.type), accuracyBefore);
        if (scenario.otherArchive) {
            // Dismissing in an archive that is not on screen must leave the visible cards as they
            // were.
            EXPECT_EQ(issueIDs(coordinator->dailyReview()), cardsBefore);
        }
        // One event is expected per queued mutation: none for the unknown archive, and one for the
        // repeat.
        EXPECT_EQ(environment.newEvents().size(), scenario.mutations);
    }
}

TEST_F(LibraryTest, DismissingInAReviewWithoutArchiveKeepsTheChoiceOnScreenOnly)
{
    struct Case {
        IssueFeedback reason;
        QStringList events;
    };
    // A camel-case reason is recorded in lower case, which the recorder
    // accepts.
    const Case cases[] = {
        { IssueFeedback::wrong, { "review_issue_dismissed_wrong_grammar" } },
        { IssueFeedback::notImportant, { "review_issue_dismissed_notimportant_grammar" } },
    };
    // Each case restores the screen, then clears the archive ID, so the dismissal has no archive
    // to be sealed into.
    for (const Case& scenario : cases) {
        SCOPED_TRACE(scenario.reason.rawValue().toStdString());
        showCurrent();
        CoordinatorState::setCurrentReviewArchiveID(*coordinator, std::nullopt);
        environment.markEvents();
        NotificationCounter historyChanges(&coordinator->reviewLibrary(), &ReviewLibrary::reviewHistoryChanged);

        runTask(coordinator->dismissReviewIssue(currentIssues[0], scenario.reason));

        EXPECT_TRUE(Access::dismissedReviewIssueIDs(*coordinator).contains(currentIssues[0].id));
        // Issue 0 leaves the visible three, and issue 3 comes in: 1,2,3.
        EXPECT_EQ(issueIDs(coordinator->dailyReview()),
            (std::vector { currentIssues[1].id, currentIssues[2].id, currentIssues[3].id }));
        // With no archive, nothing reaches the history, the sealed store or the sync queue. Only
        // the coordinator's dismissed set and an event record the choice.
        EXPECT_EQ(historyChanges.count(), 0);
        EXPECT_TRUE(environment.queued.empty());
        EXPECT_EQ(environment.newEvents(), scenario.events);
    }
}

TEST_F(LibraryTest, AFailedSealDropsTheChangeAndSaysWhy)
{
    const std::int64_t accuracyBefore = environment.stores.feedback.accuracyWeight(IssueType::grammar);
    NotificationCounter historyChanges(&coordinator->reviewLibrary(), &ReviewLibrary::reviewHistoryChanged);
    // Both a dismissal and a highlight toggle are attempted while sealing fails. Each should fail
    // on its own and log one failure event.
    environment.failSealing();

    runTask(coordinator->dismissReviewIssue(currentIssues[0], IssueFeedback::wrong));
    runTask(coordinator->toggleHighlight(currentIssues[0], current.id()));

    environment.failSealing(false);
    EXPECT_EQ(historyChanges.count(), 0);
    EXPECT_TRUE(historyArchive(current.id()).dismissedIssueIDs().empty());
    EXPECT_TRUE(historyArchive(current.id()).highlightedIssueIDs().empty());
    // The visible cards are unchanged, so a failed seal also undoes the on-screen removal.
    EXPECT_EQ(issueIDs(coordinator->dailyReview()),
        (std::vector { currentIssues[0].id, currentIssues[1].id, currentIssues[2].id }));
    EXPECT_EQ(environment.stores.feedback.accuracyWeight(IssueType::grammar), accuracyBefore);
    EXPECT_TRUE(environment.queued.empty());
    ASSERT_TRUE(coordinator->reviewNotice().has_value());
    // Only the fixed prefix is checked. The reason that follows it may vary.
    EXPECT_TRUE(coordinator->reviewNotice()->startsWith(QStringLiteral("无法保存复盘卡片变更：")));
    EXPECT_EQ(
        environment.newEvents(), (QStringList { "review_archive_update_failed", "review_archive_update_failed" }));
}

TEST_F(LibraryTest, AChangeIsSealedThenPutInTheHistoryThenQueuedThenRecorded)
{
    QStringList steps;
    // When the history changes, the slot looks into the sealed store. If the highlight is already
    // there, sealing must have happened before the history update.
    QObject::connect(&coordinator->reviewLibrary(), &ReviewLibrary::reviewHistoryChanged, coordinator.get(), [&] {
        const bool sealed
            = Corvale::testing::sealedStore().review(current.id())->highlightedIssueIDs().contains(currentIssues[2].id);
        steps.append(sealed ? QStringLiteral("sealed, history") : QStringLiteral("history"));
    });
    // Appends a step when the mutation is queued, so its position shows where queuing falls
    // relative to the history signal.
    environment.onQueue = [&](const ReviewSyncMutation&) { steps.append(QStringLiteral("sync")); };

    runTask(coordinator->toggleHighlight(currentIssues[2], current.id()));
    // Events are appended after the run, so the expected list puts recording last.
    steps.append(environment.newEvents());

    EXPECT_EQ(steps, (QStringList { "sealed, history", "sync", "review_highlight_toggled" }));
}

TEST_F(LibraryTest, ChangesOfOneReviewMadeWhileItIsBeingSealedAreAllKept)
{
    // While the hold lives, storage work waits. All three changes to the middle archive are
    // started before any of them is sealed.
    auto hold = std::make_unique<StorageHold>();
    auto first = coordinator->dismissArchivedIssue(middle.issues()[0], middle.id(), std::nullopt);
    auto second = coordinator->dismissArchivedIssue(middle.issues()[1], middle.id(), std::nullopt);
    auto favourite = coordinator->toggleHighlight(middle.issues()[0], middle.id());
    hold->release();
    runTask(std::move(first));
    runTask(std::move(second));
    runTask(std::move(favourite));

    const std::set<Platform::Uuid> both { middle.issues()[0].id, middle.issues()[1].id };
    // Both dismissals must survive, so each seal has to build on the changes made before it rather
    // than on the archive as it was at the call.
    EXPECT_EQ(historyArchive(middle.id()).dismissedIssueIDs(), both);
    EXPECT_EQ(Corvale::testing::sealedStore().review(middle.id())->dismissedIssueIDs(), both);
    EXPECT_TRUE(
        Corvale::testing::sealedStore().review(middle.id())->highlightedIssueIDs().contains(middle.issues()[0].id));
    // Mutations are queued in call order, after the hold is released.
    EXPECT_EQ(environment.queuedKinds(), (QStringList { "dismiss", "dismiss", "highlight" }));
}

TEST_F(LibraryTest, AReviewDeletedWhileAChangeOfItIsSealedStaysDeleted)
{
    auto hold = std::make_unique<StorageHold>();
    auto favourite = coordinator->toggleHighlight(middle.issues()[0], middle.id());
    // As a deletion of the local data does, while the seal waits its turn.
    Corvale::testing::sealedStore().deleteReview(middle.id());
    CoordinatorState::setReviewHistory(*coordinator, { current, oldest });
    hold->release();
    runTask(std::move(favourite));

    // The pending seal must not write the archive back. Nothing is queued or recorded for it.
    EXPECT_FALSE(Corvale::testing::sealedStore().review(middle.id()).has_value());
    EXPECT_EQ(historyIDs(*coordinator), (std::vector { current.id(), oldest.id() }));
    EXPECT_TRUE(environment.queued.empty());
    EXPECT_TRUE(environment.newEvents().isEmpty());
}

// ---- Favourites

TEST_F(LibraryTest, TogglingAHighlightTwiceRestoresTheSetAndQueuesBothStates)
{
    const CoachingIssue issue = middle.issues()[1];

    runTask(coordinator->toggleHighlight(issue, middle.id()));
    // Checked between the toggles: the first toggle adds the issue to the highlight set.
    EXPECT_TRUE(coordinator->isHighlighted(issue, middle.id()));
    runTask(coordinator->toggleHighlight(issue, middle.id()));

    EXPECT_FALSE(coordinator->isHighlighted(issue, middle.id()));
    EXPECT_TRUE(Corvale::testing::sealedStore().review(middle.id())->highlightedIssueIDs().empty());
    ASSERT_EQ(environment.queuedKinds(), (QStringList { "highlight", "highlight" }));
    EXPECT_EQ(environment.queued[0].mutation.selected, std::optional(true));
    // The second toggle queues selected false for the same issue, so the sync side sees both
    // states.
    EXPECT_EQ(environment.queued[1].mutation.selected, std::optional(false));
    EXPECT_EQ(environment.queued[1].mutation.issueID, issue.id);
    EXPECT_EQ(environment.newEvents(), (QStringList { "review_highlight_toggled", "review_highlight_toggled" }));
    // An archive ID that is not in the history is never reported as highlighted.
    EXPECT_FALSE(coordinator->isHighlighted(issue, Platform::Uuid::random()));
}

// ---- Next focus

TEST_F(LibraryTest, SettingTheFocusWritesItToTheCoordinatorTheDefaultsAndTheArchive)
{
    struct Case {
        IssueType type;
        QStringList events;
    };
    const Case cases[] = {
        { IssueType::clarity, { "next_focus_selected_clarity" } },
        // Camel case is recorded in lower case, which the recorder accepts.
        { IssueType::wordChoice, { "next_focus_selected_wordchoice" } },
    };
    for (const Case& scenario : cases) {
        SCOPED_TRACE(scenario.type.rawValue().toStdString());
        // Cases share one fixture, so the queue and the event mark are reset each time.
        environment.queued.clear();
        environment.markEvents();

        runTask(coordinator->setNextFocus(scenario.type));

        EXPECT_EQ(coordinator->nextFocusType(), std::optional<IssueType>(scenario.type));
        // The defaults store is the one in the environment's stores, read back directly.
        EXPECT_EQ(environment.stores.progressFocus.load(), std::optional<IssueType>(scenario.type));
        EXPECT_EQ(historyArchive(current.id()).nextFocusType(), std::optional<IssueType>(scenario.type));
        ASSERT_EQ(environment.queuedKinds(), QStringList { "focus" });
        EXPECT_EQ(environment.queued.front().mutation.focusType, std::optional<IssueType>(scenario.type));
        EXPECT_EQ(environment.newEvents(), scenario.events);
    }
}

TEST_F(LibraryTest, TheFocusTargetsTheNewestReviewWhenNoneIsOnScreen)
{
    CoordinatorState::setCurrentReviewArchiveID(*coordinator, std::nullopt);

    runTask(coordinator->setNextFocus(IssueType::concision));

    // With no archive ID on screen, the focus goes to the newest archive, here the current one.
    EXPECT_EQ(historyArchive(current.id()).nextFocusType(), std::optional<IssueType>(IssueType::concision));
}

TEST_F(LibraryTest, AFocusWhoseSealFailsStillChangesAndIsRecorded)
{
    environment.failSealing();

    runTask(coordinator->setNextFocus(IssueType::clarity));

    environment.failSealing(false);
    EXPECT_EQ(coordinator->nextFocusType(), std::optional<IssueType>(IssueType::clarity));
    EXPECT_EQ(environment.stores.progressFocus.load(), std::optional<IssueType>(IssueType::clarity));
    // The archive keeps its setup focus of grammar, because the failed seal is dropped. The
    // coordinator and the defaults still change.
    EXPECT_EQ(historyArchive(current.id()).nextFocusType(), std::optional<IssueType>(IssueType::grammar));
    EXPECT_TRUE(environment.queued.empty());
    // The failure event comes first, then the selection event, which is recorded despite the
    // failure.
    EXPECT_EQ(environment.newEvents(), (QStringList { "review_archive_update_failed", "next_focus_selected_clarity" }));
}

// A plain test without the fixture: no sign-in and no archives, so there is no archive to seal,
// nothing to queue and no event.
TEST(AppCoordinatorLibrary, AFocusWithoutAnyReviewOnlyChangesTheCoordinatorAndTheDefaults)
{
    OutcomesEnvironment environment;
    auto coordinator = environment.launchWithSync();
    environment.markEvents();

    runTask(coordinator->setNextFocus(IssueType::clarity));

    EXPECT_EQ(coordinator->nextFocusType(), std::optional<IssueType>(IssueType::clarity));
    EXPECT_EQ(environment.stores.progressFocus.load(), std::optional<IssueType>(IssueType::clarity));
    EXPECT_TRUE(environment.queued.empty());
    EXPECT_TRUE(environment.newEvents().isEmpty());
}

TEST_F(LibraryTest, ADismissalKeepsTheFocusOnAVisibleCard)
{
    struct Case {
        const char* name;
        std::vector<CoachingIssue> ranked;
        std::optional<IssueType> focusAfter;
        QStringList events;
    };
    // Ranked first, so it is the visible card the dismissal removes in both cases.
    const CoachingIssue dismissed = makeIssue(IssueType::answerStructure);
    const Case cases[] = {
        // The earlier type in IssueType order wins.
        { "cards of grammar and clarity", { dismissed, makeIssue(IssueType::grammar), makeIssue(IssueType::clarity) },
            IssueType::clarity, { "next_focus_selected_clarity", "review_issue_dismissed_useful_answerstructure" } },
        // The newest archive's focus is cleared with it.
        { "no card left", { dismissed }, std::nullopt,
            { "next_focus_cleared", "review_issue_dismissed_useful_answerstructure" } },
    };
    for (const Case& scenario : cases) {
        SCOPED_TRACE(scenario.name);
        // Clearing the archive ID sends the dismissal only to the coordinator's state. The only
        // change that goes to the newest archive is its focus.
        CoordinatorState::setCurrentReviewArchiveID(*coordinator, std::nullopt);
        AppCoordinatorTestAccess::setRankedReviewCandidates(*coordinator, scenario.ranked);
        AppCoordinatorTestAccess::setDismissedReviewIssueIDs(*coordinator, {});
        coordinator->refreshVisibleReview();
        // Starts each case with no focus, so any focus seen afterwards comes from the dismissal.
        CoordinatorState::setNextFocusType(*coordinator, std::nullopt);
        environment.queued.clear();
        environment.markEvents();

        runTask(coordinator->dismissReviewIssue(dismissed, IssueFeedback::useful));

        // Only a focus mutation is queued. The focus event is recorded before the dismissal event.
        EXPECT_EQ(coordinator->nextFocusType(), scenario.focusAfter);
        EXPECT_EQ(historyArchive(current.id()).nextFocusType(), scenario.focusAfter);
        ASSERT_EQ(environment.queuedKinds(), QStringList { "focus" });
        EXPECT_EQ(environment.queued.front().mutation.focusType, scenario.focusAfter);
        EXPECT_EQ(environment.newEvents(), scenario.events);
    }
}

// ---- Lookups and progress

TEST_F(LibraryTest, LookupsAndCounts)
{
    EXPECT_EQ(coordinator->currentReviewArchive()->id(), current.id());
    EXPECT_FALSE(coordinator->archive(Platform::Uuid::random()).has_value());
    EXPECT_TRUE(coordinator->isLatestReview(current.id()));
    EXPECT_FALSE(coordinator->isLatestReview(middle.id()));
    // The expected counts fit counting archives with a true snapshot reviewed no later than the
    // given one. Current counts itself and the oldest, the middle counts only the oldest, and an
    // unknown ID counts nothing.
    EXPECT_EQ(coordinator->comparableReviewCount(), 2);
    EXPECT_EQ(coordinator->comparableReviewCount(current.id()), 2);
    EXPECT_EQ(coordinator->comparableReviewCount(middle.id()), 1);
    EXPECT_EQ(coordinator->comparableReviewCount(Platform::Uuid::random()), 0);

    // An archive reviewed at the same time as another counts it too.
    const ReviewArchive twin = makeArchive(oldest.reviewedAt(), {}, makeSnapshot(true));
    std::vector<ReviewArchive> history = coordinator->reviewHistory();
    history.push_back(twin);
    CoordinatorState::setReviewHistory(*coordinator, history);
    EXPECT_EQ(coordinator->comparableReviewCount(oldest.id()), 2);

    // With an empty history, even the ID that is still set as current resolves to nothing.
    CoordinatorState::setReviewHistory(*coordinator, {});
    EXPECT_FALSE(coordinator->isLatestReview(current.id()));
    EXPECT_FALSE(coordinator->currentReviewArchive().has_value());
    EXPECT_TRUE(coordinator->currentProgressSignals().empty());
}

TEST_F(LibraryTest, FocusChoicesFollowIssueTypeOrderAndAlwaysOfferTheSetFocus)
{
    CoordinatorState::setNextFocusType(*coordinator, IssueType::pacePauses);

    // The visible cards give grammar, clarity and concision. Directness is the fourth card and is
    // hidden. pacePauses is offered only because it is the set focus.
    EXPECT_EQ(coordinator->availableNextFocusTypes(),
        (std::vector<IssueType> {
            IssueType::clarity, IssueType::concision, IssueType::grammar, IssueType::pacePauses }));
    // For the middle archive, its own types plus the set focus.
    EXPECT_EQ(coordinator->nextFocusOptions(middle),
        (std::vector<IssueType> { IssueType::toneDiplomacy, IssueType::grammar, IssueType::pacePauses }));
}

TEST_F(LibraryTest, ProgressLabels)
{
    struct Case {
        const char* name;
        IssueType type;
        bool onScreen;
        QString label;
    };
    // grammar is in both other archives; toneDiplomacy in one, which is not
    // comparable; answerStructure in none.
    const Case cases[] = {
        { "in two other reviews", IssueType::grammar, true, QStringLiteral("第 3 次出现") },
        { "in one other review", IssueType::toneDiplomacy, true, QStringLiteral("第 2 次出现") },
        { "nowhere else", IssueType::answerStructure, true, QStringLiteral("首次出现") },
        { "without a current review", IssueType::grammar, false, QStringLiteral("首次出现") },
    };
    for (const Case& scenario : cases) {
        SCOPED_TRACE(scenario.name);
        CoordinatorState::setCurrentReviewArchiveID(
            *coordinator, scenario.onScreen ? std::optional(current.id()) : std::nullopt);
        EXPECT_EQ(coordinator->progressLabel(makeIssue(scenario.type)), scenario.label);
    }
}

// ---- After review sync

TEST_F(LibraryTest, AReloadAfterSyncReDerivesTheCurrentReviewAndTheFocus)
{
    ReviewArchive changed = current;
    changed.setDismissedIssueIDs({ currentIssues[0].id });
    changed.setNextFocusType(IssueType::directness);
    // Overwrites the stored current archive, as a sync would, with issue 0 dismissed and a new
    // focus.
    storeArchives({ changed });

    runTask(coordinator->reloadSyncedReviews());

    EXPECT_EQ(coordinator->currentReviewArchiveID(), current.id());
    EXPECT_EQ(Access::dismissedReviewIssueIDs(*coordinator), changed.dismissedIssueIDs());
    // The visible cards are re-derived from the reloaded archive, not from the coordinator's
    // earlier state.
    EXPECT_EQ(issueIDs(coordinator->dailyReview()), issueIDs(changed.visibleIssues()));
    EXPECT_EQ(coordinator->nextFocusType(), std::optional<IssueType>(IssueType::directness));
    EXPECT_EQ(environment.stores.progressFocus.load(), std::optional<IssueType>(IssueType::directness));
}

TEST_F(LibraryTest, AfterSyncDeletedTheCurrentReviewThePageIsEmptyAndTheFocusFollowsTheNewest)
{
    Corvale::testing::sealedStore().deleteReview(current.id());
    ReviewArchive focused = middle;
    focused.setNextFocusType(IssueType::toneDiplomacy);
    storeArchives({ focused });
    // A dismissal left in the coordinator's state, to show it survives the reload.
    AppCoordinatorTestAccess::setDismissedReviewIssueIDs(*coordinator, { currentIssues[0].id });

    // As review sync calls it: through the object it is handed.
    coordinator->reviewSyncCoordinator().lock()->reloadSyncedReviews();
    ASSERT_TRUE(processEventsUntil([&] { return !coordinator->currentReviewArchiveID(); }));

    EXPECT_EQ(historyIDs(*coordinator), (std::vector { middle.id(), oldest.id() }));
    EXPECT_TRUE(coordinator->dailyReview().empty());
    EXPECT_TRUE(Access::rankedReviewCandidates(*coordinator).empty());
    // The dismissed set is kept even though its archive is gone.
    EXPECT_EQ(Access::dismissedReviewIssueIDs(*coordinator), std::set { currentIssues[0].id });
    // The focus follows the newest remaining archive, the middle one, whose stored focus is
    // toneDiplomacy.
    EXPECT_EQ(coordinator->nextFocusType(), std::optional<IssueType>(IssueType::toneDiplomacy));
}

// The store's folder cannot be listed while it lives.
class UnlistableStore {
public:
    // Moves the store's folder aside and puts a regular file at its path, so listing it fails. The
    // destructor reverses both steps in the opposite order.
    UnlistableStore()
        : folder_(SecureSessionStore::directory())
        , away_(folder_.string() + ".away")
    {
        std::filesystem::rename(folder_, away_);
        // The temporary stream is flushed and closed at the end of this statement.
        std::ofstream(folder_) << "not a folder";
    }
    ~UnlistableStore()
    {
        std::filesystem::remove(folder_);
        std::filesystem::rename(away_, folder_);
    }
    // Not copyable, so the restore in the destructor runs exactly once.
    UnlistableStore(const UnlistableStore&) = delete;
    UnlistableStore& operator=(const UnlistableStore&) = delete;

private:
    std::filesystem::path folder_;
    std::filesystem::path away_;
};

TEST_F(LibraryTest, AStoreThatCannotBeReadKeepsTheHistoryOnScreen)
{
    struct Case {
        const char* name;
        bool afterSync;
        std::optional<QString> notice;
        QStringList events;
    };
    const Case cases[] = {
        { "after review sync", true, std::nullopt, { "review_sync_reload_failed" } },
        { "after a cloud review", false, QStringLiteral("复盘已保存，但暂时无法读取历史，请稍后再打开。"), {} },
    };
    for (const Case& scenario : cases) {
        SCOPED_TRACE(scenario.name);
        // Cases share one fixture, so the notice and the event mark are reset each time.
        CoordinatorState::setReviewNotice(*coordinator, std::nullopt);
        environment.markEvents();
        NotificationCounter historyChanges(&coordinator->reviewLibrary(), &ReviewLibrary::reviewHistoryChanged);
        {
            const UnlistableStore unlistable;
            if (scenario.afterSync) {
                runTask(coordinator->reloadSyncedReviews());
            } else {
                // A backend outcome naming an already saved review cannot be completed without
                // reading the history, so it is expected to report false and set a notice instead
                // of logging an event.
                EXPECT_FALSE(runTask(Access::acceptBackendOutcome(
                    *coordinator, BackendReviewRunOutcome::previouslySaved(current.id()), true)));
            }
        }
        // In both cases the history is left untouched and the current review stays on screen.
        EXPECT_EQ(historyChanges.count(), 0);
        EXPECT_EQ(coordinator->currentReviewArchiveID(), current.id());
        EXPECT_EQ(coordinator->reviewNotice(), scenario.notice);
        EXPECT_EQ(environment.newEvents(), scenario.events);
    }
}

TEST_F(LibraryTest, AReloadForAnotherAccountChangesNothing)
{
    // The reload now runs for user-2, whose reviews were never stored.
    environment.switchAccount(QStringLiteral("user-2"));
    NotificationCounter historyChanges(&coordinator->reviewLibrary(), &ReviewLibrary::reviewHistoryChanged);

    runTask(coordinator->reloadSyncedReviews());

    EXPECT_EQ(historyChanges.count(), 0);
}

} // namespace AppCoordinatorLibraryTests
