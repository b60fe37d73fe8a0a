/*
 * Tests of the saved-review library pages: the history list, the archived review detail,
 * favourites and search. Each page is built over a coordinator launched from a test environment.
 * The tests change the coordinator's history, notice or unavailable reason through
 * CoordinatorState and check that the pages follow. Rows and cards are kept where their review or
 * issue is unchanged, counts and dates stay in step across pages, and routing through PageFactory
 * moves between history and detail. Dates are read through a calendar callback set to Shanghai,
 * and asynchronous changes are awaited with settle or eventually.
 */
#include "Corvale/coordinator/AppCoordinator.h"
#include "Corvale/library-ui/testing/ProgressDashboardFixtures.h"
#include "Corvale/library-ui/testing/SavedReviewFixtures.h"
#include "Corvale/shell/ContentRoute.h"
#include "Corvale/testing/CoordinatorHarness.h"
#include "Corvale/testing/EventLoopTurns.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/library/ArchivedReviewView.h"
#include "Corvale/ui/library/DatedIssueCard.h"
#include "Corvale/ui/library/HighlightedReviewsView.h"
#include "Corvale/ui/library/ReviewHistoryRow.h"
#include "Corvale/ui/library/ReviewHistoryView.h"
#include "Corvale/ui/library/ReviewSearchView.h"
#include "Corvale/ui/review/NextFocusPanel.h"
#include "Corvale/ui/review/ReviewIssueCard.h"
#include "Corvale/ui/review/ReviewProgressPanel.h"
#include "Corvale/ui/review/SavedFocusView.h"
#include "Corvale/ui/shell/PageFactory.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace review_history_view_tests {

using namespace std::chrono_literals;
using namespace Corvale::library_ui_testing;
using Corvale::AppCoordinator;
using Corvale::ArchivedReviewView;
using Corvale::ContentRoute;
using Corvale::DatedIssueCard;
using Corvale::IssueType;
using Corvale::ReviewArchive;
using Corvale::ReviewHistoryRow;
using Corvale::ReviewHistoryView;
using Corvale::ReviewLibraryPage;
using Corvale::testing::eventually;
using Corvale::testing::settle;

// 2026-12-12 16:37 UTC, already the 13th in Shanghai.
const Date started = utc(2026y / std::chrono::December / 12, 16, 37);

// The library pages over a real coordinator, in zh_CN and Shanghai's zone;
// each page in a window of its own, destroyed before the coordinator.
class ReviewHistoryViewTest : public ::testing::Test {
protected:
    // Members are initialized in order, so the locale applies before the environment and the
    // coordinator it launches.
    ScopedDefaultLocale locale { "zh_CN" };
    Corvale::coordinator_testing::CoordinatorEnvironment environment;
    // Made in SetUp. Declared after environment, so it is destroyed before the environment it came
    // from.
    std::unique_ptr<AppCoordinator> coordinator;
    // Each archive id the history page's open callback receives, in click order.
    std::vector<Platform::Uuid> opened;

    void SetUp() override
    {
        // attest() runs before launch(). The launched coordinator is what every page here reads
        // from.
        environment.attest();
        coordinator = environment.launch();
    }

    // Returns a new calendar on each call. Pages take a function like this for their dates, and
    // the drawings test counts how often a page calls it.
    static Platform::LocalCalendar shanghai() { return Platform::LocalCalendar("Asia/Shanghai"); }

    // Shown and settled before returning, so the rows exist when the test reads them.
    std::unique_ptr<ReviewHistoryView> historyPage()
    {
        auto page = std::make_unique<ReviewHistoryView>(
            coordinator->reviewLibrary(), [this](const Platform::Uuid& archiveID) { opened.push_back(archiveID); },
            &shanghai);
        page->resize(760, 700);
        page->show();
        settle();
        return page;
    }

    std::unique_ptr<ArchivedReviewView> archivedPage(
        const Platform::Uuid& archiveID, std::function<void()> back = [] {})
    {
        auto page = std::make_unique<ArchivedReviewView>(
            coordinator->reviewLibrary(), coordinator->practiceSpeech(), archiveID, std::move(back), &shanghai);
        page->resize(760, 900);
        page->show();
        settle();
        return page;
    }

