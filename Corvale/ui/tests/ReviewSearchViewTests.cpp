/*
 * Tests for the review search view on a coordinator-backed page fixture holding two saved reviews.
 * Typing into the search field filters cards from every review, newest review first, and updates a
 * count line or a message line. The tests cover blank and whitespace queries, matching several
 * words across fields regardless of case, dismissed cards still being found, cards keeping their
 * identity when history changes around them, a changed issue getting a new card, lazy creation of
 * cards near the viewport, and a new query scrolling back to the top. A notice from the
 * coordinator is shown as plain text between the title and the field.
 */
#include "Corvale/library-ui/testing/SearchFixtures.h"
#include "Corvale/testing/EventLoopTurns.h"
#include "Corvale/ui/kit/LazyStackView.h"
#include "Corvale/ui/library/DatedIssueCard.h"
#include "Corvale/ui/library/ReviewSearchView.h"
#include "Corvale/ui/review/ReviewIssueCard.h"
#include "Corvale/ui/tests/LibraryPageTest.h"
#include "Corvale/ui/tests/ResultScreensTestSupport.h"
#include "Corvale/testing/CoordinatorState.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace review_search_view_tests {

using Corvale::CoachingIssue;
using Corvale::DatedIssueCard;
using Corvale::IssueType;
using Corvale::ReviewSearchView;
using Corvale::testing::eventually;
using Corvale::testing::settle;
using namespace Corvale::search_testing;
namespace support = Corvale::result_testing;

// The prompt expected in the message label whenever the query is empty or only whitespace.
const QString hint = QStringLiteral("输入关键词，搜索所有已保存的复盘卡片。");

// Two saved reviews, newest first: "Budget" cards in both, the newer one's
// first card dismissed.
class ReviewSearchViewTest : public Corvale::library_page_testing::LibraryPageTest<ReviewSearchView> {
protected:
    // Only "Hiring plan" lacks "budget". The example words are searchable too: "tue" reaches
    // "Budget owner" through its "Tuesday" example.
    std::vector<CoachingIssue> newer { titled("Budget review", "Friday"), titled("Hiring plan", "Monday"),
        titled("Budget owner", "Tuesday") };
    std::vector<CoachingIssue> older { titled("Launch budget", "Friday") };

    void SetUp() override
    {
        // The second review is dated six days before the first, so it becomes history index 1;
        // later tests check card archive ids against that index.
        Corvale::CoordinatorState::setReviewHistory(*coordinator,
            { archive(march12(9), newer, { newer[0].id }, {}, 1), archive(march12(9) - std::chrono::days(6), older) });
    }

    static CoachingIssue titled(const char* title, const char* example)
    {
        // The title is overwritten so each card can be told apart by title in shownTitles.
        CoachingIssue issue = support::practiceIssue(IssueType::clarity, { QString::fromUtf8(example) });
        issue.title = QString::fromUtf8(title);
        return issue;
    }
};

TEST_F(ReviewSearchViewTest, StartsEmptyWithTheHintAndAStyledField)
{
    ReviewSearchView& view = showPage();
    EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("搜索练习卡片"));
    EXPECT_TRUE(view.searchField()->text().isEmpty());
    EXPECT_EQ(view.searchField()->placeholderText(), QStringLiteral("搜索标题、原文、建议或例句"));
    // The search field has a fixed height of 42 pixels.
    EXPECT_EQ(view.searchField()->height(), 42);
    EXPECT_FALSE(view.noticeLabel()->isVisible());
    EXPECT_TRUE(view.messageLabel()->isVisible());
    EXPECT_EQ(view.messageLabel()->text(), hint);
    EXPECT_FALSE(view.countLabel()->isVisible());
    EXPECT_TRUE(view.cards().empty());
}

TEST_F(ReviewSearchViewTest, WhiteSpaceOnlyShowsTheHint)
{
    ReviewSearchView& view = showPage();
    // query() returns the raw text with its spaces, yet the view still treats the query as blank.
    QTest::keyClicks(view.searchField(), QStringLiteral("   "));
    EXPECT_EQ(view.query(), QStringLiteral("   "));
    // Tabs and newlines count as blank just as spaces do.
    for (const QString& text : { QStringLiteral(" \t "), QStringLiteral("\n\t") }) {
        view.searchField()->setText(text);
        EXPECT_TRUE(view.messageLabel()->isVisible());
        EXPECT_EQ(view.messageLabel()->text(), hint);
        EXPECT_FALSE(view.countLabel()->isVisible());
        EXPECT_TRUE(view.cards().empty());
    }
}

