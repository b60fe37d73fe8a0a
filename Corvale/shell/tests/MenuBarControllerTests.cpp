/*
 * Tests MenuBarController, which follows a coordinator's session, capture and review library to
 * derive a status icon and menu rows. It turns clicks and menu actions into coordinator
 * operations, page changes, a raised main window, a posted notification or the quit callback. The
 * fixture launches an attested coordinator, installs the controller on it, attaches a
 * RecordingMainWindow and counts iconChanged and menuChanged emissions. Each test calls enter() to
 * pick a workday state and zero the counters, acts, then calls settle() to drain queued work
 * before reading newEvents(). TearDown waits for any capture preparation or finalizing to end, and
 * accepts a coordinator a test has already destroyed.
 */
#include "Corvale/shell/MenuBarController.h"

#include "Corvale/shell/MainWindowHandle.h"
#include "Corvale/testing/CoordinatorHarness.h"
#include "Corvale/testing/EventLoopTurns.h"
#include "Platform/qt/NotificationCenter.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace menu_bar_controller_tests {

using Corvale::AppCoordinator;
using Corvale::FakeAccountModel;
using Corvale::MainWindowHandle;
using Corvale::MenuBarAction;
using Corvale::MenuBarController;
using Corvale::ReviewLibraryPage;
using Corvale::WorkdayState;
using Corvale::coordinator_testing::CoordinatorEnvironment;
using Page = ReviewLibraryPage::Kind;

// Stands in for the real window and only counts bringToFront calls, so tests can check whether an
// action raised the window.
class RecordingMainWindow final : public MainWindowHandle {
public:
    int broughtToFront = 0;
    void bringToFront() override { ++broughtToFront; }
};

// An attested coordinator over the test fakes, with the environment's
// account as the one whose access the controller asks about, a controller
// following it and a main window attached.
class MenuBarControllerTest : public ::testing::Test {
protected:
    CoordinatorEnvironment environment;
    Platform::qt::NotificationCenter notifications;
    QStringList posted;
    int quitRequests = 0;
    // The quit callback only counts calls, and the quit test reads that count. The controller is
    // built before any coordinator exists and is tied to one only by install() in SetUp.
    MenuBarController controller { environment.ownership, environment.account, notifications,
        [this] { ++quitRequests; } };
    std::unique_ptr<AppCoordinator> coordinator;
    RecordingMainWindow window;
    int iconChanges = 0;
    int menuChanges = 0;

    void SetUp() override
    {
        // The environment is attested before launch(), giving the attested coordinator the fixture
        // describes.
        environment.attest();
        coordinator = environment.launch();
        // Each connection uses its sender as the context object, so Qt drops the lambda when that
        // sender is destroyed.
        QObject::connect(&notifications, &Platform::qt::NotificationCenter::posted, &notifications,
            [this](const QString& name) { posted.append(name); });
        QObject::connect(&controller, &MenuBarController::iconChanged, &controller, [this] { ++iconChanges; });
        QObject::connect(&controller, &MenuBarController::menuChanged, &controller, [this] { ++menuChanges; });
        controller.attach(&window);
        // install() refreshes once on its own, so tests compare the counters only after enter()
        // has zeroed them.
        controller.install(coordinator->session(), coordinator->capture(), coordinator->reviewLibrary());
    }

    void TearDown() override
    {
        // Whatever a click started ends before the coordinator goes.
        EXPECT_TRUE(Corvale::testing::eventually([this] {
            // A null coordinator counts as settled, since one test destroys it before TearDown
            // runs.
            return !coordinator || (!coordinator->isPreparingCapture() && !coordinator->isFinalizingCapture());
        }));
    }

    // The workday in `state` on the history page, with nothing counted yet.
    void enter(WorkdayState state)
    {
        // Both setters notify the controller. The counters, the raise count and the event baseline
        // are therefore reset only after them, so a test sees only the changes its own steps
        // cause.
        Corvale::CoordinatorState::setWorkdayState(*coordinator, state);
        Corvale::CoordinatorState::setLibraryPage(*coordinator, ReviewLibraryPage::history());
        window.broughtToFront = 0;
        iconChanges = 0;
        menuChanges = 0;
        recordedBefore_ = environment.coordinatorEvents().size();
    }

    // The events the coordinator recorded since enter().
    QStringList newEvents() const { return environment.coordinatorEvents().mid(recordedBefore_); }

    // Lets the operations a click started run as far as they go.
    void settle()
    {
        // Some clicks queue their work for the next event-loop turn: a click in ready records
        // nothing until then. So processEvents runs first, and eventually() then polls until
        // neither capture flag is set. Through ASSERT, a timeout ends the test.
        QCoreApplication::processEvents();
        ASSERT_TRUE(Corvale::testing::eventually(
            [this] { return !coordinator->isPreparingCapture() && !coordinator->isFinalizingCapture(); }));
    }

private:
    qsizetype recordedBefore_ = 0;
};

