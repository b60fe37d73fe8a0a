#pragma once

#include "Corvale/coordinator/WorkdayState.h"
#include "Corvale/shell/AlertAction.h"

#include <QString>

#include <vector>

namespace Corvale {

// The start-over button and its confirmation alert, without widgets. The
// button does not look at the workday state when clicked: the coordinator's
// startFreshSession() refuses the states it does not act in.
class StartFreshSessionConfirmation {
public:
    enum class Answer {
        startOver,
        cancel,
    };

    using Role = AlertRole;

    // What an answer asks of the caller.
    enum class Effect {
        // Call WorkdaySession::startFreshSession() at once, on the GUI thread.
        startFreshSession,
        nothing,
    };

    using Action = AlertAction<Answer>;

    static QString buttonTitle();
    static QString alertTitle();
    static QString alertMessage();

    // The alert's buttons, in order.
    static std::vector<Action> alertActions();

    static Effect effect(Answer answer) noexcept;

    // The host pages carry the button exactly in the states where starting
    // over can act: the paused workday page, the turn selection and the
    // review result.
    static bool isShown(WorkdayState workdayState) noexcept;
};

} // namespace Corvale
