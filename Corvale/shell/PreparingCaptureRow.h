#pragma once

#include "Platform/CancellationToken.h"
#include "Platform/qt/KeyedTask.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>

namespace Corvale {

class WorkdaySession;

// Whether the live workday page shows its preparing row: only once a start
// or resume has been preparing for 0.35 s, so a quick preparation never
// flashes it, and gone as soon as the preparation ends. The wait is bound to
// the page's time on screen and to the session's `isPreparingCapture`:
// each change of that value starts it afresh. GUI thread only.
class PreparingCaptureRow final : public QObject {
    Q_OBJECT

public:
    // Waits `duration` unless cancelled, ideally throwing CancellationError
    // then; the row treats any way out of the wait alike.
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds duration, Platform::CancellationToken)>;

    // `sleep`: none waits on the event loop's real time.
    PreparingCaptureRow(WorkdaySession& session, Sleep sleep = nullptr, QObject* parent = nullptr);
    ~PreparingCaptureRow() override;

    bool isVisible() const noexcept { return visible_; }

    // The page came on screen, or left it (the wait is called off).
    void shown();
    void hidden();

Q_SIGNALS:
    // The row appears (`animated`: fading in) or goes (never animated).
    void visibilityChanged(bool visible, bool animated);

private:
    static QCoro::Task<> run(QPointer<PreparingCaptureRow> self, Sleep sleep, Platform::CancellationToken cancellation);
    void setVisible(bool visible, bool animated);

    WorkdaySession& session_;
    bool visible_ = false;
    Platform::qt::KeyedTask<bool> task_;
};

} // namespace Corvale
