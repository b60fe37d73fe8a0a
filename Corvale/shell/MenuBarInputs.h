#pragma once

#include "Corvale/coordinator/WorkdayState.h"

#include <QString>

namespace Corvale {

// What the status item reads of the workday and of the ownership model at one
// moment; the menu, the icon and the primary action are computed from it.
struct MenuBarInputs {
    WorkdayState workdayState = WorkdayState::ready;
    QString statusText {};
    // The session's symbol name for the current state.
    QString menuBarSymbol {};
    bool canStart = false;
    bool isPreparingCapture = false;
    bool isFinalizingCapture = false;
    // The local data may be used by the signed-in account.
    bool localDataAccessible = false;
};

} // namespace Corvale
