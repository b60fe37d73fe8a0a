/*
 * Tests for the review sidebar, driven by a live coordinator from a test environment. Rows are
 * located by accessible name, a row counts as lit when its "selected" property is true, and a
 * row's title label is the child whose text equals that name. The tests cover the highlight for
 * each library page, clicks that change the page, clicks that land in the empty part of a row, a
 * click on the current page that emits nothing, the settings row calling its callback without
 * changing the page, and the fixed layout of the column.
 */
#include "Corvale/testing/CoordinatorHarness.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/shell/ReviewSidebar.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace review_sidebar_tests {

using Corvale::AppCoordinator;
using Corvale::Look;
using Corvale::ReviewLibrary;
using Corvale::ReviewLibraryPage;
using Corvale::ReviewSidebar;
using Corvale::coordinator_testing::CoordinatorEnvironment;
using Corvale::coordinator_testing::NotificationCounter;

// A fixed id used to build detail pages, which the sidebar lights as the history row.
const Platform::Uuid savedReviewID = Platform::Uuid::fromString("0E8D2B44-61A7-4C5B-9F3E-2D7A1C6B5E90").value();

class ReviewSidebarTest : public ::testing::Test {
protected:
    CoordinatorEnvironment environment;
    std::unique_ptr<AppCoordinator> coordinator = environment.launch();
    int settingsOpened = 0;
    // Fields are initialised in declaration order, so the coordinator and the counter exist before
    // the sidebar that uses them. They are destroyed in reverse order, so the sidebar goes first.
    ReviewSidebar sidebar { coordinator->reviewLibrary(), [this] { ++settingsOpened; } };

    void SetUp() override
    {
        sidebar.resize(ReviewSidebar::columnWidth, 640);
        sidebar.show();
        // Processes pending events so that layout and geometry are settled before tests read
        // positions.
        QCoreApplication::processEvents();
    }

    QPushButton* row(const char* title) const
    {
        for (QPushButton* button : sidebar.findChildren<QPushButton*>()) {
            if (button->accessibleName() == QString::fromUtf8(title)) {
                return button;
            }
        }
        // Marks the test as failed without stopping it, and returns null.
        ADD_FAILURE() << "no row " << title;
        return nullptr;
    }

    // The titles of the lit rows, each followed by ";".
    QString litRows() const
    {
        QString lit;
        for (const QPushButton* button : sidebar.findChildren<QPushButton*>()) {
            if (button->property("selected").toBool()) {
                lit += button->accessibleName() + QLatin1Char(';');
            }
        }
        return lit;
    }

    static QLabel* titleOf(QPushButton* row)
    {
        for (QLabel* label : row->findChildren<QLabel*>()) {
            // A row with no label whose text equals its accessible name yields null.
            if (label->text() == row->accessibleName()) {
                return label;
            }
        }
        return nullptr;
    }
};

TEST_F(ReviewSidebarTest, LightsOneRowForEachPageInTheAccentColour)
{
    struct Case {
        ReviewLibraryPage page;
        const char* lit;
    };
    const Case cases[] = {
        { ReviewLibraryPage::workday(), "实时转写;" },
        { ReviewLibraryPage::history(), "历史复盘;" },
        { ReviewLibraryPage::detail(savedReviewID), "历史复盘;" },
        { ReviewLibraryPage::progress(), "进步;" },
        { ReviewLibraryPage::highlights(), "收藏;" },
        { ReviewLibraryPage::search(), "搜索;" },
        { ReviewLibraryPage::account(), "账号;" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lit);
        Corvale::CoordinatorState::setLibraryPage(*coordinator, c.page);
        EXPECT_EQ(litRows(), QString::fromUtf8(c.lit));
        // Drops the trailing ";" to recover the row title for lookup.
        QString title = QString::fromUtf8(c.lit);
        title.chop(1);
        QLabel* label = titleOf(row(title.toUtf8().constData()));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), Look::accent());
        EXPECT_EQ(label->font().weight(), QFont::DemiBold);
        // The settings row is checked on every page and never takes the accent colour or the
        // demi-bold weight.
        QLabel* unlit = titleOf(row("设置"));
        EXPECT_EQ(unlit->palette().color(QPalette::WindowText), Look::primary());
        EXPECT_EQ(unlit->font().weight(), QFont::Normal);
    }
}

