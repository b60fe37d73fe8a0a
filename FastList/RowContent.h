#pragma once

#include <QWidget>

#include <functional>
#include <memory>

namespace fastlist {

// Builds the caller's row widgets. The list makes one widget per visible row
// and binds it to an item; as rows scroll in and out a widget is bound to
// another item rather than made anew. A row whose content changes while its
// item keeps its ID and the reload token stays the same is not bound again,
// so such a row observes the state it shows itself.
template <class Item> struct RowContent {
    // A new, unbound row widget.
    std::function<std::unique_ptr<QWidget>()> make;
    // Shows `item` in a widget `make` returned.
    std::function<void(QWidget& row, const Item& item)> bind;

    // Rows of type Row: default-constructible, with bind(const Item&).
    template <class Row> static RowContent of()
    {
        return RowContent {
            .make = [] { return std::make_unique<Row>(); },
            .bind = [](QWidget& row, const Item& item) { static_cast<Row&>(row).bind(item); },
        };
    }
};

} // namespace fastlist
