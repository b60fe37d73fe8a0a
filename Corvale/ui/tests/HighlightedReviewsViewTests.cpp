/*
 * Checks the page that gathers starred practice cards from every archived review. Each test seeds
 * the coordinator's review history through CoordinatorState, opens the page with the fixture's
 * showPage, and reads back its labels and DatedIssueCard widgets. Cards follow the history's
 * archive order, and within an archive its issue order, each with its date line above it. The
 * explanation shows when nothing is starred, but stays hidden when starred ids match no issue.
 * Unstarring goes through a card's own favourite button, and cards are built as the list scrolls,
 * so tests that change or scroll wait with settle or eventually before checking.
 */
#include "Corvale/library-ui/testing/SearchFixtures.h"
#include "Corvale/testing/EventLoopTurns.h"
#include "Corvale/ui/kit/LazyStackView.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/library/DatedIssueCard.h"
#include "Corvale/ui/library/HighlightedReviewsView.h"
#include "Corvale/ui/review/ReviewIssueCard.h"
#include "Corvale/ui/tests/LibraryPageTest.h"
#include "Corvale/ui/tests/ResultScreensTestSupport.h"
#include "Platform/text/DateTimeFormatting.h"
#include "Corvale/testing/CoordinatorState.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace highlighted_reviews_view_tests {

using Corvale::CoachingIssue;
using Corvale::DatedIssueCard;
using Corvale::HighlightedReviewsView;
using Corvale::IssueType;
using Corvale::ReviewArchive;
using Corvale::testing::eventually;
using Corvale::testing::settle;
using namespace Corvale::search_testing;
namespace support = Corvale::result_testing;

// The empty-state text, checked both on first opening and after the last card is unstarred.
const QString emptyText = QStringLiteral("在复盘卡片右上角点星标，重要的练习就会出现在这里。");

// LibraryPageTest supplies the coordinator and showPage; titled lets shownTitles report which
// cards appear and in what order.
class HighlightedReviewsViewTest : public Corvale::library_page_testing::LibraryPageTest<HighlightedReviewsView> {
protected:
    static CoachingIssue titled(const QString& title)
    {
        // Every card is the same clarity issue with three examples, so only the title tells cards
        // apart; the tests star issues by id and rely on each issue having its own.
        CoachingIssue issue = support::practiceIssue(IssueType::clarity, support::threeExamples());
        issue.title = title;
        return issue;
    }
};

TEST_F(HighlightedReviewsViewTest, WithoutStarsTheExplanationShowsUnderTheTitle)
{
    HighlightedReviewsView& view = showPage();
    EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("收藏的练习卡片"));
    EXPECT_TRUE(view.emptyLabel()->isVisible());
    EXPECT_EQ(view.emptyLabel()->text(), emptyText);
    EXPECT_FALSE(view.noticeLabel()->isVisible());
    EXPECT_TRUE(view.cards().empty());

    Corvale::CoordinatorState::setReviewNotice(*coordinator, QStringLiteral("<b>无法保存</b>复盘卡片变更"));
    // settle lets the page react to the coordinator's change before the label is read.
    settle();
    EXPECT_TRUE(view.noticeLabel()->isVisible());
    EXPECT_EQ(view.noticeLabel()->text(), QStringLiteral("<b>无法保存</b>复盘卡片变更"));
    // With PlainText the bold tags appear as characters rather than as formatting.
    EXPECT_EQ(view.noticeLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(view.noticeLabel()->palette().color(QPalette::WindowText), Corvale::Look::orange());
}

TEST_F(HighlightedReviewsViewTest, StarredCardsOfEveryReviewUnderTheirDatesWithoutTheDismissMenu)
{
    // The newer archive has three issues; the older one, four days earlier, has two.
    const std::vector<CoachingIssue> newer { titled("A"), titled("B"), titled("C") };
    const std::vector<CoachingIssue> older { titled("D"), titled("E") };
    // "C" is dismissed and still a favourite.
    Corvale::CoordinatorState::setReviewHistory(*coordinator,
        { archive(march12(9), newer, { newer[2].id }, { newer[2].id, newer[0].id }),
            archive(march12(9) - std::chrono::days(4), older, {}, { older[1].id }) });
    HighlightedReviewsView& view = showPage();

    EXPECT_FALSE(view.emptyLabel()->isVisible());
    // Only the starred A, C and E appear. Within the newer archive the order is the issues' order
    // (A before C), not the order of the starred list ({C, A}), and being dismissed does not hide
    // C.
    EXPECT_EQ(shownTitles(view), QStringList({ "A", "C", "E" }));
    for (const DatedIssueCard* card : view.cards()) {
        // These cards offer no replacement, and every favourite button shows the filled star
        // because every shown card is starred.
        EXPECT_FALSE(card->card()->allowsReplacement());
        EXPECT_FALSE(card->card()->replacementButton()->isVisible());
        ASSERT_NE(card->card()->favouriteButton(), nullptr);
        EXPECT_EQ(card->card()->favouriteButton()->property("symbol").toString(), QStringLiteral("star.fill"));
        // The date line is the platform's medium date and short time of the workday start of the
        // card's own archive.
        EXPECT_EQ(card->dateLabel()->text(),
            QString::fromStdU16String(Platform::text::mediumDateShortTime(card->result().workdayStartedAt)));
        // The date line stands above its card.
        EXPECT_LT(card->dateLabel()->geometry().bottom(), card->card()->geometry().top());
    }
    // Each card keeps the id of the archive it came from: card 2 is E, so it points at the older
    // archive and carries its earlier date.
    EXPECT_EQ(view.cards()[0]->card()->archiveID(), coordinator->reviewHistory()[0].id());
    EXPECT_EQ(view.cards()[2]->card()->archiveID(), coordinator->reviewHistory()[1].id());
    EXPECT_EQ(view.cards()[2]->result().workdayStartedAt, march12(9) - std::chrono::days(4));
}

