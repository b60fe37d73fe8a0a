/*
 * Tests that MenuBarStatusItem shows a MenuBarController's rows as a tray menu, icon and tooltip,
 * and sends choices and tray clicks back through the controller. The fixture wires a
 * CoordinatorEnvironment, a notification centre and a quit counter into the controller. It then
 * builds the item with a SymbolIcons provider and installs the launched coordinator's session,
 * capture and review library. Menus are compared as Entry lists: the state rows followed by
 * fixedEntries. Most state changes are followed by processEvents before the menu is read. The
 * tooltip, icon and aboutToShow checks instead read the item straight away.
 */
#include "Corvale/ui/shell/MenuBarStatusItem.h"

#include "Corvale/shell/MenuBarController.h"
#include "Corvale/testing/CoordinatorHarness.h"
#include "Corvale/testing/EventLoopTurns.h"
#include "Corvale/testing/SealedStore.h"
#include "Platform/qt/NotificationCenter.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QMenu>
#include <QPixmap>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

namespace menu_bar_status_item_tests {

using Corvale::AppCoordinator;
using Corvale::FakeAccountModel;
using Corvale::MenuBarController;
using Corvale::MenuBarStatusItem;
using Corvale::ReviewLibraryPage;
using Corvale::WorkdayState;
using Corvale::coordinator_testing::CoordinatorEnvironment;

// One distinct icon per symbol name, kept so that the test can tell which
// one the tray shows.
class SymbolIcons {
public:
    // Creates an icon the first time a name is requested and returns the stored copy afterwards,
    // so every copy shares its cacheKey. The hue steps 37 degrees per new icon: 0, then 37, then
    // 74. Because 37 and 360 share no factor, 360 icons are made before any hue repeats.
    QIcon operator()(const QString& symbolName)
    {
        auto found = icons_.find(symbolName);
        if (found == icons_.end()) {
            QPixmap pixmap(16, 16);
            pixmap.fill(QColor::fromHsv(static_cast<int>(icons_.size() * 37 % 360), 200, 200));
            found = icons_.emplace(symbolName, QIcon(pixmap)).first;
        }
        return found->second;
    }

    // True only if that name was requested and the given icon is a copy of the stored one.
    // Comparing cache keys avoids comparing pixels.
    bool shows(const QIcon& icon, const QString& symbolName) const
    {
        const auto found = icons_.find(symbolName);
        return found != icons_.end() && found->second.cacheKey() == icon.cacheKey();
    }

private:
    std::map<QString, QIcon> icons_;
};

// What one menu entry shows.
struct Entry {
    QString title;
    bool enabled = true;
    bool separator = false;

    // The defaulted comparison checks title, enabled and separator, so a row that only changed to
    // disabled still fails to match.
    bool operator==(const Entry&) const = default;
    // Lets gtest print a mismatched menu, with separators shown as --- and disabled rows marked by
    // a suffix.
    friend std::ostream& operator<<(std::ostream& out, const Entry& entry)
    {
        return out << (entry.separator ? std::string("---") : entry.title.toStdString())
                   << (entry.enabled ? "" : " (disabled)");
    }
};

Entry row(const char* title, bool enabled = true)
{
    return { QString::fromUtf8(title), enabled, false };
}

// Separators are compared with an empty title and enabled set, which is exactly how entries()
// records them.
const Entry separator { {}, true, true };

// The rows every menu ends with, whatever the coordinator's state. With no coordinator, the menu
// is exactly these rows.
const std::vector<Entry> fixedEntries { separator, row("打开主界面"), row("历史复盘"), row("进步"), row("收藏"),
    row("搜索"), separator, row("账号"), row("设置…"), row("退出Corvale") };

std::vector<Entry> withFixed(std::vector<Entry> entries)
{
    entries.insert(entries.end(), fixedEntries.begin(), fixedEntries.end());
    return entries;
}

class MenuBarStatusItemTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so the controller is built after the environment and
    // notification centre it uses. Because item is declared last, it is destroyed before the
    // coordinator and controller it reads.
    CoordinatorEnvironment environment;
    Platform::qt::NotificationCenter notifications;
    QStringList posted;
    int quitRequests = 0;
    MenuBarController controller { environment.ownership, environment.account, notifications,
        [this] { ++quitRequests; } };
    std::unique_ptr<AppCoordinator> coordinator;
    SymbolIcons icons;
    std::unique_ptr<MenuBarStatusItem> item;

