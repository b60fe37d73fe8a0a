/*
 * Adapts the backend account model to the ShellAccount interface. Each query and restore()
 * forwards to the referenced model at call time, so the adapter holds no state of its own.
 */
#pragma once

#include "Corvale/account/BackendAccountModel.h"
#include "Corvale/shell/ShellAccount.h"

namespace Corvale {

// The application's account model behind the windows' view of it.
class LiveShellAccount final : public ShellAccount {
    Q_OBJECT

public:
    // `model` must outlive this.
    explicit LiveShellAccount(account::BackendAccountModel& model, QObject* parent = nullptr);

    bool isCheckingSession() const override { return model_.isCheckingSession(); }
    bool busy() const override { return model_.busy(); }
    bool signedIn() const override { return model_.signedIn(); }
    bool requiresLogin() const override { return model_.requiresLogin(); }
    bool canEnterMainUI() const override { return model_.canEnterMainUI(); }
    bool isStaging() const override { return model_.isStaging(); }
    std::optional<QString> accountID() const override { return model_.accountID(); }
    std::optional<QString> localAccountID() const override { return model_.localAccountID(); }
    // Hands out the wrapped model itself as a BackendAccount, which the ownership model's claim
    // and refresh take.
    const BackendAccount& model() const override { return model_; }
    // Returns the model's own task; awaiting it waits on the model's restore.
    QCoro::Task<> restore() override { return model_.restore(); }

private:
    account::BackendAccountModel& model_;
};

} // namespace Corvale
