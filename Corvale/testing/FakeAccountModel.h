#pragma once

#include "Corvale/base/BackendAccount.h"

#include <optional>
#include <utility>
#include <vector>

namespace Corvale {

// An account model whose answers a test sets directly. The named makers give
// the consistent states the real model reaches; tests change single fields to
// reach the inconsistent ones.
class FakeAccountModel final : public BackendAccount {
public:
    bool isConfigured = false;
    bool staging = false;
    std::optional<QString> confirmedAccountID;
    // The account ID the model remembers locally without a confirmation.
    std::optional<QString> rememberedAccountID;
    bool mainUIAllowed = true;
    // Every clearClosedAccount call: the user ID and the staging flag.
    std::vector<std::pair<QString, std::optional<bool>>> closedAccountClears;

    // A configured backend with `accountID` signed in.
    static FakeAccountModel signedInAs(const QString& accountID, bool onStaging = false)
    {
        FakeAccountModel model;
        model.isConfigured = true;
        model.staging = onStaging;
        model.confirmedAccountID = accountID;
        return model;
    }

    // A configured backend with nobody signed in or remembered.
    static FakeAccountModel signedOut()
    {
        FakeAccountModel model;
        model.isConfigured = true;
        model.mainUIAllowed = false;
        return model;
    }

    bool configured() const override { return isConfigured; }
    bool isStaging() const override { return staging; }
    bool signedIn() const override { return confirmedAccountID.has_value(); }
    std::optional<QString> accountID() const override { return confirmedAccountID; }

    std::optional<QString> localOwnerIdentity() const override
    {
        const auto id = confirmedAccountID ? confirmedAccountID : rememberedAccountID;
        if (!id) {
            return std::nullopt;
        }
        return QString(staging ? "staging" : "production") + "_" + *id;
    }

    bool canEnterMainUI() const override { return mainUIAllowed; }

    QCoro::Task<> clearClosedAccount(QString userID, std::optional<bool> stagingFlag) override
    {
        closedAccountClears.emplace_back(std::move(userID), stagingFlag);
        co_return;
    }
};

} // namespace Corvale
