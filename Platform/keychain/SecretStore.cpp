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

} // namespace Platform::keychain
