/*
 * Checks LazyStackView, a scrolling column that makes row widgets only as they come near the
 * visible part and reuses widgets by key when its rows are replaced. The fixture places a 40-pixel
 * title above the rows, sizes the view to 400 by 300 and counts each factory call in made. show
 * passes setRows a list of keys and a factory that makes 100-pixel labels. The tests cover how far
 * ahead rows are made, reuse of widgets whose keys recur, keeping the scroll position when kept
 * rows allow it, and hiding and later deleting rows that are dropped.
 */
#include "Corvale/testing/EventLoopTurns.h"
#include "Corvale/ui/kit/LazyStackView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace lazy_stack_view_tests {

using Corvale::LazyStackView;
using Corvale::testing::settle;

// Rows of 100 pixels showing their key; a window of 300 pixels.
class LazyStackViewTest : public ::testing::Test {
protected:
    std::unique_ptr<LazyStackView> stack = std::make_unique<LazyStackView>(10);
    // Reset to 0 before any call whose factory calls a test counts.
    int made = 0;

    void SetUp() override
    {
        auto* title = new QLabel(QStringLiteral("Title"));
        title->setFixedHeight(40);
        stack->addLeadingWidget(title);
        stack->resize(400, 300);
        stack->show();
        // settle lets the show and resize reach the layout before any rows are set.
        settle();
    }

    void show(const std::vector<const char*>& names)
    {
        std::vector<QByteArray> keys(names.begin(), names.end());
        // keys is captured by value because the view calls the factory again as it scrolls, long
        // after show has returned.
        stack->setRows(keys, [this, keys](std::size_t row, QWidget* parent) -> QWidget* {
            ++made;
            auto* label = new QLabel(QString::fromLatin1(keys[row]), parent);
            label->setFixedHeight(100);
            return label;
        });
        settle();
    }

    // The rows made, top to bottom as laid out.
    QStringList shownTop() const
    {
        std::vector<QWidget*> rows = stack->madeRows();
        // Sorting by y makes the result independent of the order in which madeRows returns the
        // widgets.
        std::sort(rows.begin(), rows.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        QStringList texts;
        for (QWidget* row : rows) {
            // Every row comes from a factory that makes QLabels, which is what makes this cast
            // hold.
            texts.append(static_cast<QLabel*>(row)->text());
        }
        return texts;
    }
};

TEST_F(LazyStackViewTest, MakesRowsWithinHalfAViewportBelowTheVisiblePart)
{
    show({ "a", "b", "c", "d", "e", "f", "g", "h" });
    // Tops at 50, 160, 270, 380 lie above 300 + 150; 490 does not.
    EXPECT_EQ(shownTop(), QStringList({ "a", "b", "c", "d" }));
    // One scroll to the end makes at least one more row; repeated scrolls are needed because each
    // made row lengthens the content and moves the maximum.
    stack->verticalScrollBar()->setValue(stack->verticalScrollBar()->maximum());
    settle();
    EXPECT_GE(stack->madeRows().size(), 5U);
    for (int step = 0; step < 10; ++step) {
        stack->verticalScrollBar()->setValue(stack->verticalScrollBar()->maximum());
        settle();
    }
    EXPECT_EQ(shownTop(), QStringList({ "a", "b", "c", "d", "e", "f", "g", "h" }));
}

// Scrolled down to row 40 of 60, every row above it made.
class ScrolledLazyStackViewTest : public LazyStackViewTest {
protected:
    // Sixty rows that all share the key "old".
    const std::vector<const char*> rows = std::vector<const char*>(60, "old");