    // The label's text while it shows; "<hidden>" else.
    static QString shownText(const QWidget& page, const char* name)
    {
        const auto* label = page.findChild<QLabel*>(QString::fromLatin1(name));
        if (label == nullptr) {
            return QStringLiteral("<no label %1>").arg(QString::fromLatin1(name));
        }
        // Visibility is judged relative to the page, so the answer does not depend on whether the
        // page's own window is on screen.
        return label->isVisibleTo(&page) ? label->text() : QStringLiteral("<hidden>");
    }

    static QColor textColor(const QWidget& page, const char* name)
    {
        // Expects the label to exist, and reads the colour its palette gives the text.
        return page.findChild<QLabel*>(QString::fromLatin1(name))->palette().color(QPalette::WindowText);
    }

    static QStringList rowTexts(const ReviewHistoryView& page)
    {
        QStringList texts;
        for (const ReviewHistoryRow* row : page.rows()) {
            // Every listed row must be visible within the page, not merely exist.
            EXPECT_TRUE(row->isVisibleTo(&page));
            texts << row->dateLabel()->text() + QStringLiteral(" | ") + row->detailLabel()->text();
        }
        return texts;
    }

    // The page made for the coordinator's library page, as the main window
    // routes it.
    std::unique_ptr<QWidget> routedPage()
    {
        // The route the main window would build for a ready workday. The page is made without a
        // parent, so the returned pointer owns it.
        const ContentRoute route
            = ContentRoute::mainInterface(coordinator->libraryPage(), Corvale::WorkdayState::ready, false, false);
        return std::unique_ptr<QWidget>(Corvale::PageFactory::makePage(route, coordinator->objects(), nullptr));
    }
};

TEST_F(ReviewHistoryViewTest, WithoutSavedReviewsThePageSaysSoUnderTheStorageNote)
{
    const auto page = historyPage();
    EXPECT_EQ(shownText(*page, "title"), "历史复盘");
    EXPECT_EQ(shownText(*page, "notice"), "<hidden>");
    EXPECT_EQ(
        shownText(*page, "storageNote"), "复盘卡片加密保存在这台电脑，直到你在设置中删除。原始转写仍按 7 天规则清理。");
    EXPECT_EQ(shownText(*page, "emptyText"), "还没有已保存的复盘。");
    // With no reviews there are no row widgets at all, not merely hidden ones.
    EXPECT_TRUE(page->rows().empty());
    EXPECT_TRUE(page->findChildren<ReviewHistoryRow*>().isEmpty());
}

// While the keyring keeps the key, the page never reads as if the reviews
// were gone.
TEST_F(ReviewHistoryViewTest, AnUnreadableHistorySaysWhyUntilItIsRead)
{
    const auto page = historyPage();
    const QString why = QStringLiteral("已保存的复盘暂时无法读取，并没有丢失：系统密钥环已锁定。");
    // The reason replaces the empty text. Clearing it with nullopt restores the ordinary empty
    // text.
    Corvale::CoordinatorState::setReviewHistoryUnavailableReason(*coordinator, why);
    EXPECT_EQ(shownText(*page, "emptyText"), why);

    Corvale::CoordinatorState::setReviewHistoryUnavailableReason(*coordinator, std::nullopt);
    EXPECT_EQ(shownText(*page, "emptyText"), "还没有已保存的复盘。");
}

TEST_F(ReviewHistoryViewTest, RowsShowNewestFirstAndFollowTheHistory)
{
    const auto issues = savedIssues(8);
    // Eight issues with one dismissed leave seven, of which the limit of five are counted. Two are
    // highlighted, which gives the row's two favourites.
    const ReviewArchive newest = SavedReview { .workdayStartedAt = started,
        .issues = issues,
        .dismissed = { issues[0].id },
        .highlighted = { issues[0].id, issues[1].id },
        .visibleIssueLimit = 5 }
                                     .make();
    const ReviewArchive older = SavedReview { .workdayStartedAt = started - std::chrono::days(2),
        .issues = savedIssues(1),
        .sourceLabel = QStringLiteral("云端复盘") }
                                    .make();
    Corvale::CoordinatorState::setReviewHistory(*coordinator, { newest, older });
    const auto page = historyPage();
    EXPECT_EQ(shownText(*page, "emptyText"), "<hidden>");
    // Dates read in Shanghai time, eight hours ahead of the UTC start, so both rows fall on the
    // day after their UTC date at 00:37.
    EXPECT_EQ(rowTexts(*page),
        QStringList({ "2026年12月13日 00:37 | 本机初步分析 · 5 项建议 · 2 项收藏",
            "2026年12月11日 00:37 | 云端复盘 · 1 项建议 · 0 项收藏" }));
    // Kept to prove later that the older row is the same widget after the history changes.
    ReviewHistoryRow* olderRow = page->rows()[1];

    // A review saved meanwhile comes first; the rows already shown stay.
    const ReviewArchive added = SavedReview { .workdayStartedAt = started + 1h }.make();
    Corvale::CoordinatorState::setReviewHistory(*coordinator, { added, newest, older });
    ASSERT_EQ(page->rows().size(), 3u);
    EXPECT_EQ(page->rows()[0]->historyRow().archiveID, added.id());
    EXPECT_EQ(page->rows()[2], olderRow);

    // Deleting every review leaves the empty text.
    Corvale::CoordinatorState::setReviewHistory(*coordinator, {});
    EXPECT_TRUE(page->rows().empty());
    EXPECT_EQ(shownText(*page, "emptyText"), "还没有已保存的复盘。");
}

