#pragma once

#include "Corvale/shell/ContentViewServices.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace Corvale {

class AccountProtectedSettingsView;
class MainWindowHandle;

// The Settings window: "设置", a fixed 680 × 760, whose whole content is the
// account-protected settings. A restore of the settings closes it and brings
// the attached main window forward.
class SettingsWindow final : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize fixedSize { 680, 760 };

    SettingsWindow(ContentViewServices services, std::function<void()> quit, QWidget* parent = nullptr);

    AccountProtectedSettingsView& content() const { return *content_; }

    // Shows the window, or brings it forward when it is open.
    void present();
    // The main window the settings bring forward; held weakly.
    void attachMainWindow(MainWindowHandle* mainWindow);

private:
    QPointer<MainWindowHandle> mainWindow_;
    AccountProtectedSettingsView* content_ = nullptr;
};

} // namespace Corvale
