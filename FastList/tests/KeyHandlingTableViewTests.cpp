/*
 * Drives a FastListView on screen through its KeyHandlingTableView with synthetic mouse, key,
 * scroll and resize events, and checks what reaches the SelectionStore binding and the list's
 * callbacks. The TableViewTest fixture builds each list with fixed 62-px rows through list(), puts
 * it alone in a fresh window through show(), and settle() flushes pending events so that layout
 * and next-turn callbacks have run before a check. Many tests then pass a new List to
 * view->updateList to see which settings follow an update and which take effect only when the view
 * is built. shownText reads the label hosted in a row's cell, which tells which item a visible row
 * is bound to.
 */
#include "FastList/FastListModel.h"
#include "FastList/FastListView.h"
#include "FastList/HostingCellView.h"
#include "FastList/InsetRowDelegate.h"
#include "FastList/KeyHandlingTableView.h"

#include "TestRows.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace fastlist_tests {
namespace {

using fastlist::FastListActionRole;
using fastlist::FastListView;
using fastlist::KeyHandlingTableView;
using fastlist::MenuItem;

// The fixed height every list gets from list().
// FixedRowsAre62PixelsAndComeBackAfterAutomaticHeights asserts that it differs from a RowLabel's
// natural height, so a fixed height and an automatic one can be told apart.
constexpr int rowHeight = 62;

// Counts the key presses that reach a widget, as a table's parent would see
// the keys the table leaves.
class KeyPressCounter final : public QObject {
public:
    int presses = 0;

protected:
    // Returning false lets the event go on to the watched widget, so counting changes nothing that
    // widget receives.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            ++presses;
        }
        return false;
    }
};

// A list on screen (offscreen under CTest) in a window of five 62-px rows.
class TableViewTest : public ::testing::Test {
protected:
    SelectionStore store;
    std::unique_ptr<QWidget> window;
    FastListView<Row>* view = nullptr;

    ~TableViewTest() override
    {
        // A context-menu test can leave a popup open, and an open popup would take the input
        // events of the next test.
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
        }
    }

    // Builds a list over the items, bound to the fixture's store, with a RowLabel per row and
    // fixed 62-px rows. Tests that want automatic heights build List directly, without rowHeight.
    List list(const std::vector<Row>& items) { return List(items, store.binding(), labels()).rowHeight(rowHeight); }

    void show(const List& first, int visibleRows = 5)
    {
        // Each call replaces the window and so deletes the previous window along with its view.
        // This lets a test call show twice.
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The view is a child of the window and is deleted with it. Once window is reset, `view`
        // dangles.
        view = new FastListView<Row>(first, window.get());
        layout->addWidget(view);
        // The window is 300 px wide and visibleRows × 62 px tall, with no layout margins. With the
        // default of 5 this is 310 px.
        window->resize(300, rowHeight * visibleRows);
        window->show();
        // The test's checks of cells and heights depend on the first layout and binding having
        // happened.
        settle();
    }

    // Delivers the events already posted, then runs one pass of the event loop. After this, work
    // deferred to the next turn, such as the scrollToRow callback, has run.
    static void settle()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    KeyHandlingTableView& table() const { return view->tableView(); }
    QWidget* viewport() const { return table().viewport(); }
    // The centre of a row in viewport coordinates, assuming the list is not scrolled. For example,
    // row 2 gives y = 2 × 62 + 31 = 155. x = 100 lies inside the 300-px width.
    static QPoint centreOfRow(int row) { return { 100, row * rowHeight + rowHeight / 2 }; }

    void click(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(viewport(), Qt::LeftButton, modifiers, centreOfRow(row));
    }

    void rightClick(QPoint position)
    {
        // Delivers a mouse-reason context-menu event straight to the viewport, with the global
        // position mapped from the local one, as the window system does after a right-click.
        QContextMenuEvent event(QContextMenuEvent::Mouse, position, viewport()->mapToGlobal(position));
        QApplication::sendEvent(viewport(), &event);
    }

    QString shownText(int row) const
    {
        const fastlist::HostingCellView* cell = table().cellForRow(row);
        // A row with no cell, a cell that hosts nothing, or a hidden cell all read as empty text.
        // A recycled cell therefore never shows stale text as a row's.
        if (cell == nullptr || cell->hosting() == nullptr || !cell->isVisible()) {
            return {};
        }
        // The cast relies on every list here hosting RowLabel widgets, which labels() provides.
        return static_cast<const QLabel*>(cell->hosting())->text();
    }
};

