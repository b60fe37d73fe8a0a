#pragma once

#include "Platform/keychain/KeychainError.h"
#include "Platform/keychain/SecretStore.h"

#include <memory>
#include <mutex>

namespace Corvale::testing {

// The keychain a test installed for the test executable (an
// InMemorySecretStoreFixture, say), so that fixtures built once per process
// (sealedStore()) reach whichever keychain the running test chose. The
// product never sees it: every product service is handed its keychain.
//
// An instance forwards every call to the store installed at the moment of
// the call; with none installed, every call throws KeychainError
// (notAvailable), as a keychain that cannot be reached would.
class InstalledKeychain final : public Platform::keychain::SecretStore {
public:
    // Installs `store` and returns the one it replaces; null uninstalls.
    static std::shared_ptr<SecretStore> install(std::shared_ptr<SecretStore> store)
    {
        std::lock_guard lock(slot().mutex);
        std::swap(slot().store, store);
        return store;
    }

    // The installed store; throws KeychainError (notAvailable) when none.
    static std::shared_ptr<SecretStore> installed()
    {
        std::lock_guard lock(slot().mutex);
        if (!slot().store) {
            throw Platform::keychain::KeychainError(
                Platform::keychain::KeychainError::Kind::notAvailable, "no test keychain is installed");
        }
        return slot().store;
    }

    std::optional<Platform::Bytes> copy(const std::string& service, const std::string& account) override
    {
        return installed()->copy(service, account);
    }
    void add(const std::string& service, const std::string& account, std::span<const std::uint8_t> data) override
    {
        installed()->add(service, account, data);
    }
    void update(const std::string& service, const std::string& account, std::span<const std::uint8_t> data) override
    {
        installed()->update(service, account, data);
    }
    void remove(const std::string& service, const std::string& account) override
    {
        installed()->remove(service, account);
    }
    void prepare() override { installed()->prepare(); }
    bool mayHideItems() override { return installed()->mayHideItems(); }
    std::optional<std::string> keyringHidingItems() override { return installed()->keyringHidingItems(); }

private:
    struct Slot {
        std::mutex mutex;
        std::shared_ptr<SecretStore> store;
    };

    static Slot& slot()
    {
        static Slot instance;
        return instance;
    }
};

} // namespace Corvale::testing