// After enter() zeroes the counters, the second install refreshes once, giving 1 and 1. A single
// state assignment then takes iconChanges only to 2, showing the reinstall replaced the
// coordinator callback instead of adding a second one.
TEST_F(MenuBarControllerTest, InstallingAgainRefreshesWithoutASecondCallback)
{
    enter(WorkdayState::ready);

    controller.install(coordinator->session(), coordinator->capture(), coordinator->reviewLibrary());
    EXPECT_EQ(iconChanges, 1);
    EXPECT_EQ(menuChanges, 1);

    // Installed twice, one assignment still refreshes once.
    Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::paused);
    EXPECT_EQ(iconChanges, 2);
}

TEST_F(MenuBarControllerTest, EveryAssignmentOfTheWorkdayStateRefreshesTheIcon)
{
    enter(WorkdayState::ready);
    const auto ready = controller.statusIcon();
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->symbolName, QStringLiteral("waveform.circle"));
    EXPECT_EQ(ready->accessibilityDescription, QStringLiteral("Corvale，点击开始转写或打开主窗口"));
    EXPECT_EQ(ready->toolTip, QStringLiteral("Corvale · 可以开始实时转写"));

    // Snapshots statusIcon() inside each emission, so each entry is the icon as it was right after
    // that assignment.
    std::vector<std::optional<Corvale::MenuBarStatusIcon>> seen;
    QObject::connect(&controller, &MenuBarController::iconChanged, &controller,
        [this, &seen] { seen.push_back(controller.statusIcon()); });
    Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::capturing);
    // The same state again still redraws.
    Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::capturing);
    Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::paused);

    // Three assignments give exactly three entries, the repeat included. The menu may rebuild more
    // than once per assignment, hence only a lower bound on menuChanges at the end.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0]->symbolName, QStringLiteral("waveform.circle.fill"));
    EXPECT_EQ(seen[0]->accessibilityDescription, QStringLiteral("Corvale正在转写，点击暂停"));
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_EQ(seen[2]->symbolName, QStringLiteral("pause.circle.fill"));
    EXPECT_EQ(seen[2]->accessibilityDescription, QStringLiteral("Corvale已暂停，点击继续"));
    EXPECT_EQ(seen[2]->toolTip, QStringLiteral("Corvale · 实时转写已暂停"));
    EXPECT_GE(menuChanges, 3);
}

TEST_F(MenuBarControllerTest, WhatOnlyTheMenuReadsRebuildsTheMenuButNotTheIcon)
{
    enter(WorkdayState::ready);

    // Only the menu reads the preparing flag, so it rebuilds the rows while iconChanges stays 0.
    Corvale::CoordinatorState::setIsPreparingCapture(*coordinator, true);
    EXPECT_EQ(iconChanges, 0);
    EXPECT_GE(menuChanges, 1);
    // Row 0 is the status line and row 1 a separator, so rows[2] is the first workday row. Here
    // that is the start row, disabled while a start is prepared.
    const auto rows = controller.menuRows();
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[2].title, QStringLiteral("开始实时转写"));
    EXPECT_FALSE(rows[2].enabled);
    // Clearing the flag again matters because TearDown waits for it to be false and would
    // otherwise time out.
    Corvale::CoordinatorState::setIsPreparingCapture(*coordinator, false);

    // enter() zeroes the counters again, so the finishing checks do not depend on the first half.
    enter(WorkdayState::finishing);
    Corvale::CoordinatorState::setIsFinalizingCapture(*coordinator, true);
    EXPECT_EQ(iconChanges, 0);
    EXPECT_GE(menuChanges, 1);
    EXPECT_EQ(controller.menuRows()[2].title, QStringLiteral("正在完成转写…"));
    Corvale::CoordinatorState::setIsFinalizingCapture(*coordinator, false);

    // The owner record replaced behind the coordinator's back.
    menuChanges = 0;
    // The change goes through the environment's ownership object, which the controller was given
    // at construction, and it still reaches the menu.
    environment.ownership.ownerRecordChanged(QStringLiteral("production_someone-else"));
    EXPECT_GE(menuChanges, 1);
}

TEST_F(MenuBarControllerTest, ALaterCoordinatorIsFollowedToo)
{
    // The first coordinator is destroyed before the next launches. iconChanges is zeroed after the
    // launch, so only install() and the assignment count, one each, giving 2.
    coordinator.reset();
    coordinator = environment.launch();
    iconChanges = 0;

    controller.install(coordinator->session(), coordinator->capture(), coordinator->reviewLibrary());
    Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::paused);

    EXPECT_EQ(iconChanges, 2);
    EXPECT_EQ(controller.statusIcon()->symbolName, QStringLiteral("pause.circle.fill"));
}