TEST_F(TableViewTest, FixedRowsAre62PixelsAndComeBackAfterAutomaticHeights)
{
    const auto items = rowsUpTo(20);
    show(list(items));
    EXPECT_EQ(table().rowHeight(0), rowHeight);
    EXPECT_EQ(table().rowHeight(19), rowHeight);
    ASSERT_NE(table().cellForRow(1), nullptr);
    EXPECT_EQ(table().cellForRow(1)->geometry().top(), rowHeight);
    EXPECT_EQ(table().cellForRow(1)->geometry().height(), rowHeight);

    // The list built without rowHeight switches the table to automatic heights. Each row then
    // takes the label's size hint.
    view->updateList(List(items, store.binding(), labels()));
    settle();
    EXPECT_TRUE(table().usesAutomaticRowHeights());
    const int measured = RowLabel().sizeHint().height();
    EXPECT_EQ(table().rowHeight(0), measured);
    EXPECT_EQ(table().rowHeight(19), measured);
    // Guards the test itself: if the natural height happened to be 62, the switches above and
    // below would go unseen.
    ASSERT_NE(measured, rowHeight);

    view->updateList(list(items));
    settle();
    EXPECT_FALSE(table().usesAutomaticRowHeights());
    EXPECT_EQ(table().rowHeight(0), rowHeight);
    EXPECT_EQ(table().rowHeight(19), rowHeight);
}

TEST_F(TableViewTest, ReturnAndKeypadEnterActOnTheLowestSelectedRowAndNeverReachTheTable)
{
    std::vector<int> returned;
    show(list(rowsUpTo(5)).onReturnKey([&](const Row& row) { returned.push_back(row.id); }));
    KeyPressCounter parentKeys;
    window->installEventFilter(&parentKeys);
    QSignalSpy activated(&table(), &QAbstractItemView::activated);

    // With nothing selected, Return calls no callback.
    QTest::keyClick(&table(), Qt::Key_Return);
    EXPECT_TRUE(returned.empty());

    click(3);
    // A ctrl-click adds row 1 to the selection {3}, so the store holds {1, 3}.
    click(1, Qt::ControlModifier);
    ASSERT_EQ(store.value, (IDSet { 1, 3 }));
    QTest::keyClick(&table(), Qt::Key_Return);
    QTest::keyClick(&table(), Qt::Key_Enter, Qt::KeypadModifier);
    // Row 1 is the lower of the two selected rows. Return and keypad Enter each report it once.
    EXPECT_EQ(returned, (std::vector<int> { 1, 1 }));

    // The table's own handling would have activated the current row, and a
    // key it leaves goes on to its parent.
    EXPECT_EQ(activated.count(), 0);
    // The window's filter saw no key press, so the table consumed both keys instead of passing
    // them on.
    EXPECT_EQ(parentKeys.presses, 0);
}

