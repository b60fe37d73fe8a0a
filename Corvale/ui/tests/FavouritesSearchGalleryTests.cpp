/*
 * Screenshot tests of the favourites page (HighlightedReviewsView) and the search page
 * (ReviewSearchView) under the zh_CN locale. saveTwoReviews stores three issues in two archives,
 * with or without stars, and framed builds a page inside a frame with a 28 px margin. The last
 * test instead shows the main window at each of windowSizes, switching the library page between
 * favourites and search. Search shots type "friday" and settle before shooting.
 */
#include "Corvale/coordinator/AppCoordinator.h"
#include "Corvale/library-ui/testing/ProgressDashboardFixtures.h"
#include "Corvale/library-ui/testing/SearchFixtures.h"
#include "Corvale/testing/EventLoopTurns.h"
#include "Corvale/testing/ShellHarness.h"
#include "Corvale/ui/library/DatedIssueCard.h"
#include "Corvale/ui/library/HighlightedReviewsView.h"
#include "Corvale/ui/library/ReviewSearchView.h"
#include "Corvale/ui/review/ReviewIssueCard.h"
#include "Corvale/ui/shell/MainWindow.h"
#include "Corvale/ui/tests/ScreenshotGallery.h"
#include "Corvale/testing/CoordinatorState.h"

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace favourites_search_gallery_tests {

using Corvale::AppCoordinator;
using Corvale::CoachingIssue;
using Corvale::IssueType;
using Corvale::testing::ScreenshotGallery;
using Corvale::testing::settle;
using namespace Corvale::search_testing;

CoachingIssue galleryIssue(IssueType type, const char* whatHappened, const char* whyItMatters, const char* better,
    const char* focus, const char* evidence, QStringList examples)
{
    // The issue's id is random and its title is the type's user-facing name; every gallery issue
    // passes 80 and its own examples.
    return CoachingIssue(Platform::Uuid::random(), type, type.userFacingName(), QString::fromUtf8(whatHappened),
        QString::fromUtf8(whyItMatters), QString::fromUtf8(better), QString::fromUtf8(focus),
        QString::fromUtf8(evidence), 80, std::move(examples));
}

std::vector<CoachingIssue> galleryIssues()
{
    // The first two issues have "Friday" in their text and the third does not; the search test
    // expects two cards for "friday".
    return {
        galleryIssue(IssueType::answerStructure, "你先讲了背景，直到最后才说“ship it on Friday”。",
            "对方在站会上最想知道的是决定本身；结论放在后面，容易被打断。", "We should ship it on Friday.",
            "先用一句话给出结论，再补一个理由。",
            "So basically the tests were flaky last week and then we fixed them, so I think we can ship it on Friday.",
            { QStringLiteral("We should ship it on Friday."),
                QStringLiteral("My recommendation is Friday, because the tests are green now.") }),
        galleryIssue(IssueType::confidenceHedging, "一句话里连用了“I guess”和“maybe”。",
            "保留语太多会让建议听起来没有把握。", "I recommend we add one more reviewer before Friday.",
            "把保留语换成明确的建议。", "I guess maybe we could possibly add another reviewer, if that's okay?",
            { QStringLiteral("I recommend we add one more reviewer before Friday.") }),
        galleryIssue(IssueType::grammar, "“he don't”应为“he doesn't”。", "主谓一致的错误在正式场合比较显眼。",
            "He doesn't have access to the staging server yet.", "第三人称单数用 doesn't。",
            "He don't have the access to staging server yet.",
            { QStringLiteral("He doesn't have access to the staging server yet.") }),
    };
}

// The favourites and search pages in the application's look, in zh_CN, in
// a frame with the main window's margin around the content.
class ScreenshotGalleryLibraryCardsTest : public ScreenshotGallery {
protected:
    // Declared first, so the locale is in effect before the shell and any page are constructed.
    Corvale::library_ui_testing::ScopedDefaultLocale locale { "zh_CN" };
    Corvale::shell_testing::ShellEnvironment shell;
    // Bound after shell is initialised, since members are initialised in declaration order.
    AppCoordinator& coordinator = *shell.coordinator;
    const std::vector<CoachingIssue> issues = galleryIssues();

    // Newer archive holds issues 0 and 1; the older one, five days earlier, holds issue 2. Starred
    // puts stars on all three, while unstarred leaves none, which gives the empty favourites page.
    void saveTwoReviews(bool starred)
    {
        std::set<Platform::Uuid> newerStars;
        std::set<Platform::Uuid> olderStars;
        if (starred) {
            newerStars = { issues[0].id, issues[1].id };
            olderStars = { issues[2].id };
        }
        Corvale::CoordinatorState::setReviewHistory(coordinator,
            { archive(march12(9), { issues[0], issues[1] }, {}, newerStars),
                archive(march12(9) - std::chrono::days(5), { issues[2] }, {}, olderStars) });
    }

    // The page is parented to the frame, so the returned frame owns it; the raw pointer comes back
    // through page for assertions.
    template <typename Page> std::unique_ptr<QWidget> framed(Page*& page)
    {
        auto frame = std::make_unique<QWidget>();
        frame->setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(frame.get());
        layout->setContentsMargins(28, 28, 28, 28);
        page = new Page(coordinator.reviewLibrary(), coordinator.practiceSpeech(), frame.get());
        layout->addWidget(page);
        frame->resize(820, 900);
        frame->show();
        settle();
        return frame;
    }
};

TEST_F(ScreenshotGalleryLibraryCardsTest, FavouritesEmpty)
{
    saveTwoReviews(false);
    Corvale::HighlightedReviewsView* page = nullptr;
    const auto frame = framed(page);
    ASSERT_TRUE(page->cards().empty());
    shoot(*frame, QStringLiteral("favourites-empty"));
}

TEST_F(ScreenshotGalleryLibraryCardsTest, FavouritesFilled)
{
    saveTwoReviews(true);
    // Set before the page is built, so the filled shot includes this notice.
    Corvale::CoordinatorState::setReviewNotice(coordinator, QString::fromUtf8("无法保存复盘卡片变更：磁盘空间不足"));
    Corvale::HighlightedReviewsView* page = nullptr;
    const auto frame = framed(page);
    ASSERT_FALSE(page->cards().empty());
    shoot(*frame, QStringLiteral("favourites-filled"));
}

TEST_F(ScreenshotGalleryLibraryCardsTest, SearchWithResults)
{
    saveTwoReviews(false);
    Corvale::ReviewSearchView* page = nullptr;
    const auto frame = framed(page);
    shoot(*frame, QStringLiteral("search-empty"));
    QTest::keyClicks(page->searchField(), QStringLiteral("friday"));
    settle();
    ASSERT_EQ(page->cards().size(), 2U);
    // The second result is turned to page 1 so the shot shows a card past its first page.
    page->cards()[1]->card()->setPage(1);
    settle();
    shoot(*frame, QStringLiteral("search-results"));
}

TEST_F(ScreenshotGalleryLibraryCardsTest, FavouritesAndSearchAtTheWindowsOwnSizes)
{
    saveTwoReviews(true);
    // Each size switches to favourites before the window is shown, then to search in the same
    // window.
    Corvale::CoordinatorState::setWorkdayState(coordinator, Corvale::WorkdayState::ready);
    for (const QSize size : windowSizes) {
        Corvale::CoordinatorState::setLibraryPage(coordinator, Corvale::ReviewLibraryPage::highlights());
        const auto window = showMainWindow(shell, size);
        shoot(*window, sized(QStringLiteral("favourites"), size));

        Corvale::CoordinatorState::setLibraryPage(coordinator, Corvale::ReviewLibraryPage::search());
        settle();
        auto* search = window->findChild<Corvale::ReviewSearchView*>();
        ASSERT_NE(search, nullptr);
        QTest::keyClicks(search->searchField(), QStringLiteral("friday"));
        settle();
        shoot(*window, sized(QStringLiteral("search"), size));
    }
}

} // namespace favourites_search_gallery_tests
