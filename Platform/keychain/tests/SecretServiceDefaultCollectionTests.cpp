#include "Platform/keychain/SecretServiceStore.h"

#include "Platform/keychain/tests/KeychainFailure.h"
#include "Platform/keychain/tests/KeyringDaemon.h"
#include "Platform/keychain/tests/PrivateSessionBus.h"
#include "Platform/keychain/tests/ScriptedPrompter.h"
#include "Platform/keychain/tests/ServiceView.h"
#include "Platform/testing/ScratchDirectory.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace Platform;
using namespace Platform::keychain;

namespace {

constexpr const char* keyService = "com.corvale.app.local-encryption.production";
constexpr const char* keyAccount = "master-key-v1";
constexpr const char* loginPassword = "login password";
const Bytes key { 0x10, 0x00, 0xFF, 0x7F };

// Nothing may be kept, and "absent" may not be claimed, while there is no
// lasting default collection; the session collection takes nothing.
void expectNoPlaceForTheKey(SecretStore& store, ServiceView& service)
{
    EXPECT_EQ(
        keychainFailureOf([&] { store.add(keyService, keyAccount, key); }), KeychainError::Kind::noDefaultKeychain);
    EXPECT_EQ(keychainFailureOf([&] { store.copy(keyService, keyAccount); }), KeychainError::Kind::noDefaultKeychain);
    EXPECT_TRUE(service.itemsIn(service.aliasPath("session")).empty());
}

// The key lands in the default collection, which is not the session one.
void expectTheKeyKeptInTheDefaultCollection(SecretStore& store, ServiceView& service)
{
    const std::string defaultCollection = service.aliasPath("default");
    const std::string sessionCollection = service.aliasPath("session");
    ASSERT_NE(defaultCollection, "/");
    EXPECT_NE(defaultCollection, sessionCollection);
    EXPECT_EQ(store.copy(keyService, keyAccount), std::nullopt);
    store.add(keyService, keyAccount, key);
    EXPECT_EQ(service.itemsIn(defaultCollection).size(), 1u);
    EXPECT_TRUE(service.itemsIn(sessionCollection).empty());
    EXPECT_EQ(store.copy(keyService, keyAccount), key);
}

// The prompter answered exactly what the case queued, nothing more.
void expectEveryAnswerTaken(const ScriptedPrompter& prompter)
{
    EXPECT_FALSE(prompter.expecting()) << "a queued answer was never asked for";
    EXPECT_EQ(prompter.unexpectedPrompts(), 0);
}

// What a user answers to the prompt for a new keyring.
enum class Answer { password, passwordGnomeKeyringCannotDecrypt, dismissal };

void queue(ScriptedPrompter& prompter, Answer answer)
{
    switch (answer) {
    case Answer::password:
        prompter.expectPassword(loginPassword);
        break;
    case Answer::passwordGnomeKeyringCannotDecrypt:
        prompter.expectPasswordGnomeKeyringCannotDecrypt(loginPassword);
        break;
    case Answer::dismissal:
        prompter.expectDismissal();
        break;
    }
}

// gnome-keyring reports a new keyring's password it cannot decrypt (as
// gcr 3's prompter sends it about 1 time in 256) exactly as a dismissal, so
// the store cannot tell them apart and asks once more after either.
struct CreationCase {
    const char* name;
    std::vector<Answer> answers;
    bool made;
};

const CreationCase creationCases[] = {
    { "PasswordGnomeKeyringCannotDecryptThenPassword", { Answer::passwordGnomeKeyringCannotDecrypt, Answer::password },
        true },
    { "DismissalThenPassword", { Answer::dismissal, Answer::password }, true },
    { "PasswordGnomeKeyringCannotDecryptTwice",
        { Answer::passwordGnomeKeyringCannotDecrypt, Answer::passwordGnomeKeyringCannotDecrypt }, false },
    { "DismissalTwice", { Answer::dismissal, Answer::dismissal }, false },
};

void runInAPrivateBus(const std::string& filter)
{
    ScratchDirectory home;
    PrivateSessionBus::expectPasses(home.path(), filter, PrivateSessionBus::withoutActivation(home.path()));
}

} // namespace

// Each case below runs in a private session bus of its own, with a
// gnome-keyring that holds only the "session" collection.
TEST(SecretServiceDefaultCollection, IsMadeWhereAPrompterAnswersAndNeverReplacedByTheSessionCollection)
{
    for (const char* live : { "AnsweredPromptMakesTheDefaultCollection", "WithoutAPrompterThereIsNoPlaceForTheKey",
             "DefaultAliasOnTheSessionCollectionIsReplaced", "OtherCallsAnswerWhileThePromptStands",
             "TheKeyringMadeIsTheOneTheNextLoginUnlocks", "ALoginKeyringThatLostTheDefaultAliasGetsItBack" }) {
        SCOPED_TRACE(live);
        runInAPrivateBus(std::string("SecretServiceDefaultCollectionLive.DISABLED_") + live);
    }
}