TEST_F(ReviewHistoryViewTest, ANewNoticeLeavesTheRowsAlone)
{
    Corvale::CoordinatorState::setReviewHistory(*coordinator, { SavedReview { .workdayStartedAt = started }.make() });
    // Counts calls of the calendar callback, one per drawing of the rows.
    int drawings = 0;
    ReviewHistoryView page(
        coordinator->reviewLibrary(), [](const Platform::Uuid&) {},
        [&drawings] {
            ++drawings;
            return shanghai();
        });
    // The page draws once on construction, before it is ever shown.
    ASSERT_EQ(drawings, 1);
    Corvale::CoordinatorState::setReviewNotice(*coordinator, QStringLiteral("复盘保存失败：磁盘已满。"));
    EXPECT_EQ(shownText(page, "notice"), "复盘保存失败：磁盘已满。");
    // A notice alone does not redraw the rows. A history change does, and the notice survives that
    // redraw.
    EXPECT_EQ(drawings, 1);
    Corvale::CoordinatorState::setReviewHistory(*coordinator, {});
    EXPECT_EQ(drawings, 2);
    EXPECT_EQ(shownText(page, "notice"), "复盘保存失败：磁盘已满。");
}

TEST_F(ReviewHistoryViewTest, AReviewsDateReadsTheSameOnEveryLibraryPage)
{
    const auto issues = savedIssues(1);
    const ReviewArchive review
        = SavedReview { .workdayStartedAt = started, .issues = issues, .highlighted = { issues[0].id } }.make();
    Corvale::CoordinatorState::setReviewHistory(*coordinator, { review });
    const auto history = historyPage();
    // Favourites and search use the same library and calendar callback. Search only finds the card
    // once its field holds the issue's title, hence the settle after typing.
    Corvale::HighlightedReviewsView favourites(coordinator->reviewLibrary(), coordinator->practiceSpeech(), &shanghai);
    Corvale::ReviewSearchView search(coordinator->reviewLibrary(), coordinator->practiceSpeech(), &shanghai);
    for (QWidget* page : std::initializer_list<QWidget*> { &favourites, &search }) {
        page->resize(760, 900);
        page->show();
    }
    search.searchField()->setText(issues[0].title);
    settle();

    ASSERT_EQ(favourites.cards().size(), 1u);
    ASSERT_EQ(search.cards().size(), 1u);
    // All three pages render the same workday start as the same Shanghai date and time.
    EXPECT_EQ(history->rows()[0]->dateLabel()->text(), "2026年12月13日 00:37");
    EXPECT_EQ(favourites.cards()[0]->dateLabel()->text(), "2026年12月13日 00:37");
    EXPECT_EQ(search.cards()[0]->dateLabel()->text(), "2026年12月13日 00:37");
}

TEST_F(ReviewHistoryViewTest, AClickOnARowOpensThatReview)
{
    const ReviewArchive newest = SavedReview { .workdayStartedAt = started }.make();
    const ReviewArchive older = SavedReview { .workdayStartedAt = started - 24h }.make();
    Corvale::CoordinatorState::setReviewHistory(*coordinator, { newest, older });
    const auto page = historyPage();
    // Clicking near the right edge of the second row, away from its labels, opens the older
    // review. A click on the first row's date label opens the newest too, so a click on a row's
    // child opens the row.
    QTest::mouseClick(page->rows()[1], Qt::LeftButton, {}, QPoint(page->rows()[1]->width() - 20, 10));
    EXPECT_EQ(opened, std::vector<Platform::Uuid>({ older.id() }));
    QTest::mouseClick(page->rows()[0]->dateLabel(), Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<Platform::Uuid>({ older.id(), newest.id() }));
}

