#pragma once

#include "Corvale/base/BackendAccount.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace Corvale {

// The process-wide account model as the windows' gates and reactions read
// and drive it. The application hands them the live model behind this
// (LiveShellAccount); tests hand them a fake whose restore they hold. GUI
// thread only.
class ShellAccount : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The saved sign-in is being verified.
    virtual bool isCheckingSession() const = 0;
    // An account operation runs.
    virtual bool busy() const = 0;
    virtual bool signedIn() const = 0;
    virtual bool requiresLogin() const = 0;
    virtual bool canEnterMainUI() const = 0;
    virtual bool isStaging() const = 0;
    virtual std::optional<QString> accountID() const = 0;
    // The account that owns this computer's local data, confirmed or not.
    virtual std::optional<QString> localAccountID() const = 0;

    // The model the ownership decisions ask.
    virtual const BackendAccount& model() const = 0;

    // Re-reads the saved sign-in and refreshes the identity; never throws.
    virtual QCoro::Task<> restore() = 0;

Q_SIGNALS:
    // Any of the values above may have changed.
    void changed();
};

} // namespace Corvale
