/*
 * Shows the preparing-capture row only once preparation has lasted the page's preparing delay.
 * task_ is given the session's preparing flag when the row is shown and whenever the flag changes,
 * and its function calls run(); hidden() is passed on to it. run() hides the row when nothing is
 * being prepared, otherwise sleeps and then shows it animated if preparation still goes on.
 */
#include "Corvale/shell/PreparingCaptureRow.h"

#include "Corvale/coordinator/WorkdaySession.h"
#include "Corvale/shell/ShellTask.h"
#include "Corvale/shell/WorkdayPage.h"

#include "Platform/qt/Sleep.h"

#include <QPointer>

namespace Corvale {

PreparingCaptureRow::PreparingCaptureRow(WorkdaySession& session, Sleep sleep, QObject* parent)
    : QObject(parent)
    , session_(session)
    , task_(
          this,
          [this, sleep = sleep ? std::move(sleep) : Sleep(&Platform::qt::sleep)](
              bool, Platform::CancellationToken cancellation) {
              return run(QPointer<PreparingCaptureRow>(this), sleep, cancellation);
          },
          recordShellTaskFailure)
{
    connect(&session_, &WorkdaySession::isPreparingCaptureChanged, this,
        [this] { task_.keyChanged(session_.isPreparingCapture()); });
}

PreparingCaptureRow::~PreparingCaptureRow() = default;

void PreparingCaptureRow::shown()
{
    task_.shown(session_.isPreparingCapture());
}

void PreparingCaptureRow::hidden()
{
    task_.hidden();
}

QCoro::Task<> PreparingCaptureRow::run(
    QPointer<PreparingCaptureRow> self, Sleep sleep, Platform::CancellationToken cancellation)
{
    if (!self) {
        co_return;
    }
    // Nothing is being prepared: the row hides at once, without animation.
    if (!self->session_.isPreparingCapture()) {
        self->setVisible(false, false);
        co_return;
    }
    try {
        QCoro::Task<> wait = sleep(WorkdayPage::preparingRowDelay, cancellation);
        co_await std::move(wait);
    } catch (...) {
        // A wait cut short is no failure: the checks below decide.
    }
    // The row may be gone or the task cancelled during the sleep; in either case nothing is
    // touched.
    if (!self || cancellation.isCancelled()) {
        co_return;
    }
    if (self->session_.isPreparingCapture()) {
        self->setVisible(true, true);
    }
}

void PreparingCaptureRow::setVisible(bool visible, bool animated)
{
    // A repeated value emits nothing, so listeners see only real changes.
    if (visible_ == visible) {
        return;
    }
    visible_ = visible;
    Q_EMIT visibilityChanged(visible, animated);
}

} // namespace Corvale
