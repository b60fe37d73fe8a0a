#pragma once

#include "FastList/FastListRowRange.h"

#include <vector>

namespace fastlist {

// What the list's coordinator asks of its table. The Qt table implements it;
// tests use a fake.
class FastListTable {
public:
    virtual ~FastListTable() = default;

    // Forgets every row and asks the delegate again, visible rows included.
    virtual void reloadData() = 0;
    // The selected rows, ascending, each once.
    virtual std::vector<int> selectedRows() const = 0;
    // Replaces the selection with `rows` (ascending); the table reports the
    // change to its delegate before returning.
    virtual void selectRows(const std::vector<int>& rows) = 0;
    // The row of the last click, or -1 for a click on empty space.
    virtual int clickedRow() const = 0;
    // The rows wholly or partly in view.
    virtual FastListRowRange visibleRows() const = 0;
    virtual void scrollRowToVisible(int row) = 0;
    // Closes a swiped row's actions.
    virtual void hideRowActions() = 0;
};

} // namespace fastlist
