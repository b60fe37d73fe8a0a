#pragma once

#include "FastList/FastListTable.h"

#include <QMenu>
#include <QPointer>
#include <QTableView>

#include <functional>
#include <memory>

namespace fastlist {

class FastListModel;
class FastListTableDelegate;
class HostingCellView;
class VisibleRowCells;

// The list's table: one column following the width, no header, rows of the
// caller's widgets over an empty model, several rows selectable and the
// selection emptiable. Return and keypad Enter go to `onReturn` and never
// to the table's own key handling; a context menu opens only over a row.
class KeyHandlingTableView final : public QTableView, public FastListTable {
    Q_OBJECT

public:
    explicit KeyHandlingTableView(QWidget* parent = nullptr);
    ~KeyHandlingTableView() override;

    // Called on Return and keypad Enter; when unset the key is swallowed.
    std::function<void()> onReturn;

    // The delegate answers for the rows and receives the table's events; the
    // table holds it weakly.
    void setDelegate(std::weak_ptr<FastListTableDelegate> delegate);
    // This table, expiring when its destruction starts.
    std::weak_ptr<FastListTable> weakTable() const { return self_; }

    // The menu shown over rows, or none. The table takes ownership and fills
    // the menu through the delegate each time it opens.
    void setRowMenu(QMenu* menu);
    QMenu* rowMenu() const { return rowMenu_; }
    // The menu for a click at `viewportPosition`: the row menu over a row,
    // null over empty space.
    QMenu* menuFor(const QPoint& viewportPosition) const;

    // Lets rows be dragged, carrying what the delegate's pasteboard writer
    // gives; a copy inside the application and outside it.
    void setRowDraggingEnabled(bool enabled);

    // Heights from each row's content (every row is measured) or one fixed
    // height for all rows, in device-independent pixels.
    bool usesAutomaticRowHeights() const { return usesAutomaticRowHeights_; }
    void setUsesAutomaticRowHeights(bool automatic);
    int fixedRowHeight() const;
    void setFixedRowHeight(int height);

    // Whether only left-button presses and drags on rows change the
    // selection, modifier keys ignored (FastListConfiguration).
    bool selectsByPointerOnly() const { return selectsByPointerOnly_; }
    void setSelectsByPointerOnly(bool pointerOnly) { selectsByPointerOnly_ = pointerOnly; }

    FastListModel& listModel() const { return *model_; }
    // The cell showing `row`, or null when the row is out of view.
    HostingCellView* cellForRow(int row) const;
    // Every row cell made so far, shown or kept for reuse.
    int liveRowCellCount() const;

    void reloadData() override;
    std::vector<int> selectedRows() const override;
    void selectRows(const std::vector<int>& rows) override;
    int clickedRow() const override { return clickedRow_; }
    FastListRowRange visibleRows() const override;
    void scrollRowToVisible(int row) override;
    void hideRowActions() override;

public Q_SLOTS:
    void selectAll() override;

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(
        const QModelIndex& index, const QEvent* event = nullptr) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void configureTable();
    void layoutRowCells();
    void bindCell(HostingCellView& cell, int row);
    QSize measureRow(int row);
    void notifySelectionChanged();
    // When a held scroll check is sent: at once, to the list's own update,
    // which stops when the table is gone; or on the next event-loop turn,
    // when Qt code that still uses the table follows.
    enum class HeldCheck { sentNow, sentNextTurn };
    // Runs `work`, which may move the scroll bar itself, and then sends one
    // scroll check for all the moves it made: the check's callbacks may
    // delete the list, so none may run while the table is still at work.
    template <class Work> void holdingScrollChecks(HeldCheck delivery, Work&& work);
    void requestScrollCheck();
    void sendScrollCheck();
    void fillRowMenu();

    // Before model_: making the model sends this table a ChildAdded event,
    // whose handling holds the scroll checks.
    int scrollChecksHeld_ = 0;
    bool scrollCheckPending_ = false;
    bool scrollCheckQueued_ = false;
    std::shared_ptr<FastListTable> self_;
    std::weak_ptr<FastListTableDelegate> delegate_;
    FastListModel* model_ = nullptr;
    std::unique_ptr<VisibleRowCells> cells_;
    // Binds and measures rows for automatic heights; made on first use.
    HostingCellView* measuringCell_ = nullptr;
    QPointer<QMenu> rowMenu_;
    int clickedRow_ = -1;
    bool usesAutomaticRowHeights_ = false;
    bool selectsByPointerOnly_ = false;
};

} // namespace fastlist
