#pragma once

#include "FastList/AnyHashable.h"
#include "FastList/Binding.h"
#include "FastList/FastListConfiguration.h"
#include "FastList/HorizontalEdge.h"
#include "FastList/ItemID.h"
#include "FastList/RowContent.h"

#include <QPointer>
#include <QtGlobal>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace fastlist {

class KeyHandlingTableView;

// The list control: one row per item, in order, each a widget the caller's
// row content builds. Item has an `id` (ItemID<Item>), expected to be unique
// among the items; a duplicate resolves to its first row. A list is a value:
// the modifiers return a changed copy, and each update hands the shown list
// (FastListView) a new value.
template <class Item> class FastList {
public:
    using ID = ItemID<Item>;
    using IDSet = ItemIDSet<Item>;
    // Shared, since every update copies the list and the coordinator keeps
    // the items it shows.
    using Items = std::shared_ptr<const std::vector<Item>>;
    using Configuration = FastListConfiguration<Item>;

    class Coordinator;

    // Multiple selection: the binding holds the IDs of the selected rows.
    FastList(std::vector<Item> items, Binding<IDSet> selection, RowContent<Item> row)
        : items_(std::make_shared<const std::vector<Item>>(std::move(items)))
        , selection_(std::move(selection))
        , rowContent_(std::move(row))
    {
    }

    // Single selection. The table still lets the user select several rows;
    // the binding then gets one of them (which one is unspecified) and the
    // next update narrows the table's selection to it.
    FastList(std::vector<Item> items, Binding<std::optional<ID>> selection, RowContent<Item> row)
        : FastList(std::move(items), singleSelection(std::move(selection)), std::move(row))
    {
    }

    // No selection: what the user selects reaches no one.
    FastList(std::vector<Item> items, RowContent<Item> row)
        : FastList(std::move(items), Binding<IDSet>::constant({}), std::move(row))
    {
    }

    const Items& items() const { return items_; }
    const Binding<IDSet>& selection() const { return selection_; }
    const RowContent<Item>& rowContent() const { return rowContent_; }

    Configuration configuration;

    // Modifiers: each returns a copy with one or two configuration fields set.
    [[nodiscard]] FastList onDoubleClick(std::function<void(const Item&)> action) const
    {
        return with([&](Configuration& c) { c.onDoubleClick = std::move(action); });
    }

    [[nodiscard]] FastList onReturnKey(std::function<void(const Item&)> action) const
    {
        return with([&](Configuration& c) { c.onReturnKey = std::move(action); });
    }

    [[nodiscard]] FastList swipeActions(
        HorizontalEdge edge, std::function<std::vector<SwipeAction>(const Item&)> actions) const
    {
        return with([&](Configuration& c) {
            (edge == HorizontalEdge::leading ? c.leadingSwipe : c.trailingSwipe) = std::move(actions);
        });
    }

    [[nodiscard]] FastList rowContextMenu(std::function<std::vector<MenuItem>(const Item&)> menu) const
    {
        return with([&](Configuration& c) { c.contextMenu = std::move(menu); });
    }

    [[nodiscard]] FastList onRowDragURL(std::function<std::optional<QUrl>(const Item&)> url) const
    {
        return with([&](Configuration& c) { c.dragURL = std::move(url); });
    }

    [[nodiscard]] FastList onRowDrag(std::function<std::unique_ptr<QMimeData>(const Item&)> item) const
    {
        return with([&](Configuration& c) { c.pasteboardItem = std::move(item); });
    }

    [[nodiscard]] FastList onDragSession(std::function<void(QDrag&)> began, std::function<void()> ended) const
    {
        return with([&](Configuration& c) {
            c.onDragSessionBegan = std::move(began);
            c.onDragSessionEnded = std::move(ended);
        });
    }

    [[nodiscard]] FastList onTopRowChange(std::function<void(const std::optional<ID>&)> action) const
    {
        return with([&](Configuration& c) { c.onTopRowChange = std::move(action); });
    }

    // A change of `token` between two updates reloads every row.
    template <class Token> [[nodiscard]] FastList reloadID(Token token) const
    {
        return with([&](Configuration& c) { c.reloadID = AnyHashable(std::move(token)); });
    }

    // None gives automatic row heights, measured from every row's content.
    [[nodiscard]] FastList rowHeight(std::optional<qreal> height) const
    {
        return with([&](Configuration& c) { c.rowHeight = height; });
    }

    // See FastListConfiguration::selectsByPointerOnly.
    [[nodiscard]] FastList selectionByPointerOnly(bool enabled = true) const
    {
        return with([&](Configuration& c) { c.selectsByPointerOnly = enabled; });
    }

    [[nodiscard]] FastList onReachEnd(int threshold, std::function<void()> perform) const
    {
        return with([&](Configuration& c) {
            c.reachEndThreshold = threshold;
            c.onReachEnd = std::move(perform);
        });
    }

    // While `id` is present every update scrolls its row into view and then,
    // on the next event-loop turn, calls `then`; clear the ID for a one-time
    // scroll.
    [[nodiscard]] FastList scrollToRow(std::optional<ID> id, std::function<void()> then) const
    {
        return with([&](Configuration& c) {
            c.scrollToID = std::move(id);
            c.onScrolledToID = std::move(then);
        });
    }

    // The bridge to the table, as FastListView uses it.
    std::shared_ptr<Coordinator> makeCoordinator() const;
    // Builds the table for this list over `coordinator` and loads every row.
    // Whether the table has a context menu and whether rows can be dragged
    // is decided here, once.
    KeyHandlingTableView* makeView(const std::shared_ptr<Coordinator>& coordinator, QWidget* parent) const;
    // Brings `table` up to this list value. A callback run on the way may
    // delete the table: the update stops there. The caller keeps the
    // coordinator alive until this returns.
    void updateView(QPointer<KeyHandlingTableView> table, Coordinator& coordinator) const;
    void configureRowHeight(KeyHandlingTableView& table) const;

private:
    void scrollToConfiguredRow(QPointer<KeyHandlingTableView> table, Coordinator& coordinator) const;

    static Binding<IDSet> singleSelection(Binding<std::optional<ID>> selected)
    {
        return Binding<IDSet>(
            [selected] {
                const std::optional<ID> id = selected.get();
                return id.has_value() ? IDSet { *id } : IDSet {};
            },
            [selected](
                const IDSet& ids) { selected.set(ids.empty() ? std::nullopt : std::optional<ID>(*ids.begin())); });
    }

    template <class Change> FastList with(Change&& change) const
    {
        FastList copy = *this;
        std::forward<Change>(change)(copy.configuration);
        return copy;
    }

    Items items_;
    Binding<IDSet> selection_;
    RowContent<Item> rowContent_;
};

} // namespace fastlist

