#pragma once

#include "Corvale/testing/InstalledKeychain.h"
#include "Platform/keychain/InMemorySecretStore.h"

#include <memory>

namespace Corvale {

// Installs a fresh in-memory keychain as the test's keychain for the
// fixture's lifetime, so tests never reach the desktop's keychain, and puts
// the previous one back afterwards. Services a test builds take shared().
class InMemorySecretStoreFixture {
public:
    InMemorySecretStoreFixture()
        : store_(std::make_shared<Platform::keychain::InMemorySecretStore>())
        , previous_(testing::InstalledKeychain::install(store_))
    {
    }

    ~InMemorySecretStoreFixture() { testing::InstalledKeychain::install(previous_); }

    InMemorySecretStoreFixture(const InMemorySecretStoreFixture&) = delete;
    InMemorySecretStoreFixture& operator=(const InMemorySecretStoreFixture&) = delete;

    Platform::keychain::InMemorySecretStore& store() { return *store_; }
    std::shared_ptr<Platform::keychain::SecretStore> shared() const { return store_; }

private:
    std::shared_ptr<Platform::keychain::InMemorySecretStore> store_;
    std::shared_ptr<Platform::keychain::SecretStore> previous_;
};

} // namespace Corvale