TEST_F(ReviewHistoryViewTest, TheRoutedPagesOpenTheDetailAndGoBackToTheHistory)
{
    const ReviewArchive newest = SavedReview { .workdayStartedAt = started }.make();
    const ReviewArchive older = SavedReview { .workdayStartedAt = started - 24h }.make();
    Corvale::CoordinatorState::setReviewHistory(*coordinator, { newest, older });
    Corvale::CoordinatorState::setLibraryPage(*coordinator, ReviewLibraryPage::history());
    const auto history = routedPage();
    auto* historyView = qobject_cast<ReviewHistoryView*>(history.get());
    ASSERT_NE(historyView, nullptr);
    // On the routed page a row click changes the coordinator's library page to that review's
    // detail, instead of reaching a test callback.
    historyView->rows()[1]->click();
    EXPECT_EQ(coordinator->libraryPage(), ReviewLibraryPage::detail(older.id()));

    // Routing again from the changed library page yields the detail view. Its back button returns
    // the library page to the history.
    const auto detail = routedPage();
    auto* detailView = qobject_cast<ArchivedReviewView*>(detail.get());
    ASSERT_NE(detailView, nullptr);
    EXPECT_EQ(detailView->archiveID(), older.id());
    EXPECT_EQ(detailView->backButton()->text(), "返回历史复盘");
    detailView->backButton()->click();
    EXPECT_EQ(coordinator->libraryPage(), ReviewLibraryPage::history());
}

TEST_F(ReviewHistoryViewTest, TheNoticeShowsInOrangeOnBothPages)
{
    const ReviewArchive review = SavedReview { .workdayStartedAt = started }.make();
    Corvale::CoordinatorState::setReviewHistory(*coordinator, { review });
    const auto history = historyPage();
    const auto detail = archivedPage(review.id());
    // A random id gives the missing-review variant, which must show the notice as well.
    const auto missing = archivedPage(Platform::Uuid::random());
    Corvale::CoordinatorState::setReviewNotice(*coordinator, QStringLiteral("复盘保存失败：磁盘已满。"));
    for (const QWidget* page : std::initializer_list<const QWidget*> { history.get(), detail.get(), missing.get() }) {
        EXPECT_EQ(shownText(*page, "notice"), "复盘保存失败：磁盘已满。");
        // The notice text takes the look's orange on each of the three pages.
        EXPECT_EQ(textColor(*page, "notice"), Corvale::Look::orange());
    }
    Corvale::CoordinatorState::setReviewNotice(*coordinator, std::nullopt);
    for (const QWidget* page : std::initializer_list<const QWidget*> { history.get(), detail.get(), missing.get() }) {
        EXPECT_EQ(shownText(*page, "notice"), "<hidden>");
    }
}

TEST_F(ReviewHistoryViewTest, AnUnknownReviewShowsOnlyItsTextAndTheBackButtonStillWorks)
{
    int backs = 0;
    // An id no history holds: the page shows only its missing text, and back still calls the given
    // callback once.
    const auto page = archivedPage(Platform::Uuid::random(), [&backs] { ++backs; });
    EXPECT_EQ(shownText(*page, "missingText"), "这份复盘已删除或暂时无法读取。");
    for (const char* part : { "heading", "summary", "emptyText" }) {
        EXPECT_EQ(shownText(*page, part), "<hidden>") << part;
    }
    EXPECT_FALSE(page->progressPanel()->isVisibleTo(page.get()));
    EXPECT_TRUE(page->cards().empty());
    EXPECT_EQ(page->nextFocusPanel(), nullptr);
    EXPECT_FALSE(page->savedFocusView()->isVisibleTo(page.get()));
    page->backButton()->click();
    EXPECT_EQ(backs, 1);
}