TEST(SecretServiceDefaultCollection, IsAskedForOnceMoreWhenTheFirstPromptMadeNone)
{
    for (const CreationCase& c : creationCases) {
        SCOPED_TRACE(c.name);
        runInAPrivateBus(std::string("Answers/SecretServiceCreationLive.DISABLED_Prepare/") + c.name);
    }
}

// Only meaningful inside the sessions set up above; disabled otherwise.
TEST(SecretServiceDefaultCollectionLive, DISABLED_AnsweredPromptMakesTheDefaultCollection)
{
    ScriptedPrompter prompter;
    KeyringDaemon keyring(prompter.name());
    ASSERT_TRUE(keyring.started());
    ServiceView service;
    ASSERT_EQ(service.aliasPath("default"), "/");
    const auto store = SecretServiceStore::connect();
    expectNoPlaceForTheKey(*store, service);

    prompter.expectPassword(loginPassword);
    store->prepare();
    EXPECT_EQ(prompter.passwordPrompts(), 1);
    expectTheKeyKeptInTheDefaultCollection(*store, service);

    // Locked, the key is out of reach and nothing asks, until prepare()
    // has the user unlock it; a dismissed unlock is not asked for again.
    service.lock(service.aliasPath("default"));
    EXPECT_EQ(
        keychainFailureOf([&] { store->copy(keyService, keyAccount); }), KeychainError::Kind::interactionNotAllowed);
    EXPECT_EQ(
        keychainFailureOf([&] { store->copy(keyService, "absent"); }), KeychainError::Kind::interactionNotAllowed);
    prompter.expectDismissal();
    EXPECT_EQ(keychainFailureOf([&] { store->prepare(); }), KeychainError::Kind::interactionNotAllowed);
    EXPECT_EQ(prompter.passwordPrompts(), 2);
    prompter.expectPassword(loginPassword);
    store->prepare();
    EXPECT_EQ(store->copy(keyService, keyAccount), key);
    expectEveryAnswerTaken(prompter);
}

TEST(SecretServiceDefaultCollectionLive, DISABLED_WithoutAPrompterThereIsNoPlaceForTheKey)
{
    KeyringDaemon keyring(std::nullopt);
    ASSERT_TRUE(keyring.started());
    ServiceView service;
    const auto store = SecretServiceStore::connect();

    EXPECT_EQ(keychainFailureOf([&] { store->prepare(); }), KeychainError::Kind::noDefaultKeychain);
    EXPECT_EQ(service.aliasPath("default"), "/");
    expectNoPlaceForTheKey(*store, service);
}

TEST(SecretServiceDefaultCollectionLive, DISABLED_DefaultAliasOnTheSessionCollectionIsReplaced)
{
    ScriptedPrompter prompter;
    KeyringDaemon keyring(prompter.name());
    ASSERT_TRUE(keyring.started());
    ServiceView service;
    service.setAlias("default", service.aliasPath("session"));
    const auto store = SecretServiceStore::connect();
    expectNoPlaceForTheKey(*store, service);

    prompter.expectPassword(loginPassword);
    store->prepare();
    expectTheKeyKeptInTheDefaultCollection(*store, service);
    expectEveryAnswerTaken(prompter);
}

// A prompt stands for as long as the user leaves it. Meanwhile the other
// calls answer at once, here that there is no place for the key yet, rather
// than wait for the user; they would hold up every keychain user of the
// application.
TEST(SecretServiceDefaultCollectionLive, DISABLED_OtherCallsAnswerWhileThePromptStands)
{
    ScriptedPrompter prompter;
    KeyringDaemon keyring(prompter.name());
    ASSERT_TRUE(keyring.started());
    const auto store = SecretServiceStore::connect();
    prompter.holdAnswers();
    prompter.expectPassword(loginPassword);
    std::exception_ptr failure;
    std::thread preparing([&] {
        try {
            store->prepare();
        } catch (...) {
            failure = std::current_exception();
        }
        prompter.stopWaitingForAPrompt();
    });

    const bool asked = prompter.waitForAHeldPrompt();
    EXPECT_TRUE(asked) << "prepare() ended without asking";
    if (asked) {
        EXPECT_EQ(
            keychainFailureOf([&] { store->copy(keyService, keyAccount); }), KeychainError::Kind::noDefaultKeychain);
    }
    prompter.releaseAnswers();
    preparing.join();
    EXPECT_FALSE(failure);
    EXPECT_EQ(store->copy(keyService, keyAccount), std::nullopt);
    expectEveryAnswerTaken(prompter);
}

