#pragma once

#include "Corvale/account/BackendAccountModel.h"
#include "Corvale/cloud-review/ReviewSyncAccount.h"
#include "Corvale/storage/LocalDataOwnershipModel.h"
#include "Platform/qt/Executor.h"

#include <memory>

namespace Corvale {

// The review sync's view of the application's account model and ownership
// model. Both models and the executor must outlive it.
class ReviewSyncAccountModel final : public ReviewSyncAccount {
public:
    // Clients made here keep their session in `keychain` (not null), run
    // their HTTP exchanges on `io` and report a closed account to `account`.
    ReviewSyncAccountModel(account::BackendAccountModel& account, const LocalDataOwnershipModel& ownership,
        std::shared_ptr<Platform::keychain::SecretStore> keychain, Platform::qt::Executor& io);

    std::optional<QString> accountID() const override;
    std::optional<QString> localAccountID() const override;
    bool reviewSyncAvailable() const override;
    bool ownsLocalData() const override;
    SecureSessionStore::SignedInAccount storageAccount() const override;
    std::unique_ptr<BackendClient> makeClient() const override;

private:
    account::BackendAccountModel& account_;
    const LocalDataOwnershipModel& ownership_;
    const std::shared_ptr<Platform::keychain::SecretStore> keychain_;
    Platform::qt::Executor& io_;
};

} // namespace Corvale