    void SetUp() override
    {
        // processEvents runs queued work, so each test starts from a menu built for the launched
        // coordinator.
        environment.attest();
        coordinator = environment.launch();
        // Records each posted notification name, so a test can check which notification a row
        // sent.
        QObject::connect(&notifications, &Platform::qt::NotificationCenter::posted, &notifications,
            [this](const QString& name) { posted.append(name); });
        item = std::make_unique<MenuBarStatusItem>(controller, [this](const QString& name) { return icons(name); });
        controller.install(coordinator->session(), coordinator->capture(), coordinator->reviewLibrary());
        QApplication::processEvents();
    }

    std::vector<Entry> entries() const
    {
        std::vector<Entry> shown;
        // A separator gets an empty title whatever its action text is, which matches the separator
        // constant.
        for (const QAction* action : item->menu().actions()) {
            shown.push_back(
                { action->isSeparator() ? QString() : action->text(), action->isEnabled(), action->isSeparator() });
        }
        return shown;
    }

    // Returns the first action with exactly that text, or nullptr. Tests call through the result
    // directly, so a missing title crashes the test instead of failing it.
    QAction* action(const QString& title) const
    {
        for (QAction* action : item->menu().actions()) {
            if (action->text() == title) {
                return action;
            }
        }
        return nullptr;
    }
};

TEST_F(MenuBarStatusItemTest, TheMenuShowsTheControllersRows)
{
    // The status row comes first and is disabled. A separator divides it from the action rows.
    EXPECT_EQ(entries(), withFixed({ row("可以开始实时转写", false), separator, row("开始实时转写") }));
    // Every row with a symbol carries its icon; the status line has none.
    for (const QAction* action : item->menu().actions()) {
        if (action->isSeparator()) {
            continue;
        }
        // Only the status row lacks an icon; every other action that is not a separator has one.
        EXPECT_EQ(action->icon().isNull(), action->text() == QStringLiteral("可以开始实时转写"))
            << action->text().toStdString();
    }
    EXPECT_TRUE(icons.shows(action(QStringLiteral("开始实时转写"))->icon(), QStringLiteral("record.circle")));
    EXPECT_TRUE(icons.shows(action(QStringLiteral("退出Corvale"))->icon(), QStringLiteral("power")));
}

TEST_F(MenuBarStatusItemTest, TheMenuFollowsTheWorkdayState)
{
    Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::paused);
    // Menu updates after a state change arrive through the event loop, so processEvents runs
    // before each read.
    QApplication::processEvents();
    EXPECT_EQ(entries(), withFixed({ row("实时转写已暂停", false), separator, row("继续转写"), row("开始复盘…") }));

    // A start being prepared disables the start row without a state change.
    Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::ready);
    Corvale::CoordinatorState::setIsPreparingCapture(*coordinator, true);
    QApplication::processEvents();
    EXPECT_FALSE(action(QStringLiteral("开始实时转写"))->isEnabled());
    Corvale::CoordinatorState::setIsPreparingCapture(*coordinator, false);

    // A coordinator that goes takes the status rows with it.
    coordinator.reset();
    QApplication::processEvents();
    EXPECT_EQ(entries(), fixedEntries);
}

TEST_F(MenuBarStatusItemTest, OpeningTheMenuRebuildsItAtOnce)
{
    Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::finishing);
    Corvale::CoordinatorState::setIsFinalizingCapture(*coordinator, true);

    // Emitting aboutToShow without turning the event loop must rebuild the menu from the current
    // state. Here that is the finishing state, first with finalizing set and then with it cleared.
    Q_EMIT item->menu().aboutToShow();
    EXPECT_NE(action(QStringLiteral("正在完成转写…")), nullptr);

    Corvale::CoordinatorState::setIsFinalizingCapture(*coordinator, false);
    Q_EMIT item->menu().aboutToShow();
    EXPECT_NE(action(QStringLiteral("查看分析进度…")), nullptr);
}