TEST_F(MenuBarControllerTest, AGoneControllerLeavesTheCoordinatorsCallbackHarmless)
{
    // A second controller on the same coordinator is destroyed right after install. The assignment
    // that follows must still complete and change the coordinator's state.
    auto other = std::make_unique<MenuBarController>(environment.ownership, environment.account, notifications, [] {});
    other->install(coordinator->session(), coordinator->capture(), coordinator->reviewLibrary());
    other.reset();

    Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::paused);

    EXPECT_EQ(coordinator->workdayState(), WorkdayState::paused);
}

TEST_F(MenuBarControllerTest, AClickOpensTheWorkdayPageWhereNoCaptureOperationFits)
{
    // In these states a click has no capture operation to run. So it opens the workday page,
    // raises the window once, and records no event even after settle().
    for (const auto state : { WorkdayState::setupRequired, WorkdayState::selectingTurns, WorkdayState::finishing,
             WorkdayState::completed }) {
        // The enum is cast to int so the trace prints a number.
        SCOPED_TRACE(static_cast<int>(state));
        enter(state);

        controller.statusItemClicked();

        EXPECT_EQ(coordinator->libraryPage().kind(), Page::workday);
        EXPECT_EQ(window.broughtToFront, 1);
        settle();
        EXPECT_EQ(newEvents(), QStringList {});
    }
}

TEST_F(MenuBarControllerTest, AClickInReadyStartsOnTheNextTurn)
{
    enter(WorkdayState::ready);

    // Nothing is recorded right after the click; the start request appears only once settle() lets
    // the next turn run. The click neither changes the page nor raises the window.
    controller.statusItemClicked();
    EXPECT_EQ(newEvents(), QStringList {});
    settle();

    ASSERT_FALSE(newEvents().isEmpty());
    EXPECT_EQ(newEvents().front(), QStringLiteral("capture_start_requested"));
    EXPECT_EQ(coordinator->libraryPage().kind(), Page::history);
    EXPECT_EQ(window.broughtToFront, 0);
}

TEST_F(MenuBarControllerTest, AClickWhilePausedResumes)
{
    enter(WorkdayState::paused);

    controller.statusItemClicked();
    settle();

    // The test input cannot capture, so the resume fails after it began.
    EXPECT_TRUE(newEvents().contains(QStringLiteral("capture_resume_failed"))) << newEvents().join(' ').toStdString();
    EXPECT_EQ(window.broughtToFront, 0);
}

TEST_F(MenuBarControllerTest, AClickPausesACaptureWithOrWithoutLocalAccess)
{
    // Nothing in this test gives the data back, so the accessible pass has to come first.
    for (const bool accessible : { true, false }) {
        SCOPED_TRACE(accessible);
        if (!accessible) {
            environment.giveLocalDataToAnotherAccount();
        }
        enter(WorkdayState::capturing);

        controller.statusItemClicked();
        // The pause runs asynchronously: the state is still capturing right after the click and is
        // paused only after settle().
        EXPECT_EQ(coordinator->workdayState(), WorkdayState::capturing);
        settle();

        EXPECT_EQ(coordinator->workdayState(), WorkdayState::paused);
        EXPECT_EQ(coordinator->libraryPage().kind(), Page::history);
        EXPECT_EQ(window.broughtToFront, 0);
    }
}

TEST_F(MenuBarControllerTest, WithoutLocalAccessAClickOpensTheAccountPageInstead)
{
    environment.giveLocalDataToAnotherAccount();
    // Every state except capturing is covered, since capturing pauses regardless of access. The
    // click opens the account page, raises the window, records nothing and leaves the state as
    // entered.
    for (const auto state : { WorkdayState::setupRequired, WorkdayState::ready, WorkdayState::paused,
             WorkdayState::selectingTurns, WorkdayState::finishing, WorkdayState::completed }) {
        SCOPED_TRACE(static_cast<int>(state));
        enter(state);

        controller.statusItemClicked();
        settle();

        EXPECT_EQ(coordinator->libraryPage().kind(), Page::account);
        EXPECT_EQ(window.broughtToFront, 1);
        EXPECT_EQ(newEvents(), QStringList {});
        EXPECT_EQ(coordinator->workdayState(), state);
    }
}

TEST_F(MenuBarControllerTest, ThePrimaryActionRowDoesWhatAClickDoes)
{
    environment.giveLocalDataToAnotherAccount();
    enter(WorkdayState::ready);

    // This is the same setup as a click without access in ready, and it gives the same result: the
    // account page and one raise.
    controller.perform(MenuBarAction::runPrimaryAction);

    EXPECT_EQ(coordinator->libraryPage().kind(), Page::account);
    EXPECT_EQ(window.broughtToFront, 1);
}

