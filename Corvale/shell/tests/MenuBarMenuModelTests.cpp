/*
 * Tests MenuBarMenuModel's row building as a pure function of MenuBarInputs. workdayRows() picks
 * the state-dependent rows and their enabled flags. rows() wraps those rows as a disabled status
 * line, a separator, the workday rows and then the fixed page, account, settings and quit rows.
 * With no inputs, as when no coordinator exists, rows() returns only the fixed rows. The helpers
 * build expected items and a baseline of inputs that can start and can reach local data.
 */
#include "Corvale/shell/MenuBarMenuModel.h"

#include <gtest/gtest.h>

namespace menu_bar_menu_model_tests {

using Corvale::MenuBarAction;
using Corvale::MenuBarInputs;
using Corvale::MenuBarMenuItem;
using Corvale::MenuBarMenuModel;
using Corvale::WorkdayState;

// Unnamed fields such as isSeparator keep their defaults. Designated initializers must follow the
// struct's declaration order.
MenuBarMenuItem row(const char* title, const char* symbol, MenuBarAction action, bool enabled = true)
{
    return {
        .title = QString::fromUtf8(title), .symbol = QString::fromUtf8(symbol), .action = action, .enabled = enabled
    };
}

// The baseline can start and has local access, so each case changes only the fields it is about.
MenuBarInputs inputsFor(WorkdayState state)
{
    return {
        .workdayState = state, .statusText = QStringLiteral("状态"), .canStart = true, .localDataAccessible = true
    };
}

// The fixed rows open with a separator that parts them from the workday rows, and it stays first
// even without a coordinator.
std::vector<MenuBarMenuItem> expectedFixedRows()
{
    return {
        MenuBarMenuItem::separator(),
        row("打开主界面", "macwindow", MenuBarAction::openWorkday),
        row("历史复盘", "clock.arrow.circlepath", MenuBarAction::openHistory),
        row("进步", "chart.line.uptrend.xyaxis", MenuBarAction::openProgress),
        row("收藏", "star", MenuBarAction::openHighlights),
        row("搜索", "magnifyingglass", MenuBarAction::openSearch),
        MenuBarMenuItem::separator(),
        row("账号", "person.crop.circle", MenuBarAction::openAccount),
        row("设置…", "gearshape", MenuBarAction::openSettings),
        row("退出Corvale", "power", MenuBarAction::quit),
    };
}

TEST(MenuBarMenuModelTest, OffersTheRowsOfEachWorkdayState)
{
    // Capturing and paused each add this finish-and-review row after their primary row.
    const MenuBarMenuItem review = row("开始复盘…", "checklist", MenuBarAction::finishAndReview);
    struct Case {
        WorkdayState state;
        bool isFinalizingCapture;
        std::vector<MenuBarMenuItem> rows;
    };
    // Finishing appears twice, and isFinalizingCapture alone picks between its two titles.
    const Case cases[] = {
        { WorkdayState::setupRequired, false, { row("完成首次设置…", "checklist", MenuBarAction::openWorkday) } },
        { WorkdayState::ready, false, { row("开始实时转写", "record.circle", MenuBarAction::runPrimaryAction) } },
        { WorkdayState::capturing, false, { row("暂停转写", "pause.fill", MenuBarAction::runPrimaryAction), review } },
        { WorkdayState::paused, false, { row("继续转写", "play.fill", MenuBarAction::runPrimaryAction), review } },
        { WorkdayState::selectingTurns, false, { row("继续选择复盘内容…", "checklist", MenuBarAction::openWorkday) } },
        { WorkdayState::finishing, true, { row("正在完成转写…", "hourglass", MenuBarAction::openWorkday) } },
        { WorkdayState::finishing, false, { row("查看分析进度…", "hourglass", MenuBarAction::openWorkday) } },
        { WorkdayState::completed, false, { row("查看本次复盘…", "rectangle.stack", MenuBarAction::openWorkday) } },
    };
    for (const auto& c : cases) {
        auto inputs = inputsFor(c.state);
        // inputsFor leaves isFinalizingCapture unset, so each case sets it explicitly.
        inputs.isFinalizingCapture = c.isFinalizingCapture;
        EXPECT_EQ(MenuBarMenuModel::workdayRows(inputs), c.rows)
            << static_cast<int>(c.state) << " finalizing " << c.isFinalizingCapture;
    }
}

TEST(MenuBarMenuModelTest, EnablesStartAndResumeOnlyWhenTheyCanAct)
{
    struct Case {
        const char* name;
        WorkdayState state;
        bool canStart;
        bool isPreparingCapture;
        bool localDataAccessible;
        bool enabled;
    };
    // Only the first row's flag varies. Start needs canStart and no preparation. Resume needs
    // local access and no preparation but ignores canStart, as the "paused" case with canStart
    // false shows. The capture's pause row stays enabled while preparing and without access.
    const Case cases[] = {
        { "ready, can start", WorkdayState::ready, true, false, true, true },
        { "ready, cannot start", WorkdayState::ready, false, false, true, false },
        { "ready, start being prepared", WorkdayState::ready, true, true, true, false },
        // canStart already folds in the ownership; the row reads only canStart.
        { "ready, can start, data of another account", WorkdayState::ready, true, false, false, true },
        { "paused", WorkdayState::paused, false, false, true, true },
        { "paused, resume being prepared", WorkdayState::paused, true, true, true, false },
        { "paused, data of another account", WorkdayState::paused, true, false, false, false },
        { "capturing, data of another account", WorkdayState::capturing, false, true, false, true },
    };
    for (const auto& c : cases) {
        auto inputs = inputsFor(c.state);
        inputs.canStart = c.canStart;
        inputs.isPreparingCapture = c.isPreparingCapture;
        inputs.localDataAccessible = c.localDataAccessible;
        const auto rows = MenuBarMenuModel::workdayRows(inputs);
        ASSERT_FALSE(rows.empty()) << c.name;
        EXPECT_EQ(rows.front().enabled, c.enabled) << c.name;
        // Every row after the primary one stays enabled in every case.
        for (std::size_t i = 1; i < rows.size(); ++i)
            EXPECT_TRUE(rows[i].enabled) << c.name << " row " << i;
    }
}

TEST(MenuBarMenuModelTest, LeadsWithTheDisabledStatusLineThenTheStateRowsThenTheFixedRows)
{
    auto inputs = inputsFor(WorkdayState::capturing);
    // This text becomes, verbatim, the title of the disabled first row.
    inputs.statusText = QStringLiteral("正在处理所选麦克风");

    std::vector<MenuBarMenuItem> expected {
        { .title = QStringLiteral("正在处理所选麦克风"), .action = MenuBarAction::none, .enabled = false },
        MenuBarMenuItem::separator(),
    };
    // The state rows are taken from workdayRows() itself, so this test checks only the assembly
    // order.
    const auto state = MenuBarMenuModel::workdayRows(inputs);
    const auto fixed = expectedFixedRows();
    expected.insert(expected.end(), state.begin(), state.end());
    expected.insert(expected.end(), fixed.begin(), fixed.end());

    EXPECT_EQ(MenuBarMenuModel::rows(inputs), expected);
}

TEST(MenuBarMenuModelTest, KeepsOnlyTheFixedRowsLedByASeparatorWhenTheCoordinatorIsGone)
{
    // std::nullopt stands for a coordinator that is gone.
    const auto rows = MenuBarMenuModel::rows(std::nullopt);

    EXPECT_EQ(rows, expectedFixedRows());
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(rows.front().isSeparator);
    // No remaining row can start, pause, resume or finish a capture.
    for (const auto& item : rows) {
        EXPECT_NE(item.action, MenuBarAction::runPrimaryAction);
        EXPECT_NE(item.action, MenuBarAction::finishAndReview);
    }
}

} // namespace menu_bar_menu_model_tests
