#pragma once

#include <QString>

namespace Corvale {

// A confirmation the settings raise: its title, its message, the button
// that goes ahead and "取消". The cancel button is the alert's cancel
// action; the other one is destructive only where that is said.
struct SettingsAlertContent {
    QString title;
    QString message;
    QString confirmTitle;
    bool confirmIsDestructive = false;
    QString cancelTitle = QStringLiteral("取消");

    bool operator==(const SettingsAlertContent&) const = default;
};

} // namespace Corvale
