#pragma once

#include "Corvale/shell/AlertAction.h"

#include <QMessageBox>
#include <QPushButton>

namespace Corvale {

// The buttons of a confirmation alert in a message box. The cancel button
// also answers Escape, closing and Return, since the destructive answer
// takes a deliberate click.
class AlertButtons {
public:
    AlertButtons() = delete;

    static QPushButton* add(QMessageBox& box, const QString& title, AlertRole role);

    // Keeps the box at least `width` wide, so its message keeps to a few
    // whole lines.
    static void widen(QMessageBox& box, int width);
};

} // namespace Corvale
