#pragma once

#include "Corvale/shell/ContentViewServices.h"
#include "Corvale/shell/MainWindowHandle.h"

#include <QWidget>

#include <functional>

namespace Corvale {

class ContentView;

// A main window: the content root at 900 × 640 when first opened, never
// smaller than 760 × 540. Closing it only hides it while the menu-bar item
// can bring it back; without one, closing asks the application to quit and
// the window stays until it does.
class MainWindow final : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> openSettings;
        std::function<void()> quit;
        // Whether a menu-bar item exists to bring the window back.
        std::function<bool()> canReopen;
    };

    static constexpr QSize defaultSize { 900, 640 };
    static constexpr QSize minimumContentSize { 760, 540 };

    MainWindow(ContentViewServices services, Actions actions, QWidget* parent = nullptr);

    ContentView& content() const { return *content_; }
    // What the menu-bar item holds to bring this window forward.
    MainWindowHandle& handle() const { return *handle_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Actions actions_;
    ContentView* content_ = nullptr;
    MainWindowHandle* handle_ = nullptr;
};

} // namespace Corvale
