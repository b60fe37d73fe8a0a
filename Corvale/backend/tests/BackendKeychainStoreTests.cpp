#include "Corvale/backend/BackendClientError.h"
#include "Corvale/backend/BackendKeychainStore.h"
#include "Corvale/testing/CoroutineHarness.h"
#include "Corvale/testing/TestExecutors.h"
#include "Platform/keychain/InMemorySecretStore.h"

#include <gtest/gtest.h>

namespace Corvale {
namespace {

using Platform::keychain::InMemorySecretStore;
using Platform::keychain::KeychainError;

BackendEnvironment environmentFor(const std::string& url)
{
    return BackendEnvironment::configured(Platform::AppInfo(Platform::AppInfo::Json {
        { BackendEnvironment::backendURLKey, url },
        { BackendEnvironment::backendEnvironmentKey, "production" },
    }));
}

class BackendKeychainStoreTest : public ::testing::Test {
protected:
    std::shared_ptr<InMemorySecretStore> keychain = std::make_shared<InMemorySecretStore>();
    BackendEnvironment environment = environmentFor("https://api.corvale.com");
    BackendKeychainStore session { testing::executors().io, environment, BackendKeychainStore::sessionPurpose,
        keychain };
    BackendCredential alice { QStringLiteral("alice"), QStringLiteral("token-1") };
    BackendCredential aliceRenewed { QStringLiteral("alice"), QStringLiteral("token-2") };

    std::optional<BackendCredential> load(BackendCredentialStore& store) { return runTask(store.load()); }

    void expectCredentialStorage(QCoro::Task<> task)
    {
        try {
            runTask(std::move(task));
            FAIL() << "no error";
        } catch (const BackendClientError& error) {
            EXPECT_EQ(error.kind(), BackendClientError::Kind::credentialStorage);
        }
    }
};

TEST_F(BackendKeychainStoreTest, AddressesTheEnvironmentsServiceAndThePurpose)
{
    EXPECT_EQ(session.service(), environment.credentialService().toStdString());
    EXPECT_EQ(session.account(), "session-v1");
    EXPECT_EQ(keychain->itemCount(), 0u);
}

TEST_F(BackendKeychainStoreTest, SavesLoadsAndReplacesOneItem)
{
    EXPECT_EQ(load(session), std::nullopt);
    runTask(session.save(alice));
    runTask(session.save(aliceRenewed));
    EXPECT_EQ(load(session), aliceRenewed);
    EXPECT_EQ(keychain->itemCount(), 1u);
    EXPECT_EQ(keychain->addCount(), 1u);

    const auto data = keychain->copy(session.service(), session.account());
    ASSERT_TRUE(data);
    const auto json = Platform::json::parse(Platform::stringFromBytes(*data));
    EXPECT_EQ(json, (Platform::json::Json { { "userID", "alice" }, { "token", "token-2" } }));
}

TEST_F(BackendKeychainStoreTest, RemovesOnlyAnEqualCredential)
{
    runTask(session.remove(alice)); // nothing stored: nothing happens
    runTask(session.save(alice));

    runTask(session.remove(aliceRenewed));
    runTask(session.remove(BackendCredential { QStringLiteral("bob"), QStringLiteral("token-1") }));
    EXPECT_EQ(load(session), alice);

    runTask(session.remove(alice));
    EXPECT_EQ(load(session), std::nullopt);
    EXPECT_EQ(keychain->itemCount(), 0u);
}

TEST_F(BackendKeychainStoreTest, AnUndecodableItemFailsUntilASaveRepairsIt)
{
    const std::string garbage = R"({"userID":"alice"})";
    keychain->add(session.service(), session.account(), Platform::bytesFromString(garbage));
    expectCredentialStorage([this]() -> QCoro::Task<> { co_await session.load(); }());
    EXPECT_EQ(keychain->itemCount(), 1u);

    runTask(session.save(alice));
    EXPECT_EQ(load(session), alice);
}

TEST_F(BackendKeychainStoreTest, KeychainFailuresBecomeCredentialStorage)
{
    runTask(session.save(alice));
    keychain->setFailure(KeychainError::Kind::interactionNotAllowed);
    expectCredentialStorage([this]() -> QCoro::Task<> { co_await session.load(); }());
    expectCredentialStorage(session.save(aliceRenewed));
    expectCredentialStorage(session.remove(alice));
    keychain->setFailure(std::nullopt);
    EXPECT_EQ(load(session), alice);
}

TEST_F(BackendKeychainStoreTest, PurposesAndBackendsAreSeparateItems)
{
    BackendKeychainStore deletion(
        testing::executors().io, environment, BackendKeychainStore::accountDeletionPurpose, keychain);
    BackendKeychainStore otherBackend(testing::executors().io, environmentFor("https://api.other.com"),
        BackendKeychainStore::sessionPurpose, keychain);
    EXPECT_EQ(deletion.service(), session.service());

    runTask(session.save(alice));
    runTask(deletion.save(aliceRenewed));
    EXPECT_EQ(load(otherBackend), std::nullopt);

    runTask(session.remove(alice));
    EXPECT_EQ(load(session), std::nullopt);
    EXPECT_EQ(load(deletion), aliceRenewed);
}

} // namespace
} // namespace Corvale
