#pragma once

#include "Corvale/backend/BackendCredentialStore.h"
#include "Corvale/backend/BackendEnvironment.h"
#include "Platform/keychain/SecretStore.h"
#include "Platform/qt/Executor.h"

#include <memory>
#include <mutex>

namespace Corvale {

// The backend credential of one purpose ("session-v1" or
// "account-deletion-v1") as one keychain item: service = the environment's
// credential service, account = the purpose, data = the credential's JSON.
// Holds nothing between calls, so every load reads the keychain. Calls on
// one store run one at a time on the executor it is given.
class BackendKeychainStore final : public BackendCredentialStore {
public:
    static constexpr const char* sessionPurpose = "session-v1";
    static constexpr const char* accountDeletionPurpose = "account-deletion-v1";

    // The item lives in `keychain` (not null); its calls run on `executor`
    // (the application's I/O executor), which must outlive the store.
    // Touches nothing yet.
    BackendKeychainStore(Platform::qt::Executor& executor, const BackendEnvironment& environment,
        const QString& purpose, std::shared_ptr<Platform::keychain::SecretStore> keychain);

    const std::string& service() const noexcept { return item_->service; }
    const std::string& account() const noexcept { return item_->account; }

    QCoro::Task<std::optional<BackendCredential>> load() override;
    QCoro::Task<> save(BackendCredential credential) override;
    QCoro::Task<> remove(BackendCredential matching) override;

private:
    // Shared with the worker threads, so a store destroyed while a call runs
    // leaves them live memory. The mutex makes each call one turn: nothing
    // runs between the load and the delete of a removal.
    struct Item {
        std::string service;
        std::string account;
        std::shared_ptr<Platform::keychain::SecretStore> keychain;
        std::mutex mutex;

        std::optional<BackendCredential> loadLocked();
        void saveLocked(const BackendCredential& credential);
        void removeLocked(const BackendCredential& matching);
    };

    Platform::qt::Executor& executor_;
    std::shared_ptr<Item> item_;
};

} // namespace Corvale
