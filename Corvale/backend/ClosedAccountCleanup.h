#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace Corvale {

// What the request layer needs of the process-wide account model when the
// backend reports a closed account: the account model installs itself here
// once it exists. Called on the GUI thread only.
class ClosedAccountCleanup {
public:
    virtual ~ClosedAccountCleanup();

    // True exactly when the account model's client talks to a staging backend.
    virtual bool isStaging() const = 0;

    // Clears the local traces of the closed account `userID`. Never throws;
    // the request layer waits for it and relies only on its returning.
    virtual QCoro::Task<> clearClosedAccount(QString userID, std::optional<bool> staging) = 0;

    // The installed clean-up, or null when none is installed (then a closed
    // account only loses its stored credential).
    static std::shared_ptr<ClosedAccountCleanup> shared();
    // Installs `cleanup` and returns the one it replaces; null uninstalls.
    static std::shared_ptr<ClosedAccountCleanup> setShared(std::shared_ptr<ClosedAccountCleanup> cleanup);
};

} // namespace Corvale