TEST_F(ReviewSidebarTest, AClickOnARowShowsItsPage)
{
    struct Case {
        const char* title;
        ReviewLibraryPage page;
    };
    const Case cases[] = {
        { "实时转写", ReviewLibraryPage::workday() },
        { "历史复盘", ReviewLibraryPage::history() },
        { "进步", ReviewLibraryPage::progress() },
        { "收藏", ReviewLibraryPage::highlights() },
        { "搜索", ReviewLibraryPage::search() },
        { "账号", ReviewLibraryPage::account() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // From a saved review, so that every row, "历史复盘" too, changes
        // the page.
        Corvale::CoordinatorState::setLibraryPage(*coordinator, ReviewLibraryPage::detail(savedReviewID));
        QTest::mouseClick(row(c.title), Qt::LeftButton);
        EXPECT_EQ(coordinator->libraryPage(), c.page);
        EXPECT_EQ(litRows(), QString::fromUtf8(c.title) + QLatin1Char(';'));
    }
    // None of the page rows calls the settings callback.
    EXPECT_EQ(settingsOpened, 0);
}

TEST_F(ReviewSidebarTest, ARowAnswersAClickInItsEmptyAreaRightOfTheTitle)
{
    QPushButton* history = row("历史复盘");
    const QLabel* title = titleOf(history);
    ASSERT_NE(title, nullptr);
    // A point 8 pixels in from the row's right edge, at mid-height. The next line makes sure it
    // lies more than 20 pixels right of the title text, so it really is empty space.
    const QPoint emptyArea(history->width() - 8, history->height() / 2);
    ASSERT_LT(title->geometry().right() + 20, emptyArea.x());

    // Where the pointer lands, on the text or right of it, the row answers.
    for (const QPoint& inRow : { emptyArea, title->geometry().center() }) {
        // Resets to the workday page on each pass, so each click has a page change to make.
        Corvale::CoordinatorState::setLibraryPage(*coordinator, ReviewLibraryPage::workday());
        // Hit-testing must return the button itself, not a child label, so clicks on the text also
        // reach the row.
        QWidget* target = sidebar.childAt(history->mapTo(&sidebar, inRow));
        ASSERT_EQ(target, history);
        QTest::mouseClick(target, Qt::LeftButton, {}, inRow);
        EXPECT_EQ(coordinator->libraryPage(), ReviewLibraryPage::history());
    }
}

TEST_F(ReviewSidebarTest, ClickingTheShownPageSetsItAgainAndChangesNothing)
{
    Corvale::CoordinatorState::setLibraryPage(*coordinator, ReviewLibraryPage::progress());
    // The counter is attached after the page is set, so only emissions caused by the click are
    // counted.
    NotificationCounter changes(&coordinator->reviewLibrary(), &ReviewLibrary::libraryPageChanged);

    QTest::mouseClick(row("进步"), Qt::LeftButton);

    EXPECT_EQ(coordinator->libraryPage(), ReviewLibraryPage::progress());
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(litRows(), QString::fromUtf8("进步;"));
}

TEST_F(ReviewSidebarTest, SettingsOpensTheSettingsWindowAndLeavesThePage)
{
    for (const ReviewLibraryPage& page : { ReviewLibraryPage::search(), ReviewLibraryPage::detail(savedReviewID) }) {
        Corvale::CoordinatorState::setLibraryPage(*coordinator, page);
        const QString lit = litRows();
        const int before = settingsOpened;

        QTest::mouseClick(row("设置"), Qt::LeftButton);

        EXPECT_EQ(settingsOpened, before + 1);
        EXPECT_EQ(coordinator->libraryPage(), page);
        EXPECT_EQ(litRows(), lit);
        // Opening settings never marks the settings row as selected.
        EXPECT_FALSE(row("设置")->property("selected").toBool());
    }
}

TEST_F(ReviewSidebarTest, IsAFixedColumnOfTheTitleAndSevenRowsWithTheLastTwoAtTheBottom)
{
    EXPECT_EQ(sidebar.width(), 176);
    // The first QLabel found is taken to be the app title.
    const QLabel* title = sidebar.findChild<QLabel*>();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Corvale"));
    EXPECT_EQ(title->font().weight(), QFont::Bold);
    const QList<QPushButton*> rows = sidebar.findChildren<QPushButton*>();
    // Six page rows plus the settings row.
    ASSERT_EQ(rows.size(), 7);
    // The spacer pushes the account and settings rows to the bottom.
    EXPECT_GT(row("账号")->y() - row("搜索")->y(), 3 * row("搜索")->height());
    // The bottom of the settings row sits within 8 pixels above a 24-pixel bottom margin.
    EXPECT_LE(row("设置")->geometry().bottom(), sidebar.height() - 24);
    EXPECT_GT(row("设置")->geometry().bottom(), sidebar.height() - 24 - 8);
    for (const QPushButton* button : rows) {
        // Every row is inset 12 pixels on each side of the 176-pixel column, which gives a width
        // of 152.
        EXPECT_EQ(button->x(), 12);
        EXPECT_EQ(button->width(), 176 - 24);
    }
}

} // namespace review_sidebar_tests
