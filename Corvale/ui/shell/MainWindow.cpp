/*
 * Wraps a ContentView in a top-level window with default and minimum sizes, a handle that restores
 * and raises it, and Ctrl+, and Ctrl+Q shortcuts. Closing hides the window when canReopen allows
 * it; otherwise the close is refused and handed to quit instead.
 */
#include "Corvale/ui/shell/MainWindow.h"

#include "Corvale/ui/shell/ContentView.h"

#include <QCloseEvent>
#include <QShortcut>
#include <QVBoxLayout>

namespace Corvale {

namespace {

class WindowHandle final : public MainWindowHandle {
public:
    explicit WindowHandle(QWidget& window)
        : MainWindowHandle(&window)
        , window_(window)
    {
    }

    void bringToFront() override
    {
        // showNormal comes first so that a minimized or hidden window is restored before it is
        // raised and given focus.
        window_.showNormal();
        window_.raise();
        window_.activateWindow();
    }

private:
    QWidget& window_;
};

} // namespace

MainWindow::MainWindow(ContentViewServices services, Actions actions, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , actions_(std::move(actions))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    content_ = new ContentView(services, actions_.openSettings, this);
    layout->addWidget(content_);
    setMinimumSize(minimumContentSize);
    resize(defaultSize);
    handle_ = new WindowHandle(*this);

    // The application menu's settings and quit commands.
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), this), &QShortcut::activated, this,
        [this] { actions_.openSettings(); });
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this), &QShortcut::activated, this,
        [this] { actions_.quit(); });
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // An empty canReopen counts as false, so the window then goes through quit instead of hiding.
    if (actions_.canReopen && actions_.canReopen()) {
        event->ignore();
        hide();
        return;
    }
    // The window stays while quitting checkpoints and perhaps asks: after
    // "取消" nothing could bring it back.
    event->ignore();
    actions_.quit();
}

} // namespace Corvale
