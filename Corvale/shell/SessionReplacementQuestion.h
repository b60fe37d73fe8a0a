#pragma once

#include "Corvale/coordinator/SessionReplacement.h"
#include "Corvale/shell/AlertAction.h"

#include <QString>

#include <optional>
#include <vector>

namespace Corvale {

// The question asked when the user chose a way that puts another session in
// the place of the workday's (a start, continuing the earlier session) but
// paragraphs of the workday's could not be saved: going on would lose them
// with nothing to bring them back. Without widgets: when it is asked, what
// it says and what its answers do.
class SessionReplacementQuestion {
public:
    SessionReplacementQuestion() = delete;

    // The replacement held back, and the paragraphs it would lose.
    struct Asked {
        SessionReplacement replacement = SessionReplacement::recovery;
        int unsavedTurnCount = 0;

        bool operator==(const Asked&) const = default;
    };

    enum class Answer {
        replaceAnyway,
        keepCurrent,
    };

    using Role = AlertRole;
    using Action = AlertAction<Answer>;

    // What the main window asks: the coordinator's held replacement with the
    // count as it is now, once the signed-in account may use the local data.
    // Not while an answer is being taken, nor while capture is under way:
    // the window-modal question would stand in front of the pause button.
    static std::optional<Asked> asked(bool localDataAccessible, std::optional<SessionReplacement> held,
        int unsavedTurnCount, bool answerBeingTaken, bool captureUnderWay);

    static QString title();
    static QString message(const Asked& asked);
    // The buttons, in order.
    static std::vector<Action> actions(SessionReplacement replacement);
};

} // namespace Corvale
