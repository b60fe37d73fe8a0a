/*
 * Starts the persist task each time the recorded application phase changes to any state other than
 * active. phaseChanged stores the new phase before notifying the handler, which reads it back
 * through phase_.
 */
#include "Corvale/shell/AppLifecycle.h"

#include "Corvale/shell/ShellTask.h"

namespace Corvale {

AppLifecycle::AppLifecycle(Persist persist, Qt::ApplicationState phase, QObject* parent)
    : QObject(parent)
    , persist_(std::move(persist))
    , phase_(phase)
{
    phaseHandler_ = new ChangeHandler<Qt::ApplicationState>([this] { return phase_; },
        [this](Qt::ApplicationState, Qt::ApplicationState now) {
            // Active to inactive to hidden runs persist twice, once per change.
            if (now != Qt::ApplicationActive) {
                startShellTask(this, persist_);
            }
        },
        this);
}

void AppLifecycle::phaseChanged(Qt::ApplicationState phase)
{
    phase_ = phase;
    phaseHandler_->notify();
}

} // namespace Corvale
