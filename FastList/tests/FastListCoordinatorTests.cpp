/*
 * Drives List::Coordinator through FakeTable. The tests cover when the coordinator reloads, how it
 * maps selection both ways between row indexes and IDs, and how it routes Return, double-click,
 * swipe, context-menu and drag events to the list's callbacks. They also check when the scroll
 * callbacks fire. Each test calls start once and then update for every later list value, in the
 * order the Qt view uses: store the new parent, reload if needed, then apply the selection.
 * Several tests reset the table to check that the coordinator then changes only its stored state.
 */
#include "FastList/FastList.h"

#include "FakeTable.h"
#include "TestRows.h"

#include <QAction>
#include <QMenu>
#include <QMimeData>

#include <gtest/gtest.h>

#include <limits>

namespace fastlist_tests {
namespace {

using fastlist::FastListActionRole;
using fastlist::FastListRowRange;
using fastlist::HorizontalEdge;
using fastlist::MenuItem;
using fastlist::SwipeAction;
using fastlist::TableRowAction;

// A coordinator joined to a fake table the way the Qt view joins it to its
// own: built from the first list value with a forced load, then handed each
// newer value.
class CoordinatorTest : public ::testing::Test {
protected:
    // The binding's backing value; its writes counter lets tests check that nothing was written
    // back.
    SelectionStore store;
    // A test can reset this pointer to make the table vanish while the coordinator lives on.
    std::shared_ptr<FakeTable> table = std::make_shared<FakeTable>();
    std::shared_ptr<List::Coordinator> coordinator;

    List list(const std::vector<Row>& items) { return List(items, store.binding(), labels()); }

    // The default visible range of ten rows covers every row set most tests use, so all their rows
    // get cells at the first reload.
    void start(const List& first, FastListRowRange visible = { 0, 10 })
    {
        coordinator = first.makeCoordinator();
        // The delegate and visible range are set before the first reload, so FakeTable can ask the
        // coordinator for rows and bind the visible cells during it.
        table->delegate = coordinator;
        table->visible = visible;
        coordinator->tableView = table;
        // true forces the first load, so the table reloads once even when the list is empty, as
        // the "both empty" case expects.
        coordinator->reloadIfNeeded(first.items(), true);
    }

