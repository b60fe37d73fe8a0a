/*
 * Tests for ReviewIssueCard, the paged card for one coaching issue. The fixture launches a real
 * coordinator from a CoordinatorEnvironment of fakes. showCard builds each card over the
 * coordinator's review library and practice speech. Each test then drives the card with button
 * clicks, synthesized drags, menu actions or coordinator state setters. It reads results back from
 * widget properties, the coordinator, the feedback store's weights and the fake playback's audio
 * cache. Effects that land later are awaited with eventually and a predicate, and settle runs
 * after showing, scrolling or hiding so that layout and visibility are current.
 */
#include "Corvale/coaching/FeedbackStore.h"
#include "Corvale/practice-speech/SpeechPlaybackService.h"
#include "Corvale/testing/CoordinatorHarness.h"
#include "Corvale/testing/EventLoopTurns.h"
#include "Corvale/ui/kit/ActivityIndicator.h"
#include "Corvale/ui/kit/CapsuleLabel.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/kit/ViewportPresence.h"
#include "Corvale/ui/review/EvidenceLabel.h"
#include "Corvale/ui/review/ReviewIssueCard.h"
#include "Corvale/ui/review/SpeakerButton.h"
#include "Corvale/ui/tests/ResultScreensTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace review_issue_card_tests {

using Corvale::AppCoordinator;
using Corvale::CoachingIssue;
using Corvale::IssueType;
using Corvale::ReviewArchive;
using Corvale::ReviewIssueCard;
using Corvale::SpeakerButton;
using Corvale::SpeakerButtonContent;
using Corvale::SpeechPlaybackService;
using Corvale::coordinator_testing::CoordinatorEnvironment;
using Corvale::testing::eventually;
using Corvale::testing::settle;
namespace support = Corvale::result_testing;

// A real coordinator over the test fakes, and cards on a window of their
// own, destroyed before the coordinator.
class ReviewIssueCardTest : public ::testing::Test {
protected:
    // Declaration order matters here. The environment is built before the coordinator's
    // initializer calls launch on it, and the reverse destruction order tears down the window
    // first, then the coordinator, then the environment.
    CoordinatorEnvironment environment;
    std::unique_ptr<AppCoordinator> coordinator = environment.launch();
    std::unique_ptr<QWidget> window;

    // Each call replaces the window, so the previous window and the card it parents are deleted.
    // Any card pointer from an earlier call dangles, which is why looping tests call showCard
    // again per case. The defaults mean no archive, replacement allowed and no progress label.
    ReviewIssueCard* showCard(const CoachingIssue& issue, std::optional<Platform::Uuid> archiveID = std::nullopt,
        bool allowsReplacement = true, std::optional<QString> progressLabel = std::nullopt)
    {
        window = std::make_unique<QWidget>();
        window->resize(640, 420);
        auto* layout = new QVBoxLayout(window.get());
        auto* card = new ReviewIssueCard(coordinator->reviewLibrary(), coordinator->practiceSpeech(), issue, archiveID,
            allowsReplacement, std::move(progressLabel), window.get());
        layout->addWidget(card);
        // The trailing stretch takes the spare height, so the card keeps its own height at the top
        // of the window instead of filling all 420 pixels.
        layout->addStretch(1);
        window->show();
        // Letting the event loop run here means show and layout are processed before a test reads
        // sizes, visibility or child widgets.
        settle();
        return card;
    }

