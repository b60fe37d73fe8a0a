/*
 * Builds screenshot-gallery scenes of the turn-selection review page and the transcript correction
 * sheet. The fixture owns a shell environment and a reference to its coordinator. offerTurns fills
 * that coordinator with ten turns made from gallerySentences, excludes two of them and switches
 * the workday into turn selection. Each test then adds its own state, such as a notice, staged
 * toggles or a long text, and shoots either the main window or a standalone sheet.
 */
#include "Corvale/testing/EventLoopTurns.h"
#include "Corvale/testing/ShellHarness.h"
#include "Corvale/ui/review/ReviewTurnSelectionView.h"
#include "Corvale/ui/review/TranscriptCorrectionSheet.h"
#include "Corvale/ui/shell/MainWindow.h"
#include "Corvale/ui/tests/ScreenshotGallery.h"
#include "Corvale/testing/CoordinatorState.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace turn_selection_gallery_tests {

using Corvale::AppCoordinator;
using Corvale::AppCoordinatorTestAccess;
using Corvale::SpeechTurn;
using Corvale::testing::ScreenshotGallery;

// What one might have said in a morning of meetings.
const char* const gallerySentences[] = {
    "Good morning everyone, let's start with the release status.",
    "I think the migration is mostly done, but we still have some edge cases on the billing side.",
    "Could you share the dashboard so everybody can see the numbers?",
    "So basically the latency went down by around thirty percent after the cache change.",
    "I'm not sure we should ship it on Friday, maybe we need one more day for testing.",
    "Sorry, can you repeat the last part? I didn't catch the name of the vendor.",
    "Let me just quickly summarise what we agreed on before we move on to the next topic.",
    "We will need the legal team to review the data processing agreement before signing anything with them.",
    "Yeah, yeah, I mean, it's kind of, you know, a bigger problem than we thought at first.",
    "Okay, I'll send the notes after the call and put the action items in the tracker.",
};

class ScreenshotGalleryTurnSelectionTest : public ScreenshotGallery {
protected:
    Corvale::shell_testing::ShellEnvironment shell;
    // Bound to the coordinator of shell, which is declared on the line above and so is constructed
    // first; declaring this reference above shell would bind it to an unconstructed member.
    AppCoordinator& coordinator = *shell.coordinator;

    // The finished capture's turns offered for review, two excluded, two
    // staged by a drag that is still held, and the notice of a review that
    // came back unfinished.
    std::vector<SpeechTurn> offerTurns()
    {
        // Starts an hour before the fake clock's now, so all ten turns, spaced 47 seconds apart (0
        // to 423 seconds), lie in the past.
        const auto start = shell.env.clock.now() - std::chrono::hours(1);
        std::vector<SpeechTurn> turns;
        int seconds = 0;
        for (const char* sentence : gallerySentences) {
            // Each turn gets a fresh random id, so the exclusions and toggles below can only refer
            // to turns through the returned vector.
            turns.push_back(SpeechTurn { Platform::Uuid::random(), start + std::chrono::seconds(seconds), 6000,
                QString::fromUtf8(sentence), std::nullopt });
            // The gap is 47 seconds, so the tenth turn starts at 9 × 47 = 423 seconds after start.
            seconds += 47;
        }
        AppCoordinatorTestAccess::openSession(coordinator, start, turns);
        Corvale::CoordinatorState::setTurnsForReview(coordinator, turns);
        // Turns 2 and 5 are excluded, and turns 3 and 5 are staged later. The staged pair
        // therefore mixes one included turn with one excluded turn.
        AppCoordinatorTestAccess::setExcludedTurnIDs(coordinator, { turns[2].id, turns[5].id });
        Corvale::CoordinatorState::setWorkdayState(coordinator, Corvale::WorkdayState::selectingTurns);
        return turns;
    }
};

TEST_F(ScreenshotGalleryTurnSelectionTest, SelectionPageWithStagedRowsAndANotice)
{
    const std::vector<SpeechTurn> turns = offerTurns();
    Corvale::CoordinatorState::setReviewSelectionNotice(
        coordinator, QString::fromUtf8("复盘已取消，所选内容已保留，可以调整后重新生成。"));
    const auto window = showMainWindow(shell, QSize(1000, 760));
    ASSERT_NE(window->findChild<Corvale::ReviewTurnSelectionView*>(), nullptr);
    // Set only after the assertion has found the selection view in the window, so the staging
    // lands on a page that is already built. settle then runs before the shot.
    Corvale::CoordinatorState::setPendingReviewToggleIDs(coordinator, { turns[3].id, turns[5].id });
    Corvale::testing::settle();
    ScreenshotGallery::shoot(*window, QStringLiteral("turn-selection-staged-with-notice"));
}

TEST_F(ScreenshotGalleryTurnSelectionTest, FifteenTurnsAtTheWindowsOwnSizes)
{
    const auto start = shell.env.clock.now() - std::chrono::hours(1);
    std::vector<SpeechTurn> turns;
    for (int index = 0; index < 15; ++index) {
        // The index wraps over the ten sentences, so turns 10 to 14 repeat sentences 0 to 4. The
        // last turn starts at 14 × 47 = 658 seconds.
        turns.push_back(SpeechTurn { Platform::Uuid::random(), start + std::chrono::seconds(index * 47), 6000,
            QString::fromUtf8(gallerySentences[index % std::size(gallerySentences)]), std::nullopt });
    }
    // Unlike offerTurns, this fills the coordinator directly and excludes nothing, so all fifteen
    // rows are included.
    AppCoordinatorTestAccess::openSession(coordinator, start, turns);
    Corvale::CoordinatorState::setTurnsForReview(coordinator, turns);
    Corvale::CoordinatorState::setWorkdayState(coordinator, Corvale::WorkdayState::selectingTurns);
    Corvale::CoordinatorState::setReviewSelectionNotice(
        coordinator, QString::fromUtf8("复盘已取消，所选内容已保留，可以调整后重新生成。"));
    // Opens a fresh window for each entry of windowSizes, with the coordinator state left
    // unchanged between sizes.
    for (const QSize size : windowSizes) {
        const auto window = showMainWindow(shell, size);
        ScreenshotGallery::shoot(*window, sized(QStringLiteral("turn-selection"), size));
    }
}

TEST_F(ScreenshotGalleryTurnSelectionTest, CorrectionSheetWithItsSplittingHint)
{
    const std::vector<SpeechTurn> turns = offerTurns();
    QString longText;
    // Three passes over the ten sentences, each followed by a space, give one thirty-sentence
    // text. trimmed then drops the final space.
    for (int round = 0; round < 3; ++round) {
        for (const char* sentence : gallerySentences) {
            longText += QString::fromUtf8(sentence) + QLatin1Char(' ');
        }
    }
    // Built with no parent and shot on its own, outside the main window, for turn 1 with the long
    // text.
    Corvale::TranscriptCorrectionSheet sheet(turns[1], longText.trimmed(), nullptr);
    // The screenshot only shows the hint if the sheet shows it for this text, so the test stops
    // here when the label is hidden.
    ASSERT_FALSE(sheet.hintLabel()->isHidden());
    ScreenshotGallery::shoot(sheet, QStringLiteral("transcript-correction-sheet-with-hint"));
}

} // namespace turn_selection_gallery_tests
