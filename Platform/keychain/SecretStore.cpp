/*
 * Defaults for stores that need no preparation: prepare() does nothing and no hiding keyring is
 * named.
 */
#include "Platform/keychain/SecretStore.h"

namespace Platform::keychain {

SecretStore::~SecretStore() = default;

void SecretStore::prepare()
{
}

bool SecretStore::mayHideItems()
{
    return true;
}

std::optional<std::string> SecretStore::keyringHidingItems()
{
    return std::nullopt;
}

} // namespace Platform::keychain