    // A left-button drag from `from` by (dx, dy), in `target`'s coordinates,
    // delivered as the application delivers it.
    static void drag(QWidget* target, QPoint from, int dx, int dy)
    {
        const QPoint to = from + QPoint(dx, dy);
        // Integer division truncates toward zero. A drag of (-100, 60) moves through (-50, 30) to
        // (-100, 60), and one of (-70, 0) moves through (-35, 0).
        const QPoint halfway = from + QPoint(dx / 2, dy / 2);
        // The press and release carry LeftButton as the changing button, while the moves carry
        // NoButton with LeftButton held in the buttons mask, as a real drag does. sendEvent
        // delivers each event synchronously to target itself, so a drag started on a child label
        // reaches that label first.
        QMouseEvent press(
            QEvent::MouseButtonPress, from, target->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        for (const QPoint point : { halfway, to }) {
            QMouseEvent move(
                QEvent::MouseMove, point, target->mapToGlobal(point), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &move);
        }
        QMouseEvent release(
            QEvent::MouseButtonRelease, to, target->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    }

    // A sentence counts as pinned when the playback fake's audio cache reports the key for its
    // normalized text and the given voice as visible.
    bool pinned(const QString& sentence, const QString& voice) const
    {
        return environment.playback.audioCache().isVisible(
            SpeechPlaybackService::cacheKey(SpeechPlaybackService::normalizedText(sentence), voice));
    }
};

TEST_F(ReviewIssueCardTest, SwipesTurnPagesFromAnywhereOnTheCardIncludingSelectableText)
{
    struct Case {
        const char* name;
        int page;
        bool onEvidence;
        int dx;
        int dy;
        int expected;
    };
    // Read together, the cases set the boundaries. Exactly 70 pixels left does not turn, and 80
    // left with 60 down does not, but 100 left with 60 down does. A rightward drag goes back a
    // page. Drags past the first or last page leave the page unchanged.
    const Case cases[] = {
        { "exactly 70 to the left", 0, false, -70, 0, 0 },
        { "80 left and 60 down", 0, false, -80, 60, 0 },
        { "100 left and 60 down", 0, false, -100, 60, 1 },
        { "100 right on the first page", 0, false, 100, 0, 0 },
        { "100 left on the last page", 2, false, -100, 0, 2 },
        { "100 right on the last page", 2, false, 100, 0, 1 },
        { "100 left over the selectable evidence", 0, true, -100, 0, 1 },
        { "a short drag over the evidence", 0, true, -30, 0, 0 },
    };
    ReviewIssueCard* card = showCard(support::practiceIssue(IssueType::concision, support::threeExamples()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The page is reset for every case, so each expectation depends only on its own drag and
        // not on the case before it.
        card->setPage(c.page);
        QWidget* target = card;
        // The default start is centred, 6 pixels above the card's bottom edge, so the press lands
        // on the card itself rather than on a child.
        QPoint from(card->width() / 2, card->height() - 6);
        if (c.onEvidence) {
            auto* evidence = card->pageView(0)->findChild<Corvale::EvidenceLabel*>();
            ASSERT_NE(evidence, nullptr);
            // This precondition makes the evidence cases meaningful: the drag starts over text
            // that takes mouse selection, yet must still turn the page.
            ASSERT_TRUE(evidence->textInteractionFlags() & Qt::TextSelectableByMouse);
            target = evidence;
            from = QPoint(evidence->width() / 2, evidence->height() / 2);
        }
        drag(target, from, c.dx, c.dy);
        EXPECT_EQ(card->page(), c.expected);
    }
}

TEST_F(ReviewIssueCardTest, PageButtonsStopAtTheEnds)
{
    ReviewIssueCard* card = showCard(support::practiceIssue(IssueType::concision, support::threeExamples()));
    const char* counters[] = { "1/3", "2/3", "3/3" };
    const char* chips[] = { "问题", "练习", "对照" };
    const QColor colors[] = { Corvale::Look::orange(), Corvale::Look::blue(), Corvale::Look::teal() };
    // Each pass checks the counter, chip text, chip colour, button enablement and which page view
    // shows, then clicks next. The third click happens on the last page with next disabled, so the
    // page stays at 2.
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        EXPECT_EQ(card->page(), page);
        EXPECT_EQ(card->pageCounter()->text(), QString::fromUtf8(counters[page]));
        EXPECT_EQ(card->pageChip()->text(), QString::fromUtf8(chips[page]));
        EXPECT_EQ(card->pageChip()->textColor(), colors[page]);
        EXPECT_EQ(card->previousButton()->isEnabled(), page > 0);
        EXPECT_EQ(card->nextButton()->isEnabled(), page < 2);
        // Exactly one page view is visible at a time: the one matching the current page.
        for (int shown = 0; shown < 3; ++shown) {
            EXPECT_EQ(card->pageView(shown)->isVisible(), shown == page);
        }
        card->nextButton()->click();
    }
    EXPECT_EQ(card->page(), 2);
    // Going back from the last page, two clicks reach page 0. The third is on a disabled button
    // and changes nothing.
    card->previousButton()->click();
    card->previousButton()->click();
    card->previousButton()->click();
    EXPECT_EQ(card->page(), 0);
    EXPECT_EQ(card->previousButton()->accessibleName(), QString::fromUtf8("上一页"));
    EXPECT_EQ(card->nextButton()->accessibleName(), QString::fromUtf8("下一页"));
}

TEST_F(ReviewIssueCardTest, ProgressChipIsGreenOnlyForExactlyImproved)
{
    struct Case {
        const char* name;
        std::optional<QString> label;
        bool green;
    };
    // Only the exact improved text turns the chip green. A longer text containing it, or a
    // different label, keeps the secondary colour.
    const Case cases[] = {
        { "improved", QString::fromUtf8("有所改善"), true },
        { "first time", QString::fromUtf8("首次出现"), false },
        { "containing improved", QString::fromUtf8("这次有所改善"), false },
        { "empty", QString(), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReviewIssueCard* card = showCard(support::practiceIssue(IssueType::grammar, {}), std::nullopt, true, c.label);
        Corvale::CapsuleLabel* chip = card->progressChip();
        ASSERT_TRUE(chip->isVisible());
        EXPECT_EQ(chip->text(), *c.label);
        const QColor expected = c.green ? Corvale::Look::green() : Corvale::Look::secondaryText();
        EXPECT_EQ(chip->textColor(), expected);
        // The capsule fill is the matching named colour at 0.10, paired with the text colour
        // chosen above.
        EXPECT_EQ(chip->fill(),
            Corvale::Look::color(c.green ? Corvale::NamedColor::green : Corvale::NamedColor::secondary, 0.10));
        // An empty label still draws its small capsule.
        EXPECT_GT(chip->width(), 0);
        EXPECT_GT(chip->height(), 0);
    }
    // With no label at all the chip starts hidden. setProgressLabel later shows it and applies the
    // same green rule.
    ReviewIssueCard* card = showCard(support::practiceIssue(IssueType::grammar, {}));
    EXPECT_FALSE(card->progressChip()->isVisible());
    card->setProgressLabel(QString::fromUtf8("有所改善"));
    EXPECT_TRUE(card->progressChip()->isVisible());
    EXPECT_EQ(card->progressChip()->textColor(), Corvale::Look::green());
}

TEST_F(ReviewIssueCardTest, FavouriteFollowsTheSavedReview)
{
    const CoachingIssue issue = support::practiceIssue(IssueType::clarity, support::threeExamples());
    // Without an archive ID the card has no favourite button at all, and the accessor returns
    // null.
    EXPECT_EQ(showCard(issue)->favouriteButton(), nullptr);

    const ReviewArchive archive = support::savedReview(environment.clock.now(), { issue });
    // The archive is put into the coordinator's history before the card is built, so the card is
    // created with a saved review it can favourite against.
    Corvale::CoordinatorState::setReviewHistory(*coordinator, { archive });
    ReviewIssueCard* card = showCard(issue, archive.id());
    QToolButton* star = card->favouriteButton();
    ASSERT_NE(star, nullptr);
    EXPECT_EQ(star->property("symbol").toString(), QStringLiteral("star"));
    EXPECT_EQ(star->toolTip(), QString::fromUtf8("收藏这张卡片"));
    EXPECT_EQ(star->accessibleName(), QString::fromUtf8("收藏这张卡片"));
    EXPECT_EQ(star->text(), QString::fromUtf8("收藏"));
    EXPECT_EQ(star->toolButtonStyle(), Qt::ToolButtonIconOnly);

    // The highlight is set through the coordinator, so the test waits for it. Only then does it
    // check that the star's symbol, tooltip and accessible name switched to their filled state.
    star->click();
    ASSERT_TRUE(eventually([&] { return coordinator->isHighlighted(issue, archive.id()); }));
    EXPECT_EQ(star->property("symbol").toString(), QStringLiteral("star.fill"));
    EXPECT_EQ(star->toolTip(), QString::fromUtf8("取消收藏"));
    EXPECT_EQ(star->accessibleName(), QString::fromUtf8("取消收藏"));

    // A second click on the same button removes the highlight and restores the outline symbol, so
    // the button toggles.
    star->click();
    ASSERT_TRUE(eventually([&] { return !coordinator->isHighlighted(issue, archive.id()); }));
    EXPECT_EQ(star->property("symbol").toString(), QStringLiteral("star"));
}

TEST_F(ReviewIssueCardTest, ReplacementMenuOnlyWhenAllowed)
{
    ReviewIssueCard* card = showCard(support::practiceIssue(IssueType::clarity, {}), std::nullopt, false);
    // Constructed with replacement disallowed, the button is hidden. The setter shows it
    // afterwards without rebuilding the card.
    EXPECT_FALSE(card->replacementButton()->isVisible());
    card->setAllowsReplacement(true);
    EXPECT_TRUE(card->replacementButton()->isVisible());
    EXPECT_EQ(card->replacementButton()->text(), QString::fromUtf8("不适合我"));
    EXPECT_EQ(card->replacementButton()->toolTip(), QString::fromUtf8("移除这张卡片并显示下一项建议"));
    const QList<QAction*> actions = card->replacementActions();
    // The menu order is relied on elsewhere. Index 0 lowers the type's importance weight, and
    // index 1 lowers its accuracy weight, as the dismissal test below shows.
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), QString::fromUtf8("这项对我不重要"));
    EXPECT_EQ(actions[1]->text(), QString::fromUtf8("这项判断不准确"));
}

TEST_F(ReviewIssueCardTest, UnsavedCurrentReviewDismissesThroughTheCurrentReview)
{
    const std::vector<CoachingIssue> issues { support::practiceIssue(IssueType::clarity, {}),
        support::practiceIssue(IssueType::grammar, {}) };
    support::showReview(*coordinator, issues);
    // Weights are captured before any dismissal so that the later comparisons show the direction
    // each action moved them.
    const std::int64_t clarityAccuracy = environment.stores.feedback.accuracyWeight(IssueType::clarity);
    const std::int64_t grammarImportance = environment.stores.feedback.weight(IssueType::grammar);
    const std::int64_t grammarAccuracy = environment.stores.feedback.accuracyWeight(IssueType::grammar);

    showCard(issues[0])->replacementActions()[1]->trigger();
    // The event names the reason ("wrong") and the issue's type.
    ASSERT_TRUE(eventually([&] {
        return environment.coordinatorEvents().contains(QStringLiteral("review_issue_dismissed_wrong_clarity"));
    }));
    // The dismissed clarity issue leaves the daily review, leaving only the grammar issue.
    ASSERT_EQ(coordinator->dailyReview().size(), 1u);
    EXPECT_EQ(coordinator->dailyReview().front().id, issues[1].id);
    EXPECT_LT(environment.stores.feedback.accuracyWeight(IssueType::clarity), clarityAccuracy);

    // "这项对我不重要" lowers the type's importance, not its accuracy.
    showCard(issues[1])->replacementActions()[0]->trigger();
    ASSERT_TRUE(eventually([&] { return coordinator->dailyReview().empty(); }));
    EXPECT_LT(environment.stores.feedback.weight(IssueType::grammar), grammarImportance);
    // Dismissing as unimportant leaves the accuracy weight exactly as captured.
    EXPECT_EQ(environment.stores.feedback.accuracyWeight(IssueType::grammar), grammarAccuracy);
}

TEST_F(ReviewIssueCardTest, SavedReviewsDismissThroughTheirReviewUnlessItIsTheCurrentOne)
{
    struct Case {
        const char* name;
        bool cardOnCurrent;
        bool currentSaved;
        bool currentLosesTheIssue;
    };
    // Only a card on the saved current review removes the issue from the daily review. Dismissing
    // on another saved review, whether or not the current one is saved, records it only in that
    // archive.
    const Case cases[] = {
        { "the saved current review", true, true, true },
        { "another saved review", false, true, false },
        { "a saved review while the current one is not saved", false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CoachingIssue shared = support::practiceIssue(IssueType::concision, {});
        const CoachingIssue other = support::practiceIssue(IssueType::grammar, {});
        const ReviewArchive current = support::savedReview(environment.clock.now(), { shared, other });
        const ReviewArchive older = support::savedReview(environment.clock.now(), { shared }, std::chrono::hours(30));
        Corvale::CoordinatorState::setReviewHistory(*coordinator, { current, older });
        // The current archive ID is set only when the case says the current review is saved.
        // Otherwise it is cleared, so no archive matches the current review.
        Corvale::CoordinatorState::setCurrentReviewArchiveID(
            *coordinator, c.currentSaved ? std::optional(current.id()) : std::nullopt);
        // The shared issue is shown first, so front() below tells whether it was removed: if
        // removed, front() is the grammar issue.
        support::showReview(*coordinator, { shared, other });
        const ReviewArchive& target = c.cardOnCurrent ? current : older;

        ReviewIssueCard* card = showCard(shared, target.id());
        card->replacementActions()[1]->trigger();
        ASSERT_TRUE(
            eventually([&] { return coordinator->archive(target.id())->dismissedIssueIDs().contains(shared.id); }));
        // settle runs after the archive records the dismissal, so any follow-on change to the
        // daily review has happened before it is read.
        settle();
        const bool currentStillShowsIt = coordinator->dailyReview().front().id == shared.id;
        EXPECT_EQ(currentStillShowsIt, !c.currentLosesTheIssue);
        const ReviewArchive& untouched = c.cardOnCurrent ? older : current;
        // The dismissal touches only the target archive. The other archive still has no dismissed
        // IDs even though it holds the same issue.
        EXPECT_TRUE(coordinator->archive(untouched.id())->dismissedIssueIDs().empty());
    }
}

TEST_F(ReviewIssueCardTest, PracticePageHasOneRowPerExampleWithDividersBetween)
{
    struct Case {
        int examples;
        int dividers;
    };
    // Dividers go only between rows: none for 0 or 1 example, and two for 3 examples.
    for (const Case c : { Case { 0, 0 }, Case { 1, 0 }, Case { 3, 2 } }) {
        SCOPED_TRACE(c.examples);
        ReviewIssueCard* card
            = showCard(support::practiceIssue(IssueType::concision, support::threeExamples().mid(0, c.examples)));
        QWidget* practice = card->pageView(1);
        EXPECT_EQ(practice->findChildren<QFrame*>(QStringLiteral("practiceDivider")).size(), c.dividers);
        EXPECT_EQ(card->speakerButtons(1).size(), static_cast<std::size_t>(c.examples));
        const QList<QLabel*> labels = practice->findChildren<QLabel*>();
        ASSERT_FALSE(labels.isEmpty());
        EXPECT_EQ(labels.front()->text(), QString::fromUtf8("听一句，跟读一句"));
        // The labels are the heading plus one per example, so index 2 is the second example, shown
        // numbered and selectable.
        EXPECT_EQ(labels.size(), 1 + c.examples);
        if (c.examples == 3) {
            EXPECT_EQ(labels[2]->text(),
                QStringLiteral("2. My recommendation is to ship on Friday, because the tests are green."));
            EXPECT_TRUE(labels[2]->textInteractionFlags() & Qt::TextSelectableByMouse);
        }
    }
}

TEST_F(ReviewIssueCardTest, SpeakerButtonsShowPreparingPlayingAndTheRateOverThreePresses)
{
    const CoachingIssue issue = support::practiceIssue(IssueType::concision, support::threeExamples());
    ReviewIssueCard* card = showCard(issue);
    std::vector<SpeakerButton*> buttons = card->speakerButtons(1);
    for (SpeakerButton* button : card->speakerButtons(2)) {
        buttons.push_back(button);
    }
    // Three buttons come from the practice rows on page 1 and two from the comparison on page 2.
    ASSERT_EQ(buttons.size(), 5u);
    SpeakerButton* pressed = buttons[1];
    const QString normal = QString::fromUtf8("当前为正常速度；再次点击切换速度并重新播放");
    const QString slow = QString::fromUtf8("当前为慢速；再次点击切换速度并重新播放");
    // Successive presses of the same button alternate the rate: the first plays at normal speed,
    // the second switches to slow and the third back to normal.
    const char* tooltips[] = { "normal", "slow", "normal" };

    for (const char* expected : tooltips) {
        SCOPED_TRACE(expected);
        pressed->click();
        // Right after a click, before playback starts, the button is in the preparing state and
        // shows its spinner.
        EXPECT_EQ(pressed->content().state, SpeakerButtonContent::State::preparing);
        EXPECT_TRUE(pressed->spinner()->isVisibleTo(pressed));
        // While one button prepares, every other button keeps its idle symbol and normal-rate
        // tooltip and stays enabled, so none is locked out.
        for (SpeakerButton* button : buttons) {
            if (button != pressed) {
                EXPECT_EQ(button->property("symbol").toString(), QStringLiteral("speaker.wave.2.fill"));
                EXPECT_EQ(button->toolTip(), normal);
                EXPECT_TRUE(button->isEnabled());
            }
        }
        ASSERT_TRUE(eventually([&] { return pressed->content().state == SpeakerButtonContent::State::playing; }));
        EXPECT_EQ(pressed->property("symbol").toString(), QStringLiteral("speaker.wave.3.fill"));
        EXPECT_EQ(pressed->content().symbolColor, Corvale::NamedColor::blue);
        EXPECT_FALSE(pressed->spinner()->isVisibleTo(pressed));
        // Once playing, the tooltip and accessible name report the rate just chosen by this press.
        EXPECT_EQ(pressed->toolTip(), QString::fromLatin1(expected) == QStringLiteral("slow") ? slow : normal);
        EXPECT_EQ(pressed->accessibleName(),
            QString::fromLatin1(expected) == QStringLiteral("slow")
                ? QString::fromUtf8("以慢速播放英文示范；再次点击切换速度")
                : QString::fromUtf8("以正常速度播放英文示范；再次点击切换速度"));
    }
}

TEST_F(ReviewIssueCardTest, TheSameSentenceInTwoPlacesShowsOneState)
{
    // The better version is also the first practice example.
    const CoachingIssue issue = support::practiceIssue(IssueType::concision, support::threeExamples());
    // This precondition ensures the comparison's last button and the first practice row really
    // speak the same sentence.
    ASSERT_EQ(issue.spokenBetterVersion(), issue.practiceExamples.front());
    ReviewIssueCard* card = showCard(issue);
    SpeakerButton* row = card->speakerButtons(1).front();
    SpeakerButton* comparison = card->speakerButtons(2).back();
    ASSERT_EQ(comparison->sentence(), row->sentence());
    comparison->click();
    ASSERT_TRUE(eventually([&] { return row->content().state == SpeakerButtonContent::State::playing; }));
    // Starting playback from one button puts both in identical content, so state is shared per
    // sentence, not per button.
    EXPECT_EQ(comparison->content(), row->content());
}

TEST_F(ReviewIssueCardTest, PinsItsSentencesOnceWhileInTheViewportAndOneVoiceAtATime)
{
    const CoachingIssue issue = support::practiceIssue(IssueType::concision, support::threeExamples());
    const QStringList sentences = Corvale::ReviewIssueCardContent::sentences(issue);
    // The voice is set before the card exists, so the first pin uses voice-1.
    Corvale::CoordinatorState::setPracticeVoiceIdentifier(*coordinator, QStringLiteral("voice-1"));

    window = std::make_unique<QWidget>();
    window->resize(600, 400);
    auto* outer = new QVBoxLayout(window.get());
    auto* scroll = new QScrollArea(window.get());
    scroll->setWidgetResizable(true);
    auto* column = new QWidget(scroll);
    auto* columnLayout = new QVBoxLayout(column);
    auto* card = new ReviewIssueCard(
        coordinator->reviewLibrary(), coordinator->practiceSpeech(), issue, std::nullopt, true, std::nullopt, column);
    columnLayout->addWidget(card);
    auto* filler = new QWidget(column);
    // The 3000-pixel filler makes the column tall enough that scrolling to 2000 moves the card
    // fully out of the viewport.
    filler->setFixedHeight(3000);
    columnLayout->addWidget(filler);
    scroll->setWidget(column);
    outer->addWidget(scroll);

    // all_of and none_of are not opposites here. A state where only some sentences are pinned
    // fails both checks.
    const auto allPinned = [&](const char* voice) {
        return std::all_of(sentences.begin(), sentences.end(),
            [&](const QString& sentence) { return pinned(sentence, QString::fromLatin1(voice)); });
    };
    const auto nonePinned = [&](const char* voice) {
        return std::none_of(sentences.begin(), sentences.end(),
            [&](const QString& sentence) { return pinned(sentence, QString::fromLatin1(voice)); });
    };

    // Before the window is shown nothing is pinned, so pinning is tied to being on screen, not to
    // construction.
    EXPECT_TRUE(nonePinned("voice-1"));
    window->show();
    settle();
    EXPECT_TRUE(card->presence().isOnScreen());
    EXPECT_TRUE(allPinned("voice-1"));

    // Scrolling a little keeps it on screen: no second pin.
    scroll->verticalScrollBar()->setValue(20);
    settle();
    EXPECT_TRUE(card->presence().isOnScreen());

    // Changing the practice voice moves the pins: voice-1 keys are released and voice-2 keys are
    // pinned while the card stays on screen.
    Corvale::CoordinatorState::setPracticeVoiceIdentifier(*coordinator, QStringLiteral("voice-2"));
    settle();
    EXPECT_TRUE(nonePinned("voice-1"));
    EXPECT_TRUE(allPinned("voice-2"));

    // Scrolled out of the viewport, it is still a visible widget to Qt.
    scroll->verticalScrollBar()->setValue(2000);
    settle();
    EXPECT_TRUE(card->isVisible());
    EXPECT_FALSE(card->presence().isOnScreen());
    EXPECT_TRUE(nonePinned("voice-2"));

    // Scrolling back into the viewport pins the sentences again. Hiding the window then releases
    // them as well.
    scroll->verticalScrollBar()->setValue(0);
    settle();
    EXPECT_TRUE(allPinned("voice-2"));
    window->hide();
    settle();
    EXPECT_TRUE(nonePinned("voice-2"));
}

TEST_F(ReviewIssueCardTest, EvidenceMarkupShowsLiterally)
{
    const QString evidence = QStringLiteral("<b>x</b> & <a href=\"http://example.com\">link</a>\nnext  line");
    ReviewIssueCard* card = showCard(support::practiceIssue(IssueType::grammar, {}, evidence));
    const QList<Corvale::EvidenceLabel*> labels = card->findChildren<Corvale::EvidenceLabel*>();
    // Both evidence labels in the card are checked.
    ASSERT_EQ(labels.size(), 2);
    for (Corvale::EvidenceLabel* label : labels) {
        // The labels use rich text, but links do not respond to the mouse and are not opened
        // externally.
        EXPECT_EQ(label->textFormat(), Qt::RichText);
        EXPECT_FALSE(label->textInteractionFlags() & Qt::LinksAccessibleByMouse);
        EXPECT_FALSE(label->openExternalLinks());
        QTextDocument shown;
        shown.setHtml(label->text());
        // Parsing the label's HTML gives back the evidence exactly, including the tags, ampersand,
        // newline and double space. The card must therefore escape the text rather than pass it
        // through as markup.
        EXPECT_EQ(shown.toPlainText(), evidence);
    }
}

TEST_F(ReviewIssueCardTest, HighlightedPhrasesAreMarkedRedBehind)
{
    ReviewIssueCard* card = showCard(support::practiceIssue(IssueType::concision, {}));
    auto* label = card->pageView(0)->findChild<Corvale::EvidenceLabel*>();
    ASSERT_NE(label, nullptr);
    QTextDocument shown;
    shown.setHtml(label->text());
    EXPECT_EQ(
        shown.toPlainText(), QString::fromUtf8("So \u2009basically\u2009 I think we should maybe ship it on Friday."));
    int marked = 0;
    for (QTextBlock block = shown.begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            // Fragments without a background brush are ordinary text and are skipped.
            if (format.background().style() == Qt::NoBrush) {
                continue;
            }
            ++marked;
            EXPECT_EQ(fragment.fragment().text(), QString::fromUtf8("\u2009basically\u2009"));
            const QColor background = format.background().color();
            // The RGB part is compared exactly and the alpha separately with a tolerance, since
            // the background is the red at roughly 0.24 opacity.
            EXPECT_EQ(background.rgb(), Corvale::Look::red().rgb());
            EXPECT_NEAR(background.alphaF(), 0.24, 0.01);
        }
    }
    // Exactly one fragment carries the marking: the padded phrase.
    EXPECT_EQ(marked, 1);
}

} // namespace review_issue_card_tests
