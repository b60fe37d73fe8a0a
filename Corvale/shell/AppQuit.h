#pragma once

#include "Corvale/shell/QuitQuestion.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>

namespace Corvale {

class CaptureController;
class WorkdaySession;

// The application's way out, for every road that leads there. A quit the
// user chose (a window, the menu-bar item, Ctrl+Q) checkpoints the workday
// first (awaited: the GUI thread never waits for the disk) and, when turns
// still exist only in memory or audio waits to be transcribed, asks before
// losing them; on "取消" the application keeps running with them. A quit
// signal cannot be answered and quits at once. Either way the last
// checkpoint runs as the event loop ends (finalCheckpoint()), and a loss is
// logged and recorded there. GUI thread only.
class AppQuit final : public QObject {
    Q_OBJECT

public:
    using Answered = std::function<void(QuitQuestion::Answer)>;
    // Puts the question on screen and returns at once; `answered` runs
    // later on the GUI thread, at most once (never when the application
    // ends with the question open).
    using Ask = std::function<void(const QuitQuestion::AtStake& atStake, Answered answered)>;

    // `exit` ends the event loop (QCoreApplication::exit(0): Qt's quit would
    // first ask every window to close). `session` and `capture` must outlive
    // this.
    AppQuit(WorkdaySession& session, const CaptureController& capture, Ask ask, std::function<void()> exit,
        QObject* parent = nullptr);

    // The user's quit; starts on the next turn of the event loop. Ignored
    // while an earlier one checkpoints or asks.
    void request();
    // SIGTERM, SIGINT or SIGHUP: quits even with the question open.
    void requestBySignal();
    // The checkpoint of the quit road, for the caller to see through before
    // the process ends; turns still unsaved after it are lost, and so is
    // audio not transcribed, said so in the shell's log and the diagnostic
    // events "quit_unsaved_turns_lost_<count>" and
    // "quit_untranscribed_audio_lost_<seconds>".
    QCoro::Task<> finalCheckpoint();

    // From a request until it quits or the user cancels.
    bool isUnderWay() const noexcept { return underWay_; }

private:
    QCoro::Task<> checkpointThenDecide();
    QCoro::Task<> checkpoint();
    QuitQuestion::AtStake atStake() const;
    void answered(QuitQuestion::Answer answer);
    void leave();

    WorkdaySession& session_;
    const CaptureController& capture_;
    Ask ask_;
    std::function<void()> exit_;
    bool underWay_ = false;
    // Asked to end: a late answer changes nothing.
    bool hasLeft_ = false;
};

} // namespace Corvale
