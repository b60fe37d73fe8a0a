#pragma once

#include <QString>

namespace Corvale {

// What a button of a confirmation alert does to its alert: the destructive
// one carries out what was asked; the cancel one (also Escape, Return and
// closing the alert) leaves everything as it was.
enum class AlertRole {
    destructive,
    cancel,
};

// One button of a confirmation alert, without widgets: its title, its role
// and the answer it gives.
template <typename Answer> struct AlertAction {
    QString title {};
    AlertRole role = AlertRole::cancel;
    Answer answer {};

    bool operator==(const AlertAction&) const = default;
};

} // namespace Corvale
