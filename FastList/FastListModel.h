#pragma once

#include <QAbstractListModel>
#include <QSize>

#include <functional>

namespace fastlist {

// The table's model: a count of rows and nothing else, since row widgets
// show the items. It only ever resets: the list reloads all rows or none.
class FastListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    // Replaces every row by `rowCount` new ones.
    void reset(int rowCount);

    void setRowsDraggable(bool draggable);
    bool rowsDraggable() const { return rowsDraggable_; }

    // Answers the size hint of a row (automatic heights measure every row);
    // without one, rows have no size hint.
    void setSizeHintProvider(std::function<QSize(int row)> provider);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // No header is shown; a hidden one must not make rows taller either.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDragActions() const override;

private:
    int rowCount_ = 0;
    bool rowsDraggable_ = false;
    std::function<QSize(int row)> sizeHintProvider_;
};

} // namespace fastlist
