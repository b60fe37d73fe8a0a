/*
 * Builds the status item's menu as a flat list of rows from one workday snapshot: the status line,
 * a separator and the state's own rows, then the fixed rows for pages, account, settings and
 * quitting.
 */
#include "Corvale/shell/MenuBarMenuModel.h"

namespace Corvale {

namespace {

MenuBarMenuItem row(const char* title, const char* symbol, MenuBarAction action, bool enabled = true)
{
    return {
        .title = QString::fromUtf8(title), .symbol = QString::fromUtf8(symbol), .action = action, .enabled = enabled
    };
}

MenuBarMenuItem reviewRow()
{
    return row("开始复盘…", "checklist", MenuBarAction::finishAndReview);
}

} // namespace

std::vector<MenuBarMenuItem> MenuBarMenuModel::rows(const std::optional<MenuBarInputs>& inputs)
{
    std::vector<MenuBarMenuItem> items;
    // Without inputs the list starts empty, so the fixed rows, led by their separator, are the
    // whole menu.
    if (inputs)
        items = statusRows(*inputs);
    const auto fixed = fixedRows();
    items.insert(items.end(), fixed.begin(), fixed.end());
    return items;
}

std::vector<MenuBarMenuItem> MenuBarMenuModel::statusRows(const MenuBarInputs& inputs)
{
    // The status line has no symbol or action and is disabled, so it only shows the session's
    // text.
    std::vector<MenuBarMenuItem> items {
        { .title = inputs.statusText, .action = MenuBarAction::none, .enabled = false },
        MenuBarMenuItem::separator(),
    };
    const auto state = workdayRows(inputs);
    items.insert(items.end(), state.begin(), state.end());
    return items;
}

std::vector<MenuBarMenuItem> MenuBarMenuModel::workdayRows(const MenuBarInputs& inputs)
{
    switch (inputs.workdayState) {
    case WorkdayState::setupRequired:
        return { row("完成首次设置…", "checklist", MenuBarAction::openWorkday) };
    case WorkdayState::ready:
        // Enabled only when canStart is true and isPreparingCapture is false.
        return { row("开始实时转写", "record.circle", MenuBarAction::runPrimaryAction,
            inputs.canStart && !inputs.isPreparingCapture) };
    case WorkdayState::capturing:
        return { row("暂停转写", "pause.fill", MenuBarAction::runPrimaryAction), reviewRow() };
    case WorkdayState::paused:
        // Resume ignores canStart but needs accessible local data: paused with localDataAccessible
        // false gives a disabled row.
        return { row("继续转写", "play.fill", MenuBarAction::runPrimaryAction,
                     !inputs.isPreparingCapture && inputs.localDataAccessible),
            reviewRow() };
    case WorkdayState::selectingTurns:
        return { row("继续选择复盘内容…", "checklist", MenuBarAction::openWorkday) };
    case WorkdayState::finishing:
        // While finishing, the title tells whether capture itself is still finalizing; both titles
        // open the workday page.
        return { row(
            inputs.isFinalizingCapture ? "正在完成转写…" : "查看分析进度…", "hourglass", MenuBarAction::openWorkday) };
    case WorkdayState::completed:
        return { row("查看本次复盘…", "rectangle.stack", MenuBarAction::openWorkday) };
    }
    // Reached only for a value outside the listed states; it adds no state rows.
    return {};
}

std::vector<MenuBarMenuItem> MenuBarMenuModel::fixedRows()
{
    // Begins with a separator, which parts it from the status block or, with no workday, leads the
    // menu alone.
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

} // namespace Corvale