TEST_F(ReviewSearchViewTest, TypingListsEveryMatchingCardWithTheCountLine)
{
    ReviewSearchView& view = showPage();
    // Both words, in two fields of one card.
    QTest::keyClicks(view.searchField(), QStringLiteral("budget tue"));
    EXPECT_FALSE(view.messageLabel()->isVisible());
    EXPECT_TRUE(view.countLabel()->isVisible());
    EXPECT_EQ(view.countLabel()->text(), QStringLiteral("找到 1 张卡片"));
    EXPECT_EQ(shownTitles(view), QStringList({ "Budget owner" }));

    // keyClicks appends, so the query becomes "budget tuezzz", which matches nothing and switches
    // to the no-match message.
    QTest::keyClicks(view.searchField(), QStringLiteral("zzz"));
    EXPECT_EQ(view.messageLabel()->text(), QStringLiteral("没有找到匹配的卡片。"));
    EXPECT_FALSE(view.countLabel()->isVisible());
    EXPECT_TRUE(view.cards().empty());

    // Padding and capitals still match all three budget titles, so matching trims the query and
    // ignores case.
    view.searchField()->setText(QStringLiteral("  BUDGET  "));
    EXPECT_EQ(view.countLabel()->text(), QStringLiteral("找到 3 张卡片"));
    // The dismissed card and the one beyond the visible limit of the newer
    // review, then the older review's; each with its star and dismiss menu.
    EXPECT_EQ(shownTitles(view), QStringList({ "Budget review", "Budget owner", "Launch budget" }));
    for (const DatedIssueCard* card : view.cards()) {
        // The dismiss button stays visible even on the card that is already dismissed.
        EXPECT_TRUE(card->card()->replacementButton()->isVisible());
        EXPECT_NE(card->card()->favouriteButton(), nullptr);
    }
    // The third card comes from the older review and carries that review's archive id, not the
    // newer one's.
    EXPECT_EQ(view.cards()[2]->card()->archiveID(), coordinator->reviewHistory()[1].id());
}

TEST_F(ReviewSearchViewTest, ADismissedCardStaysInTheResultsAndStarringKeepsTheCard)
{
    ReviewSearchView& view = showPage();
    // Matches only "Budget owner", which is newer[2].
    view.searchField()->setText(QStringLiteral("owner"));
    ASSERT_EQ(view.cards().size(), 1U);
    DatedIssueCard* shown = view.cards()[0];
    // Page 2 works as a marker: it can only survive if the same card object is kept after the
    // coordinator updates.
    shown->card()->setPage(2);

    shown->card()->replacementActions()[0]->trigger();
    // The dismissal reaches the coordinator asynchronously, so the test waits for it instead of
    // checking at once.
    ASSERT_TRUE(eventually([&] { return coordinator->reviewHistory()[0].dismissedIssueIDs().contains(newer[2].id); }));
    shown->card()->favouriteButton()->click();
    ASSERT_TRUE(
        eventually([&] { return coordinator->reviewHistory()[0].highlightedIssueIDs().contains(newer[2].id); }));
    // Lets the view handle the history changes before the test checks that the card object and its
    // page are unchanged.
    settle();
    ASSERT_EQ(view.cards().size(), 1U);
    EXPECT_EQ(view.cards()[0], shown);
    EXPECT_EQ(shown->card()->page(), 2);
    EXPECT_EQ(view.countLabel()->text(), QStringLiteral("找到 1 张卡片"));
}

TEST_F(ReviewSearchViewTest, ANewReviewIsSearchedAtOnceAndAChangedIssueGetsANewCard)
{
    ReviewSearchView& view = showPage();
    view.searchField()->setText(QStringLiteral("launch"));
    ASSERT_EQ(view.cards().size(), 1U);
    const DatedIssueCard* before = view.cards()[0];

    // The test edits a copy of the history and pushes it back in one step, both changing the older
    // issue and adding a newer review.
    auto history = coordinator->reviewHistory();
    auto changed = older;
    changed[0].whyItMatters = QStringLiteral("Launch dates move when the budget is unclear.");
    history[1].setIssues(changed);
    // The new review is dated later and goes at the front, so its card lists before "Launch
    // budget".
    history.insert(history.begin(), archive(march12(12), { titled("Launch checklist", "Friday") }));
    Corvale::CoordinatorState::setReviewHistory(*coordinator, history);
    settle();

    EXPECT_EQ(shownTitles(view), QStringList({ "Launch checklist", "Launch budget" }));
    // The edited issue gets a new card object that shows the new whyItMatters, rather than reusing
    // the old card.
    EXPECT_NE(view.cards()[1], before);
    EXPECT_EQ(view.cards()[1]->card()->issue().whyItMatters, changed[0].whyItMatters);
}

