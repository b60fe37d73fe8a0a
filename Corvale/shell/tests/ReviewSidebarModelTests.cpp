/*
 * Tests the review library's sidebar: its rows, which row is lit for each page, what a click
 * selects, and when the sidebar is shown. Rows come from two static calls, pageItems for the page
 * rows and bottomItems for the rest. The helpers join them top to bottom, so indexes and lit
 * titles can be checked across the whole sidebar.
 */
#include "Corvale/shell/ReviewSidebarModel.h"

#include <gtest/gtest.h>

#include <string>

namespace review_sidebar_model_tests {

using Corvale::ReviewLibraryPage;
using Corvale::ReviewSidebarItem;
using Corvale::ReviewSidebarModel;
using Corvale::WorkdayState;

// A fixed id keeps the detail page the same in every run; value() unwraps the parse of this
// literal.
const Platform::Uuid sidebarArchiveID = Platform::Uuid::fromString("6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8").value();

std::vector<ReviewSidebarItem> allRows(const ReviewLibraryPage& page)
{
    auto rows = ReviewSidebarModel::pageItems(page);
    const auto bottom = ReviewSidebarModel::bottomItems(page);
    // Page rows come first, then bottom rows, matching the order of the expected table.
    rows.insert(rows.end(), bottom.begin(), bottom.end());
    return rows;
}

// Joins the titles of selected rows, each followed by ";". One lit row gives "title;", none gives
// "" and two give "a;b;", so equality with a single "title;" shows that exactly one row is lit.
std::string litTitles(const ReviewLibraryPage& page)
{
    std::string lit;
    for (const auto& row : allRows(page)) {
        if (row.selected)
            lit += row.title.toStdString() + ";";
    }
    return lit;
}

TEST(ReviewSidebarModelTest, RowsHaveTheirTitlesSymbolsAndPagesInOrder)
{
    struct Row {
        const char* title;
        const char* icon;
        std::optional<ReviewLibraryPage> page;
    };
    const Row expected[] = {
        { "实时转写", "waveform", ReviewLibraryPage::workday() },
        { "历史复盘", "clock.arrow.circlepath", ReviewLibraryPage::history() },
        { "进步", "chart.line.uptrend.xyaxis", ReviewLibraryPage::progress() },
        { "收藏", "star", ReviewLibraryPage::highlights() },
        { "搜索", "magnifyingglass", ReviewLibraryPage::search() },
        { "账号", "person.crop.circle", ReviewLibraryPage::account() },
        { "设置", "gearshape", std::nullopt },
    };
    // There are five page rows, so the last two table rows, account and settings, come from
    // bottomItems.
    EXPECT_EQ(ReviewSidebarModel::pageItems(ReviewLibraryPage::workday()).size(), 5u);
    const auto rows = allRows(ReviewLibraryPage::workday());
    ASSERT_EQ(rows.size(), std::size(expected));
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].title, QString::fromUtf8(expected[i].title)) << i;
        EXPECT_EQ(rows[i].icon, QString::fromUtf8(expected[i].icon)) << i;
        EXPECT_EQ(rows[i].page, expected[i].page) << i;
        // A row opens settings exactly when it has no page.
        EXPECT_EQ(rows[i].opensSettings(), !expected[i].page.has_value()) << i;
    }
    EXPECT_EQ(ReviewSidebarModel::title(), QStringLiteral("Corvale"));
}

TEST(ReviewSidebarModelTest, LightsExactlyOneRowForEachPage)
{
    struct Case {
        ReviewLibraryPage page;
        const char* lit;
    };
    const Case cases[] = {
        { ReviewLibraryPage::workday(), "实时转写;" },
        { ReviewLibraryPage::history(), "历史复盘;" },
        // An opened saved review keeps the history row lit.
        { ReviewLibraryPage::detail(sidebarArchiveID), "历史复盘;" },
        { ReviewLibraryPage::progress(), "进步;" },
        { ReviewLibraryPage::highlights(), "收藏;" },
        { ReviewLibraryPage::search(), "搜索;" },
        { ReviewLibraryPage::account(), "账号;" },
    };
    // kind() cast to int names the failing page in the message.
    for (const auto& c : cases)
        EXPECT_EQ(litTitles(c.page), c.lit) << static_cast<int>(c.page.kind());
}

TEST(ReviewSidebarModelTest, AClickSelectsTheRowsPageAndSettingsKeepsThePage)
{
    // A detail page is used, so every page row's click moves to a page other than the one shown.
    const auto detail = ReviewLibraryPage::detail(sidebarArchiveID);
    for (const auto& row : allRows(detail)) {
        const auto after = ReviewSidebarModel::pageAfterClick(row, detail);
        if (row.opensSettings()) {
            // The settings row leaves the page unchanged and is never lit.
            EXPECT_EQ(after, detail);
            EXPECT_FALSE(row.selected);
        } else {
            EXPECT_EQ(after, *row.page) << row.title.toStdString();
        }
    }
    // Clicking the row of the page already shown selects the same page again.
    const auto history = ReviewLibraryPage::history();
    // Index 1 is the history row in the order checked above.
    EXPECT_EQ(ReviewSidebarModel::pageAfterClick(ReviewSidebarModel::pageItems(history)[1], history), history);
}

TEST(ReviewSidebarModelTest, IsShownOnceTheFirstRunSetupIsDone)
{
    // Of the seven states, only setupRequired hides the sidebar.
    EXPECT_FALSE(ReviewSidebarModel::isShown(WorkdayState::setupRequired));
    for (auto state : { WorkdayState::ready, WorkdayState::capturing, WorkdayState::paused,
             WorkdayState::selectingTurns, WorkdayState::finishing, WorkdayState::completed })
        EXPECT_TRUE(ReviewSidebarModel::isShown(state)) << static_cast<int>(state);
}

} // namespace review_sidebar_model_tests
