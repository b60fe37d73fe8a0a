/*
 * Checks that SecretStore::shared() hands out only a store installed through setShared. With none
 * installed it throws notAvailable rather than making one, and setShared returns the store it
 * replaces, which lets the test restore the previous one at the end.
 */
#include "Platform/keychain/InMemorySecretStore.h"

#include <gtest/gtest.h>

using namespace Platform::keychain;

namespace {

std::optional<KeychainError::Kind> sharedFailure()
{
    try {
        SecretStore::shared();
    } catch (const KeychainError& error) {
        return error.kind();
    }
    return std::nullopt;
}

} // namespace

TEST(SecretStoreShared, IsOnlyEverTheInstalledStore)
{
    // Nothing else in this test program installs one.
    const auto before = SecretStore::setShared(nullptr);
    EXPECT_EQ(sharedFailure(), KeychainError::Kind::notAvailable) << "a store was made lazily";

    const auto installed = std::make_shared<InMemorySecretStore>();
    EXPECT_EQ(SecretStore::setShared(installed), nullptr);
    EXPECT_EQ(SecretStore::shared(), installed);

    EXPECT_EQ(SecretStore::setShared(nullptr), installed);
    EXPECT_EQ(sharedFailure(), KeychainError::Kind::notAvailable);
    SecretStore::setShared(before);
}
