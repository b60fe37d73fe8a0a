/*
 * Adds buttons to a QMessageBox by role. widen appends a spacer of the given width in a new bottom
 * row that spans every column, and does nothing when the box's layout is not a grid.
 */
#include "Corvale/ui/kit/AlertButtons.h"

#include <QGridLayout>
#include <QSpacerItem>

namespace Corvale {

QPushButton* AlertButtons::add(QMessageBox& box, const QString& title, AlertRole role)
{
    switch (role) {
    case AlertRole::destructive:
        return box.addButton(title, QMessageBox::DestructiveRole);
    case AlertRole::cancel:
        break;
    }
    // Reached for cancel: that button becomes the reject button that Escape and Return both
    // trigger.
    QPushButton* button = box.addButton(title, QMessageBox::RejectRole);
    box.setEscapeButton(button);
    box.setDefaultButton(button);
    return button;
}

void AlertButtons::widen(QMessageBox& box, int width)
{
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
            grid->columnCount());
    }
}

} // namespace Corvale
