#pragma once

#include "Corvale/shell/ShellAccount.h"
#include "Corvale/testing/FakeAccountModel.h"
#include "Corvale/testing/TaskGate.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace Corvale {

// The account as the windows see it, set by the test. Sign-in, staging and
// main-interface entry come from the account model the coordinator and the
// ownership model ask too, so all three agree; the rest is the test's.
// Changes reach the windows when the test calls changed().
class FakeShellAccount final : public ShellAccount {
public:
    explicit FakeShellAccount(FakeAccountModel& model)
        : model_(model)
    {
    }

    bool checkingSession = false;
    bool operationRunning = false;
    bool loginRequired = false;
    // The remembered owner of the local data when nobody is confirmed.
    std::optional<QString> rememberedAccountID;
    // restore() calls begun and ended.
    int restoresStarted = 0;
    int restoresFinished = 0;
    // While set, each restore() waits for it; a test swaps gates between
    // calls to hold them one by one.
    testing::TaskGate* restoreGate = nullptr;
    // Runs at the start of each restore().
    std::function<void()> onRestore;

    bool isCheckingSession() const override { return checkingSession; }
    bool busy() const override { return operationRunning; }
    bool signedIn() const override { return model_.signedIn(); }
    bool requiresLogin() const override { return loginRequired; }
    bool canEnterMainUI() const override { return model_.canEnterMainUI(); }
    bool isStaging() const override { return model_.isStaging(); }
    std::optional<QString> accountID() const override { return model_.accountID(); }
    std::optional<QString> localAccountID() const override
    {
        return model_.accountID() ? model_.accountID() : rememberedAccountID;
    }
    const BackendAccount& model() const override { return model_; }

    QCoro::Task<> restore() override
    {
        ++restoresStarted;
        if (onRestore) {
            onRestore();
        }
        if (testing::TaskGate* gate = restoreGate) {
            co_await gate->wait();
        }
        ++restoresFinished;
    }

private:
    FakeAccountModel& model_;
};

} // namespace Corvale