    void update(const List& next)
    {
        // The new value is stored first, so the reload and the selection step that follow use its
        // callbacks.
        coordinator->parent = next;
        coordinator->reloadIfNeeded(next.items(), false);
        // The selection is applied last, after any reload has made the rows it refers to.
        coordinator->applySelection(next.selection().get());
    }
};

// One case of the reload table: the IDs and optional token before and after, and whether a second
// reload is expected.
struct ReloadCase {
    const char* name;
    std::vector<int> firstIDs;
    std::optional<int> firstToken;
    std::vector<int> nextIDs;
    std::optional<int> nextToken;
    bool reloads;
};

// A missing token leaves reloadID uncalled, so "no token" means the list never had one.
List withToken(List list, std::optional<int> token)
{
    if (!token.has_value()) {
        return list;
    }
    return list.reloadID(*token);
}

TEST_F(CoordinatorTest, ReloadsOnlyWhenTheIDSequenceOrTheTokenChanges)
{
    const std::vector<ReloadCase> cases {
        { "same IDs, no token", { 1, 2, 3 }, std::nullopt, { 1, 2, 3 }, std::nullopt, false },
        { "same IDs, same token", { 1, 2, 3 }, 7, { 1, 2, 3 }, 7, false },
        { "same IDs, new token", { 1, 2, 3 }, 7, { 1, 2, 3 }, 8, true },
        { "token none to value", { 1, 2, 3 }, std::nullopt, { 1, 2, 3 }, 7, true },
        { "token value to none", { 1, 2, 3 }, 7, { 1, 2, 3 }, std::nullopt, true },
        { "reordered", { 1, 2, 3 }, 7, { 1, 3, 2 }, 7, true },
        { "one more", { 1, 2, 3 }, 7, { 1, 2, 3, 4 }, 7, true },
        { "one fewer", { 1, 2, 3 }, 7, { 1, 2 }, 7, true },
        { "both empty", {}, std::nullopt, {}, std::nullopt, false },
    };
    // Each case gets a fresh table, so its reload count starts from zero; start also builds a new
    // coordinator.
    for (const ReloadCase& c : cases) {
        SCOPED_TRACE(c.name);
        table = std::make_shared<FakeTable>();
        start(withToken(list(rows(c.firstIDs)), c.firstToken));
        ASSERT_EQ(table->reloads, 1);

        update(withToken(list(rows(c.nextIDs)), c.nextToken));
        EXPECT_EQ(table->reloads, c.reloads ? 2 : 1);
        // The row count follows the new items even when the table was not reloaded.
        EXPECT_EQ(coordinator->numberOfRows(), static_cast<int>(c.nextIDs.size()));
    }
}

TEST_F(CoordinatorTest, SameIDsAndTokenKeepTheShownContentUntilTheTokenChanges)
{
    // The text prefix makes row 0 show "old 1", so the test can tell which value's content is on
    // screen.
    start(list(rows({ 1, 2 }, "old ")).reloadID(1));
    ASSERT_EQ(table->shownText(0), "old 1");

    update(list(rows({ 1, 2 }, "new ")).reloadID(1));
    // Same IDs and token: no reload, so the bound cell keeps the old text.
    EXPECT_EQ(table->shownText(0), "old 1");
    // The new items are stored all the same: a row built now shows them.
    fastlist::HostingCellView cell(fastlist::HostingCellView::fastListCell);
    coordinator->viewFor(cell, 1);
    EXPECT_EQ(static_cast<QLabel*>(cell.hosting())->text(), "new 2");

    // Only the changed token rebinds the visible cells to the stored items.
    update(list(rows({ 1, 2 }, "new ")).reloadID(2));
    EXPECT_EQ(table->shownText(0), "new 1");
}

TEST_F(CoordinatorTest, ADuplicateIDResolvesToItsFirstRow)
{
    // ID 5 sits at rows 0 and 2; index returns the first and gives nullopt for an ID that no row
    // holds.
    start(list(rows({ 5, 6, 5 })));
    EXPECT_EQ(coordinator->index(5), 0);
    EXPECT_EQ(coordinator->index(6), 1);
    EXPECT_EQ(coordinator->index(9), std::nullopt);

    // Picking row 2 writes ID 5 to the binding.
    table->userSelects({ 2 });
    EXPECT_EQ(store.value, IDSet { 5 });

    // Applying {5} back then selects row 0, the first row holding ID 5, not the row the user
    // picked.
    update(list(rows({ 5, 6, 5 })));
    EXPECT_EQ(table->selection, std::vector<int> { 0 });
}

TEST_F(CoordinatorTest, ASelectionIsAppliedOnlyWhenItDiffersAndNeverEchoed)
{
    store.value = { 2, 3 };
    // The stored selection is applied during start with a single selectRows call.
    start(list(rowsUpTo(6)));
    EXPECT_EQ(table->selection, (std::vector<int> { 2, 3 }));
    EXPECT_EQ(table->selectCalls, 1);

    update(list(rowsUpTo(6)));
    // The table already shows the same rows, so no call is made.
    EXPECT_EQ(table->selectCalls, 1);

    store.value = { 4 };
    update(list(rowsUpTo(6)));
    EXPECT_EQ(table->selection, std::vector<int> { 4 });
    EXPECT_EQ(table->selectCalls, 2);
    // The table reported both changes synchronously; neither came back.
    EXPECT_EQ(store.writes, 0);
    EXPECT_FALSE(coordinator->isApplyingSelection);
}

TEST_F(CoordinatorTest, TheUsersSelectionReachesTheBindingOnlyWhenItDiffers)
{
    start(list(rowsUpTo(6)));
    // The user's choice reaches the binding as IDs.
    table->userSelects({ 1, 4 });
    EXPECT_EQ(store.value, (IDSet { 1, 4 }));
    EXPECT_EQ(store.writes, 1);

    // The same set in another order is not written again.
    table->userSelects({ 4, 1 });
    EXPECT_EQ(store.writes, 1);

    // Rows past the items are not the user's: they map to nothing.
    table->userSelects({ 0, 40 });
    EXPECT_EQ(store.value, IDSet { 0 });

    // A notification naming no table causes no further write.
    coordinator->tableViewSelectionDidChange(nullptr);
    EXPECT_EQ(store.writes, 2);
}

TEST_F(CoordinatorTest, IDsWithoutARowAreDroppedFromTheTableButKeptInTheBinding)
{
    // ID 99 has no row among the three items.
    store.value = { 1, 99 };
    start(list(rowsUpTo(3)));
    // The table gets only row 1, while the binding keeps 99.
    EXPECT_EQ(table->selection, std::vector<int> { 1 });
    EXPECT_EQ(store.value, (IDSet { 1, 99 }));

    update(list(rowsUpTo(3)));
    // On update, {1, 99} maps to the rows the table already shows, so there is no call and no
    // write.
    EXPECT_EQ(table->selectCalls, 1);
    EXPECT_EQ(store.writes, 0);
}

TEST_F(CoordinatorTest, ReturnActsOnTheLowestSelectedRowAndNeedsASelection)
{
    std::vector<int> returned;
    start(list(rowsUpTo(5)).onReturnKey([&](const Row& row) { returned.push_back(row.id); }));

    // With no selection, Return does nothing.
    coordinator->handleReturn();
    EXPECT_TRUE(returned.empty());

    table->userSelects({ 1, 3 });
    coordinator->handleReturn();
    // The lowest selected row, 1, is used even though row 3 is also selected.
    EXPECT_EQ(returned, std::vector<int> { 1 });

    // This update drops onReturnKey, so Return afterwards reaches no callback.
    update(list(rowsUpTo(5)));
    table->userSelects({ 2 });
    coordinator->handleReturn();
    EXPECT_EQ(returned, std::vector<int> { 1 });
}

TEST_F(CoordinatorTest, ADoubleClickOnEmptySpaceIsIgnored)
{
    std::vector<int> clicked;
    start(list(rowsUpTo(3)).onDoubleClick([&](const Row& row) { clicked.push_back(row.id); }));

    // -1 means the click hit no row, and 3 is one past the last of three rows; both are ignored.
    table->clicked = -1;
    coordinator->handleDoubleClick();
    table->clicked = 3;
    coordinator->handleDoubleClick();
    EXPECT_TRUE(clicked.empty());

    table->clicked = 2;
    coordinator->handleDoubleClick();
    EXPECT_EQ(clicked, std::vector<int> { 2 });
}

TEST_F(CoordinatorTest, ReachEndFiresOnEnteringTheThresholdZoneAndAgainOnlyAfterLeavingIt)
{
    int fired = 0;
    start(list(rowsUpTo(100)).onReachEnd(5, [&] { ++fired; }), { 0, 10 });

    struct Step {
        int first;
        int count;
        int firedSoFar;
    };
    // Last visible row = first + count - 1; the zone starts at row 94.
    const std::vector<Step> steps {
        { 80, 10, 0 },
        { 84, 10, 0 },
        { 85, 10, 1 },
        { 88, 10, 1 },
        { 90, 10, 1 },
        { 80, 10, 1 },
        { 85, 10, 2 },
        { 0, 0, 2 },
        { 86, 10, 2 },
    };
    // {85,10} is the first range to include row 94 and fires. {88,10} and {90,10} stay in the zone
    // and do not fire again. {80,10} leaves, so the next {85,10} fires. The empty {0,0} does not
    // count as leaving, so {86,10} after it stays silent.
    for (const Step& step : steps) {
        table->scrollTo({ step.first, step.count });
        EXPECT_EQ(fired, step.firedSoFar) << "rows from " << step.first;
    }
}

TEST_F(CoordinatorTest, ReachEndWithThresholdZeroFiresOncePerEntryOfTheLastRow)
{
    int fired = 0;
    start(list(rowsUpTo(20)).onReachEnd(0, [&] { ++fired; }), { 0, 10 });
    // With 20 rows and threshold 0, the zone is row 19 alone; {9,10} ends at row 18.
    table->scrollTo({ 9, 10 });
    EXPECT_EQ(fired, 0);
    table->scrollTo({ 10, 10 });
    table->scrollTo({ 10, 10 });
    // Repeating a range, or shrinking it while row 19 stays in view, adds nothing.
    table->scrollTo({ 11, 9 });
    EXPECT_EQ(fired, 1);
    table->scrollTo({ 5, 10 });
    // {5,10} ends at row 14 and leaves the zone, so coming back fires a second time.
    table->scrollTo({ 10, 10 });
    EXPECT_EQ(fired, 2);
}

TEST_F(CoordinatorTest, WhileReachEndIsUnsetTheEndIsForgottenAndNothingFires)
{
    int fired = 0;
    // Adds a counting onReachEnd with threshold 0 to a list value, so an update can switch it on
    // or off.
    const auto counting = [&](const List& next) { return next.onReachEnd(0, [&] { ++fired; }); };
    start(counting(list(rowsUpTo(20))), { 0, 10 });
    table->scrollTo({ 10, 10 });
    ASSERT_EQ(fired, 1);

    // This update drops onReachEnd: nothing fires, and wasNearEnd stays false even with row 19 in
    // view.
    update(list(rowsUpTo(20)));
    table->scrollTo({ 11, 9 });
    table->scrollTo({ 0, 10 });
    table->scrollTo({ 10, 10 });
    EXPECT_FALSE(coordinator->wasNearEnd);
    table->scrollTo({ 0, 10 });

    // Set again away from the end: nothing until the end comes into view.
    update(counting(list(rowsUpTo(20))));
    table->scrollTo({ 1, 10 });
    EXPECT_EQ(fired, 1);
    table->scrollTo({ 10, 10 });
    table->scrollTo({ 10, 10 });
    EXPECT_EQ(fired, 2);

    // Unset and set again with the end in view: the first check counts as
    // an entry, since the end was forgotten, and only that one.
    update(list(rowsUpTo(20)));
    table->scrollTo({ 10, 10 });
    update(counting(list(rowsUpTo(20))));
    EXPECT_EQ(fired, 2);
    table->scrollTo({ 11, 9 });
    table->scrollTo({ 10, 10 });
    EXPECT_EQ(fired, 3);
}

TEST_F(CoordinatorTest, ReachEndReckonsThresholdsNearTheLimitsOfIntWithoutWrapping)
{
    struct Case {
        const char* name;
        int threshold;
        FastListRowRange visible;
        bool fires;
    };
    // In the first case, row 19 minus the largest threshold lies far below row 0, so {0,3} is near
    // the end. In the negative cases, no row is near. In the last case, the range's end would pass
    // the largest int, and the result must not wrap into row 19.
    const std::vector<Case> cases {
        { "largest threshold: every row is near", std::numeric_limits<int>::max(), { 0, 3 }, true },
        { "most negative threshold: no row is", std::numeric_limits<int>::min(), { 10, 10 }, false },
        { "negative threshold: no row is", -1, { 10, 10 }, false },
        { "a range running past the largest row", 0, { std::numeric_limits<int>::max() - 1, 5 }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int fired = 0;
        // The list starts with nothing visible, so only the scroll to c.visible can fire.
        start(list(rowsUpTo(20)).onReachEnd(c.threshold, [&] { ++fired; }), { 0, 0 });
        table->scrollTo(c.visible);
        EXPECT_EQ(fired, c.fires ? 1 : 0);
    }
}

TEST_F(CoordinatorTest, ATopRowCallbackThatDeletesTheTableEndsTheScrollCheck)
{
    int reachedEnd = 0;
    start(list(rowsUpTo(20))
              .onTopRowChange([&](const std::optional<int>&) { table.reset(); })
              .onReachEnd(0, [&] { ++reachedEnd; }),
        { 0, 0 });
    // The range is set directly and the check is started from here, not through scrollTo, because
    // the top-row callback resets table.
    table->visible = { 10, 10 };
    coordinator->scrollPositionChanged();
    EXPECT_EQ(table, nullptr);
    // The top-row callback runs before the end check, and the end check does not run once the
    // table is gone.
    EXPECT_EQ(reachedEnd, 0);
}

TEST_F(CoordinatorTest, ACallbackMayUpdateTheListWhileItRuns)
{
    int fired = 0;
    List first = list(rowsUpTo(10));
    // The callback calls update itself, growing the list to 30 rows with a new onReachEnd while
    // the coordinator is still inside its own call.
    first = first.onReachEnd(0, [&] {
        ++fired;
        update(list(rowsUpTo(30)).onReachEnd(0, [&] { ++fired; }));
    });
    start(first, { 0, 5 });
    table->scrollTo({ 5, 5 });
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(coordinator->numberOfRows(), 30);
    // The update made from inside the callback reloads once for the new items.
    EXPECT_EQ(table->reloads, 2);
    // Still near the old end, far from the new one.
    table->scrollTo({ 6, 5 });
    // {6,5} ends at row 10, far from row 29, so nothing fires.
    EXPECT_EQ(fired, 1);
}

TEST_F(CoordinatorTest, TheTopRowIsReportedOnceEachTimeItChangesAPartlyVisibleRowIncluded)
{
    std::vector<std::optional<int>> tops;
    // The list starts with no rows visible, so the first scroll already reports a top row.
    start(list(rowsUpTo(50)).onTopRowChange([&](const std::optional<int>& id) { tops.push_back(id); }), { 0, 0 });

    // Row 3 only partly in view still counts as the top row.
    table->scrollTo({ 3, 8 });
    // Row 3 stays on top, so nothing is reported.
    table->scrollTo({ 3, 9 });
    table->scrollTo({ 4, 8 });
    // The empty range reports nothing, so returning to row 3 counts as a change from row 4.
    table->scrollTo({ 0, 0 });
    table->scrollTo({ 3, 8 });
    EXPECT_EQ(tops, (std::vector<std::optional<int>> { 3, 4, 3 }));
}

TEST_F(CoordinatorTest, AnEmptyListFiresNoScrollCallback)
{
    int calls = 0;
    start(
        list({}).onTopRowChange([&](const std::optional<int>&) { ++calls; }).onReachEnd(0, [&] { ++calls; }), { 0, 0 });
    coordinator->scrollPositionChanged();
    // A table that still claims rows the list no longer has.
    table->scrollTo({ 0, 3 });
    EXPECT_EQ(calls, 0);
}

TEST_F(CoordinatorTest, SwipeActionsMapInOrderAndCloseTheRowAfterRunning)
{
    std::vector<QString> ran;
    // Titles include the row's text, so the result can be traced back to row 1.
    const auto trailing = [&](const Row& row) {
        return std::vector<SwipeAction> {
            SwipeAction("删除 " + row.text, FastListActionRole::destructive, QColor(Qt::red), QStringLiteral("trash"),
                [&] { ran.push_back("delete"); }),
            SwipeAction("Pin", FastListActionRole::normal, std::nullopt, std::nullopt, [&] { ran.push_back("pin"); }),
        };
    };
    start(list(rowsUpTo(3)).swipeActions(HorizontalEdge::trailing, trailing));

    // The actions map in order. The destructive role becomes the destructive style, tint and image
    // carry over, and the title doubles as the image description.
    const std::vector<TableRowAction> actions = coordinator->rowActionsForRow(1, HorizontalEdge::trailing);
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0].style, TableRowAction::Style::destructive);
    EXPECT_EQ(actions[0].title, "删除 row1");
    EXPECT_EQ(actions[0].backgroundColor, QColor(Qt::red));
    EXPECT_EQ(actions[0].imageName, QStringLiteral("trash"));
    EXPECT_EQ(actions[0].imageDescription, "删除 row1");
    EXPECT_EQ(actions[1].style, TableRowAction::Style::regular);
    EXPECT_FALSE(actions[1].backgroundColor.has_value());
    EXPECT_FALSE(actions[1].imageName.has_value());

