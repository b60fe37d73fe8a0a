#pragma once

#include "FastList/FastList.h"
#include "FastList/KeyHandlingTableView.h"

#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace fastlist {

// Shows a FastList: builds its table once from the first list value and
// brings it up to each newer value the caller hands it.
template <class Item> class FastListView final : public QWidget {
public:
    using Coordinator = typename FastList<Item>::Coordinator;

    explicit FastListView(const FastList<Item>& list, QWidget* parent = nullptr)
        : QWidget(parent)
        , coordinator_(list.makeCoordinator())
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        table_ = list.makeView(coordinator_, this);
        layout->addWidget(table_);
    }

    // The newest list value: items, selection and configuration. A callback
    // the update runs may delete this view; the coordinator outlives the
    // update all the same.
    void updateList(const FastList<Item>& list)
    {
        const std::shared_ptr<Coordinator> coordinator = coordinator_;
        list.updateView(table_, *coordinator);
    }

    KeyHandlingTableView& tableView() const { return *table_; }
    Coordinator& coordinator() const { return *coordinator_; }

private:
    // Members go before QWidget deletes its children, so the coordinator
    // goes before the table, which holds it only weakly.
    std::shared_ptr<Coordinator> coordinator_;
    QPointer<KeyHandlingTableView> table_;
};

} // namespace fastlist
