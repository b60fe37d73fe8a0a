#include "Platform/keychain/SecretServiceStore.h"

#include "Platform/keychain/KeychainKey.h"

#include "Platform/keychain/tests/KeychainFailure.h"
#include "Platform/keychain/tests/KeyringDaemon.h"
#include "Platform/keychain/tests/PrivateSessionBus.h"
#include "Platform/keychain/tests/ScriptedPrompter.h"
#include "Platform/keychain/tests/ServiceView.h"
#include "Platform/testing/ScratchDirectory.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <optional>
#include <string>

using namespace Platform;
using namespace Platform::keychain;

namespace SecretServiceLiveStateTests {

constexpr const char* keyService = "com.corvale.app.local-encryption.production";
constexpr const char* keyAccount = "master-key-v1";
constexpr const char* loginPassword = "login password";
const Bytes key { 0x10, 0x00, 0xFF, 0x7F };

// The key as an earlier run of the application left it in the login keyring,
// with nothing of that run left in this process.
void keyKeptByAnEarlierRun()
{
    SecretServiceStore::connect()->add(keyService, keyAccount, key);
    secret_service_disconnect();
}

// A second keyring, as a user makes one for their work, holding the key
// under the store's own attributes when asked to; its object path.
std::string secondKeyring(ScriptedPrompter& prompter, const char* label, bool holdsTheKey)
{
    prompter.expectPassword("work password");
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    GError* error = nullptr;
    SecretCollection* collection
        = secret_collection_create_sync(service, label, nullptr, SECRET_COLLECTION_CREATE_NONE, nullptr, &error);
    EXPECT_NE(collection, nullptr) << (error != nullptr ? error->message : "");
    g_clear_error(&error);
    if (collection == nullptr) {
        g_object_unref(service);
        return "/";
    }
    if (holdsTheKey) {
        SecretSchema schema {};
        schema.name = "com.corvale.GenericPassword";
        schema.attributes[0] = { "service", SECRET_SCHEMA_ATTRIBUTE_STRING };
        schema.attributes[1] = { "account", SECRET_SCHEMA_ATTRIBUTE_STRING };
        GHashTable* attributes
            = secret_attributes_build(&schema, "service", keyService, "account", keyAccount, nullptr);
        SecretValue* value = secret_value_new(
            reinterpret_cast<const gchar*>(key.data()), static_cast<gssize>(key.size()), "application/octet-stream");
        SecretItem* item = secret_item_create_sync(
            collection, &schema, attributes, "the key", value, SECRET_ITEM_CREATE_NONE, nullptr, &error);
        EXPECT_NE(item, nullptr) << (error != nullptr ? error->message : "");
        g_clear_error(&error);
        if (item != nullptr) {
            g_object_unref(item);
        }
        secret_value_unref(value);
        g_hash_table_unref(attributes);
    }
    std::string path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection));
    g_object_unref(collection);
    g_object_unref(service);
    return path;
}

