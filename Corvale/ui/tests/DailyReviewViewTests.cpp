/*
 * Tests DailyReviewView, which is built from the coordinator's session, review run, review library
 * and practice speech, against a coordinator set up as a completed workday with a finished review
 * of three issues. Most tests show the page first and then change coordinator state through
 * CoordinatorState. They then check that the page follows: the notice, the archive id on cards,
 * the progress panel's explanation, the empty state, dismissed cards and the back buttons. Other
 * tests cover cards that are only built once they scroll near the viewport, and the route that
 * makes this page.
 */
#include "Corvale/shell/ContentRoute.h"
#include "Corvale/testing/CoordinatorHarness.h"
#include "Corvale/testing/EventLoopTurns.h"
#include "Corvale/ui/kit/LegalTextBlock.h"
#include "Corvale/ui/review/DailyReviewView.h"
#include "Corvale/ui/review/NextFocusPanel.h"
#include "Corvale/ui/review/ReviewIssueCard.h"
#include "Corvale/ui/review/ReviewProgressPanel.h"
#include "Corvale/ui/shell/PageFactory.h"
#include "Corvale/ui/tests/ResultScreensTestSupport.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace daily_review_view_tests {

using Corvale::AppCoordinator;
using Corvale::AppCoordinatorTestAccess;
using Corvale::CoachingIssue;
using Corvale::DailyReviewView;
using Corvale::IssueType;
using Corvale::ReviewArchive;
using Corvale::WorkdayState;
using Corvale::coordinator_testing::CoordinatorEnvironment;
using Corvale::testing::eventually;
using Corvale::testing::settle;
namespace support = Corvale::result_testing;

// A finished review of a workday on screen, the page in a window of its
// own, destroyed before the coordinator.
class DailyReviewViewTest : public ::testing::Test {
protected:
    // Gives the clock used for every timestamp and the log of coordinator events that
    // continuedEvents counts.
    CoordinatorEnvironment environment;
    std::unique_ptr<AppCoordinator> coordinator;
    // One issue per type, each with three examples; the tests compare cards to this vector by
    // index, so its order is the order the cards are expected in.
    std::vector<CoachingIssue> issues { support::practiceIssue(IssueType::answerStructure, support::threeExamples()),
        support::practiceIssue(IssueType::concision, support::threeExamples()),
        support::practiceIssue(IssueType::grammar, support::threeExamples()) };
    // Declared last, so it is destroyed before coordinator, whose session, run, library and speech
    // objects it was built from.
    std::unique_ptr<DailyReviewView> page;

    void SetUp() override
    {
        environment.attest();
        coordinator = environment.launch();
        // Three hours before the environment's clock; the session and the review turns below share
        // this start.
        const auto start = environment.clock.now() - std::chrono::hours(3);
        AppCoordinatorTestAccess::openSession(*coordinator, start, Corvale::coordinator_testing::makeTurns(4, start));
        // The same four turns are given to the review as to the open session.
        Corvale::CoordinatorState::setTurnsForReview(*coordinator, Corvale::coordinator_testing::makeTurns(4, start));
        Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::completed);
        Corvale::CoordinatorState::setReviewSourceLabel(*coordinator, QString::fromUtf8("本机初步分析"));
        Corvale::CoordinatorState::setReviewScreeningLabel(*coordinator, QString::fromUtf8("本机筛选"));
        // This 12 is the count shown in the summary line ("已分析 12 段重点内容").
        Corvale::CoordinatorState::setReviewCandidateCount(*coordinator, 12);
        // Runs after the labels and count are set, so the review appears with them.
        support::showReview(*coordinator, issues);
    }

    // The default 760×900 is tall enough for the tests that expect all three cards; the
    // lazy-building test passes 760×300 instead.
    DailyReviewView& showPage(QSize size = QSize(760, 900))
    {
        // Assigning replaces and destroys any page from an earlier call, as happens on the second
        // pass of the back-button test's loop.
        page = std::make_unique<DailyReviewView>(coordinator->session(), coordinator->reviewRun(),
            coordinator->reviewLibrary(), coordinator->practiceSpeech());
        page->resize(size);
        page->show();
        // Tests read the page only after settle() has given the event loop its turns.
        settle();
        return *page;
    }

    // Tests compare this count against a value taken before the click rather than zero, because
    // the back-button test clicks twice in one fixture.
    int continuedEvents() const
    {
        return static_cast<int>(environment.coordinatorEvents().count(QStringLiteral("workday_continued_from_review")));
    }
};

