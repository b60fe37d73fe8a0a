#pragma once

#include "Corvale/shell/AlertAction.h"

#include <QString>

#include <vector>

namespace Corvale {

// The question quitting asks when turns of the workday could not be saved,
// without widgets: when it is asked, what it says and what its answers do.
class QuitQuestion {
public:
    // Who asked the application to quit.
    enum class Source {
        // A window, the menu-bar item or Ctrl+Q: someone who can answer.
        user,
        // SIGTERM, SIGINT or SIGHUP: nobody to answer, so the loss is only
        // logged.
        signal,
    };

    enum class Answer {
        quitAnyway,
        cancel,
    };

    using Role = AlertRole;
    using Action = AlertAction<Answer>;

    // Asked only where someone can answer and turns exist only in memory
    // after the quit checkpoint.
    static bool isAsked(Source source, int unsavedTurnCount) noexcept;

    static QString title();
    static QString message(int unsavedTurnCount);
    // The buttons, in order.
    static std::vector<Action> actions();
    static bool quits(Answer answer) noexcept;

    // The diagnostic event of a quit that lost turns; the count is in the
    // code, as counts always are.
    static QString lossEvent(int unsavedTurnCount);
};

} // namespace Corvale