TEST_F(MenuBarControllerTest, FinishAndReviewOpensTheWorkdayAndFinishesOnlyWithLocalAccess)
{
    for (const bool accessible : { true, false }) {
        SCOPED_TRACE(accessible);
        if (!accessible) {
            environment.giveLocalDataToAnotherAccount();
        }
        enter(WorkdayState::paused);

        // The page change and the raise happen synchronously while the state is still paused. The
        // finish runs later and reaches selectingTurns only when the data is accessible.
        controller.perform(MenuBarAction::finishAndReview);
        EXPECT_EQ(coordinator->libraryPage().kind(), Page::workday);
        EXPECT_EQ(window.broughtToFront, 1);
        EXPECT_EQ(coordinator->workdayState(), WorkdayState::paused);
        settle();

        EXPECT_EQ(coordinator->workdayState(), accessible ? WorkdayState::selectingTurns : WorkdayState::paused);
    }
}

TEST_F(MenuBarControllerTest, PageRowsOpenTheirPagesAndBringTheWindowForward)
{
    // Each page action is paired with the page it must open.
    const std::pair<MenuBarAction, Page> rows[] = {
        { MenuBarAction::openWorkday, Page::workday },
        { MenuBarAction::openHistory, Page::history },
        { MenuBarAction::openProgress, Page::progress },
        { MenuBarAction::openHighlights, Page::highlights },
        { MenuBarAction::openSearch, Page::search },
        { MenuBarAction::openAccount, Page::account },
    };
    for (const auto& [action, page] : rows) {
        SCOPED_TRACE(static_cast<int>(action));
        enter(WorkdayState::capturing);
        // Starting from a detail page makes every row a real change, openHistory included, since
        // enter() already set the history page.
        Corvale::CoordinatorState::setLibraryPage(*coordinator, ReviewLibraryPage::detail(Platform::Uuid::random()));

        controller.perform(action);
        settle();

        EXPECT_EQ(coordinator->libraryPage().kind(), page);
        EXPECT_EQ(window.broughtToFront, 1);
        // Opening a page never touches the capture.
        EXPECT_EQ(coordinator->workdayState(), WorkdayState::capturing);
    }
}

TEST_F(MenuBarControllerTest, TheSettingsRowAsksForTheSettingsWindow)
{
    // Settings is requested through the notification center by name and does not raise the main
    // window.
    controller.perform(MenuBarAction::openSettings);

    EXPECT_EQ(posted, QStringList { QStringLiteral("com.corvale.app.open-settings") });
    EXPECT_EQ(window.broughtToFront, 0);
}

TEST_F(MenuBarControllerTest, TheQuitRowQuitsTheNormalWay)
{
    controller.perform(MenuBarAction::quit);

    EXPECT_EQ(quitRequests, 1);
}

TEST_F(MenuBarControllerTest, AGoneCoordinatorLeavesTheFixedRowsAndAWindowToOpen)
{
    menuChanges = 0;
    // menuChanges was zeroed just before, so the destruction alone accounts for the single
    // rebuild.
    coordinator.reset();
    // The tray drops the status rows.
    EXPECT_EQ(menuChanges, 1);

    // With no coordinator the controller has no inputs and no icon. The menu is only the fixed
    // rows, led by a separator.
    EXPECT_FALSE(controller.inputs());
    EXPECT_FALSE(controller.statusIcon());
    const auto rows = controller.menuRows();
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(rows.front().isSeparator);
    QStringList titles;
    for (const auto& row : rows) {
        titles.append(row.isSeparator ? QStringLiteral("-") : row.title);
    }
    EXPECT_EQ(titles,
        (QStringList { "-", "打开主界面", "历史复盘", "进步", "收藏", "搜索", "-", "账号", "设置…", "退出Corvale" }));

    // These three depend on the workday state and do nothing without a coordinator. A page row
    // still raises the window.
    controller.statusItemClicked();
    controller.perform(MenuBarAction::runPrimaryAction);
    controller.perform(MenuBarAction::finishAndReview);
    EXPECT_EQ(window.broughtToFront, 0);

    controller.perform(MenuBarAction::openHistory);
    EXPECT_EQ(window.broughtToFront, 1);
}

TEST_F(MenuBarControllerTest, AGoneMainWindowOnlyLeavesThePageSet)
{
    // The attached window is destroyed before any action, so the fixture window is never raised.
    // The actions still set the page, and search is set last.
    auto closed = std::make_unique<RecordingMainWindow>();
    controller.attach(closed.get());
    closed.reset();
    enter(WorkdayState::completed);

    controller.statusItemClicked();
    controller.perform(MenuBarAction::openSearch);

    EXPECT_EQ(coordinator->libraryPage().kind(), Page::search);
    EXPECT_EQ(window.broughtToFront, 0);
}

} // namespace menu_bar_controller_tests
