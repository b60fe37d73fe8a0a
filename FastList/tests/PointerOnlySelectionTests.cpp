/*
 * Checks the list's selectionByPointerOnly option. Each gesture in gestures() runs on a fresh
 * window of five rows, with rows 0, 2 and 4 selected. The bound selection is then compared with
 * the result expected with the option on (pointerOnly) and off (general). A missing expectation
 * means the binding must not be written at all. show sets the store before building and zeroes its
 * write count after, so only the gesture's writes count.
 */
#include "FastList/FastListView.h"
#include "FastList/KeyHandlingTableView.h"

#include "TestRows.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace pointer_only_selection_tests {

using fastlist::FastListView;
using fastlist::KeyHandlingTableView;
using fastlist_tests::IDSet;
using fastlist_tests::labels;
using fastlist_tests::List;
using fastlist_tests::Row;
using fastlist_tests::rowsUpTo;
using fastlist_tests::SelectionStore;

constexpr int pointerRowHeight = 62;
// Five rows in a window eight rows high leave rows 5–7 as empty space below the rows.
constexpr int rowCount = 5;

// Five rows in a window eight rows high, rows 0, 2 and 4 selected, with or
// without the pointer-only selection.
class PointerOnlySelectionTest : public ::testing::Test {
public:
    SelectionStore store;
    std::unique_ptr<QWidget> window;
    FastListView<Row>* view = nullptr;

    List list(bool pointerOnly)
    {
        return List(rowsUpTo(rowCount), store.binding(), labels())
            .rowHeight(pointerRowHeight)
            .selectionByPointerOnly(pointerOnly);
    }

    void show(bool pointerOnly)
    {
        store.value = { 0, 2, 4 };
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view = new FastListView<Row>(list(pointerOnly), window.get());
        layout->addWidget(view);
        window->resize(300, pointerRowHeight * 8);
        window->show();
        QCoreApplication::processEvents();
        // Writes made while showing the list do not count against the gesture.
        store.writes = 0;
    }

    KeyHandlingTableView& table() const { return view->tableView(); }
    QWidget* viewport() const { return table().viewport(); }
    static QPoint centreOfRow(int row) { return { 100, row * pointerRowHeight + pointerRowHeight / 2 }; }

    // A left-button move with the button held, as a drag delivers it.
    void dragOver(int row, Qt::KeyboardModifiers modifiers)
    {
        const QPoint position = centreOfRow(row);
        // A move with no button changing and the left button held, as during a drag.
        QMouseEvent move(
            QEvent::MouseMove, position, viewport()->mapToGlobal(position), Qt::NoButton, Qt::LeftButton, modifiers);
        QApplication::sendEvent(viewport(), &move);
    }

    void click(int row, Qt::KeyboardModifiers modifiers, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(viewport(), button, modifiers, centreOfRow(row));
    }

    void drag(int from, int to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mousePress(viewport(), Qt::LeftButton, modifiers, centreOfRow(from));
        // The drag visits every row from `from` to `to` inclusive, in either direction. For
        // example, drag(3, 1) moves over rows 3, 2, 1.
        const int step = to >= from ? 1 : -1;
        for (int row = from; row != to + step; row += step) {
            dragOver(row, modifiers);
        }
        QTest::mouseRelease(viewport(), Qt::LeftButton, modifiers, centreOfRow(to));
    }
};

struct Gesture {
    const char* name;
    std::function<void(PointerOnlySelectionTest&)> perform;
    // The binding afterwards; none: never written.
    std::optional<IDSet> pointerOnly;
    // The binding expected without the option. When this is empty, the gesture is skipped in that
    // test.
    std::optional<IDSet> general;
};

