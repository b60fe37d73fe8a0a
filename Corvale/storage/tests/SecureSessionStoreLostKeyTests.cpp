#include "Corvale/storage/LostKeyFolders.h"
#include "Corvale/storage/SecureSessionStore.h"
#include "Corvale/storage/SetAsideError.h"
#include "Corvale/testing/HidingSecretStore.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "Platform/ReadWholeFile.h"
#include "Platform/keychain/InMemorySecretStore.h"
#include "Platform/keychain/KeychainError.h"
#include "Platform/testing/seams/ChildKilledAtRename.h"
#include "Platform/testing/seams/FileCallSeam.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>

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

// The files of all the folders, by name.
std::map<std::string, Bytes> filesIn(const std::vector<fs::path>& folders)
{
    std::map<std::string, Bytes> files;
    for (const fs::path& folder : folders) {
        files.merge(filesIn(folder));
    }
    return files;
}

std::map<std::string, Bytes> sealedFilesOf(std::map<std::string, Bytes> files)
{
    files.erase("notes.txt");
    return files;
}

// A kill in the middle of the move leaves the files in two places, and a
// quit before the notice was seen leaves the user none the wiser: every
// start names every folder whose notice the user has not dismissed.
TEST_F(SecureSessionStoreLostKeyTest, AMoveCutShortIsNamedInFullUntilTheUserDismissesIt)
{
    fillFolder();
    const auto sealed = sealedFilesOf(filesIn(folder()));
    loseKey();
    ASSERT_EQ(Platform::testing::ChildKilledAtRename::run([&] { store.allReviews(); }, 1),
        Platform::testing::ChildKilledAtRename::Outcome::killedAtRename);
    ASSERT_EQ(setAsideFolders(home.dataHome()).size(), 1u);

    // The next start finds the rest and moves it too.
    EXPECT_TRUE(store.allReviews().empty());
    const std::vector<fs::path> named = SecureSessionStore::unacknowledgedLostKeyFolders();
    EXPECT_EQ(named.size(), 2u);
    EXPECT_EQ(filesIn(named), sealed) << "every file in one of the folders named";
    EXPECT_EQ(keychain->items.addCount(), 2u) << "one new key";

    SecureSessionStore::acknowledgeLostKeyFolders(named);
    EXPECT_TRUE(SecureSessionStore::unacknowledgedLostKeyFolders().empty());
    auto afterwards = filesIn(named);
    afterwards.erase(LostKeyFolders::acknowledgedMarkName);
    EXPECT_EQ(afterwards, sealed) << "the files stay as they were";

    // A later loss is named again.
    fillFolder();
    loseKey();
    store.allReviews();
    EXPECT_EQ(SecureSessionStore::unacknowledgedLostKeyFolders().size(), 1u);
}

// Moving the files comes before making the key: a key made first would
// leave files that failed to move unreadable for good. A failed move makes
// no key, leaves no empty folder and says why in Chinese; the next try
// moves everything and makes one key.
TEST_F(SecureSessionStoreLostKeyTest, AMoveThatFailsMakesNoKeyAndIsTriedAgain)
{
    fillFolder();
    const auto sealed = sealedFilesOf(filesIn(folder()));
    loseKey();
    {
        const Platform::testing::FileCallSeam crossDevice([](const Platform::testing::FileCallSeam::Call& call) {
            return call.kind == Platform::testing::FileCallSeam::Call::Kind::rename ? EXDEV : 0;
        });
        try {
            store.allReviews();
            ADD_FAILURE() << "listed although nothing moved";
        } catch (const SetAsideError& error) {
            const std::string said = error.what();
            EXPECT_TRUE(said.starts_with("系统密钥环里已没有本机加密密钥。")) << said;
            EXPECT_NE(said.find("文件不在同一个磁盘上"), std::string::npos) << said;
        }
    }
    EXPECT_EQ(keychain->items.addCount(), 1u) << "a key was made over files that did not move";
    EXPECT_TRUE(setAsideFolders(home.dataHome()).empty());
    EXPECT_EQ(sealedFilesOf(filesIn(folder())), sealed);
    EXPECT_TRUE(reported.empty());

    EXPECT_TRUE(store.allReviews().empty());
    const auto folders = setAsideFolders(home.dataHome());
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(filesIn(folders[0]), sealed);
    EXPECT_EQ(keychain->items.addCount(), 2u);
}

// A user who moved their data to a bigger disk links the data folder there:
// the files are set aside on that disk, beside the folder the link names,
// where renaming them works.
TEST_F(SecureSessionStoreLostKeyTest, ADataFolderLinkedToAnotherDiskIsSetAsideOnThatDisk)
{
    const fs::path otherDisk = "/dev/shm";
    struct stat home_ { };
    struct stat other { };
    if (::stat(home.dataHome().c_str(), &home_) != 0 || ::stat(otherDisk.c_str(), &other) != 0
        || home_.st_dev == other.st_dev) {
        GTEST_SKIP() << "no second file system at " << otherDisk;
    }
    std::string pattern = (otherDisk / "corvale-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path moved = pattern;
    fs::create_directory(moved / "Corvale-Production");
    fs::create_directory_symlink(moved / "Corvale-Production", home.dataHome() / "Corvale-Production");
    fillFolder();
    const auto sealed = sealedFilesOf(filesIn(folder()));
    loseKey();

    EXPECT_TRUE(store.allReviews().empty());

    const std::vector<fs::path> named = SecureSessionStore::unacknowledgedLostKeyFolders();
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].parent_path(), moved);
    EXPECT_EQ(filesIn(named[0]), sealed);
    EXPECT_EQ(keychain->items.addCount(), 2u);
    fs::remove_all(moved);
}

// Deleting all data deletes every transcript and review of this computer,
// those no key opens any more included.
TEST_F(SecureSessionStoreLostKeyTest, DeleteAllRemovesTheFoldersOfALostKey)
{
    fillFolder();
    loseKey();
    store.allReviews();
    ASSERT_EQ(setAsideFolders(home.dataHome()).size(), 1u);

    store.deleteAll();

    EXPECT_TRUE(setAsideFolders(home.dataHome()).empty());
    EXPECT_TRUE(SecureSessionStore::unacknowledgedLostKeyFolders().empty());
}

} // namespace SecureSessionStoreLostKeyTests