TEST_F(ReviewSearchViewTest, ThousandsOfResultsMakeOnlyTheCardsNearTheViewport)
{
    std::vector<CoachingIssue> many;
    // Two thousand identical matches, to check that cards are created only near the viewport.
    for (int n = 0; n < 2000; ++n) {
        many.push_back(titled("Budget", "Friday"));
    }
    Corvale::CoordinatorState::setReviewHistory(*coordinator, { archive(march12(9), many) });
    ReviewSearchView& view = showPage(QSize(760, 800));
    view.searchField()->setText(QStringLiteral("budget"));
    EXPECT_EQ(view.countLabel()->text(), QStringLiteral("找到 2000 张卡片"));
    EXPECT_GE(view.cards().size(), 1U);
    // The count reports all 2000 matches, but an 800-pixel-tall view builds fewer than 12 cards.
    EXPECT_LT(view.cards().size(), 12U);
}

TEST_F(ReviewSearchViewTest, ANewQueryShowsItsResultsFromTheTop)
{
    // The cards scrolled through match the first query only.
    std::vector<CoachingIssue> many;
    // 200 "Budget plan" and 100 "Budget plans" cards: the query "budget plan" matches all 300,
    // while "budget plans" matches only the last 100.
    for (int n = 0; n < 300; ++n) {
        many.push_back(titled(n < 200 ? "Budget plan" : "Budget plans", "Friday"));
    }
    Corvale::CoordinatorState::setReviewHistory(*coordinator, { archive(march12(9), many) });
    ReviewSearchView& view = showPage(QSize(760, 800));
    view.searchField()->setText(QStringLiteral("budget plan"));
    QScrollBar* bar = view.list()->verticalScrollBar();
    // Scrolls to the bottom again and again until at least 100 cards exist, giving up after 200
    // steps.
    for (int step = 0; step < 200 && view.cards().size() < 100; ++step) {
        bar->setValue(bar->maximum());
        settle(2);
    }
    ASSERT_GE(view.cards().size(), 100U);

    // Typing "s" narrows the results to 100. The list must restart at the top with few cards, and
    // the first card must be a "Budget plans" card.
    QTest::keyClick(view.searchField(), Qt::Key_S);
    EXPECT_EQ(view.countLabel()->text(), QStringLiteral("找到 100 张卡片"));
    EXPECT_LT(view.cards().size(), 12U);
    // The card count is checked both before and after settling, so no deferred pass builds the
    // earlier, deeper set of cards again.
    settle();
    EXPECT_LT(view.cards().size(), 12U);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(view.cards().front()->card()->issue().title, QStringLiteral("Budget plans"));
    EXPECT_TRUE(
        view.list()->viewport()->rect().contains(view.cards().front()->mapTo(view.list()->viewport(), QPoint(0, 0))));
}

TEST_F(ReviewSearchViewTest, NoticeShowsVerbatimUnderTheTitle)
{
    // The notice contains italic tags, to check that it is shown literally.
    Corvale::CoordinatorState::setReviewNotice(*coordinator, QStringLiteral("无法保存复盘卡片变更：<i>磁盘已满</i>"));
    ReviewSearchView& view = showPage();
    EXPECT_TRUE(view.noticeLabel()->isVisible());
    EXPECT_EQ(view.noticeLabel()->text(), QStringLiteral("无法保存复盘卡片变更：<i>磁盘已满</i>"));
    EXPECT_EQ(view.noticeLabel()->textFormat(), Qt::PlainText);
    // The checks compare edges, so the title sits strictly above the notice and the notice
    // strictly above the search field.
    EXPECT_LT(view.titleLabel()->geometry().bottom(), view.noticeLabel()->geometry().top());
    EXPECT_LT(view.noticeLabel()->geometry().bottom(), view.searchField()->geometry().top());
}

} // namespace review_search_view_tests
