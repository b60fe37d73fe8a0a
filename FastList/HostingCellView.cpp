/*
 * Gives a cell a margin-free vertical layout that holds at most one row widget, which host()
 * replaces.
 */
#include "FastList/HostingCellView.h"

#include <QVBoxLayout>

namespace fastlist {

HostingCellView::HostingCellView(const QString& identifier, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(identifier);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void HostingCellView::host(std::unique_ptr<QWidget> row)
{
    // Deleting the old widget also takes it out of the layout; a null row leaves the cell empty.
    delete hosting_;
    hosting_ = row.release();
    if (hosting_ != nullptr) {
        layout()->addWidget(hosting_);
    }
}

} // namespace fastlist