// The summary joins source label, screening label, candidate count and issue count with " · ".
// With 12 candidates and 3 issues it reads "… · 已分析 12 段重点内容 · 3 项建议".
TEST_F(DailyReviewViewTest, ResultShowsTheSummaryLineTheCardsAndThePicker)
{
    DailyReviewView& view = showPage();
    EXPECT_TRUE(view.resultView()->isVisible());
    EXPECT_FALSE(view.emptyView()->isVisible());
    EXPECT_EQ(
        view.summaryText()->text(), QString::fromUtf8("本机初步分析 · 本机筛选 · 已分析 12 段重点内容 · 3 项建议"));
    EXPECT_FALSE(view.resultNotice()->isVisible());
    // ASSERT rather than EXPECT, so the indexed loop below never runs past the cards that exist.
    ASSERT_EQ(view.cards().size(), 3u);
    for (std::size_t index = 0; index < 3; ++index) {
        EXPECT_EQ(view.cards()[index]->issue().id, issues[index].id);
        EXPECT_TRUE(view.cards()[index]->allowsReplacement());
        EXPECT_EQ(view.cards()[index]->progressLabel(), coordinator->progressLabel(issues[index]));
    }
    ASSERT_NE(view.nextFocusPanel(), nullptr);
    EXPECT_TRUE(view.nextFocusPanel()->isVisible());

    // No settle() follows, so the notice must appear as soon as the coordinator's state changes.
    Corvale::CoordinatorState::setReviewNotice(*coordinator, QString::fromUtf8("复盘已完成，但保存失败。"));
    EXPECT_TRUE(view.resultNotice()->isVisible());
    EXPECT_EQ(view.resultNotice()->text(), QString::fromUtf8("复盘已完成，但保存失败。"));
}

// Until the review is archived, cards have no archive id and no favourite button. Once a saved
// archive becomes current, every card has its id and a button.
TEST_F(DailyReviewViewTest, CardsGetTheCurrentArchiveIdOrNone)
{
    DailyReviewView& view = showPage();
    for (Corvale::ReviewIssueCard* card : view.cards()) {
        EXPECT_FALSE(card->archiveID().has_value());
        EXPECT_EQ(card->favouriteButton(), nullptr);
    }

    // Card 1 is moved to page 2 before the archive changes; the last check shows that page
    // survives the change.
    view.cards()[1]->setPage(2);
    const ReviewArchive saved = support::savedReview(environment.clock.now(), issues);
    Corvale::CoordinatorState::setReviewHistory(*coordinator, { saved });
    Corvale::CoordinatorState::setCurrentReviewArchiveID(*coordinator, saved.id());
    settle();
    ASSERT_EQ(view.cards().size(), 3u);
    for (Corvale::ReviewIssueCard* card : view.cards()) {
        EXPECT_EQ(card->archiveID(), saved.id());
        EXPECT_NE(card->favouriteButton(), nullptr);
    }
    EXPECT_EQ(view.cards()[1]->page(), 2);
}

// The explanation stays at the not-comparable text both before saving and with a current archive
// that has no snapshot. It changes only when the current archive carries a comparable snapshot, to
// a count of one review done and two to go.
TEST_F(DailyReviewViewTest, ProgressPanelIsComparableOnlyWithAComparableSnapshot)
{
    const QString notComparable
        = QString::fromUtf8("这次内容较少，暂不纳入趋势比较。多积累一些内容后，变化判断会更可靠。");
    DailyReviewView& view = showPage();
    EXPECT_EQ(view.progressPanel()->content().explanation, notComparable);

    const ReviewArchive withoutSnapshot = support::savedReview(environment.clock.now(), issues);
    Corvale::CoordinatorState::setReviewHistory(*coordinator, { withoutSnapshot });
    Corvale::CoordinatorState::setCurrentReviewArchiveID(*coordinator, withoutSnapshot.id());
    EXPECT_EQ(view.progressPanel()->content().explanation, notComparable);

    // The zero-hour offset saves it at the clock's current time, like the archive without a
    // snapshot.
    const ReviewArchive comparable
        = support::savedReview(environment.clock.now(), issues, std::chrono::hours(0), support::comparableSnapshot());
    Corvale::CoordinatorState::setReviewHistory(*coordinator, { comparable });
    Corvale::CoordinatorState::setCurrentReviewArchiveID(*coordinator, comparable.id());
    EXPECT_EQ(view.progressPanel()->content().explanation,
        QString::fromUtf8("已完成 1 次复盘。再完成 2 次，Corvale会比较你前后的表达变化。"));
}

