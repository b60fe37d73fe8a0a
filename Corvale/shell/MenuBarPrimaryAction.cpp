/*
 * Maps a workday snapshot to what a primary click does: nothing without a workday, the account
 * page when the local data is inaccessible, a capture operation in the ready, capturing or paused
 * state, otherwise the workday page.
 */
#include "Corvale/shell/MenuBarPrimaryAction.h"

namespace Corvale {

MenuBarPrimaryAction::Kind MenuBarPrimaryAction::of(const std::optional<MenuBarInputs>& inputs)
{
    if (!inputs)
        return Kind::nothing;
    // Capturing is exempt so that a running capture can still be paused.
    if (!inputs->localDataAccessible && inputs->workdayState != WorkdayState::capturing)
        return Kind::openAccount;
    switch (inputs->workdayState) {
    case WorkdayState::ready:
        return Kind::start;
    case WorkdayState::capturing:
        return Kind::pause;
    case WorkdayState::paused:
        return Kind::resume;
    case WorkdayState::setupRequired:
    case WorkdayState::selectingTurns:
    case WorkdayState::finishing:
    case WorkdayState::completed:
        break;
    }
    return Kind::openWorkday;
}

bool MenuBarPrimaryAction::finishAndReviewStartsFinish(const std::optional<MenuBarInputs>& inputs)
{
    return inputs && inputs->localDataAccessible;
}

} // namespace Corvale
