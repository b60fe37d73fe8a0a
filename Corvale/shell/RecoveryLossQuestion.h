#pragma once

#include "Corvale/shell/AlertAction.h"

#include <QString>

#include <vector>

namespace Corvale {

// The question asked when the user chose to continue the earlier session
// but paragraphs of the open one could not be saved: recovering would
// replace them with nothing to bring them back. Without widgets: what it
// says and what its answers do.
class RecoveryLossQuestion {
public:
    RecoveryLossQuestion() = delete;

    enum class Answer {
        recoverAnyway,
        keepCurrent,
    };

    using Role = AlertRole;
    using Action = AlertAction<Answer>;

    static QString title();
    static QString message(int unsavedTurnCount);
    // The buttons, in order.
    static std::vector<Action> actions();
};

} // namespace Corvale
