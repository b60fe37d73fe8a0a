/*
 * Tests MainWindow's size limits, its close-to-hide behaviour, its application shortcuts, and that
 * two windows follow one coordinator, plus the settings window's fixed size. The fixture builds
 * each window on ShellEnvironment's services. It passes Actions callbacks that only count their
 * calls, and canReopen reads trayExists, so a test decides whether closing hides the window or
 * quits.
 */
#include "Corvale/ui/shell/MainWindow.h"

#include "Corvale/shell/ContentViewModel.h"
#include "Corvale/testing/ShellHarness.h"
#include "Corvale/ui/settings/SettingsWindow.h"
#include "Corvale/ui/shell/ContentView.h"
#include "Platform/testing/HangGuard.h"

#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

namespace Corvale {
namespace {

using testing::settle;

class MainWindowTest : public ::testing::Test, protected shell_testing::ShellEnvironment {
protected:
    // Counters that the Actions callbacks increment. A test reads them after the UI step it
    // performs.
    int settingsOpened = 0;
    int quits = 0;
    // The value canReopen returns. True makes close hide the window; false makes close call quit.
    bool trayExists = true;

    std::unique_ptr<MainWindow> makeWindow()
    {
        return std::make_unique<MainWindow>(services(),
            MainWindow::Actions {
                .openSettings = [this] { ++settingsOpened; },
                .quit = [this] { ++quits; },
                .canReopen = [this] { return trayExists; },
            });
    }
};

TEST_F(MainWindowTest, OpensAt900By640AndShrinksNoFurtherThan760By540)
{
    auto window = makeWindow();
    window->show();
    EXPECT_EQ(window->size(), QSize(900, 640));
    // A request below the minimum is clamped to 760 × 540. A larger request is applied as asked.
    window->resize(500, 400);
    EXPECT_EQ(window->size(), QSize(760, 540));
    window->resize(1200, 800);
    EXPECT_EQ(window->size(), QSize(1200, 800));
}

TEST_F(MainWindowTest, ClosingHidesTheWindowWhileTheMenuBarItemCanBringItBack)
{
    auto window = makeWindow();
    window->show();
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(quits, 0);

    // "打开主界面" brings the same window back.
    window->handle().bringToFront();
    EXPECT_TRUE(window->isVisible());
    // The window comes back at its opening size.
    EXPECT_EQ(window->size(), QSize(900, 640));

    trayExists = false;
    window->close();
    EXPECT_EQ(quits, 1) << "without a menu-bar item closing quits";
}

TEST_F(MainWindowTest, TheApplicationMenuShortcutsOpenSettingsAndQuit)
{
    auto window = makeWindow();
    window->show();
    // Key clicks only reach the window once it is exposed. The wait is bounded by kHangGuard,
    // converted to milliseconds, so a missing display fails the test instead of hanging it.
    ASSERT_TRUE(
        QTest::qWaitForWindowExposed(window.get(), static_cast<int>(std::chrono::milliseconds(kHangGuard).count())));
    window->activateWindow();
    QTest::keyClick(window.get(), Qt::Key_Comma, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_EQ(quits, 1);
}

TEST_F(MainWindowTest, ASecondMainWindowSharesTheOneCoordinator)
{
    auto first = makeWindow();
    auto second = makeWindow();
    first->show();
    second->show();
    // settle lets queued updates reach both windows, both before and after the coordinator changes
    // state.
    settle();
    CoordinatorState::setWorkdayState(*coordinator, WorkdayState::ready);
    CoordinatorState::setLibraryPage(*coordinator, ReviewLibraryPage::progress());
    settle();
    for (MainWindow* window : { first.get(), second.get() }) {
        EXPECT_EQ(window->content().model().route().view, ContentRoute::View::progressDashboardView);
    }
    EXPECT_EQ(menuBarInstalls, 2) << "each window hands the coordinator to the menu-bar item";
}

TEST(SettingsWindow, IsAFixed680By760WindowTitledSettings)
{
    shell_testing::ShellEnvironment shell;
    SettingsWindow settings(shell.services(), [] {});
    settings.present();
    EXPECT_EQ(settings.windowTitle(), QString::fromUtf8("设置"));
    EXPECT_EQ(settings.size(), QSize(680, 760));
    // A fixed-size window ignores resize, so asking for 900 × 900 leaves it at 680 × 760.
    settings.resize(900, 900);
    EXPECT_EQ(settings.size(), QSize(680, 760));
}

} // namespace
} // namespace Corvale
