#pragma once

#include <QString>

#include <optional>

namespace Corvale {

// The question about a workday left unsubmitted by an earlier run. It has
// no cancel: Escape and the close button leave it standing, since the only
// other answer throws the transcript away.
class RecoveryAlert {
public:
    RecoveryAlert() = delete;

    static QString title();
    static QString recoverButtonTitle();
    // Destructive.
    static QString discardButtonTitle();

    // The message while the alert stands: the coordinator's summary,
    // verbatim, once the signed-in account may use the local data; none
    // otherwise, so the question waits behind the sign-in and ownership
    // gates. While the coordinator takes an answer it is not asked again;
    // an answer it refused leaves the summary, and so the question, standing.
    // Nor is it asked while capture is under way: the coordinator refuses a
    // recovery then, and the window-modal question would stand in front of
    // the pause button.
    static std::optional<QString> message(bool localDataAccessible,
        const std::optional<QString>& pendingRecoverySummary, bool answerBeingTaken, bool captureUnderWay);
};

} // namespace Corvale
