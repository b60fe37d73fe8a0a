#include "Platform/keychain/SecretStore.h"

#include <mutex>

namespace Platform::keychain {

namespace {

std::mutex sharedMutex;
std::shared_ptr<SecretStore> sharedStore;

} // namespace

SecretStore::~SecretStore() = default;

void SecretStore::prepare()
{
}

bool SecretStore::mayHideItems()
{
    return true;
}

std::shared_ptr<SecretStore> SecretStore::shared()
{
    std::lock_guard lock(sharedMutex);
    if (!sharedStore) {
        throw KeychainError(KeychainError::Kind::notAvailable, "no process-wide keychain store is installed");
    }
    return sharedStore;
}

std::shared_ptr<SecretStore> SecretStore::setShared(std::shared_ptr<SecretStore> store)
{
    std::lock_guard lock(sharedMutex);
    std::swap(sharedStore, store);
    return store;
}

} // namespace Platform::keychain
