#include "Corvale/coordinator/WorkdaySession.h"

#include "Corvale/base/Diagnostics.h"

#include <QPointer>

// Putting another session in the place of the one the workday holds: the
// rule every such way goes through, and the user's answers when it held one
// back.

namespace Corvale {

namespace {

// The diagnostic events of a replacement begin with this.
QString eventPrefix(SessionReplacement replacement)
{
    switch (replacement) {
    case SessionReplacement::newSession:
        break;
    case SessionReplacement::recovery:
        return QStringLiteral("pending_session_recovery");
    }
    return QStringLiteral("capture_start");
}

} // namespace

QCoro::Task<WorkdaySession::Clearance> WorkdaySession::clearToReplaceSession(
    SessionReplacement replacement, int agreedLoss, std::function<bool()> stillWanted)
{
    // An archived review holds what its session said.
    if (!activeSessionID_ || isReviewed()) {
        setHeldReplacement(std::nullopt);
        co_return Clearance::granted;
    }
    const QPointer self(this);
    const Platform::Uuid held = *activeSessionID_;
    co_await saveTranscriptCheckpoint();
    // The answer was to what stood before the checkpoint.
    if (!self || activeSessionID_ != held || !stillWanted()) {
        co_return Clearance::movedOn;
    }
    const int unsaved = unsavedTranscriptTurnCount();
    if (unsaved > agreedLoss) {
        Diagnostics::record(QStringLiteral("%1_held_unsaved_%2").arg(eventPrefix(replacement)).arg(unsaved));
        setHeldReplacement(replacement);
        co_return Clearance::held;
    }
    if (unsaved > 0) {
        Diagnostics::record(QStringLiteral("%1_lost_unsaved_%2").arg(eventPrefix(replacement)).arg(unsaved));
    }
    setHeldReplacement(std::nullopt);
    co_return Clearance::granted;
}

QCoro::Task<> WorkdaySession::replaceLosingUnsavedTurns(int agreedLoss)
{
    const std::optional<SessionReplacement> held = heldReplacement_;
    setHeldReplacement(std::nullopt);
    if (held == SessionReplacement::newSession && hooks_.startNewSession) {
        co_await hooks_.startNewSession(agreedLoss);
    } else if (held == SessionReplacement::recovery) {
        co_await recoverPendingSession(agreedLoss);
    }
}

void WorkdaySession::keepHeldSession()
{
    const std::optional<SessionReplacement> held = heldReplacement_;
    setHeldReplacement(std::nullopt);
    // The earlier session stays in its file and is offered again at the
    // next launch.
    if (held == SessionReplacement::recovery) {
        withdrawRecoveryOffer();
    }
}

void WorkdaySession::setHeldReplacement(std::optional<SessionReplacement> replacement)
{
    assignObserved(*this, heldReplacement_, replacement, &WorkdaySession::heldSessionReplacementChanged);
}

void WorkdaySession::dropHeldRecovery()
{
    if (heldReplacement_ == SessionReplacement::recovery) {
        setHeldReplacement(std::nullopt);
    }
}

} // namespace Corvale
