#pragma once

#include "FastList/FastListRowRange.h"

#include <QRect>

#include <functional>
#include <unordered_map>
#include <vector>

class QWidget;

namespace fastlist {

class HostingCellView;

// The cells of the rows in view, children of the table's viewport. A cell
// that scrolls out of view is bound to the next row that scrolls in, so the
// number of cells stays near the number of visible rows whatever the count
// of items; a row that stays in view keeps its cell and its binding.
class VisibleRowCells {
public:
    explicit VisibleRowCells(QWidget& viewport);

    // Every cell is bound afresh at the next layout (after a reload).
    void invalidate();

    // Gives each row of `visible` a cell, bound through `bind` when the row
    // had none, at `rectForRow(row)`; cells left over are hidden.
    void layout(FastListRowRange visible, const std::function<QRect(int row)>& rectForRow,
        const std::function<void(HostingCellView& cell, int row)>& bind);

    // The cell showing `row`, or null.
    HostingCellView* cellForRow(int row) const;
    // Every cell made so far, shown or spare.
    int liveCount() const { return static_cast<int>(bound_.size() + spare_.size()); }

private:
    HostingCellView* takeSpare();
    void releaseRowsOutside(FastListRowRange visible);

    QWidget& viewport_;
    std::unordered_map<int, HostingCellView*> bound_;
    std::vector<HostingCellView*> spare_;
};

} // namespace fastlist