TEST_F(ReviewHistoryViewTest, TheSavedReviewShowsHeadingSummaryPanelCardsAndPicker)
{
    const auto issues = savedIssues(4);
    const ReviewArchive review = SavedReview {
        .workdayStartedAt = started, .issues = issues, .snapshot = snapshotOf(4), .signals = {}
    }.make();
    Corvale::CoordinatorState::setReviewHistory(*coordinator, { review });
    const auto page = archivedPage(review.id());
    EXPECT_EQ(shownText(*page, "missingText"), "<hidden>");
    EXPECT_EQ(shownText(*page, "heading"), "2026年12月13日星期日 00:37 · 复盘结果");
    EXPECT_EQ(shownText(*page, "summary"), "本机初步分析 · 本机筛选 · 已分析 12 段重点内容");
    ASSERT_TRUE(page->progressPanel()->isVisibleTo(page.get()));
    EXPECT_EQ(page->progressPanel()->content().explanation,
        std::optional<QString>("这次内容较少，暂不纳入趋势比较。多积累一些内容后，变化判断会更可靠。"));
    ASSERT_EQ(page->cards().size(), 3u);
    for (std::size_t index = 0; index < 3; ++index) {
        const Corvale::ReviewIssueCard& card = *page->cards()[index];
        EXPECT_EQ(card.issue().id, issues[index].id);
        // Each card is tied to this archive, allows replacement, has no progress label and offers
        // a favourite button.
        EXPECT_EQ(card.archiveID(), std::optional(review.id()));
        EXPECT_TRUE(card.allowsReplacement());
        EXPECT_EQ(card.progressLabel(), std::nullopt);
        EXPECT_NE(card.favouriteButton(), nullptr);
    }
    EXPECT_EQ(shownText(*page, "emptyText"), "<hidden>");

    // The newest review offers the types of its visible cards.
    ASSERT_NE(page->nextFocusPanel(), nullptr);
    EXPECT_FALSE(page->savedFocusView()->isVisibleTo(page.get()));
    const auto& choices = page->nextFocusPanel()->content().choices;
    ASSERT_EQ(choices.size(), 3u);
    EXPECT_EQ(choices[0].title, "先说结论");
    EXPECT_EQ(choices[1].title, "表达更清楚");
    EXPECT_EQ(choices[2].title, "说得更简洁");
    // The second button picks clarity. The change reaches the coordinator asynchronously, so
    // eventually waits for it, and the panel is looked up again after settle rather than held.
    page->nextFocusPanel()->buttons()[1]->click();
    ASSERT_TRUE(
        eventually([&] { return coordinator->nextFocusType() == std::optional(IssueType(IssueType::clarity)); }));
    settle();
    ASSERT_NE(page->nextFocusPanel(), nullptr);
    EXPECT_TRUE(page->nextFocusPanel()->content().choices[1].isSelected);
}

TEST_F(ReviewHistoryViewTest, AnOlderReviewShowsItsStoredFocusOrNoFocusElement)
{
    const ReviewArchive newest = SavedReview { .workdayStartedAt = started, .issues = savedIssues(2) }.make();
    const ReviewArchive withFocus = SavedReview { .workdayStartedAt = started - 48h,
        .issues = savedIssues(2),
        .nextFocusType = IssueType::pacePauses }
                                        .make();
    const ReviewArchive withoutFocus
        = SavedReview { .workdayStartedAt = started - 72h, .issues = savedIssues(2) }.make();
    // Three reviews newest first. Only the newest offers a next-focus panel, so the other two show
    // either their stored focus or nothing.
    Corvale::CoordinatorState::setReviewHistory(*coordinator, { newest, withFocus, withoutFocus });

    const auto focused = archivedPage(withFocus.id());
    EXPECT_EQ(focused->nextFocusPanel(), nullptr);
    ASSERT_TRUE(focused->savedFocusView()->isVisibleTo(focused.get()));
    EXPECT_EQ(focused->savedFocusView()->findChild<QLabel*>("focusName")->text(), "语速和停顿");
    // The stored-focus review's progress panel stays hidden.
    EXPECT_FALSE(focused->progressPanel()->isVisibleTo(focused.get()));

    const auto unfocused = archivedPage(withoutFocus.id());
    EXPECT_EQ(unfocused->nextFocusPanel(), nullptr);
    EXPECT_FALSE(unfocused->savedFocusView()->isVisibleTo(unfocused.get()));
}

