#pragma once

#include "Corvale/shell/ContentViewServices.h"

#include <QWidget>

#include <functional>

namespace Corvale {

class AccountProtectedSettingsView;

// The Settings window: "设置", a fixed 680 × 760, whose whole content is the
// account-protected settings.
class SettingsWindow final : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize fixedSize { 680, 760 };

    SettingsWindow(ContentViewServices services, std::function<void()> quit, QWidget* parent = nullptr);

    AccountProtectedSettingsView& content() const { return *content_; }

    // Shows the window, or brings it forward when it is open.
    void present();

private:
    AccountProtectedSettingsView* content_ = nullptr;
};

} // namespace Corvale
