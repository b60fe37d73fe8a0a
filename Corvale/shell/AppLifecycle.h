#pragma once

#include "Corvale/shell/ChangeHandler.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>

namespace Corvale {

// The application's checkpoints whenever it stops being the active
// application (inactive, then hidden or suspended: each change counts); the
// one before quitting is AppQuit's. Persisting decides by itself whether
// there is anything to save, so a phase change followed by quitting is
// harmless. GUI thread only.
class AppLifecycle final : public QObject {
    Q_OBJECT

public:
    using Persist = std::function<QCoro::Task<>()>;

    // `phase`: the application's state now; it triggers nothing.
    AppLifecycle(Persist persist, Qt::ApplicationState phase, QObject* parent = nullptr);

    void phaseChanged(Qt::ApplicationState phase);

private:
    Persist persist_;
    Qt::ApplicationState phase_;
    ChangeHandler<Qt::ApplicationState>* phaseHandler_ = nullptr;
};

} // namespace Corvale
