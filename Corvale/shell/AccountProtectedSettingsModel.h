#pragma once

#include "Corvale/shell/ChangeHandler.h"
#include "Corvale/shell/ContentGate.h"
#include "Corvale/shell/ContentViewServices.h"

#include "Platform/CancellationToken.h"
#include "Platform/qt/KeyedTask.h"

#include <QCoro/QCoroTask>
#include <QObject>

namespace Corvale {

// The Settings window's content without its widgets: the same gates the
// main window puts before its content (first match wins), the account
// session restored each time the window opens, and the ownership decided
// afresh whenever the signed-in or locally remembered account changes while
// it is open. GUI thread only.
class AccountProtectedSettingsModel final : public QObject {
    Q_OBJECT

public:
    explicit AccountProtectedSettingsModel(ContentViewServices services, QObject* parent = nullptr);
    ~AccountProtectedSettingsModel() override;

    ContentGate::Kind gate() const noexcept { return gate_; }

    // The window opened: the session is restored, then the ownership
    // refreshed. Closing it calls off a restore still running, and the
    // refresh after it.
    void shown();
    void hidden();

Q_SIGNALS:
    void gateChanged();

private:
    void refreshGate();
    void refreshOwnership();
    static QCoro::Task<> restore(ContentViewServices services, Platform::CancellationToken cancellation);

    ContentViewServices services_;
    ContentGate::Kind gate_ = ContentGate::Kind::signInCheck;
    Platform::qt::KeyedTask<bool> restoreTask_;
};

} // namespace Corvale