TEST_F(TableViewTest, ArrowKeysMoveTheSelectionIntoTheBinding)
{
    show(list(rowsUpTo(5)));
    click(2);
    ASSERT_EQ(store.value, IDSet { 2 });

    // A plain Down moves the selection from row 2 to row 3 and writes {3}. Shift-Down then extends
    // it to row 4, and a plain Up collapses it back to row 3.
    QTest::keyClick(&table(), Qt::Key_Down);
    EXPECT_EQ(store.value, IDSet { 3 });
    QTest::keyClick(&table(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(store.value, (IDSet { 3, 4 }));
    QTest::keyClick(&table(), Qt::Key_Up);
    EXPECT_EQ(store.value, IDSet { 3 });
}

TEST_F(TableViewTest, ModifierClicksSelectSeveralRowsAndTheSelectionCanBeEmptied)
{
    show(list(rowsUpTo(3)));
    // A click on the row's own widget reaches the table too.
    ASSERT_NE(table().cellForRow(0), nullptr);
    // The click lands at (5, 5) in the hosted label's own coordinates, not in the viewport's.
    QTest::mouseClick(table().cellForRow(0)->hosting(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(store.value, IDSet { 0 });

    click(2, Qt::ControlModifier);
    EXPECT_EQ(store.value, (IDSet { 0, 2 }));
    click(0, Qt::ControlModifier);
    EXPECT_EQ(store.value, IDSet { 2 });

    // Row 4 lies past the three rows, so the click hits empty viewport, which clears the selection
    // and writes the empty set.
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, centreOfRow(4));
    EXPECT_TRUE(store.value.empty());
}

TEST_F(TableViewTest, TheContextMenuOpensOverARowOnlyWithThatRowsEntries)
{
    show(list(rowsUpTo(2)).rowContextMenu([](const Row& row) {
        return std::vector<MenuItem> { MenuItem::button("打开 " + row.text, true, FastListActionRole::normal, [] {}) };
    }));
    ASSERT_NE(table().rowMenu(), nullptr);
    QSignalSpy opened(table().rowMenu(), &QMenu::aboutToShow);

    // Row 3 lies past the two rows, so no menu is shown.
    rightClick(centreOfRow(3));
    EXPECT_EQ(opened.count(), 0);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    rightClick(centreOfRow(1));
    EXPECT_EQ(opened.count(), 1);
    ASSERT_EQ(table().rowMenu()->actions().size(), 1);
    // The menu's entries come from the rowContextMenu callback for the row under the click, here
    // row1.
    EXPECT_EQ(table().rowMenu()->actions()[0]->text(), "打开 row1");
}

TEST_F(TableViewTest, AMenuConfiguredOnlyByALaterUpdateNeverAppears)
{
    show(list(rowsUpTo(3)));
    // A row menu set up only by an update never creates a menu: rowMenu and menuFor both stay
    // null.
    view->updateList(list(rowsUpTo(3)).rowContextMenu([](const Row&) {
        return std::vector<MenuItem> { MenuItem::button("打开", true, FastListActionRole::normal, [] {}) };
    }));
    rightClick(centreOfRow(1));
    EXPECT_EQ(table().rowMenu(), nullptr);
    EXPECT_EQ(table().menuFor(centreOfRow(1)), nullptr);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(TableViewTest, TheSingleSelectionListNarrowsATwoRowSelectionAtTheNextUpdate)
{
    std::optional<int> selected;
    const auto single = [&] {
        // The selection is bound to a single optional ID rather than to an ID set.
        return List(rowsUpTo(5),
            fastlist::Binding<std::optional<int>>(
                [&] { return selected; }, [&](const std::optional<int>& id) { selected = id; }),
            labels())
            .rowHeight(rowHeight);
    };
    show(single());
    EXPECT_TRUE(table().selectedRows().empty());

    click(1);
    click(3, Qt::ControlModifier);
    ASSERT_EQ(table().selectedRows(), (std::vector<int> { 1, 3 }));
    // Which of the two IDs the table wrote into the single binding is not pinned down, only that
    // it is one of them.
    ASSERT_TRUE(selected == 1 || selected == 3);

    // Rebuilding from the single binding narrows the table's two-row selection to the one bound
    // row.
    view->updateList(single());
    EXPECT_EQ(table().selectedRows(), std::vector<int> { *selected });
}

TEST_F(TableViewTest, ScrollToRowCallsBackOnTheNextTurnAndNotForAnUnknownID)
{
    show(list(rowsUpTo(100)));
    int calledBack = 0;
    view->updateList(list(rowsUpTo(100)).scrollToRow(60, [&] { ++calledBack; }));
    // The scroll happens during updateList itself, while the callback is held until the next
    // event-loop turn.
    const auto visible = table().visibleRows();
    EXPECT_TRUE(visible.first <= 60 && 60 < visible.first + visible.count);
    EXPECT_EQ(calledBack, 0);
    settle();
    EXPECT_EQ(calledBack, 1);

    const int scrolled = table().verticalScrollBar()->value();
    // ID 500 is not among ids 0–99. The list does not scroll and does not call back.
    view->updateList(list(rowsUpTo(100)).scrollToRow(500, [&] { ++calledBack; }));
    settle();
    EXPECT_EQ(calledBack, 1);
    EXPECT_EQ(table().verticalScrollBar()->value(), scrolled);
}

TEST_F(TableViewTest, ScrollingReportsTheTopRowAndTheEndOfTheList)
{
    std::vector<std::optional<int>> tops;
    int reachedEnd = 0;
    show(
        list(rowsUpTo(40)).onTopRowChange([&](const std::optional<int>& id) { tops.push_back(id); }).onReachEnd(2, [&] {
            ++reachedEnd;
        }));
    QScrollBar& bar = *table().verticalScrollBar();

    // Half a row down keeps row 0 on top (31 px). 186 px is exactly three rows, so row 3 is on
    // top. Each change is reported once.
    bar.setValue(rowHeight / 2);
    bar.setValue(rowHeight * 3);
    EXPECT_EQ(tops, (std::vector<std::optional<int>> { 0, 3 }));
    EXPECT_EQ(reachedEnd, 0);

    // Reaching the maximum reports the end once. Moving back by 1 px and staying near the end does
    // not report it again.
    bar.setValue(bar.maximum());
    bar.setValue(bar.maximum() - 1);
    EXPECT_EQ(reachedEnd, 1);
    // Scrolling back to the top and returning to the maximum reports the end a second time.
    bar.setValue(0);
    bar.setValue(bar.maximum());
    EXPECT_EQ(reachedEnd, 2);
}

// A scroll callback may delete the list while the table moves the scroll bar
// itself: a reload that shrinks the list, shorter rows, a scroll to a row.
struct DeletingScrollCase {
    // Names the case for SCOPED_TRACE.
    const char* name;
    // True: the deleting callback is onTopRowChange. False: it is onReachEnd.
    bool byTopRow;
    // Rows shown first, and the row the list is scrolled to before the callback is armed.
    int rowsBefore;
    int scrolledTo;
    // The update's row count and row height. Each is chosen so that the table must move the scroll
    // bar itself.
    int rowsAfter;
    int rowHeightAfter;
    // A row for the update to scroll to, or none.
    std::optional<int> scrollToID;
};

TEST_F(TableViewTest, AScrollCallbackMayDeleteTheListWhileTheTableMovesTheScrollBar)
{
    const std::vector<DeletingScrollCase> cases {
        { "top row, shrinking reload", true, 40, 30, 3, rowHeight, std::nullopt },
        { "end reached, shrinking reload", false, 40, 10, 12, rowHeight, std::nullopt },
        { "top row, shorter rows", true, 40, 35, 40, rowHeight / 2, std::nullopt },
        { "end reached, shorter rows", false, 40, 30, 40, rowHeight / 2, std::nullopt },
        { "top row, scroll to a row", true, 100, 0, 100, rowHeight, 60 },
        { "end reached, scroll to a row", false, 100, 0, 100, rowHeight, 99 },
    };
    for (const DeletingScrollCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays false through show and the first scroll, so only a scroll caused by the update
        // deletes the window.
        bool armed = false;
        int fired = 0;
        int scrolledBack = 0;
        const auto deleteList = [&] {
            if (armed) {
                ++fired;
                // Deletes the window, and with it the view and table, while updateList is still
                // running on them.
                window.reset();
            }
        };
        const auto withCallback = [&](const List& next) {
            // The callback captures a copy of deleteList. That copy still refers to the loop's
            // locals by reference.
            return c.byTopRow ? next.onTopRowChange([=](const std::optional<int>&) { deleteList(); })
                              : next.onReachEnd(0, deleteList);
        };
        show(withCallback(list(rowsUpTo(c.rowsBefore))));
        table().verticalScrollBar()->setValue(c.scrolledTo * rowHeight);
        settle();
        armed = true;

        // Each case makes the table move the scroll bar during the update. For example, 40 rows
        // scrolled to row 30 and reloaded as 3 rows can no longer stay at row 30, so the top row
        // changes and the callback fires.
        view->updateList(
            withCallback(list(rowsUpTo(c.rowsAfter)).rowHeight(c.rowHeightAfter)).scrollToRow(c.scrollToID, [&] {
                ++scrolledBack;
            }));
        // The window is gone before updateList returns, so the callback ran inside the update,
        // exactly once.
        EXPECT_EQ(window, nullptr);
        EXPECT_EQ(fired, 1);
        settle();
        // Once the list is deleted, the scrollToRow callback never runs, even after the next turn.
        EXPECT_EQ(scrolledBack, 0);
    }
}

TEST_F(TableViewTest, ADoubleClickActsOnlyWithTheLeftButtonAndOnlyOnARow)
{
    std::vector<int> clicked;
    show(list(rowsUpTo(3)).onDoubleClick([&](const Row& row) { clicked.push_back(row.id); }));
    // Row 4 lies past the three rows.
    QTest::mouseDClick(viewport(), Qt::LeftButton, Qt::NoModifier, centreOfRow(4));
    EXPECT_TRUE(clicked.empty());
    QTest::mouseDClick(viewport(), Qt::RightButton, Qt::NoModifier, centreOfRow(1));
    QTest::mouseDClick(viewport(), Qt::MiddleButton, Qt::NoModifier, centreOfRow(1));
    EXPECT_TRUE(clicked.empty());
    QTest::mouseDClick(viewport(), Qt::LeftButton, Qt::NoModifier, centreOfRow(2));
    // Only the left-button double-click on row 2 is reported.
    EXPECT_EQ(clicked, std::vector<int> { 2 });
}

TEST_F(TableViewTest, ARightClickKeepsTheSelectionAndTheMenuActsOnTheClickedRow)
{
    std::vector<int> opened;
    show(list(rowsUpTo(5)).rowContextMenu([&](const Row& row) {
        return std::vector<MenuItem> { MenuItem::button(
            "打开", true, FastListActionRole::normal, [&opened, id = row.id] { opened.push_back(id); }) };
    }));
    click(1);
    ASSERT_EQ(store.value, IDSet { 1 });
    // The write count after the left click is kept, so that any write by the right-click would
    // show.
    const int writes = store.writes;

    // The press as the window delivers it, then the menu request it brings.
    const QPoint onRow3 = centreOfRow(3);
    // The first argument is the button that changed and the second the buttons held, so this is a
    // right-button press.
    QMouseEvent press(QEvent::MouseButtonPress, onRow3, viewport()->mapToGlobal(onRow3), Qt::RightButton,
        Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, onRow3, viewport()->mapToGlobal(onRow3), Qt::RightButton,
        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport(), &release);
    rightClick(onRow3);

    // The right-click neither changes the bound selection nor writes it again.
    EXPECT_EQ(store.value, IDSet { 1 });
    EXPECT_EQ(store.writes, writes);
    EXPECT_EQ(table().selectedRows(), std::vector<int> { 1 });
    // The table records row 3 as the clicked row, apart from the selected row 1. The menu entry
    // below acts on row 3.
    EXPECT_EQ(table().clickedRow(), 3);
    ASSERT_EQ(table().rowMenu()->actions().size(), 1);
    table().rowMenu()->actions()[0]->trigger();
    EXPECT_EQ(opened, std::vector<int> { 3 });
    // Keys still move on from the selected row, not from the clicked one.
    QTest::keyClick(&table(), Qt::Key_Down);
    // Down moves from row 1 to row 2.
    EXPECT_EQ(store.value, IDSet { 2 });
}

TEST_F(TableViewTest, RowsCanBeDraggedOnlyWhenBuiltWithADragAsCopies)
{
    const auto drag = [](const Row& row) {
        auto data = std::make_unique<QMimeData>();
        data->setText(row.text);
        return data;
    };
    show(list(rowsUpTo(3)).onRowDrag(drag));
    EXPECT_TRUE(table().dragEnabled());
    EXPECT_TRUE(table().listModel().flags(table().listModel().index(0)) & Qt::ItemIsDragEnabled);
    // Rows are offered for copying only.
    EXPECT_EQ(table().listModel().supportedDragActions(), Qt::CopyAction);

    // This second show builds the list without a drag. Adding one only through the update leaves
    // dragging off, both in the table and in the model's flags.
    show(list(rowsUpTo(3)));
    view->updateList(list(rowsUpTo(3)).onRowDrag(drag));
    EXPECT_FALSE(table().dragEnabled());
    EXPECT_FALSE(table().listModel().flags(table().listModel().index(0)) & Qt::ItemIsDragEnabled);
}

TEST_F(TableViewTest, ResetsThatGrowShrinkAndReorderKeepTheModelSoundAndTheRowsRight)
{
    show(list(rows({ 1, 2, 3 })));
    // The tester checks the model's signals and state against the item-model contract and fails
    // the test at the first breach.
    QAbstractItemModelTester tester(&table().listModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);

    // The steps grow 3 rows to 8, shrink and reverse to 2, reorder and add one, empty the list,
    // and refill it with one row.
    const std::vector<std::vector<int>> steps { { 1, 2, 3, 4, 5, 6, 7, 8 }, { 8, 7 }, { 7, 8, 1 }, {}, { 4 } };
    for (const auto& ids : steps) {
        view->updateList(list(rows(ids)));
        settle();
        ASSERT_EQ(table().listModel().rowCount(), static_cast<int>(ids.size()));
        // Only rows in the five-row window have cells, so at most the first five are checked.
        for (int row = 0; row < std::min<int>(ids.size(), 5); ++row) {
            EXPECT_EQ(shownText(row), "row" + QString::number(ids[row])) << "row " << row;
        }
    }
}

TEST_F(TableViewTest, RowWidgetsExistForTheVisibleRowsOnlyAndAreReboundAsTheListScrolls)
{
    // The counter is static and shared by all tests, so it is reset before counting here.
    RowLabel::made = 0;
    const auto items = rowsUpTo(10'000);
    show(list(items).reloadID(1));
    const int visible = table().visibleRows().count;
    // Allows one more label than the rows counted as visible.
    EXPECT_LE(RowLabel::made, visible + 1);

    QScrollBar& bar = *table().verticalScrollBar();
    for (int step = 1; step <= 20; ++step) {
        // Each jump moves a page plus 17 px, so cells must be rebound to new rows rather than new
        // labels made.
        bar.setValue(step * bar.pageStep() + 17);
    }
    bar.setValue(bar.maximum());
    EXPECT_LE(RowLabel::made, visible + 2);
    // The table keeps cells only for rows near the view, not one per row of the 10,000.
    EXPECT_LE(table().liveRowCellCount(), visible + 2);
    const int last = static_cast<int>(items.size()) - 1;
    EXPECT_EQ(shownText(last), "row9999");

    // Same IDs and token: nothing is made or bound again.
    const int made = RowLabel::made;
    // Same IDs and the same reloadID with new texts: nothing is rebound, so the old text stays.
    view->updateList(list(rowsUpTo(10'000, "changed ")).reloadID(1));
    EXPECT_EQ(shownText(last), "row9999");
    // A new reloadID rebinds the visible cells to the new texts, reusing the labels already made.
    view->updateList(list(rowsUpTo(10'000, "changed ")).reloadID(2));
    EXPECT_EQ(shownText(last), "changed 9999");
    EXPECT_EQ(RowLabel::made, made);
}

struct LayoutChange {
    const char* name;
    std::function<void()> apply;
};

TEST_F(TableViewTest, ALayoutChangePlacesAndBindsEveryRowThatIsThenInView)
{
    const auto items = rowsUpTo(40);
    const std::vector<LayoutChange> changes {
        { "shorter rows", [&] { view->updateList(list(items).rowHeight(rowHeight / 2)); } },
        { "automatic heights", [&] { view->updateList(List(items, store.binding(), labels())); } },
        { "taller window", [&] { window->resize(300, rowHeight * 9); } },
        { "narrower window", [&] { window->resize(150, rowHeight * 5); } },
    };
    for (const LayoutChange& change : changes) {
        SCOPED_TRACE(change.name);
        // Each change starts from a fresh window scrolled so row 10 is on top.
        show(list(items));
        table().verticalScrollBar()->setValue(10 * rowHeight);
        settle();
        change.apply();
        settle();

        const auto visible = table().visibleRows();
        ASSERT_GE(visible.count, 5);
        for (int row = visible.first; row < visible.first + visible.count; ++row) {
            EXPECT_EQ(shownText(row), "row" + QString::number(row)) << "row " << row;
            const fastlist::HostingCellView* cell = table().cellForRow(row);
            ASSERT_NE(cell, nullptr) << "row " << row;
            EXPECT_EQ(cell->geometry().top(), table().rowViewportPosition(row)) << "row " << row;
            EXPECT_EQ(cell->geometry().height(), table().rowHeight(row)) << "row " << row;
            // Each cell stops horizontalInset px short of the viewport's right edge. A rect
            // starting at x 0 has right() equal to width − 1.
            EXPECT_EQ(cell->geometry().right(), viewport()->width() - 1 - fastlist::InsetRowDelegate::horizontalInset)
                << "row " << row;
        }
    }
}

TEST_F(TableViewTest, AResizeThatBringsTheEndIntoViewReportsItThoughTheScrollBarStays)
{
    int reachedEnd = 0;
    std::vector<std::optional<int>> tops;
    show(list(rowsUpTo(8)).onReachEnd(0, [&] { ++reachedEnd; }).onTopRowChange([&](const std::optional<int>& id) {
        tops.push_back(id);
    }));
    ASSERT_EQ(reachedEnd, 0);

    // Ten rows of height show all eight rows, so the scroll bar has no range and stays at 0. The
    // end is still reported once, and the top row is reported only once, as row 0.
    window->resize(300, rowHeight * 10);
    settle();
    EXPECT_EQ(reachedEnd, 1);
    EXPECT_EQ(table().verticalScrollBar()->value(), 0);
    EXPECT_EQ(tops, std::vector<std::optional<int>> { 0 });
}

TEST_F(TableViewTest, AnUnchangedRowHeightIsNotSetAgain)
{
    show(list(rowsUpTo(20)));
    // Setting the height lays every row out anew, which a row sized apart
    // from the others shows.
    table().setRowHeight(3, 100);
    QSignalSpy resized(table().verticalHeader(), &QHeaderView::sectionResized);

    view->updateList(list(rowsUpTo(20)));
    // The same 62-px height is not set again, so no section is resized and row 3 keeps its 100 px.
    EXPECT_EQ(resized.count(), 0);
    EXPECT_EQ(table().rowHeight(3), 100);

    // A different height is set anew, so it reaches every row, including row 3.
    view->updateList(list(rowsUpTo(20)).rowHeight(40));
    EXPECT_EQ(table().rowHeight(3), 40);
    EXPECT_EQ(table().rowHeight(19), 40);
}

} // namespace
} // namespace fastlist_tests