TEST_F(MenuBarStatusItemTest, ChoosingARowReachesTheController)
{
    Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::capturing);
    QApplication::processEvents();

    // trigger runs the action synchronously, so the library page can be checked immediately.
    action(QStringLiteral("历史复盘"))->trigger();
    EXPECT_EQ(coordinator->libraryPage(), ReviewLibraryPage::history());

    action(QStringLiteral("设置…"))->trigger();
    // The settings row posts a notification rather than opening a window itself.
    EXPECT_EQ(posted, QStringList { QStringLiteral("com.corvale.app.open-settings") });

    action(QStringLiteral("退出Corvale"))->trigger();
    EXPECT_EQ(quitRequests, 1);

    // The status line does nothing, even when triggered.
    action(QStringLiteral("正在处理所选麦克风"))->trigger();
    EXPECT_EQ(coordinator->libraryPage(), ReviewLibraryPage::history());

    // The primary-action row pauses the capture, as a click would.
    action(QStringLiteral("暂停转写"))->trigger();
    // The pause completes later, so eventually polls the workday state rather than reading it
    // once.
    EXPECT_TRUE(Corvale::testing::eventually([this] { return coordinator->workdayState() == WorkdayState::paused; }));
}

TEST_F(MenuBarStatusItemTest, TheIconAndTooltipFollowTheState)
{
    EXPECT_EQ(item->trayIcon().toolTip(), QStringLiteral("Corvale · 可以开始实时转写"));
    EXPECT_TRUE(icons.shows(item->trayIcon().icon(), QStringLiteral("waveform.circle")));

    Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::capturing);
    // Read without processEvents: the tooltip and icon change together with the state.
    EXPECT_EQ(item->trayIcon().toolTip(), QStringLiteral("Corvale · 正在处理所选麦克风"));
    EXPECT_TRUE(icons.shows(item->trayIcon().icon(), QStringLiteral("waveform.circle.fill")));

    // Gone, the coordinator leaves the item as it was.
    coordinator.reset();
    EXPECT_EQ(item->trayIcon().toolTip(), QStringLiteral("Corvale · 正在处理所选麦克风"));
}

TEST_F(MenuBarStatusItemTest, ALeftClickRunsThePrimaryActionAndTheOtherClicksDoNot)
{
    Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::completed);

    Corvale::CoordinatorState::setLibraryPage(*coordinator, ReviewLibraryPage::history());

    // The context menu opens by itself; a middle click means nothing.
    for (const auto reason : { QSystemTrayIcon::Context, QSystemTrayIcon::MiddleClick }) {
        // Context and MiddleClick leave the library page on history. Only Trigger switches it to
        // the workday page.
        Q_EMIT item->trayIcon().activated(reason);
    }
    EXPECT_EQ(coordinator->libraryPage(), ReviewLibraryPage::history());

    Q_EMIT item->trayIcon().activated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(coordinator->libraryPage(), ReviewLibraryPage::workday());
}

TEST_F(MenuBarStatusItemTest, ShowsTheTrayOnlyWhereThereIsOne)
{
    // The result depends on the desktop. Without a tray, the item must report itself unavailable
    // and keep the icon hidden.
    EXPECT_EQ(item->isAvailable(), QSystemTrayIcon::isSystemTrayAvailable());
    EXPECT_EQ(item->trayIcon().isVisible(), item->isAvailable());
}

TEST(MenuBarStatusItemWithoutController, KeepsItsMenuWhenTheControllerGoes)
{
    // Builds its own stores and account but no coordinator, so nothing is installed and the menu
    // holds only fixedEntries.
    Corvale::AppStores stores { Platform::Defaults("menu-bar-status-item-tests"), Platform::SystemClock::shared() };
    const Corvale::SecureSessionStore sealed = Corvale::testing::sealedStore();
    Corvale::LocalDataOwnershipModel ownership { sealed, { stores.coachingPolicy, stores.progressFocus } };
    const Corvale::FakeAccountModel account;
    Platform::qt::NotificationCenter notifications;
    auto controller = std::make_unique<MenuBarController>(ownership, account, notifications, [] {});
    MenuBarStatusItem item(*controller, [](const QString&) { return QIcon(); });
    const auto rows = item.menu().actions().size();
    // Index 2 is the history row of fixedEntries, after the leading separator and the main-window
    // row.
    QAction* history = item.menu().actions().at(2);

    // Once the controller is destroyed, triggering a row, opening the menu and a left click must
    // neither crash nor change the row count.
    controller.reset();
    history->trigger();
    Q_EMIT item.menu().aboutToShow();
    Q_EMIT item.trayIcon().activated(QSystemTrayIcon::Trigger);

    EXPECT_EQ(item.menu().actions().size(), rows);
}

} // namespace menu_bar_status_item_tests
