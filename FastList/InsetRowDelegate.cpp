/*
 * Paints only a row's selection highlight: a rounded rectangle set in from the table's sides, with
 * square corners toward selected neighbours, filled with the palette's highlight colour for the
 * window's active or inactive state.
 */
#include "FastList/InsetRowDelegate.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPainterPath>

namespace fastlist {

namespace {

bool isRowSelected(const QStyleOptionViewItem& option, const QModelIndex& index, int row)
{
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // Rows outside the model, such as -1 above the first row, count as unselected, so the end rows
    // of a selection keep their rounded corners.
    if (view == nullptr || view->selectionModel() == nullptr || row < 0 || row >= index.model()->rowCount()) {
        return false;
    }
    return view->selectionModel()->isSelected(index.siblingAtRow(row));
}

} // namespace

void InsetRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!option.state.testFlag(QStyle::State_Selected)) {
        return;
    }
    const QRectF row = QRectF(option.rect).adjusted(horizontalInset, 0, -horizontalInset, 0);
    QPainterPath shape;
    shape.setFillRule(Qt::WindingFill);
    shape.addRoundedRect(row, cornerRadius, cornerRadius);
    // Square the corners where the selection goes on into the next row.
    if (isRowSelected(option, index, index.row() - 1)) {
        // For a 30-pixel row this rectangle spans the top 15 pixels and covers the upper rounded
        // corners; winding fill and simplified() merge it with the rounded shape into one outline.
        shape.addRect(row.adjusted(0, 0, 0, -row.height() / 2));
    }
    if (isRowSelected(option, index, index.row() + 1)) {
        shape.addRect(row.adjusted(0, row.height() / 2, 0, 0));
    }
    const QPalette::ColorGroup group
        = option.state.testFlag(QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(option.palette.color(group, QPalette::Highlight));
    painter->drawPath(shape.simplified());
    painter->restore();
}

} // namespace fastlist
