/*
 * Builds the navigation column's rows for the page on screen. pageItems() and bottomItems() make
 * each page row through pageRow(), which lights a row when the current page matches its kind.
 * pageAfterClick() turns a clicked row back into a page, keeping the current page for the settings
 * row.
 */
#include "Corvale/shell/ReviewSidebarModel.h"

namespace Corvale {

namespace {

using Kind = ReviewLibraryPage::Kind;

// An opened saved review belongs to the history, so its row stays lit.
bool lights(Kind rowKind, const ReviewLibraryPage& page)
{
    // Only kinds are compared, never the rest of the page's value. A detail page also lights the
    // history row.
    if (rowKind == Kind::history && page.kind() == Kind::detail)
        return true;
    return page.kind() == rowKind;
}

ReviewSidebarItem pageRow(
    const char* title, const char* icon, const ReviewLibraryPage& target, const ReviewLibraryPage& current)
{
    // The target page is stored so that a click can hand it back unchanged; selection is worked
    // out from its kind alone.
    return {
        .title = QString::fromUtf8(title),
        .icon = QString::fromUtf8(icon),
        .selected = lights(target.kind(), current),
        .page = target,
    };
}

} // namespace

QString ReviewSidebarModel::title()
{
    return QStringLiteral("Corvale");
}

bool ReviewSidebarModel::isShown(WorkdayState workdayState) noexcept
{
    // Hidden only while the first-run setup is required; every other state shows the column.
    return workdayState != WorkdayState::setupRequired;
}

std::vector<ReviewSidebarItem> ReviewSidebarModel::pageItems(const ReviewLibraryPage& page)
{
    return {
        pageRow("实时转写", "waveform", ReviewLibraryPage::workday(), page),
        pageRow("历史复盘", "clock.arrow.circlepath", ReviewLibraryPage::history(), page),
        pageRow("进步", "chart.line.uptrend.xyaxis", ReviewLibraryPage::progress(), page),
        pageRow("收藏", "star", ReviewLibraryPage::highlights(), page),
        pageRow("搜索", "magnifyingglass", ReviewLibraryPage::search(), page),
    };
}

std::vector<ReviewSidebarItem> ReviewSidebarModel::bottomItems(const ReviewLibraryPage& page)
{
    // The settings row has no page. That makes opensSettings() true and leaves selected false, so
    // the row is never lit.
    return {
        pageRow("账号", "person.crop.circle", ReviewLibraryPage::account(), page),
        { .title = QString::fromUtf8("设置"), .icon = QStringLiteral("gearshape") },
    };
}

ReviewLibraryPage ReviewSidebarModel::pageAfterClick(const ReviewSidebarItem& item, const ReviewLibraryPage& current)
{
    // A row that has a page always wins. The settings row keeps the current page, so opening
    // Settings does not navigate.
    return item.page.value_or(current);
}

} // namespace Corvale