// How many items in every keyring, locked or not, hold the key.
int keysKept()
{
    SecretSchema schema {};
    schema.name = "com.corvale.GenericPassword";
    schema.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    schema.attributes[0] = { "service", SECRET_SCHEMA_ATTRIBUTE_STRING };
    schema.attributes[1] = { "account", SECRET_SCHEMA_ATTRIBUTE_STRING };
    GHashTable* attributes = secret_attributes_build(&schema, "service", keyService, "account", keyAccount, nullptr);
    GError* error = nullptr;
    GList* items = secret_service_search_sync(nullptr, &schema, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    EXPECT_EQ(error, nullptr) << error->message;
    g_clear_error(&error);
    g_hash_table_unref(attributes);
    const int count = static_cast<int>(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    return count;
}

// Each case runs in a private session bus of its own, with a gnome-keyring
// started as the desktop's login starts it.
TEST(SecretServiceLiveState, IsTheServicesStateAtEveryCall)
{
    for (const char* live : { "AKeyringUnlockedAfterConnectingGivesTheKey", "ARestartedDaemonIsReachedAgain",
             "ALockedSecondKeyringHidesNothing", "AKeyInALockedSecondKeyringNamesIt",
             "AKeyInAKeyringLoadedLockedIsNeverTakenForLost", "UnderAnotherProviderALockedKeyringMayHideTheKey" }) {
        SCOPED_TRACE(live);
        ScratchDirectory home;
        PrivateSessionBus::expectPasses(home.path(), std::string("SecretServiceLiveStateLive.DISABLED_") + live,
            PrivateSessionBus::withoutActivation(home.path()));
    }
}

// An automatic login leaves the login keyring locked. Unlocked later, by
// Corvale's own prompt or by another program, the key is there at the next
// call: a store that read the keyring's state once would refuse it for the
// rest of the run, and every checkpoint of the workday would fail.
TEST(SecretServiceLiveStateLive, DISABLED_AKeyringUnlockedAfterConnectingGivesTheKey)
{
    ScriptedPrompter prompter;
    KeyringDaemon keyring(prompter.name(), loginPassword);
    ASSERT_TRUE(keyring.started());
    ServiceView service;
    keyKeptByAnEarlierRun();
    const std::string login = service.aliasPath("default");
    service.lock(login);

    const auto store = SecretServiceStore::connect();
    EXPECT_EQ(keychainErrorOf([&] { store->copy(keyService, keyAccount); }).kind(),
        KeychainError::Kind::interactionNotAllowed);

    prompter.expectPassword(loginPassword);
    store->prepare();
    EXPECT_EQ(store->copy(keyService, keyAccount), key) << "unlocked through the store";

    service.lock(login);
    EXPECT_EQ(keychainErrorOf([&] { store->copy(keyService, keyAccount); }).kind(),
        KeychainError::Kind::interactionNotAllowed);
    prompter.expectPassword(loginPassword);
    ASSERT_TRUE(service.unlock(login));
    EXPECT_EQ(store->copy(keyService, keyAccount), key) << "unlocked by another program";
    EXPECT_FALSE(prompter.expecting());
}

// A keyring daemon that restarts (the desktop's session manager restarts a
// crashed one) gets another name on the bus; the store reaches the new one.
TEST(SecretServiceLiveStateLive, DISABLED_ARestartedDaemonIsReachedAgain)
{
    std::optional<KeyringDaemon> keyring;
    keyring.emplace(std::nullopt, loginPassword);
    ASSERT_TRUE(keyring->started());
    const auto store = SecretServiceStore::connect();
    store->add(keyService, keyAccount, key);

    keyring.reset();
    keyring.emplace(std::nullopt, loginPassword);
    ASSERT_TRUE(keyring->started());

    EXPECT_EQ(store->copy(keyService, keyAccount), key);
}

// gnome-keyring searches locked keyrings too: with another keyring locked,
// a key absent from every keyring is gone for good, and the keyring the key
// is not in is never named.
TEST(SecretServiceLiveStateLive, DISABLED_ALockedSecondKeyringHidesNothing)
{
    ScriptedPrompter prompter;
    KeyringDaemon keyring(prompter.name(), loginPassword);
    ASSERT_TRUE(keyring.started());
    ServiceView service;
    service.lock(secondKeyring(prompter, "工作", false));

    const auto store = SecretServiceStore::connect();
    EXPECT_EQ(store->copy(keyService, keyAccount), std::nullopt);
    EXPECT_FALSE(store->mayHideItems());
}

// A key found in a locked keyring other than the default one, which the
// store's prepare() does not unlock: the user is asked to unlock that one.
TEST(SecretServiceLiveStateLive, DISABLED_AKeyInALockedSecondKeyringNamesIt)
{
    ScriptedPrompter prompter;
    KeyringDaemon keyring(prompter.name(), loginPassword);
    ASSERT_TRUE(keyring.started());
    ServiceView service;
    service.lock(secondKeyring(prompter, "工作", true));

    const auto store = SecretServiceStore::connect();
    const KeychainError failure = keychainErrorOf([&] { store->copy(keyService, keyAccount); });
    EXPECT_EQ(failure.kind(), KeychainError::Kind::interactionNotAllowed);
    EXPECT_EQ(failure.lockedKeyring(), "工作");

    // The default keyring is the one prepare() unlocks: not named.
    service.lock(service.aliasPath("default"));
    const KeychainError defaultLocked = keychainErrorOf([&] { store->copy(keyService, "absent"); });
    EXPECT_EQ(defaultLocked.kind(), KeychainError::Kind::interactionNotAllowed);
    EXPECT_EQ(defaultLocked.lockedKeyring(), std::nullopt);
}

// At the next login gnome-keyring unlocks the login keyring alone and reads
// every other keyring locked from its file, listing its items under a
// generic schema with hashed attributes. The key kept in such a keyring is
// locked away, not lost: nothing is set aside and no second key is made,
// and once the user unlocks that keyring the old key is the one found.
TEST(SecretServiceLiveStateLive, DISABLED_AKeyInAKeyringLoadedLockedIsNeverTakenForLost)
{
    ScriptedPrompter prompter;
    std::optional<KeyringDaemon> keyring;
    keyring.emplace(prompter.name(), loginPassword);
    ASSERT_TRUE(keyring->started());
    const std::string work = secondKeyring(prompter, "工作", true);
    secret_service_disconnect();
    keyring.reset();
    keyring.emplace(prompter.name(), loginPassword);
    ASSERT_TRUE(keyring->started());
    ServiceView service;

    const auto store = SecretServiceStore::connect();
    const KeychainError failure = keychainErrorOf([&] { store->copy(keyService, keyAccount); });
    EXPECT_EQ(failure.kind(), KeychainError::Kind::interactionNotAllowed);
    EXPECT_EQ(failure.lockedKeyring(), "工作");

    ScratchDirectory data;
    const KeychainKey masterKey(keyService, keyAccount, 32, data.path() / "key.lock");
    int setAside = 0;
    const KeychainKey::SealedFiles files { .exist = [] { return true; }, .setAside = [&] { ++setAside; } };
    EXPECT_EQ(keychainErrorOf([&] { masterKey.getOrCreate(*store, files); }).kind(),
        KeychainError::Kind::interactionNotAllowed);
    EXPECT_EQ(setAside, 0);
    EXPECT_EQ(keysKept(), 1) << "a second key was made";

    prompter.expectPassword("work password");
    ASSERT_TRUE(service.unlock(work));
    EXPECT_EQ(masterKey.getOrCreate(*store, files), key);
    EXPECT_EQ(setAside, 0);
    EXPECT_EQ(keysKept(), 1);
}

// A provider that leaves a locked keyring's items out of its searches
// (gnome-keyring stands in for one here): while any keyring is locked, an
// absent key may be there out of sight, and that keyring is named.
TEST(SecretServiceLiveStateLive, DISABLED_UnderAnotherProviderALockedKeyringMayHideTheKey)
{
    ScriptedPrompter prompter;
    KeyringDaemon keyring(prompter.name(), loginPassword);
    ASSERT_TRUE(keyring.started());
    ServiceView service;
    const std::string work = secondKeyring(prompter, "工作", false);
    const auto store = SecretServiceStore::connect([] { return false; });
    EXPECT_FALSE(store->mayHideItems()) << "every keyring unlocked";

    service.lock(work);
    EXPECT_TRUE(store->mayHideItems());
    EXPECT_EQ(store->keyringHidingItems(), "工作");

    prompter.expectPassword("work password");
    ASSERT_TRUE(service.unlock(work));
    EXPECT_FALSE(store->mayHideItems());
    EXPECT_FALSE(prompter.expecting());
}

} // namespace SecretServiceLiveStateTests
