#pragma once

#include <QStyledItemDelegate>

namespace fastlist {

// Paints the table's rows in the inset style: a selected row is a rounded
// highlight set in from the sides, joined to the selected rows next to it.
// Rows have no content of their own to paint (row widgets show the items).
class InsetRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    // Device-independent pixels between the table's sides and a row.
    static constexpr int horizontalInset = 10;
    static constexpr qreal cornerRadius = 5.0;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace fastlist
