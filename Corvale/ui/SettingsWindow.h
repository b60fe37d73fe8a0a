#pragma once

#include <QWidget>

#include <functional>

namespace Corvale {

class AppCoordinator;

// The Settings window: "设置", a fixed 680 × 760. Its content stands as a
// placeholder until the account-protected settings are built.
class SettingsWindow final : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize fixedSize { 680, 760 };

    SettingsWindow(AppCoordinator& coordinator, std::function<void()> quit, QWidget* parent = nullptr);

    // Shows the window, or brings it forward when it is open.
    void present();
};

} // namespace Corvale
