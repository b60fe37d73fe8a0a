#pragma once

#include <functional>

namespace Corvale {

// What the settings content asks of the windows around it: closing the
// Settings window and bringing the main window forward. A null dismiss
// closes the window the content stands in; a null openMainWindow does
// nothing (no main window to bring back).
struct SettingsWindowActions {
    std::function<void()> dismiss;
    std::function<void()> openMainWindow;
};

} // namespace Corvale
