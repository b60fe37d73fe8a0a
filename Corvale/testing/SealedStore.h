#pragma once

#include "Corvale/storage/AsyncSecureSessionStore.h"
#include "Corvale/storage/SecureSessionStore.h"
#include "Corvale/testing/TestExecutors.h"
#include "Platform/keychain/SecretStore.h"

#include <memory>

namespace Corvale::testing {

// Whichever keychain the test installed as the process-wide one (an
// InMemorySecretStoreFixture, say), asked afresh at every call.
class InstalledKeychain final : public Platform::keychain::SecretStore {
public:
    std::optional<Platform::Bytes> copy(const std::string& service, const std::string& account) override
    {
        return shared()->copy(service, account);
    }
    void add(const std::string& service, const std::string& account, std::span<const std::uint8_t> data) override
    {
        shared()->add(service, account, data);
    }
    void update(const std::string& service, const std::string& account, std::span<const std::uint8_t> data) override
    {
        shared()->update(service, account, data);
    }
    void remove(const std::string& service, const std::string& account) override { shared()->remove(service, account); }
    void prepare() override { shared()->prepare(); }
    bool mayHideItems() override { return shared()->mayHideItems(); }
};

// The sealed store over the installed keychain, on the system's time: what a
// test seals or reads directly opens with the key of the store under test.
inline const SecureSessionStore& sealedStore()
{
    static const SecureSessionStore store(std::make_shared<InstalledKeychain>());
    return store;
}

// The same, on the tests' storage executor.
inline AsyncSecureSessionStore& asyncSealedStore()
{
    static AsyncSecureSessionStore store(executors().storage, sealedStore());
    return store;
}

} // namespace Corvale::testing