TEST_F(ReviewHistoryViewTest, DismissingBringsTheNextIssueAndTheLastOneLeavesTheEmptyText)
{
    const auto issues = savedIssues(3);
    const ReviewArchive review
        = SavedReview { .workdayStartedAt = started, .issues = issues, .visibleIssueLimit = 2 }.make();
    Corvale::CoordinatorState::setReviewHistory(*coordinator, { review });
    const auto history = historyPage();
    const auto page = archivedPage(review.id());
    ASSERT_EQ(page->cards().size(), 2u);
    Corvale::ReviewIssueCard* kept = page->cards()[1];
    // The kept card's page is set here so the test can check it survives the card above it going.
    kept->setPage(1);

    page->cards()[0]->dismiss(Corvale::IssueFeedback::notImportant);
    // Dismissal is asynchronous. Once it lands, the kept card moves up as the same widget and the
    // third issue fills the freed place.
    ASSERT_TRUE(eventually([&] { return page->cards().size() == 2 && page->cards()[0] == kept; }));
    EXPECT_EQ(page->cards()[1]->issue().id, issues[2].id);
    EXPECT_EQ(kept->page(), 1);
    // The history row's count follows the dismissal: three issues minus one dismissed leave two.
    EXPECT_EQ(history->rows()[0]->detailLabel()->text(), "本机初步分析 · 2 项建议 · 0 项收藏");

    // Dismissing both remaining cards leaves nothing to show, so the archive page and the history
    // row both fall to zero.
    for (Corvale::ReviewIssueCard* card : page->cards()) {
        card->dismiss(Corvale::IssueFeedback::wrong);
    }
    ASSERT_TRUE(eventually([&] { return page->cards().empty(); }));
    EXPECT_EQ(shownText(*page, "emptyText"), "这次复盘没有剩余建议。");
    EXPECT_EQ(history->rows()[0]->detailLabel()->text(), "本机初步分析 · 0 项建议 · 0 项收藏");
}

TEST_F(ReviewHistoryViewTest, AnIssueChangedBySyncGetsANewCardOnThePageItShowed)
{
    auto issues = savedIssues(3);
    const ReviewArchive review = SavedReview { .workdayStartedAt = started, .issues = issues }.make();
    Corvale::CoordinatorState::setReviewHistory(*coordinator, { review });
    const auto page = archivedPage(review.id());
    ASSERT_EQ(page->cards().size(), 3u);
    const std::vector<Corvale::ReviewIssueCard*> before = page->cards();
    before[1]->setPage(1);

    // Only the second issue's text changes and ids stay the same, so the copied archive with new
    // issues stands in for the same review arriving by sync.
    issues[1].whyItMatters = QStringLiteral("Synced from another computer.");
    ReviewArchive synced = review;
    synced.setIssues(issues);
    Corvale::CoordinatorState::setReviewHistory(*coordinator, { synced });
    settle();

    // Unchanged issues keep their card widgets. The changed one gets a new card that starts on the
    // page the old card showed.
    ASSERT_EQ(page->cards().size(), 3u);
    EXPECT_EQ(page->cards()[0], before[0]);
    EXPECT_NE(page->cards()[1], before[1]);
    EXPECT_EQ(page->cards()[1]->issue().whyItMatters, "Synced from another computer.");
    EXPECT_EQ(page->cards()[1]->page(), 1);
    EXPECT_EQ(page->cards()[2], before[2]);
    // The replaced card is deleted through a deferred delete. After flushing, exactly three cards
    // remain as children.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page->findChildren<Corvale::ReviewIssueCard*>().size(), 3);
}

TEST_F(ReviewHistoryViewTest, StarringACardChangesTheRowsCount)
{
    const ReviewArchive review = SavedReview { .workdayStartedAt = started, .issues = savedIssues(2) }.make();
    Corvale::CoordinatorState::setReviewHistory(*coordinator, { review });
    const auto history = historyPage();
    const auto page = archivedPage(review.id());
    Corvale::ReviewIssueCard* card = page->cards()[0];
    // Starring reaches the history row's count asynchronously, and the card itself is not
    // replaced.
    card->favouriteButton()->click();
    ASSERT_TRUE(eventually([&] {
        return history->rows()[0]->detailLabel()->text() == QStringLiteral("本机初步分析 · 2 项建议 · 1 项收藏");
    }));
    EXPECT_EQ(page->cards()[0], card);
}

} // namespace review_history_view_tests