TEST_F(DailyReviewViewTest, EmptyReviewShowsTheExplanationAndNoticeWithoutPanels)
{
    // Emptied before showPage, so the page is built in its empty state rather than switching to
    // it.
    support::showReview(*coordinator, {});
    Corvale::CoordinatorState::setReviewNotice(*coordinator, QString::fromUtf8("已改用本机复盘。"));
    DailyReviewView& view = showPage();
    EXPECT_FALSE(view.resultView()->isVisible());
    EXPECT_TRUE(view.emptyView()->isVisible());
    // Only visible labels are kept, in findChildren order, so the expected list is exactly title,
    // explanation and notice.
    const QList<QLabel*> labels = view.emptyView()->findChildren<QLabel*>();
    QStringList texts;
    for (QLabel* label : labels) {
        if (label->isVisible()) {
            texts << label->text();
        }
    }
    EXPECT_EQ(texts,
        (QStringList { QString::fromUtf8("本次没有足够的内容生成建议"),
            QString::fromUtf8("筛选后的内容不足以支持具体建议。可以继续实时转写，积累更多内容后再次分析。"),
            QString::fromUtf8("已改用本机复盘。") }));
    EXPECT_TRUE(view.cards().empty());
    EXPECT_FALSE(view.progressPanel()->isVisible());
    // In the empty state the progress panel is only hidden, while the next-focus panel does not
    // exist at all.
    EXPECT_EQ(view.nextFocusPanel(), nullptr);

    // Clearing the notice with nullopt hides the empty state's notice label.
    Corvale::CoordinatorState::setReviewNotice(*coordinator, std::nullopt);
    EXPECT_FALSE(view.emptyNotice()->isVisible());
}

TEST_F(DailyReviewViewTest, DismissingTheLastCardsSwitchesToTheEmptyState)
{
    DailyReviewView& view = showPage();
    // Dismissal lands later, hence the wait; the two cards left keep the order of issues 0 and 2.
    view.cards()[1]->dismiss(Corvale::IssueFeedback::notImportant);
    ASSERT_TRUE(eventually([&] { return view.cards().size() == 2; }));
    EXPECT_EQ(
        view.summaryText()->text(), QString::fromUtf8("本机初步分析 · 本机筛选 · 已分析 12 段重点内容 · 2 项建议"));
    EXPECT_EQ(view.cards()[0]->issue().id, issues[0].id);
    EXPECT_EQ(view.cards()[1]->issue().id, issues[2].id);

    for (Corvale::ReviewIssueCard* card : view.cards()) {
        card->dismiss(Corvale::IssueFeedback::wrong);
    }
    ASSERT_TRUE(eventually([&] { return view.emptyView()->isVisible(); }));
    EXPECT_TRUE(view.cards().empty());
}

// Runs once for the result view and once for the empty view. The button in each carries the same
// text and adds exactly one continued event, leaving the workday paused.
TEST_F(DailyReviewViewTest, EachBackButtonContinuesTheWorkdayOnce)
{
    for (const bool empty : { false, true }) {
        SCOPED_TRACE(empty ? "empty state" : "result");
        // Reset on each pass because the previous click left the workday paused.
        Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::completed);
        support::showReview(*coordinator, empty ? std::vector<CoachingIssue> {} : issues);
        DailyReviewView& view = showPage();
        const int before = continuedEvents();
        QPushButton* back = empty ? view.emptyBackButton() : view.resultBackButton();
        ASSERT_TRUE(back->isVisible());
        EXPECT_EQ(back->text(), QString::fromUtf8("返回实时转写"));
        back->click();
        ASSERT_TRUE(eventually([&] { return continuedEvents() == before + 1; }));
        // Settling after the first event arrives, then checking the count again, catches a second
        // event that shows up late.
        settle();
        EXPECT_EQ(continuedEvents(), before + 1);
        EXPECT_EQ(coordinator->workdayState(), WorkdayState::paused);
    }
}

TEST_F(DailyReviewViewTest, CardsAreBuiltAsTheyComeNearTheViewport)
{
    // At 300 pixels tall, at least one but fewer than three cards are built, and the next-focus
    // panel is not yet visible.
    DailyReviewView& view = showPage(QSize(760, 300));
    const std::size_t built = view.cards().size();
    EXPECT_GE(built, 1u);
    EXPECT_LT(built, 3u);
    EXPECT_FALSE(view.nextFocusPanel()->isVisible());
    // The bar's maximum grows as cards are built, so one jump to the end may not reach the last
    // card; ten tries bound the loop.
    for (int step = 0; step < 10 && view.cards().size() < 3; ++step) {
        QScrollBar* bar = view.list()->verticalScrollBar();
        bar->setValue(bar->maximum());
        settle();
    }
    EXPECT_EQ(view.cards().size(), 3u);
    EXPECT_TRUE(view.nextFocusPanel()->isVisible());
}

TEST_F(DailyReviewViewTest, TheCompletedRouteShowsThePage)
{
    Corvale::ContentRoute route;
    route.view = Corvale::ContentRoute::View::dailyReviewView;
    // With a null parent, the unique_ptr alone owns the made page.
    const std::unique_ptr<QWidget> made(Corvale::PageFactory::makePage(route, coordinator->objects(), nullptr));
    EXPECT_NE(qobject_cast<DailyReviewView*>(made.get()), nullptr);
}

} // namespace daily_review_view_tests
