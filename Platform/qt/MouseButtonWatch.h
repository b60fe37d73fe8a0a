#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace Platform::qt {

// The left mouse button as a drag across a list sees it: whether it is held
// now, and a watch for its release anywhere in the application (what an
// application-wide mouse-up event monitor gives). GUI thread only.
struct MouseButtonWatch {
    // Calls `onRelease` on the GUI thread each time the left button goes up,
    // before the release reaches its receiver, which still gets it. The
    // watch lasts as long as the returned object.
    using ReleaseWatcher = std::function<std::shared_ptr<QObject>(std::function<void()> onRelease)>;

    std::function<bool()> isLeftButtonPressed;
    ReleaseWatcher watchLeftButtonRelease;

    // The running GUI application's button state and events; without a GUI
    // application the button is never held and no release ever comes.
    static MouseButtonWatch application();
};

} // namespace Platform::qt