const std::vector<Gesture>& gestures()
{
    using T = PointerOnlySelectionTest;
    // With the option, a left click or drag replaces the selection with the rows it touched,
    // whatever the modifiers. For example, a ctrl-click on selected row 2 gives {2} instead of
    // removing row 2. Keys, ctrl+A and a press below the rows write nothing.
    static const std::vector<Gesture> all {
        { "plain click on an unselected row", [](T& t) { t.click(1, Qt::NoModifier); }, IDSet { 1 }, IDSet { 1 } },
        { "plain click on a selected row", [](T& t) { t.click(2, Qt::NoModifier); }, IDSet { 2 }, IDSet { 2 } },
        { "ctrl-click on a selected row", [](T& t) { t.click(2, Qt::ControlModifier); }, IDSet { 2 }, IDSet { 0, 4 } },
        { "ctrl-click on an unselected row", [](T& t) { t.click(3, Qt::ControlModifier); }, IDSet { 3 },
            IDSet { 0, 2, 3, 4 } },
        { "shift-click", [](T& t) { t.click(1, Qt::ShiftModifier); }, IDSet { 1 }, std::nullopt },
        { "drag from row 1 to row 3", [](T& t) { t.drag(1, 3); }, IDSet { 1, 2, 3 }, IDSet { 1, 2, 3 } },
        { "ctrl-drag from row 3 up to row 1", [](T& t) { t.drag(3, 1, Qt::ControlModifier); }, IDSet { 1, 2, 3 },
            std::nullopt },
        { "ctrl+A", [](T& t) { QTest::keyClick(&t.table(), Qt::Key_A, Qt::ControlModifier); }, std::nullopt,
            IDSet { 0, 1, 2, 3, 4 } },
        { "arrow keys",
            [](T& t) {
                QTest::keyClick(&t.table(), Qt::Key_Down);
                QTest::keyClick(&t.table(), Qt::Key_Down, Qt::ShiftModifier);
                QTest::keyClick(&t.table(), Qt::Key_Up, Qt::ControlModifier);
            },
            std::nullopt, std::nullopt },
        { "space and ctrl+space",
            [](T& t) {
                QTest::keyClick(&t.table(), Qt::Key_Space);
                QTest::keyClick(&t.table(), Qt::Key_Space, Qt::ControlModifier);
            },
            std::nullopt, std::nullopt },
        { "press below the rows", [](T& t) { t.click(rowCount + 1, Qt::NoModifier); }, std::nullopt, IDSet {} },
        // A right-click is for the row's menu and never selects.
        { "right click on an unselected row", [](T& t) { t.click(1, Qt::NoModifier, Qt::RightButton); }, std::nullopt,
            IDSet { 0, 2, 4 } },
    };
    return all;
}

TEST_F(PointerOnlySelectionTest, OnlyLeftButtonGesturesOnRowsSelectAndModifiersAreIgnored)
{
    for (const Gesture& gesture : gestures()) {
        SCOPED_TRACE(gesture.name);
        show(true);
        gesture.perform(*this);
        if (gesture.pointerOnly.has_value()) {
            EXPECT_EQ(store.value, *gesture.pointerOnly);
            // The table's own selection has as many rows as the binding.
            EXPECT_EQ(table().selectedRows().size(), gesture.pointerOnly->size());
        } else {
            EXPECT_EQ(store.writes, 0);
            // The table keeps rows 0, 2 and 4 selected.
            EXPECT_EQ(table().selectedRows(), (std::vector<int> { 0, 2, 4 }));
        }
    }
}

TEST_F(PointerOnlySelectionTest, WithoutTheOptionKeysModifiersAndSelectAllKeepTheirUsualMeaning)
{
    for (const Gesture& gesture : gestures()) {
        // Shift-click and the ctrl-drag have no expectation without the option.
        if (!gesture.general.has_value()) {
            continue;
        }
        SCOPED_TRACE(gesture.name);
        show(false);
        gesture.perform(*this);
        EXPECT_EQ(store.value, *gesture.general);
    }
}

TEST_F(PointerOnlySelectionTest, TheOptionFollowsEachUpdateOfTheList)
{
    show(false);
    EXPECT_FALSE(table().selectsByPointerOnly());
    view->updateList(list(true));
    EXPECT_TRUE(table().selectsByPointerOnly());
    // After the update turns the option on, ctrl+A writes nothing.
    QTest::keyClick(&table(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(store.writes, 0);

    view->updateList(list(false));
    QTest::keyClick(&table(), Qt::Key_A, Qt::ControlModifier);
    // Turned off again, ctrl+A selects all five rows.
    EXPECT_EQ(store.value, (IDSet { 0, 1, 2, 3, 4 }));
}

} // namespace pointer_only_selection_tests