    void SetUp() override
    {
        LazyStackViewTest::SetUp();
        show(rows);
        QScrollBar* bar = stack->verticalScrollBar();
        // Rows lie 110 pixels apart, so row 40's top is 40 × 110 = 4400. The maximum grows as rows
        // are made, so the loop keeps scrolling toward 4400, giving up after 100 passes.
        for (int step = 0; step < 100 && bar->value() < 40 * 110; ++step) {
            bar->setValue(std::min(bar->maximum(), 40 * 110));
            settle();
        }
        ASSERT_EQ(bar->value(), 40 * 110);
        // Counting restarts so each test sees only the factory calls of its own show.
        made = 0;
    }
};

TEST_F(ScrolledLazyStackViewTest, NewRowsAreMadeOnlyAsFarAsTheyCanBeScrolledTo)
{
    // "new" matches no kept key, so every old widget goes, the view returns to the top and makes
    // only the four rows that start within 300 + 150 pixels.
    show(std::vector<const char*>(60, "new"));
    // A screen and a half from the top, not all the way down to row 40.
    EXPECT_EQ(made, 4);
    EXPECT_EQ(stack->verticalScrollBar()->value(), 0);
    EXPECT_EQ(shownTop(), QStringList({ "new", "new", "new", "new" }));
}

TEST_F(ScrolledLazyStackViewTest, RowsKeptAboveAndAroundTheScrollPositionKeepIt)
{
    // Dropping the first entry leaves 59 rows, every key still "old", so the made widgets can all
    // be reused.
    std::vector<const char*> fewer(rows.begin() + 1, rows.end());
    show(fewer);
    // With no factory call, the rows above and around 4400 are reused, and the scroll position
    // holds.
    EXPECT_EQ(made, 0);
    EXPECT_EQ(stack->verticalScrollBar()->value(), 40 * 110);
}

TEST_F(LazyStackViewTest, KeptRowsFollowTheNewOrderAndRemovedOnesGo)
{
    show({ "a", "b", "c" });
    const QPointer<QWidget> a = stack->rowWidget(0);
    const QPointer<QWidget> b = stack->rowWidget(1);
    made = 0;
    // c and a move to their new places, only "new" is made, and b is dropped.
    show({ "new", "c", "a" });
    EXPECT_EQ(shownTop(), QStringList({ "new", "c", "a" }));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(stack->rowWidget(2), a.data());
    ASSERT_FALSE(b.isNull());
    // A dropped row is hidden at once and deleted later; sending the posted DeferredDelete events
    // runs that pending deletion.
    EXPECT_FALSE(b->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(b.isNull());
}

TEST_F(LazyStackViewTest, AKeptRowFarBelowTheMadeOnesGoesRatherThanSitOutOfPlace)
{
    show({ "a", "b", "c", "d" });
    const QPointer<QWidget> a = stack->rowWidget(0);
    std::vector<const char*> names(60, "new");
    names.insert(names.end(), { "a", "b", "c", "d" });
    // Sixty new rows push the kept keys far below the made part. Their widgets are not reused
    // there, so rowWidget(60) is null and the old widget for a is hidden.
    show(names);
    EXPECT_EQ(shownTop(), QStringList({ "new", "new", "new", "new" }));
    EXPECT_EQ(stack->rowWidget(60), nullptr);
    ASSERT_FALSE(a.isNull());
    EXPECT_FALSE(a->isVisible());
}

TEST_F(LazyStackViewTest, EqualKeysKeepTheirWidgetsInOrder)
{
    // Equal keys pair up in order: the first x's widget serves the first new x and the second
    // serves the second, while y is dropped.
    show({ "x", "y", "x" });
    QWidget* first = stack->rowWidget(0);
    QWidget* second = stack->rowWidget(2);
    made = 0;
    show({ "x", "x" });
    EXPECT_EQ(made, 0);
    EXPECT_EQ(stack->rowWidget(0), first);
    EXPECT_EQ(stack->rowWidget(1), second);
}

TEST_F(LazyStackViewTest, ARejectedRowIsMadeAgain)
{
    show({ "a", "b" });
    QWidget* b = stack->rowWidget(1);
    made = 0;
    // The third argument vets each kept widget. Rejecting b's widget makes the view call the
    // factory again for row 1 only, while a keeps its widget.
    stack->setRows(
        { QByteArray("a"), QByteArray("b") },
        [this](std::size_t, QWidget* parent) -> QWidget* {
            ++made;
            return new QLabel(QStringLiteral("b again"), parent);
        },
        [b](std::size_t, QWidget& row) { return &row != b; });
    EXPECT_EQ(made, 1);
    EXPECT_EQ(static_cast<QLabel*>(stack->rowWidget(1))->text(), QStringLiteral("b again"));
}

} // namespace lazy_stack_view_tests
