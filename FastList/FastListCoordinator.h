#pragma once

#include "FastList/FastList.h"
#include "FastList/FastListTable.h"
#include "FastList/FastListTableDelegate.h"
#include "FastList/HostingCellView.h"
#include "FastList/MenuActionBox.h"

#include <QAction>
#include <QMenu>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace fastlist {

// Joins one list value to its table: keeps the items the table shows and an
// index from ID to row, decides when the table reloads, keeps the table's
// selection and the list's selection binding in step without echo, and turns
// the table's events into the configuration's callbacks. Runs on the GUI
// thread only. Holds the table weakly: once it is gone, every step that
// needs it does nothing. A callback may update the list, replacing `parent`
// and `items`, so each runs from a copy, with the items it was given held.
template <class Item>
class FastList<Item>::Coordinator final : public FastListTableDelegate,
                                          public std::enable_shared_from_this<typename FastList<Item>::Coordinator> {
public:
    explicit Coordinator(FastList list)
        : parent(std::move(list))
    {
    }

    Coordinator(const Coordinator&) = delete;
    Coordinator& operator=(const Coordinator&) = delete;

    // The newest list value; every update replaces it.
    FastList parent;
    std::weak_ptr<FastListTable> tableView;
    Items items = std::make_shared<const std::vector<Item>>();
    // For each ID, the first row that carries it.
    std::unordered_map<ID, int, FastListHash> indexByID;
    // The reload token seen at the last reload check.
    std::optional<AnyHashable> reloadID;
    // Set only while the coordinator itself changes the table's selection.
    bool isApplyingSelection = false;
    std::optional<ID> lastTopRowID;
    bool wasNearEnd = false;

    // Reloads the table when forced, when the ID sequence differs from the
    // stored one or when the reload token changed; otherwise the new items
    // are stored and rows on screen keep what they show.
    void reloadIfNeeded(Items newItems, bool force)
    {
        const std::optional<AnyHashable>& token = parent.configuration.reloadID;
        const bool sameIDs = haveSameIDs(*items, *newItems);
        const bool reload = force || !sameIDs || token != reloadID;
        items = std::move(newItems);
        reloadID = token;
        // The same ID sequence gives the same index.
        if (!sameIDs) {
            rebuildIndex();
        }
        if (!reload) {
            return;
        }
        if (FastListTable* table = liveTable()) {
            table->reloadData();
        }
        applySelection(parent.selection().get());
    }

    // Selects the rows of `selection` in the table, replacing its selection.
    // IDs without a row are dropped (the binding keeps them); nothing happens
    // when the table already shows exactly these rows.
    void applySelection(const IDSet& selection)
    {
        FastListTable* table = liveTable();
        if (table == nullptr) {
            return;
        }
        const std::vector<int> rows = rowsOf(selection);
        if (rows == table->selectedRows()) {
            return;
        }
        isApplyingSelection = true;
        struct Clear {
            bool& flag;
            ~Clear() { flag = false; }
        } clear { isApplyingSelection };
        table->selectRows(rows);
    }

    std::optional<int> index(const ID& id) const
    {
        const auto found = indexByID.find(id);
        return found != indexByID.end() ? std::optional<int>(found->second) : std::nullopt;
    }

    int numberOfRows() const override { return static_cast<int>(items->size()); }

    void viewFor(HostingCellView& cell, int row) override
    {
        if (!inRange(row)) {
            return;
        }
        const RowContent<Item>& content = parent.rowContent();
        if (cell.hosting() == nullptr) {
            cell.host(content.make());
        }
        content.bind(*cell.hosting(), (*items)[row]);
    }

    std::unique_ptr<QMimeData> pasteboardWriterForRow(int row) override
    {
        const auto writer = parent.configuration.pasteboardItem;
        if (!inRange(row) || !writer) {
            return nullptr;
        }
        const Items shown = items;
        return writer((*shown)[row]);
    }

    void draggingSessionWillBegin(QDrag& session) override
    {
        if (const auto began = parent.configuration.onDragSessionBegan) {
            began(session);
        }
    }

    void draggingSessionEnded() override
    {
        if (const auto ended = parent.configuration.onDragSessionEnded) {
            ended();
        }
    }

    // Writes the table's selection into the binding, unless the coordinator
    // caused it or the binding already holds it.
    void tableViewSelectionDidChange(FastListTable* table) override
    {
        if (isApplyingSelection || table == nullptr) {
            return;
        }
        IDSet selected;
        for (int row : table->selectedRows()) {
            if (inRange(row)) {
                selected.insert((*items)[row].id);
            }
        }
        const Binding<IDSet> selection = parent.selection();
        if (selected != selection.get()) {
            selection.set(selected);
        }
    }

    std::vector<TableRowAction> rowActionsForRow(int row, HorizontalEdge edge) override
    {
        const auto swipe
            = edge == HorizontalEdge::leading ? parent.configuration.leadingSwipe : parent.configuration.trailingSwipe;
        if (!inRange(row) || !swipe) {
            return {};
        }
        const Items shown = items;
        std::vector<TableRowAction> actions;
        for (SwipeAction& action : swipe((*shown)[row])) {
            actions.push_back(rowAction(std::move(action)));
        }
        return actions;
    }

    void menuNeedsUpdate(QMenu& menu) override
    {
        menu.clear();
        const FastListTable* table = liveTable();
        const int row = table != nullptr ? table->clickedRow() : -1;
        const auto contextMenu = parent.configuration.contextMenu;
        if (!inRange(row) || !contextMenu) {
            return;
        }
        const Items shown = items;
        for (const MenuItem& entry : contextMenu((*shown)[row])) {
            addMenuEntry(menu, entry);
        }
    }

    // Runs the action a context-menu item carries; other items do nothing.
    static void runMenuAction(const QAction& item) { MenuActionBox::run(item); }

    void handleDoubleClick() override
    {
        const FastListTable* table = liveTable();
        if (table == nullptr) {
            return;
        }
        const int row = table->clickedRow();
        const auto onDoubleClick = parent.configuration.onDoubleClick;
        if (inRange(row) && onDoubleClick) {
            const Items shown = items;
            onDoubleClick((*shown)[row]);
        }
    }

    void handleReturn() override
    {
        const FastListTable* table = liveTable();
        if (table == nullptr) {
            return;
        }
        const std::vector<int> selected = table->selectedRows();
        if (selected.empty() || !inRange(selected.front())) {
            return;
        }
        if (const auto onReturnKey = parent.configuration.onReturnKey) {
            const Items shown = items;
            onReturnKey((*shown)[selected.front()]);
        }
    }

    // Reports a new top row and the approach of the list's end.
    void scrollPositionChanged() override
    {
        const FastListTable* table = liveTable();
        if (table == nullptr) {
            return;
        }
        const FastListRowRange visible = table->visibleRows();
        if (visible.count < 1) {
            return;
        }
        reportTopRow(visible.first);
        // The top-row callback may have deleted the list.
        if (liveTable() == nullptr) {
            return;
        }
        reportReachEnd(static_cast<std::int64_t>(visible.first) + visible.count - 1);
    }

private:
    // The table, or null once it is gone. No caller keeps it locked: a
    // callback that deletes the list must leave the table seen as gone.
    FastListTable* liveTable() const { return tableView.lock().get(); }

    static bool haveSameIDs(const std::vector<Item>& left, const std::vector<Item>& right)
    {
        return std::equal(left.begin(), left.end(), right.begin(), right.end(),
            [](const Item& a, const Item& b) { return a.id == b.id; });
    }

    bool inRange(int row) const { return row >= 0 && row < static_cast<int>(items->size()); }

    void rebuildIndex()
    {
        indexByID.clear();
        indexByID.reserve(items->size());
        for (int row = 0; row < static_cast<int>(items->size()); ++row) {
            indexByID.try_emplace((*items)[row].id, row);
        }
    }

    // The rows of `selection`, ascending.
    std::vector<int> rowsOf(const IDSet& selection) const
    {
        std::vector<int> rows;
        rows.reserve(selection.size());
        for (const ID& id : selection) {
            if (const auto found = indexByID.find(id); found != indexByID.end()) {
                rows.push_back(found->second);
            }
        }
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        return rows;
    }

    void reportTopRow(int first)
    {
        const auto onTopRowChange = parent.configuration.onTopRowChange;
        if (!onTopRowChange || !inRange(first)) {
            return;
        }
        const std::optional<ID> top = (*items)[first].id;
        if (lastTopRowID == top) {
            return;
        }
        lastTopRowID = top;
        onTopRowChange(top);
    }

    // Fires once on entering the zone within the threshold of the end; the
    // state is settled before the callback, which may well update the list.
    // Reckoned in 64 bits: a threshold or a row range near the limits of int
    // must not wrap around into a false "near".
    void reportReachEnd(std::int64_t lastVisible)
    {
        const auto onReachEnd = parent.configuration.onReachEnd;
        if (!onReachEnd) {
            wasNearEnd = false;
            return;
        }
        const auto count = static_cast<std::int64_t>(items->size());
        const bool nearEnd = lastVisible >= 0 && lastVisible < count
            && lastVisible >= count - 1 - static_cast<std::int64_t>(parent.configuration.reachEndThreshold);
        const bool entered = nearEnd && !wasNearEnd;
        wasNearEnd = nearEnd;
        if (entered) {
            onReachEnd();
        }
    }

    TableRowAction rowAction(SwipeAction action)
    {
        TableRowAction result;
        result.style = action.role == FastListActionRole::destructive ? TableRowAction::Style::destructive
                                                                      : TableRowAction::Style::regular;
        result.title = action.title;
        result.backgroundColor = action.tint;
        if (action.systemImage.has_value()) {
            result.imageName = action.systemImage;
            result.imageDescription = action.title;
        }
        result.handler = [weak = this->weak_from_this(), perform = std::move(action.action)] {
            if (perform) {
                perform();
            }
            if (const auto coordinator = weak.lock()) {
                if (FastListTable* table = coordinator->liveTable()) {
                    table->hideRowActions();
                }
            }
        };
        return result;
    }

    static void addMenuEntry(QMenu& menu, const MenuItem& entry)
    {
        const MenuItem::Button* button = entry.asButton();
        if (button == nullptr) {
            menu.addSeparator();
            return;
        }
        QAction* item = menu.addAction(button->title);
        item->setEnabled(button->isEnabled);
        MenuActionBox::attach(*item, button->action);
        QObject::connect(item, &QAction::triggered, item, [item] { runMenuAction(*item); });
    }
};

} // namespace fastlist
