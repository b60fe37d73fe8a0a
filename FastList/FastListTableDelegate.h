#pragma once

#include "FastList/HorizontalEdge.h"
#include "FastList/TableRowAction.h"

#include <memory>
#include <vector>

class QDrag;
class QMenu;
class QMimeData;

namespace fastlist {

class FastListTable;
class HostingCellView;

// What a table asks of the list's coordinator: its rows and its events.
class FastListTableDelegate {
public:
    virtual ~FastListTableDelegate() = default;

    virtual int numberOfRows() const = 0;
    // Shows `row`'s item in `cell`, making the cell's row widget if it has none.
    virtual void viewFor(HostingCellView& cell, int row) = 0;
    // The data `row` carries when dragged; null when it cannot be dragged.
    virtual std::unique_ptr<QMimeData> pasteboardWriterForRow(int row) = 0;
    virtual void draggingSessionWillBegin(QDrag& session) = 0;
    virtual void draggingSessionEnded() = 0;
    // `table` is the table whose selection changed.
    virtual void tableViewSelectionDidChange(FastListTable* table) = 0;
    virtual std::vector<TableRowAction> rowActionsForRow(int row, HorizontalEdge edge) = 0;
    // Fills the context menu as it opens.
    virtual void menuNeedsUpdate(QMenu& menu) = 0;
    virtual void handleDoubleClick() = 0;
    virtual void handleReturn() = 0;
    virtual void scrollPositionChanged() = 0;
};

} // namespace fastlist