namespace {

// What the desktop's login does on the next start of the session: the PAM
// module hands the login password to a new daemon, which unlocks the login
// keyring with it, and the session starts the Secret Service.
void logInAgain()
{
    ASSERT_EQ(std::system("printf '%s' 'login password' | gnome-keyring-daemon --login >/dev/null 2>&1"), 0);
    ASSERT_EQ(std::system("gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1"), 0);
}

} // namespace

// gnome-keyring names a collection after the label it is made with, and the
// login unlocks only the one named "login": made under another name, the
// keyring would ask for its password after every login.
TEST(SecretServiceDefaultCollectionLive, DISABLED_TheKeyringMadeIsTheOneTheNextLoginUnlocks)
{
    {
        ScriptedPrompter prompter;
        KeyringDaemon keyring(prompter.name());
        ASSERT_TRUE(keyring.started());
        const auto store = SecretServiceStore::connect();
        prompter.expectPassword(loginPassword);
        store->prepare();
        store->add(keyService, keyAccount, key);
    }
    secret_service_disconnect();
    logInAgain();

    ServiceView service;
    EXPECT_EQ(service.aliasPath("default"), "/org/freedesktop/secrets/collection/login");
    const auto store = SecretServiceStore::connect();
    EXPECT_EQ(store->copy(keyService, keyAccount), key) << "locked after the login";
    SecretCollection* collection
        = secret_collection_for_alias_sync(secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, nullptr),
            "default", SECRET_COLLECTION_NONE, nullptr, nullptr);
    ASSERT_NE(collection, nullptr);
    gchar* label = secret_collection_get_label(collection);
    EXPECT_STREQ(label, "登录");
    g_free(label);
    g_object_unref(collection);
}

// A login keyring whose default alias was moved to the session collection
// is named the default again: a second keyring would never be unlocked by
// the login.
TEST(SecretServiceDefaultCollectionLive, DISABLED_ALoginKeyringThatLostTheDefaultAliasGetsItBack)
{
    ScriptedPrompter prompter;
    KeyringDaemon keyring(prompter.name());
    ASSERT_TRUE(keyring.started());
    ServiceView service;
    const auto store = SecretServiceStore::connect();
    prompter.expectPassword(loginPassword);
    store->prepare();
    const std::string login = service.aliasPath("default");
    service.setAlias("default", service.aliasPath("session"));
    expectNoPlaceForTheKey(*store, service);

    store->prepare();

    EXPECT_EQ(service.aliasPath("default"), login);
    EXPECT_EQ(prompter.passwordPrompts(), 1) << "the second prepare() asked";
    expectTheKeyKeptInTheDefaultCollection(*store, service);
    expectEveryAnswerTaken(prompter);
}

namespace {

class SecretServiceCreationLive : public testing::TestWithParam<CreationCase> { };

} // namespace

// The first prompt for a new keyring came back without one; the second is
// the last. The keyring made is the login keyring, as at the first prompt.
TEST_P(SecretServiceCreationLive, DISABLED_Prepare)
{
    const CreationCase& c = GetParam();
    ScriptedPrompter prompter;
    KeyringDaemon keyring(prompter.name());
    ASSERT_TRUE(keyring.started());
    ServiceView service;
    const auto store = SecretServiceStore::connect();
    for (const Answer answer : c.answers) {
        queue(prompter, answer);
    }

    if (c.made) {
        store->prepare();
        EXPECT_EQ(service.aliasPath("default"), "/org/freedesktop/secrets/collection/login");
        expectTheKeyKeptInTheDefaultCollection(*store, service);
    } else {
        EXPECT_EQ(keychainFailureOf([&] { store->prepare(); }), KeychainError::Kind::noDefaultKeychain);
        EXPECT_EQ(service.aliasPath("default"), "/");
        expectNoPlaceForTheKey(*store, service);
    }
    EXPECT_EQ(prompter.passwordPrompts(), static_cast<int>(c.answers.size()));
    expectEveryAnswerTaken(prompter);
}

INSTANTIATE_TEST_SUITE_P(Answers, SecretServiceCreationLive, testing::ValuesIn(creationCases),
    [](const testing::TestParamInfo<CreationCase>& info) { return std::string(info.param.name); });
