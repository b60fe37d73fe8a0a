/*
 * Derives the button's symbol, spoken description and tooltip from one workday snapshot; only the
 * paused and capturing states get a description of their own.
 */
#include "Corvale/shell/MenuBarStatusIcon.h"

namespace Corvale {

std::optional<MenuBarStatusIcon> MenuBarStatusIcon::from(const std::optional<MenuBarInputs>& inputs)
{
    if (!inputs)
        return std::nullopt;
    // The tooltip puts the app name and a middle dot before the status text.
    return MenuBarStatusIcon {
        .symbolName = inputs->menuBarSymbol,
        .accessibilityDescription = accessibilityDescriptionFor(inputs->workdayState),
        .toolTip = QStringLiteral("Corvale \u00B7 ") + inputs->statusText,
    };
}

QString MenuBarStatusIcon::accessibilityDescriptionFor(WorkdayState state)
{
    switch (state) {
    case WorkdayState::paused:
        return QStringLiteral("Corvale已暂停，点击继续");
    case WorkdayState::capturing:
        return QStringLiteral("Corvale正在转写，点击暂停");
    case WorkdayState::setupRequired:
    case WorkdayState::ready:
    case WorkdayState::selectingTurns:
    case WorkdayState::finishing:
    case WorkdayState::completed:
        break;
    }
    // Every other state shares this description.
    return QStringLiteral("Corvale，点击开始转写或打开主窗口");
}

} // namespace Corvale
