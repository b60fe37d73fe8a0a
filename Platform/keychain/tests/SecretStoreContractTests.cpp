/*
 * Runs one set of behaviour checks against each SecretStore backend. The parameterized fixture
 * builds a fresh store per test from a Backend's factory, handing it the fixture's scratch
 * directory, and each TEST_P drives copy, add, update and remove through the common interface. The
 * contract is that a missing item reads as nullopt while update and remove of it throw
 * itemNotFound, that add refuses to replace with duplicateItem, and that changes touch only the
 * exact service and account pair. Two plain tests cover the in-memory store's injected failure and
 * what a KeychainError reports for its kind.
 */
#include "Platform/keychain/FileSecretStore.h"
#include "Platform/keychain/InMemorySecretStore.h"

#include "Platform/testing/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Platform;
using namespace Platform::keychain;

namespace {

// One backend under test: name becomes the test-name suffix, and make builds the store inside the
// given folder, which the in-memory factory ignores.
struct Backend {
    const char* name;
    std::function<std::unique_ptr<SecretStore>(const std::filesystem::path&)> make;
};

class SecretStoreContract : public testing::TestWithParam<Backend> {
protected:
    // SetUp runs after the members are constructed, so the folder already exists when the factory
    // receives its path; each test gets its own folder and store.
    void SetUp() override { store = GetParam().make(folder.path()); }

    // Returns the kind of the KeychainError the operation throws. When nothing is thrown it
    // records a non-fatal failure and returns internalComponentFailure, so the caller's check
    // fails as well unless it expected that very kind. Exceptions of other types propagate and
    // fail the test.
    KeychainError::Kind failureOf(const std::function<void()>& operation)
    {
        try {
            operation();
        } catch (const KeychainError& error) {
            return error.kind();
        }
        ADD_FAILURE() << "the operation succeeded";
        return KeychainError::Kind::internalComponentFailure;
    }

    // Declared before store, so it is built first and destroyed after the store that the File
    // backend writes into.
    ScratchDirectory folder;
    std::unique_ptr<SecretStore> store;
};

// Holds zero bytes at the start and in the middle, so a backend must keep embedded zeros and the
// full length.
const Bytes binary { 0x00, 0xFF, 0x10, 0x00, 0x7F };

} // namespace

TEST_P(SecretStoreContract, MissingItemIsAbsentNotAnError)
{
    EXPECT_EQ(store->copy("service", "account"), std::nullopt);
    EXPECT_EQ(failureOf([&] { store->update("service", "account", binary); }), KeychainError::Kind::itemNotFound);
    EXPECT_EQ(failureOf([&] { store->remove("service", "account"); }), KeychainError::Kind::itemNotFound);
    // Reading again after the failed update and remove shows that neither created the item.
    EXPECT_EQ(store->copy("service", "account"), std::nullopt);
}

TEST_P(SecretStoreContract, AddNeverReplacesAnExistingItem)
{
    store->add("service", "account", binary);
    EXPECT_EQ(store->copy("service", "account"), binary);
    EXPECT_EQ(failureOf([&] {
        // A second add with other bytes must throw and leave the first bytes in place, as the copy
        // below checks.
        store->add("service", "account", Bytes { 1, 2, 3 });
    }),
        KeychainError::Kind::duplicateItem);
    EXPECT_EQ(store->copy("service", "account"), binary);
}

TEST_P(SecretStoreContract, UpdateAndRemoveTouchOnlyTheirItem)
{
    store->add("service", "session-v1", binary);
    // These items share the service or the account name with the target, so they are the
    // neighbours that update and remove must leave alone.
    store->add("service", "account-deletion-v1", Bytes { 9 });
    store->add("other-service", "session-v1", Bytes { 8 });

    // An empty value is still a stored item: copy returns an empty Bytes, not nullopt.
    store->update("service", "session-v1", Bytes {});
    EXPECT_EQ(store->copy("service", "session-v1"), Bytes {});
    store->remove("service", "session-v1");
    EXPECT_EQ(store->copy("service", "session-v1"), std::nullopt);
    EXPECT_EQ(store->copy("service", "account-deletion-v1"), Bytes { 9 });
    EXPECT_EQ(store->copy("other-service", "session-v1"), Bytes { 8 });
}

INSTANTIATE_TEST_SUITE_P(Backends, SecretStoreContract,
    testing::Values(
        Backend { "InMemory", [](const std::filesystem::path&) { return std::make_unique<InMemorySecretStore>(); } },
        Backend { "File",
            [](const std::filesystem::path& folder) {
                // The keychain folder does not exist beforehand, so the File backend is exercised
                // on a path whose parent directory is missing.
                return std::make_unique<FileSecretStore>(folder / "keychain" / "items.json");
            } }),
    [](const testing::TestParamInfo<Backend>& info) { return std::string(info.param.name); });

// Once setFailure is given a kind, both copy and add throw. Clearing it with nullopt restores
// normal answers, and the refused add stored nothing, as an itemCount of zero shows.
TEST(InMemorySecretStore, InjectedFailureAppliesToEveryOperationUntilCleared)
{
    InMemorySecretStore store;
    store.setFailure(KeychainError::Kind::interactionNotAllowed);
    try {
        store.copy("s", "a");
        FAIL() << "copy succeeded";
    } catch (const KeychainError& error) {
        EXPECT_EQ(error.status(), -25308);
        EXPECT_EQ(error.domain(), "NSOSStatusErrorDomain");
    }
    EXPECT_THROW(store.add("s", "a", Bytes { 1 }), KeychainError);
    store.setFailure(std::nullopt);
    EXPECT_EQ(store.copy("s", "a"), std::nullopt);
    EXPECT_EQ(store.itemCount(), 0u);
}

TEST(KeychainError, CarriesTheStatusOfEachKind)
{
    // Each kind carries its own fixed numeric status, and what() gives the kind's fixed message
    // rather than the detail string passed in.
    EXPECT_EQ(KeychainError(KeychainError::Kind::itemNotFound).code(), -25300);
    EXPECT_EQ(KeychainError(KeychainError::Kind::duplicateItem).code(), -25299);
    EXPECT_EQ(KeychainError(KeychainError::Kind::notAvailable).code(), -25291);
    EXPECT_STREQ(KeychainError(KeychainError::Kind::itemNotFound, "detail").what(),
        "The specified item could not be found in the keychain.");
}