    // Running a handler runs the action and also closes the row's actions on the table.
    actions[1].handler();
    EXPECT_EQ(ran, std::vector<QString> { "pin" });
    EXPECT_EQ(table->hiddenRowActions, 1);

    // No leading swipe is set, and rows -1 and 3 are outside the three items, so each gives no
    // actions.
    EXPECT_TRUE(coordinator->rowActionsForRow(1, HorizontalEdge::leading).empty());
    EXPECT_TRUE(coordinator->rowActionsForRow(-1, HorizontalEdge::trailing).empty());
    EXPECT_TRUE(coordinator->rowActionsForRow(3, HorizontalEdge::trailing).empty());

    // With the table gone the action still runs; there is nothing to close.
    table.reset();
    actions[0].handler();
    EXPECT_EQ(ran, (std::vector<QString> { "pin", "delete" }));
}

TEST_F(CoordinatorTest, TheContextMenuShowsTheClickedRowsEntries)
{
    std::vector<int> chosen;
    const auto entries = [&](const Row& row) {
        return std::vector<MenuItem> {
            MenuItem::button(
                "打开 " + row.text, true, FastListActionRole::normal, [&chosen, id = row.id] { chosen.push_back(id); }),
            MenuItem::separator(),
            MenuItem::button("删除", false, FastListActionRole::destructive, [] {}),
        };
    };
    start(list(rowsUpTo(3)).rowContextMenu(entries));
    // The stale entry shows that menuNeedsUpdate empties the menu before filling it.
    QMenu menu;
    menu.addAction("stale");

    table->clicked = 2;
    coordinator->menuNeedsUpdate(menu);
    const QList<QAction*> items = menu.actions();
    ASSERT_EQ(items.size(), 3);
    // Titles, enabled state and separators carry over in order.
    EXPECT_EQ(items[0]->text(), "打开 row2");
    EXPECT_TRUE(items[0]->isEnabled());
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2]->text(), "删除");
    EXPECT_FALSE(items[2]->isEnabled());

    // Triggering the action runs the button's closure with row 2's ID.
    items[0]->trigger();
    EXPECT_EQ(chosen, std::vector<int> { 2 });

    // Rows outside the items leave the menu empty.
    for (int outside : { -1, 3 }) {
        table->clicked = outside;
        coordinator->menuNeedsUpdate(menu);
        EXPECT_TRUE(menu.actions().isEmpty());
    }
}

