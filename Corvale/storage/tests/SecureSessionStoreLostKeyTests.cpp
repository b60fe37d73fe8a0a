#include "Corvale/storage/SecureSessionStore.h"
#include "Corvale/testing/HidingSecretStore.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "Platform/ReadWholeFile.h"
#include "Platform/keychain/InMemorySecretStore.h"
#include "Platform/keychain/KeychainError.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// What becomes of the files sealed under a master key the keychain no longer
// has: a keyring reset after a forgotten password takes the key with it,
// and until the files are out of the way nothing could ever be saved again.

using namespace Corvale;
using Corvale::testing::HidingSecretStore;
using Platform::Bytes;
using Platform::json::Json;
using Platform::keychain::KeychainError;
namespace fs = std::filesystem;

namespace SecureSessionStoreLostKeyTests {

const std::string keyService = "com.corvale.app.local-encryption.production";
const std::string keyAccount = "master-key-v1";

std::map<std::string, Bytes> filesIn(const fs::path& folder)
{
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().filename() != ".local-encryption-key.lock") {
            files[entry.path().filename().string()] = Platform::readWholeFileBytes(entry.path());
        }
    }
    return files;
}

std::vector<fs::path> setAsideFolders(const fs::path& dataHome)
{
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(dataHome)) {
        if (entry.path().filename().string().starts_with("Corvale-Production-lost-key-")) {
            folders.push_back(entry.path());
        }
    }
    return folders;
}

class SecureSessionStoreLostKeyTest : public ::testing::Test {
protected:
    fs::path folder() const { return SecureSessionStore::directory(); }
    fs::path file(const std::string& name) const { return folder() / name; }

    // One file of every sealed kind, and what is not the store's.
    void fillFolder() { fillFolder(store); }
    void fillFolder(const SecureSessionStore& into)
    {
        into.writeSealed("11111111-1111-4111-8111-111111111111.cvenc", Json { { "n", 1 } });
        into.writeSealed("22222222-2222-4222-8222-222222222222.cvreview", Json { { "n", 2 } });
        into.claimLocalOwner("production_owner");
        into.writeSealed(SecureSessionStore::reviewSyncFileName, Json { { "accountID", "owner" } });
        std::ofstream(file("notes.txt")) << "not sealed";
        fs::create_directories(folder() / "BackendJournal");
    }

    void loseKey() { keychain->remove(keyService, keyAccount); }

    TemporaryDataHomeFixture home;
    std::shared_ptr<HidingSecretStore> keychain = std::make_shared<HidingSecretStore>();
    std::vector<fs::path> reported;
    SecureSessionStore store { keychain, SecureSessionStore::systemLocalTime(),
        [this](const fs::path& setAside) { reported.push_back(setAside); } };
};

