#pragma once

#include "Corvale/shell/AlertAction.h"

#include <QString>

#include <chrono>
#include <vector>

namespace Corvale {

// The question quitting asks when the workday holds what only memory keeps
// (turns that could not be saved, audio not yet transcribed), without
// widgets: when it is asked, what it says and what its answers do.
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

    // What quitting now would lose.
    struct AtStake {
        // Turns that exist only in memory after the quit checkpoint.
        int unsavedTurnCount = 0;
        // Audio kept for the transducer's models, never transcribed.
        std::chrono::milliseconds untranscribedAudio { 0 };

        bool isEmpty() const noexcept
        {
            return unsavedTurnCount <= 0 && untranscribedAudio <= std::chrono::milliseconds::zero();
        }
        bool operator==(const AtStake&) const = default;
    };

    using Role = AlertRole;
    using Action = AlertAction<Answer>;

    // Asked only where someone can answer and something would be lost.
    static bool isAsked(Source source, const AtStake& atStake) noexcept;

    static QString title(const AtStake& atStake);
    static QString message(const AtStake& atStake);
    // The buttons, in order.
    static std::vector<Action> actions();
    static bool quits(Answer answer) noexcept;

    // The diagnostic events of a quit that lost something; the count (of
    // turns, of seconds of audio) is in the code, as counts always are.
    static std::vector<QString> lossEvents(const AtStake& atStake);
};

} // namespace Corvale