#include "FastList/FastListCoordinator.h"
#include "FastList/KeyHandlingTableView.h"

#include <QMenu>
#include <QTimer>

namespace fastlist {

template <class Item> std::shared_ptr<typename FastList<Item>::Coordinator> FastList<Item>::makeCoordinator() const
{
    return std::make_shared<Coordinator>(*this);
}

template <class Item>
KeyHandlingTableView* FastList<Item>::makeView(const std::shared_ptr<Coordinator>& coordinator, QWidget* parent) const
{
    auto* table = new KeyHandlingTableView(parent);
    configureRowHeight(*table);
    table->setSelectsByPointerOnly(configuration.selectsByPointerOnly);
    table->setDelegate(coordinator);
    table->onReturn = [weak = std::weak_ptr<Coordinator>(coordinator)] {
        if (const auto alive = weak.lock()) {
            alive->handleReturn();
        }
    };
    if (configuration.contextMenu) {
        table->setRowMenu(new QMenu(table));
    }
    if (configuration.pasteboardItem) {
        table->setRowDraggingEnabled(true);
    }
    coordinator->tableView = table->weakTable();
    coordinator->reloadIfNeeded(items_, true);
    return table;
}

template <class Item>
void FastList<Item>::updateView(QPointer<KeyHandlingTableView> table, Coordinator& coordinator) const
{
    coordinator.parent = *this;
    // Each step below may run a callback that deletes the list.
    const auto gone = [&] { return table == nullptr || coordinator.tableView.expired(); };
    if (gone()) {
        return;
    }
    configureRowHeight(*table);
    if (gone()) {
        return;
    }
    table->setSelectsByPointerOnly(configuration.selectsByPointerOnly);
    coordinator.reloadIfNeeded(items_, false);
    if (gone()) {
        return;
    }
    coordinator.applySelection(selection_.get());
    if (!gone()) {
        scrollToConfiguredRow(table, coordinator);
    }
}

template <class Item>
void FastList<Item>::scrollToConfiguredRow(QPointer<KeyHandlingTableView> table, Coordinator& coordinator) const
{
    if (!configuration.scrollToID.has_value()) {
        return;
    }
    const std::optional<int> row = coordinator.index(*configuration.scrollToID);
    if (!row.has_value()) {
        return;
    }
    // The scroll check may delete the list; then nothing is called back.
    table->scrollRowToVisible(*row);
    if (table == nullptr) {
        return;
    }
    QTimer::singleShot(0, table.data(), [then = configuration.onScrolledToID] {
        if (then) {
            then();
        }
    });
}

template <class Item> void FastList<Item>::configureRowHeight(KeyHandlingTableView& table) const
{
    if (!configuration.rowHeight.has_value()) {
        table.setUsesAutomaticRowHeights(true);
        return;
    }
    table.setUsesAutomaticRowHeights(false);
    const int height = qRound(*configuration.rowHeight);
    if (table.fixedRowHeight() != height) {
        table.setFixedRowHeight(height);
    }
}

} // namespace fastlist
