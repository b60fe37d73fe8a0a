/*
 * Tests that preparing the encryption key adds it to the keychain once, and that a keychain which
 * cannot be made ready throws its own error kind and adds no key.
 */
#include "Corvale/storage/SecureSessionStore.h"
#include "Corvale/testing/InMemorySecretStoreFixture.h"
#include "Corvale/testing/SealedStore.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"

#include <gtest/gtest.h>

using namespace Corvale;
using Platform::keychain::KeychainError;

namespace {

// Each test gets its own data home and in-memory secret store, so add counts start at zero.
class SecureSessionStoreKeyReadiness : public ::testing::Test {
protected:
    TemporaryDataHomeFixture home;
    InMemorySecretStoreFixture keychain;
};

} // namespace

TEST_F(SecureSessionStoreKeyReadiness, AReadyKeychainGetsTheKeyOnceAndSealingUsesIt)
{
    Corvale::testing::sealedStore().prepareEncryptionKey();
    // A second call finds the key already there and adds nothing.
    Corvale::testing::sealedStore().prepareEncryptionKey();
    Corvale::testing::sealedStore().writeSealed("A.cvenc", Platform::json::Json { { "number", 1 } });

    // One add across two preparations and a sealed write shows sealing reuses the prepared key.
    EXPECT_EQ(keychain.store().addCount(), 1u);
    EXPECT_EQ(Corvale::testing::sealedStore().readSealed("A.cvenc"), (Platform::json::Json { { "number", 1 } }));
}

TEST_F(SecureSessionStoreKeyReadiness, AKeychainThatCannotBeMadeReadyFailsAndMintsNothing)
{
    // Each failure kind is set in turn; the add count must stay zero after each.
    for (const auto kind : { KeychainError::Kind::noDefaultKeychain, KeychainError::Kind::interactionNotAllowed }) {
        keychain.store().setPreparationFailure(kind);
        try {
            Corvale::testing::sealedStore().prepareEncryptionKey();
            ADD_FAILURE() << "ready without a keyring";
        } catch (const KeychainError& error) {
            EXPECT_EQ(error.kind(), kind);
        }
        EXPECT_EQ(keychain.store().addCount(), 0u);
    }
}
