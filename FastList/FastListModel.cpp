/*
 * Implements the table's model as a bare row count that only ever resets all rows at once. Every
 * valid row is enabled and selectable, and also draggable once setRowsDraggable(true) is called.
 * The only data it answers is a size hint from the provider, and drags only copy.
 */
#include "FastList/FastListModel.h"

#include <algorithm>

namespace fastlist {

void FastListModel::reset(int rowCount)
{
    beginResetModel();
    // A negative count is clamped, so reset(-3) leaves zero rows.
    rowCount_ = std::max(rowCount, 0);
    endResetModel();
}

void FastListModel::setRowsDraggable(bool draggable)
{
    rowsDraggable_ = draggable;
}

void FastListModel::setSizeHintProvider(std::function<QSize(int row)> provider)
{
    sizeHintProvider_ = std::move(provider);
}

int FastListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so a valid parent has no children.
    return parent.isValid() ? 0 : rowCount_;
}

QVariant FastListModel::data(const QModelIndex& index, int role) const
{
    // Rejects child or invalid indexes before the provider is asked about their row.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    if (role == Qt::SizeHintRole && sizeHintProvider_) {
        return sizeHintProvider_(index.row());
    }
    return {};
}

QVariant FastListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::SizeHintRole) {
        return QSize(0, 0);
    }
    return QAbstractListModel::headerData(section, orientation, role);
}

Qt::ItemFlags FastListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (rowsDraggable_) {
        flags |= Qt::ItemIsDragEnabled;
    }
    return flags;
}

Qt::DropActions FastListModel::supportedDragActions() const
{
    // Copy inside the application and outside it: a drag never moves a row.
    return Qt::CopyAction;
}

} // namespace fastlist
