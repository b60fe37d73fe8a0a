#pragma once

#include <QObject>

namespace Corvale {

// The main window as the menu-bar item sees it: something it can bring back
// in front of the user, even after the window was closed (closing only hides
// it). The window toolkit's side implements it; the menu-bar controller
// holds it weakly.
class MainWindowHandle : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Shows the window again if it was hidden or minimized, makes it the
    // active window and raises it.
    virtual void bringToFront() = 0;
};

} // namespace Corvale
