/*
 * Checks SecretServiceStore against a real gnome-keyring. The outer test runs the disabled live
 * test inside a private session bus, with an unlocked keyring and a scratch home. The live test
 * first round-trips items and checks the duplicate and missing-item errors. It then locks the
 * default collection through libsecret and checks that reads and adds fail with
 * interactionNotAllowed instead of reporting the key absent.
 */
#include "Platform/keychain/SecretServiceProvider.h"
#include "Platform/keychain/SecretServiceStore.h"

#include "Platform/keychain/tests/KeychainFailure.h"
#include "Platform/keychain/tests/PrivateSessionBus.h"
#include "Platform/testing/ScratchDirectory.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

using namespace Platform;
using namespace Platform::keychain;

namespace {

// Locks the default collection the way a screen lock or the user would.
void lockDefaultCollection()
{
    // The ASSERTs return from this void helper, so a failure skips the remaining steps.
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    ASSERT_NE(service, nullptr) << (error ? error->message : "");
    SecretCollection* collection
        = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_NE(collection, nullptr) << (error ? error->message : "");
    // g_list_free frees only the list; the collection's reference is dropped on the next line.
    GList* objects = g_list_append(nullptr, collection);
    // Returns how many objects were locked, so 1 means the one default collection was locked.
    const gint locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(service);
    // Checked after the cleanup, so the references are released even when locking failed.
    ASSERT_EQ(locked, 1) << (error ? error->message : "");
}

} // namespace

// Runs the check below inside a private session bus with a freshly unlocked
// gnome-keyring, in a private home.
TEST(SecretServiceStore, WorksAgainstARealGnomeKeyring)
{
    ScratchDirectory home;
    // The filter selects only the DISABLED_ live tests, which this run enables.
    PrivateSessionBus::expectPasses(home.path(), "SecretServiceLive.*", { .startKeyring = true });
}

// Only meaningful inside the session set up above; disabled otherwise.
TEST(SecretServiceLive, DISABLED_ItemsRoundTripAndALockedKeyringIsNeverReadAsEmpty)
{
    EXPECT_EQ(findSecretServiceProvider(), SecretServiceProvider::present);
    const auto store = SecretServiceStore::connect();
    // Zero bytes at both ends, plus 0xFF, make a value cut at a NUL or mangled as text fail to
    // compare equal.
    const Bytes key { 0x00, 0x01, 0xFE, 0x00, 0xFF };

    EXPECT_EQ(store->copy("com.corvale.test", "master-key-v1"), std::nullopt);
    store->add("com.corvale.test", "master-key-v1", key);
    EXPECT_EQ(store->copy("com.corvale.test", "master-key-v1"), key);
    // A second add for the same service and account fails instead of overwriting; the next check
    // shows the first value is kept.
    EXPECT_EQ(keychainFailureOf([&] { store->add("com.corvale.test", "master-key-v1", Bytes { 1 }); }),
        KeychainError::Kind::duplicateItem);
    EXPECT_EQ(store->copy("com.corvale.test", "master-key-v1"), key);

    store->add("com.corvale.test", "session-v1", Bytes { 1 });
    store->update("com.corvale.test", "session-v1", Bytes { 2, 3 });
    EXPECT_EQ(store->copy("com.corvale.test", "session-v1"), (Bytes { 2, 3 }));
    store->remove("com.corvale.test", "session-v1");
    EXPECT_EQ(store->copy("com.corvale.test", "session-v1"), std::nullopt);
    // Removing or updating a missing item reports itemNotFound instead of doing nothing.
    EXPECT_EQ(
        keychainFailureOf([&] { store->remove("com.corvale.test", "session-v1"); }), KeychainError::Kind::itemNotFound);
    EXPECT_EQ(keychainFailureOf([&] { store->update("com.corvale.test", "session-v1", Bytes { 1 }); }),
        KeychainError::Kind::itemNotFound);
    EXPECT_EQ(store->copy("com.corvale.test", "master-key-v1"), key);
    // Every collection open: what a search does not find is not there.
    EXPECT_FALSE(store->mayHideItems());

    lockDefaultCollection();
    // gnome-keyring's searches list a locked keyring's items all the same.
    EXPECT_FALSE(store->mayHideItems());
    EXPECT_EQ(keychainFailureOf([&] { store->copy("com.corvale.test", "master-key-v1"); }),
        KeychainError::Kind::interactionNotAllowed);
    // Even an account that does not exist gives interactionNotAllowed while the keyring is locked,
    // not nullopt.
    EXPECT_EQ(keychainFailureOf([&] { store->copy("com.corvale.test", "absent"); }),
        KeychainError::Kind::interactionNotAllowed);
    EXPECT_EQ(keychainFailureOf([&] { store->add("com.corvale.test", "absent", Bytes { 1 }); }),
        KeychainError::Kind::interactionNotAllowed);
    // The existing item is still found while locked, so the duplicate is reported before the lock.
    EXPECT_EQ(keychainFailureOf([&] { store->add("com.corvale.test", "master-key-v1", Bytes { 1 }); }),
        KeychainError::Kind::duplicateItem);
}
