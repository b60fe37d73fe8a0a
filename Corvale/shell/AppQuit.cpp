#include "Corvale/shell/AppQuit.h"

#include "Corvale/base/Diagnostics.h"
#include "Corvale/coordinator/WorkdaySession.h"
#include "Corvale/shell/ShellLog.h"
#include "Corvale/shell/ShellTask.h"

#include <QPointer>

namespace Corvale {

AppQuit::AppQuit(WorkdaySession& session, Ask ask, std::function<void()> exit, QObject* parent)
    : QObject(parent)
    , session_(session)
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
        leave();
    }
}

QCoro::Task<> AppQuit::checkpointThenDecide()
{
    const QPointer self(this);
    co_await checkpoint();
    if (!self) {
        co_return;
    }
    const int unsaved = session_.unsavedTranscriptTurnCount();
    if (!QuitQuestion::isAsked(QuitQuestion::Source::user, unsaved)) {
        leave();
        co_return;
    }
    qCInfo(shellLog) << "quitting would lose" << unsaved << "turns that could not be saved; asking first";
    ask_(unsaved, [self](QuitQuestion::Answer answer) {
        if (self) {
            self->answered(answer);
        }
    });
}

void AppQuit::answered(QuitQuestion::Answer answer)
{
    if (!underWay_ || hasLeft_) {
        return;
    }
    underWay_ = false;
    if (QuitQuestion::quits(answer)) {
        leave();
    } else {
        qCInfo(shellLog) << "quitting cancelled to keep the unsaved turns";
    }
}

void AppQuit::leave()
{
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
    if (const int lost = session_.unsavedTranscriptTurnCount(); lost > 0) {
        qCWarning(shellLog) << "quitting loses" << lost << "turns that could not be saved";
        Diagnostics::record(QuitQuestion::lossEvent(lost));
    }
}

// The session's operations do not throw; should this one, quitting must
// still go on, and the unsaved count says what is at stake.
QCoro::Task<> AppQuit::checkpoint()
{
    try {
        co_await session_.persistForLifecycleChange();
    } catch (...) {
        recordShellTaskFailure(std::current_exception());
    }
}

} // namespace Corvale