TEST_F(CoordinatorTest, AMenuOpenedWithoutContextMenuIsEmptyAndForeignItemsDoNothing)
{
    start(list(rowsUpTo(3)));
    QMenu menu;
    menu.addAction("stale");
    table->clicked = 1;
    coordinator->menuNeedsUpdate(menu);
    EXPECT_TRUE(menu.actions().isEmpty());

    QAction foreign("foreign");
    // One action holds an int in its data and the other holds no data; running either has no
    // visible effect.
    foreign.setData(42);
    List::Coordinator::runMenuAction(foreign);
    QAction bare("bare");
    List::Coordinator::runMenuAction(bare);
}

TEST_F(CoordinatorTest, DraggedRowsCarryTheRowsDataAndReportTheSession)
{
    int began = 0;
    int ended = 0;
    start(list(rowsUpTo(3))
              .onRowDrag([](const Row& row) -> std::unique_ptr<QMimeData> {
                  // Row 1 gives no data, so a drag of it carries nothing.
                  if (row.id == 1) {
                      return nullptr;
                  }
                  auto data = std::make_unique<QMimeData>();
                  data->setText(row.text);
                  return data;
              })
              .onDragSession([&](QDrag&) { ++began; }, [&] { ++ended; }));

    const auto data = coordinator->pasteboardWriterForRow(2);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), "row2");
    // Row 1 gives null because its callback did, and rows 3 and -1 are outside the items.
    EXPECT_EQ(coordinator->pasteboardWriterForRow(1), nullptr);
    EXPECT_EQ(coordinator->pasteboardWriterForRow(3), nullptr);
    EXPECT_EQ(coordinator->pasteboardWriterForRow(-1), nullptr);

    // draggingSessionEnded reaches only the end callback; the begin callback has not run.
    coordinator->draggingSessionEnded();
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(began, 0);

    // This update drops onRowDrag, so no row gives drag data any more.
    update(list(rowsUpTo(3)));
    EXPECT_EQ(coordinator->pasteboardWriterForRow(2), nullptr);
}

TEST_F(CoordinatorTest, WithTheTableGoneOnlyTheStoredStateChanges)
{
    int returned = 0;
    store.value = { 1 };
    start(list(rowsUpTo(3)).onReturnKey([&](const Row&) { ++returned; }));
    table->userSelects({ 2 });
    // The table goes away after a user selection, and the coordinator keeps working from its
    // stored items.
    table.reset();

    update(list(rowsUpTo(5)));
    // Growing to five rows updates the count and the index lookup without any table.
    EXPECT_EQ(coordinator->numberOfRows(), 5);
    EXPECT_EQ(coordinator->index(4), 4);
    // Return, double-click, scroll and menu requests all do nothing without a table, and the
    // update also dropped onReturnKey.
    coordinator->handleReturn();
    coordinator->handleDoubleClick();
    coordinator->scrollPositionChanged();
    QMenu menu;
    coordinator->menuNeedsUpdate(menu);
    EXPECT_TRUE(menu.actions().isEmpty());
    EXPECT_EQ(returned, 0);
}

} // namespace
} // namespace fastlist_tests
