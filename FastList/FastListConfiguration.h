#pragma once

#include "FastList/AnyHashable.h"
#include "FastList/ItemID.h"
#include "FastList/MenuItem.h"
#include "FastList/SwipeAction.h"

#include <QMimeData>
#include <QUrl>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QDrag;

namespace fastlist {

// The callbacks and options a list's modifiers fill in. An empty function is
// an unset callback.
template <class Item> struct FastListConfiguration {
    using ID = ItemID<Item>;

    std::function<void(const Item&)> onDoubleClick;
    std::function<void(const Item&)> onReturnKey;
    std::function<std::vector<SwipeAction>(const Item&)> leadingSwipe;
    std::function<std::vector<SwipeAction>(const Item&)> trailingSwipe;
    std::function<std::vector<MenuItem>(const Item&)> contextMenu;
    // Stored for callers; no drag reads it (drags use pasteboardItem).
    std::function<std::optional<QUrl>(const Item&)> dragURL;
    // The data a dragged row carries; null means the row cannot be dragged.
    std::function<std::unique_ptr<QMimeData>(const Item&)> pasteboardItem;
    std::function<void(QDrag&)> onDragSessionBegan;
    std::function<void()> onDragSessionEnded;
    std::function<void(const std::optional<ID>&)> onTopRowChange;
    std::function<void()> onReachEnd;
    // Rows from the end within which the last visible row counts as near it.
    int reachEndThreshold = 0;
    std::optional<ID> scrollToID;
    std::function<void()> onScrolledToID;
    std::optional<AnyHashable> reloadID;
    // Device-independent pixels for every row; none gives automatic heights.
    std::optional<qreal> rowHeight;
    // The user changes the selection with the left mouse button alone: a
    // press selects the pressed row and a drag the rows from there to the
    // pointer, whatever modifier keys are held; keys, select-all and presses
    // beside the rows leave it as it is. For lists whose selection is a
    // gesture on rows rather than a set the user edits.
    bool selectsByPointerOnly = false;
};

} // namespace fastlist