TEST_F(HighlightedReviewsViewTest, StarredIdsThatMatchNoIssueLeaveThePageBlank)
{
    Corvale::CoordinatorState::setReviewHistory(
        *coordinator, { archive(march12(9), { titled("A") }, {}, { Platform::Uuid::random() }) });
    HighlightedReviewsView& view = showPage();
    // Neither cards nor the explanation appear: a star that resolves to no issue still keeps the
    // empty label hidden.
    EXPECT_FALSE(view.emptyLabel()->isVisible());
    EXPECT_TRUE(view.cards().empty());
}

TEST_F(HighlightedReviewsViewTest, UnstarringRemovesTheCardAndTheLastOneBringsTheExplanation)
{
    const std::vector<CoachingIssue> issues { titled("A"), titled("B") };
    Corvale::CoordinatorState::setReviewHistory(
        *coordinator, { archive(march12(9), issues, {}, { issues[0].id, issues[1].id }) });
    HighlightedReviewsView& view = showPage();
    ASSERT_EQ(view.cards().size(), 2U);
    // The pointer is kept to check that the second card survives the first removal as the same
    // widget.
    DatedIssueCard* kept = view.cards()[1];

    // The click unstars through the coordinator, and the card goes only once that change reaches
    // the page, hence eventually.
    view.cards()[0]->card()->favouriteButton()->click();
    ASSERT_TRUE(eventually([&] { return view.cards().size() == 1; }));
    // The other card stays the same widget.
    EXPECT_EQ(view.cards()[0], kept);
    EXPECT_FALSE(view.emptyLabel()->isVisible());

    kept->card()->favouriteButton()->click();
    ASSERT_TRUE(eventually([&] { return view.cards().empty(); }));
    EXPECT_TRUE(view.emptyLabel()->isVisible());
    EXPECT_EQ(view.emptyLabel()->text(), emptyText);
    // The unstarring reached the stored history, not just the page.
    EXPECT_TRUE(coordinator->reviewHistory()[0].highlightedIssueIDs().empty());
}

TEST_F(HighlightedReviewsViewTest, CardsAreMadeAsTheyScrollNear)
{
    std::vector<CoachingIssue> issues;
    std::set<Platform::Uuid> starred;
    // Sixty starred issues in one archive, titled by their number.
    for (int n = 0; n < 60; ++n) {
        // Cards of different heights: some with one example, some with three.
        issues.push_back(support::practiceIssue(
            IssueType::clarity, n % 2 == 0 ? support::threeExamples() : QStringList { QStringLiteral("Friday.") }));
        issues.back().title = QString::number(n);
        starred.insert(issues.back().id);
    }
    Corvale::CoordinatorState::setReviewHistory(*coordinator, { archive(march12(9), issues, {}, starred, 8) });
    // A 760 by 700 page, so only the first screen's cards are made at first.
    HighlightedReviewsView& view = showPage(QSize(760, 700));
    const std::size_t firstScreen = view.cards().size();
    EXPECT_GE(firstScreen, 1U);
    // Between one and nine cards exist, far fewer than sixty, since cards are made only as they
    // come near.
    EXPECT_LT(firstScreen, 10U);
    // Everything made lies within one and a half viewports.
    EXPECT_LT(view.cards().back()->geometry().top(), 700 * 3 / 2);

    QScrollBar* bar = view.list()->verticalScrollBar();
    // Each pass scrolls to the end. Every card made lengthens the list and moves the maximum, so
    // the loop repeats until all sixty exist, giving up after 200 passes.
    for (int step = 0; step < 200 && view.cards().size() < issues.size(); ++step) {
        bar->setValue(bar->maximum());
        settle(3);
    }
    QStringList expected;
    for (int n = 0; n < 60; ++n) {
        expected.append(QString::number(n));
    }
    // Scrolling made every card, in the issues' order.
    EXPECT_EQ(shownTitles(view), expected);
}

} // namespace highlighted_reviews_view_tests
