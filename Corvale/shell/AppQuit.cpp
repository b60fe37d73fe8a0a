/*
 * Carries out every quit of the application. A user request checkpoints the session, measures what
 * would be lost, then leaves or asks. The answer either leaves or clears the request. A signal
 * leaves at once. finalCheckpoint checkpoints again and logs and records any loss. underWay_ and
 * hasLeft_ together keep the exit from running twice and drop late answers.
 */
#include "Corvale/shell/AppQuit.h"

#include "Corvale/base/Diagnostics.h"
#include "Corvale/coordinator/CaptureController.h"
#include "Corvale/coordinator/WorkdaySession.h"
#include "Corvale/shell/ShellLog.h"
#include "Corvale/shell/ShellTask.h"

#include <QPointer>

namespace Corvale {

AppQuit::AppQuit(
    WorkdaySession& session, const CaptureController& capture, Ask ask, std::function<void()> exit, QObject* parent)
    : QObject(parent)
    , session_(session)
    , capture_(capture)
    , ask_(std::move(ask))
    , exit_(std::move(exit))
{
}

void AppQuit::request()
{
    // Once leaving, a second request would ask again and end the last
    // checkpoint's wait early, losing turns without a word.
    if (underWay_ || hasLeft_) {
        return;
    }
    underWay_ = true;
    startShellTask(this, [this] { return checkpointThenDecide(); });
}

void AppQuit::requestBySignal()
{
    qCInfo(shellLog) << "a quit signal arrived";
    if (!hasLeft_) {
        // Ignores underWay_ on purpose, so it quits even with the question open; hasLeft_ alone
        // keeps exit_ from running twice.
        leave();
    }
}

QCoro::Task<> AppQuit::checkpointThenDecide()
{
    // The object may be destroyed while the checkpoint is suspended, so each resume checks the
    // QPointer before touching members.
    const QPointer self(this);
    co_await checkpoint();
    if (!self) {
        co_return;
    }
    // Measured after the checkpoint, so it counts only what the checkpoint could not save.
    const QuitQuestion::AtStake lost = atStake();
    if (!QuitQuestion::isAsked(QuitQuestion::Source::user, lost)) {
        // underWay_ stays true here; hasLeft_ now blocks further requests anyway.
        leave();
        co_return;
    }
    qCInfo(shellLog) << "quitting would lose" << lost.unsavedTurnCount << "turns that could not be saved and"
                     << lost.untranscribedAudio.count() << "ms of audio not transcribed; asking first";
    // The callback holds a QPointer, so an answer arriving after destruction does nothing.
    ask_(lost, [self](QuitQuestion::Answer answer) {
        if (self) {
            self->answered(answer);
        }
    });
}

void AppQuit::answered(QuitQuestion::Answer answer)
{
    // Drops an answer that comes after a signal already quit, or with no request pending.
    if (!underWay_ || hasLeft_) {
        return;
    }
    // Cleared before deciding, so after a cancel a new request is accepted.
    underWay_ = false;
    if (QuitQuestion::quits(answer)) {
        leave();
    } else {
        qCInfo(shellLog) << "quitting cancelled to keep the unsaved turns";
    }
}

void AppQuit::leave()
{
    // Set before exit_ runs, so any request arriving from inside it is ignored.
    hasLeft_ = true;
    exit_();
}

QCoro::Task<> AppQuit::finalCheckpoint()
{
    const QPointer self(this);
    co_await checkpoint();
    if (!self) {
        co_return;
    }
    const QuitQuestion::AtStake lost = atStake();
    if (!lost.isEmpty()) {
        qCWarning(shellLog) << "quitting loses" << lost.unsavedTurnCount << "turns that could not be saved and"
                            << lost.untranscribedAudio.count() << "ms of audio not transcribed";
    }
    for (const QString& event : QuitQuestion::lossEvents(lost)) {
        Diagnostics::record(event);
    }
}

QuitQuestion::AtStake AppQuit::atStake() const
{
    return { .unsavedTurnCount = session_.unsavedTranscriptTurnCount(),
        .untranscribedAudio = capture_.untranscribedAudio() };
}

// The session's operations do not throw; should this one, quitting must
// still go on, and the unsaved count says what is at stake.
QCoro::Task<> AppQuit::checkpoint()
{
    // Catches everything, so a throwing persist still lets the quit go on.
    try {
        co_await session_.persistForLifecycleChange();
    } catch (...) {
        recordShellTaskFailure(std::current_exception());
    }
}

} // namespace Corvale
