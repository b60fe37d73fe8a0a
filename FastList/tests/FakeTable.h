#pragma once

#include "FastList/FastListTable.h"
#include "FastList/FastListTableDelegate.h"
#include "FastList/HostingCellView.h"

#include <QLabel>

#include <map>
#include <memory>
#include <vector>

namespace fastlist_tests {

// A table without Qt's view: it records what the coordinator asks of it,
// reports selection changes synchronously as Qt's selection model does, and
// keeps one cell per visible row, bound at each reload.
class FakeTable final : public fastlist::FastListTable {
public:
    std::weak_ptr<fastlist::FastListTableDelegate> delegate;
    std::vector<int> selection;
    int clicked = -1;
    fastlist::FastListRowRange visible;
    int rowCount = 0;
    int reloads = 0;
    int selectCalls = 0;
    int hiddenRowActions = 0;
    std::vector<int> scrolledTo;
    std::map<int, std::unique_ptr<fastlist::HostingCellView>> cells;

    void reloadData() override
    {
        ++reloads;
        const auto owner = delegate.lock();
        rowCount = owner ? owner->numberOfRows() : 0;
        cells.clear();
        for (int row = visible.first; row < visible.first + visible.count && row < rowCount; ++row) {
            auto cell = std::make_unique<fastlist::HostingCellView>(fastlist::HostingCellView::fastListCell);
            owner->viewFor(*cell, row);
            cells[row] = std::move(cell);
        }
    }

    std::vector<int> selectedRows() const override { return selection; }

    void selectRows(const std::vector<int>& rows) override
    {
        ++selectCalls;
        selection = rows;
        notifySelection();
    }

    int clickedRow() const override { return clicked; }
    fastlist::FastListRowRange visibleRows() const override { return visible; }
    void scrollRowToVisible(int row) override { scrolledTo.push_back(row); }
    void hideRowActions() override { ++hiddenRowActions; }

    // The user selects `rows`.
    void userSelects(std::vector<int> rows)
    {
        selection = std::move(rows);
        notifySelection();
    }

    // The user scrolls so that `range` is in view.
    void scrollTo(fastlist::FastListRowRange range)
    {
        visible = range;
        if (const auto owner = delegate.lock()) {
            owner->scrollPositionChanged();
        }
    }

    // The text the cell of `row` shows, or "" when the row has no cell.
    QString shownText(int row) const
    {
        const auto found = cells.find(row);
        if (found == cells.end() || found->second->hosting() == nullptr) {
            return {};
        }
        return static_cast<QLabel*>(found->second->hosting())->text();
    }

private:
    void notifySelection()
    {
        if (const auto owner = delegate.lock()) {
            owner->tableViewSelectionDidChange(this);
        }
    }
};

} // namespace fastlist_tests
