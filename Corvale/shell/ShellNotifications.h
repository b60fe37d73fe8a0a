#pragma once

#include <QString>

namespace Corvale {

// Posted by the menu-bar item's settings row; every main window answers it
// by opening the Settings window.
inline const QString corvaleOpenSettings = QStringLiteral("com.corvale.app.open-settings");

} // namespace Corvale
