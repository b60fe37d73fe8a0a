#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace Corvale {

// What local storage, the request layer and the workday need of the backend
// account: whether a backend is configured, which account is signed in,
// under which owner key that account holds this computer's local data, and
// the clean-up after the backend reports the account closed. The account
// model (account::BackendAccountModel), with its sign-in and session
// handling, implements it; the composition root hands it to its users. GUI
// thread only.
class BackendAccount {
public:
    virtual ~BackendAccount();

    // True when the model has a backend client whose environment is not the
    // local kind.
    virtual bool configured() const = 0;

    // True exactly when the model's client talks to a staging backend; false
    // without a client.
    virtual bool isStaging() const = 0;

    // True when `accountID` is known.
    virtual bool signedIn() const = 0;

    // The user ID the backend confirmed for the signed-in account.
    virtual std::optional<QString> accountID() const = 0;

    // The owner key of the local data: "staging" or "production", "_", then
    // the confirmed account ID or else the locally remembered one; none when
    // neither is known.
    virtual std::optional<QString> localOwnerIdentity() const = 0;

    // True without a client or with a local-kind environment; otherwise only
    // once the stored session has been checked and an account is confirmed,
    // or a saved session exists and the model is not busy.
    virtual bool canEnterMainUI() const = 0;

    // Clears the local traces of the closed account `userID` (`staging`
    // absent: the model's own backend decides). Never throws; the request
    // layer waits for it and relies only on its returning.
    virtual QCoro::Task<> clearClosedAccount(QString userID, std::optional<bool> staging) = 0;

protected:
    BackendAccount() = default;
    BackendAccount(const BackendAccount&) = default;
    BackendAccount& operator=(const BackendAccount&) = default;
};

} // namespace Corvale
