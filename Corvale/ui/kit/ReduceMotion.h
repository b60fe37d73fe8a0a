#pragma once

class QWidget;

namespace Corvale {

// Whether the desktop asks for reduced motion. Linux has no accessibility
// switch of that name; the nearest is the desktop's animation setting,
// which reaches Qt through the widget style (KDE's style, for one, reports
// no animation time when the user turns animations off). The desktop's
// "UI effects" flag is not read: most platform themes never set it, so it
// would stop every animation everywhere.
class ReduceMotion {
public:
    ReduceMotion() = delete;

    // As `widget`'s style reports it (the application's without a widget).
    static bool systemSetting(const QWidget* widget = nullptr);
};

} // namespace Corvale