// The files can never be opened again, yet they are the user's: they move,
// byte for byte, into one private folder beside the data, the user is told
// where, and saving works again under a new key. Any operation may be the
// first to find the key gone.
TEST_F(SecureSessionStoreLostKeyTest, FilesOfALostKeyAreSetAsideAndSavingGoesOn)
{
    using Operation = std::function<void(const SecureSessionStore&)>;
    const std::vector<std::pair<const char*, Operation>> firstOperations {
        { "save",
            [](const SecureSessionStore& store) {
                store.writeSealed("33333333-3333-4333-8333-333333333333.cvenc", Json { { "n", 3 } });
            } },
        { "allReviews", [](const SecureSessionStore& store) { EXPECT_TRUE(store.allReviews().empty()); } },
        { "localOwnerAccountID",
            [](const SecureSessionStore& store) { EXPECT_EQ(store.localOwnerAccountID(), std::nullopt); } },
        { "prepareEncryptionKey", [](const SecureSessionStore& store) { store.prepareEncryptionKey(); } },
    };
    for (const auto& [name, operation] : firstOperations) {
        SCOPED_TRACE(name);
        TemporaryDataHomeFixture caseHome;
        const auto caseKeychain = std::make_shared<HidingSecretStore>();
        std::vector<fs::path> caseReported;
        const SecureSessionStore caseStore(caseKeychain, SecureSessionStore::systemLocalTime(),
            [&caseReported](const fs::path& setAside) { caseReported.push_back(setAside); });
        fillFolder(caseStore);
        const auto sealed = filesIn(folder());
        caseKeychain->remove(keyService, keyAccount);

        operation(caseStore);

        const auto folders = setAsideFolders(caseHome.dataHome());
        ASSERT_EQ(folders.size(), 1u);
        EXPECT_EQ(caseReported, folders);
        auto moved = sealed;
        moved.erase("notes.txt");
        EXPECT_EQ(filesIn(folders[0]), moved);
        struct stat status { };
        ASSERT_EQ(::stat(folders[0].c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0700u);
        EXPECT_TRUE(fs::exists(file("notes.txt")));
        EXPECT_TRUE(fs::is_directory(folder() / "BackendJournal"));

        // A new key, which the next operations keep using.
        EXPECT_EQ(caseKeychain->items.addCount(), 2u);
        caseStore.claimLocalOwner("production_other");
        EXPECT_EQ(caseStore.localOwnerAccountID(), QString("production_other"));
        EXPECT_EQ(setAsideFolders(caseHome.dataHome()).size(), 1u);
        EXPECT_EQ(caseReported.size(), 1u);
    }
}

// While a collection is locked the key may only be out of sight: nothing is
// moved and no key is made, and everything opens again once it is unlocked.
TEST_F(SecureSessionStoreLostKeyTest, NothingIsSetAsideWhileTheKeychainMayHideTheKey)
{
    fillFolder();
    const auto sealed = filesIn(folder());
    keychain->hiding = true;

    try {
        store.allReviews();
        ADD_FAILURE() << "listed under a new key";
    } catch (const KeychainError& error) {
        EXPECT_EQ(error.kind(), KeychainError::Kind::interactionNotAllowed);
    }
    EXPECT_EQ(filesIn(folder()), sealed);
    EXPECT_TRUE(setAsideFolders(home.dataHome()).empty());
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(keychain->items.addCount(), 1u);

    keychain->hiding = false;
    EXPECT_EQ(store.localOwnerAccountID(), QString("production_owner"));
}

// Sets aside on the same second do not meet in one folder.
TEST_F(SecureSessionStoreLostKeyTest, EachLossHasAFolderOfItsOwn)
{
    fillFolder();
    loseKey();
    store.allReviews();
    fillFolder();
    loseKey();
    store.allReviews();

    EXPECT_EQ(setAsideFolders(home.dataHome()).size(), 2u);
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_NE(reported[0], reported[1]);
}

// An owner or sync-state file that no longer opens under the key there is
// (an earlier version made a new key over it, or it was damaged) would bar
// every claim and sync for good: deleting all data removes it too. One that
// opens stays, and so does every file while the keychain cannot be asked.
TEST_F(SecureSessionStoreLostKeyTest, DeleteAllRemovesOwnerAndSyncStateFilesTheKeyCannotOpen)
{
    fillFolder();
    const Bytes key = keychain->items.copy(keyService, keyAccount).value();

    store.deleteAll();
    EXPECT_TRUE(fs::exists(file(SecureSessionStore::ownerFileName)));
    EXPECT_TRUE(fs::exists(file(SecureSessionStore::reviewSyncFileName)));

    keychain->items.update(keyService, keyAccount, Bytes(32, 0x5A));
    keychain->items.setFailure(KeychainError::Kind::interactionNotAllowed);
    store.deleteAll();
    EXPECT_TRUE(fs::exists(file(SecureSessionStore::ownerFileName)));
    EXPECT_TRUE(fs::exists(file(SecureSessionStore::reviewSyncFileName)));

    keychain->items.setFailure(std::nullopt);
    store.deleteAll();
    EXPECT_EQ(
        filesIn(folder()), (std::map<std::string, Bytes> { { "notes.txt", Platform::bytesFromString("not sealed") } }));
    EXPECT_TRUE(setAsideFolders(home.dataHome()).empty());
    store.claimLocalOwner("production_owner");
    EXPECT_NE(key, keychain->items.copy(keyService, keyAccount).value());
}

} // namespace SecureSessionStoreLostKeyTests
