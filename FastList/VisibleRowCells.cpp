/*
 * Keeps a pool of HostingCellView cells for the rows in view: bound_ maps a row index to its cell,
 * and spare_ holds cells that are free for reuse. layout first moves the cells of rows that left
 * the range into spare_. It then gives each visible row either the cell it already had or a spare
 * one bound through the callback, and hides whatever is still spare. invalidate empties bound_
 * without destroying cells, so every row is bound again at the next layout.
 */
#include "FastList/VisibleRowCells.h"

#include "FastList/HostingCellView.h"

#include <QWidget>

namespace fastlist {

VisibleRowCells::VisibleRowCells(QWidget& viewport)
    : viewport_(viewport)
{
}

void VisibleRowCells::invalidate()
{
    for (const auto& [row, cell] : bound_) {
        spare_.push_back(cell);
    }
    bound_.clear();
}

void VisibleRowCells::layout(FastListRowRange visible, const std::function<QRect(int row)>& rectForRow,
    const std::function<void(HostingCellView& cell, int row)>& bind)
{
    releaseRowsOutside(visible);
    // A row that was already bound keeps its cell and is not bound again; only its geometry is
    // refreshed.
    for (int row = visible.first; row < visible.first + visible.count; ++row) {
        auto found = bound_.find(row);
        HostingCellView* cell = nullptr;
        if (found != bound_.end()) {
            cell = found->second;
        } else {
            cell = takeSpare();
            bind(*cell, row);
            bound_.emplace(row, cell);
        }
        cell->setGeometry(rectForRow(row));
        cell->show();
    }
    for (HostingCellView* cell : spare_) {
        cell->hide();
    }
}

HostingCellView* VisibleRowCells::cellForRow(int row) const
{
    const auto found = bound_.find(row);
    return found != bound_.end() ? found->second : nullptr;
}

HostingCellView* VisibleRowCells::takeSpare()
{
    if (spare_.empty()) {
        // New cells are parented to the viewport, so Qt deletes them with it; the pool holds only
        // raw pointers.
        return new HostingCellView(HostingCellView::fastListCell, &viewport_);
    }
    HostingCellView* cell = spare_.back();
    spare_.pop_back();
    return cell;
}

void VisibleRowCells::releaseRowsOutside(FastListRowRange visible)
{
    for (auto it = bound_.begin(); it != bound_.end();) {
        // The range is half-open: with first 5 and count 3, rows 5, 6 and 7 stay bound and row 8
        // is released.
        if (it->first < visible.first || it->first >= visible.first + visible.count) {
            spare_.push_back(it->second);
            it = bound_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace fastlist
