#include "Corvale/model/ReviewArchive.h"
#include "Corvale/model/testing/ReviewArchiveTestSupport.h"
#include "Corvale/storage/PersistedWorkdaySession.h"
#include "Corvale/storage/ReviewSyncLocalState.h"
#include "Corvale/storage/SecureSessionStore.h"
#include "Corvale/storage/tests/BackendReviewImportFixture.h"
#include "Corvale/storage/tests/ObservedKeychainTest.h"
#include "Corvale/testing/SealedStore.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "Platform/crypto/CryptoError.h"
#include "Platform/keychain/KeychainError.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Corvale;
using namespace Corvale::testing_support;
using namespace std::chrono;
using Platform::Uuid;
using Platform::crypto::CryptoError;
using Platform::keychain::KeychainError;
namespace fs = std::filesystem;

namespace {

using Date = Platform::json::Date;

const std::string keyService = "com.corvale.app.local-encryption.production";
const Date now = sys_days(year(2026) / 6 / 15) + hours(12);
const Uuid recent = uuid("AAAAAAAA-0000-4000-8000-000000000001");
const Uuid older = uuid("BBBBBBBB-0000-4000-8000-000000000002");
const Uuid expired = uuid("CCCCCCCC-0000-4000-8000-000000000003");
const Uuid firstReview = uuid("DDDDDDDD-0000-4000-8000-000000000004");
const Uuid secondReview = uuid("EEEEEEEE-0000-4000-8000-000000000005");
const Uuid damaged = uuid("FFFFFFFF-0000-4000-8000-000000000006");
const QString owner = "production_owner-1";

PersistedWorkdaySession checkpoint(const Uuid& id, Date finishedAt)
{
    return PersistedWorkdaySession(id, finishedAt - hours(1), finishedAt, {}, PersistedSessionStage::capturing, {});
}

SecureSessionStore::SignedInAccount signedIn()
{
    return { owner, "owner-1" };
}

// Every operation of the store that seals or opens files, against a folder of
// sessions (one of them expired), reviews and one damaged file of each kind.
struct Operation {
    const char* name;
    std::function<void()> run;
    // Whether the operation opens every file of a kind.
    bool lists;
};

std::vector<Operation> operations(const SecureSessionStore& store)
{
    return {
        { "save", [&store] { store.save(checkpoint(Uuid::random(), now)); }, true },
        { "allSessions", [&store] { store.allSessions(); }, true },
        { "mostRecent", [&store] { store.mostRecent(); }, true },
        { "mostRecentRecoverable", [&store] { store.mostRecentRecoverable(); }, true },
        { "session", [&store] { store.session(recent); }, true },
        { "deleteToday", [&store] { store.deleteToday(); }, true },
        { "allReviews", [&store] { store.allReviews(); }, true },
        { "importBackendReview",
            [&store] {
                store.importBackendReview(import_testing::result(), import_testing::context(),
                    import_testing::production(), "openai", false, "GPT-5", now, std::nullopt);
            },
            true },
        { "saveReview", [&store] { store.saveReview(archive(Uuid::random(), now, now)); }, false },
        { "review", [&store] { store.review(firstReview); }, false },
        { "localOwnerAccountID", [&store] { store.localOwnerAccountID(); }, false },
        { "claimLocalOwner", [&store] { store.claimLocalOwner(owner); }, false },
        { "clearForAccountSwitch", [&store] { store.clearForAccountSwitch(owner, "production_owner-2"); }, false },
        { "deleteClosedAccount", [&store] { store.deleteClosedAccount(owner); }, false },
        { "saveReviewSyncState", [&store] { store.saveReviewSyncState(ReviewSyncLocalState("owner-1"), signedIn()); },
            false },
        { "loadReviewSyncState", [&store] { store.loadReviewSyncState("owner-1", signedIn()); }, false },
    };
}

class SecureSessionStoreKeyLookupTest : public ObservedKeychainTest {
protected:
    SecureSessionStoreKeyLookupTest()
        : ObservedKeychainTest(now)
    {
    }

    fs::path folder() const { return home.dataHome() / "Corvale-Production"; }

    // A fresh folder of the operations' table; the key stays.
    void fillFolder()
    {
        fs::remove_all(folder());
        for (const auto& [id, finishedAt] : { std::pair { recent, now - hours(1) }, std::pair { older, now - days(2) },
                 std::pair { expired, now - days(9) } }) {
            secureStore.writeSealed(SecureSessionStore::fileName(id, "cvenc"), checkpoint(id, finishedAt).toJson());
        }
        secureStore.saveReview(archive(firstReview, now, now - hours(2)));
        secureStore.saveReview(archive(secondReview, now - days(3), now - days(3)));
        for (const char* extension : { "cvenc", "cvreview" }) {
            std::ofstream(folder() / SecureSessionStore::fileName(damaged, extension)) << "no sealed form at all";
        }
        secureStore.claimLocalOwner(owner);
        keychain->forgetLookups();
    }

    std::vector<std::string> namesInFolder() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

} // namespace

// A desktop keychain answers in milliseconds: once per file made a history of
// 500 reviews cost a second, and every checkpoint paid for each session file.
TEST_F(SecureSessionStoreKeyLookupTest, EveryOperationLooksTheKeyUpOnceWhateverItOpens)
{
    for (const Operation& operation : operations(secureStore)) {
        SCOPED_TRACE(operation.name);
        fillFolder();
        operation.run();
        EXPECT_EQ(keychain->lookups(), 1);
    }
}

TEST_F(SecureSessionStoreKeyLookupTest, TheNextOperationLooksTheKeyUpAgain)
{
    fillFolder();
    EXPECT_EQ(secureStore.allReviews().size(), 2u);
    const auto key = keychain->items().copy(keyService, "master-key-v1");
    keychain->items().remove(keyService, "master-key-v1");
    keychain->setHidesItems(true);

    // The files' key is out of sight, and none replaces it.
    EXPECT_THROW(secureStore.allReviews(), KeychainError);
    EXPECT_EQ(keychain->lookups(), 3); // the miss, and the look again under the lock
    keychain->items().add(keyService, "master-key-v1", *key);
    EXPECT_EQ(secureStore.allReviews().size(), 2u);
}

// The word that the key is had again makes the coordinator read what it
// could not (the history, the session the last run left): it is sent at the
// first lookup that finds the key after one or more the keychain refused,
// and at no other, or every checkpoint would read the whole store again.
TEST_F(SecureSessionStoreKeyLookupTest, TheKeyHadAgainIsToldOnceAfterEachRunOfRefusedLookups)
{
    const struct {
        const char* label;
        // Whether each lookup, in turn, finds the key.
        std::vector<bool> finds;
        int told;
    } rows[] = {
        { "refused, found, found", { false, true, true }, 1 },
        { "found, found", { true, true }, 0 },
        { "refused, refused, found", { false, false, true }, 1 },
        { "refused, found, refused, found", { false, true, false, true }, 2 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        int told = 0;
        const SecureSessionStore store(keychain,
            SecureSessionStore::LocalTime { clock, "UTC", [](const fs::path& path) { fs::remove(path); } }, {},
            [&told] { ++told; });
        for (const bool finds : row.finds) {
            keychain->failLookupsWith(
                finds ? nullptr : std::make_exception_ptr(KeychainError(KeychainError::Kind::interactionNotAllowed)));
            if (finds) {
                store.encryptionKey();
            } else {
                EXPECT_THROW(store.encryptionKey(), KeychainError);
            }
        }
        keychain->failLookupsWith(nullptr);
        EXPECT_EQ(told, row.told);
    }
}

// A locked or unreachable keychain says nothing about the files: turning it
// into "no sessions" or "no reviews" would hide the user's data behind an
// empty screen, and a purge or deleteToday working from such a list would act
// on a wrong picture. Whatever the lookup throws fails the operation, and no
// file is touched.
TEST_F(SecureSessionStoreKeyLookupTest, AKeychainFailureFailsEveryListingInsteadOfEmptyingIt)
{
    const std::vector<std::pair<const char*, std::exception_ptr>> failures {
        { "locked", std::make_exception_ptr(KeychainError(KeychainError::Kind::interactionNotAllowed)) },
        { "unreachable", std::make_exception_ptr(KeychainError(KeychainError::Kind::notAvailable)) },
        { "misbehaving store", std::make_exception_ptr(std::runtime_error("D-Bus reply malformed")) },
    };
    for (const auto& [failureName, failure] : failures) {
        for (const Operation& operation : operations(secureStore)) {
            if (!operation.lists) {
                continue;
            }
            SCOPED_TRACE(std::string(failureName) + ", " + operation.name);
            fillFolder();
            const auto before = namesInFolder();
            keychain->failLookupsWith(failure);
            try {
                operation.run();
                ADD_FAILURE() << "the listing hid the keychain failure";
            } catch (...) {
                EXPECT_TRUE(std::current_exception() == failure) << "passed on changed";
            }
            keychain->failLookupsWith(nullptr);
            EXPECT_EQ(namesInFolder(), before);
        }
    }
}

TEST_F(SecureSessionStoreKeyLookupTest, DamagedFilesAreStillSkippedOnceTheKeyIsHad)
{
    fillFolder();
    EXPECT_EQ(secureStore.allSessions().size(), 2u); // the expired one is purged
    EXPECT_EQ(secureStore.allReviews().size(), 2u);
    EXPECT_THROW(secureStore.review(damaged), CryptoError);

    // Files that are all damaged need no key, so a failing keychain cannot
    // show there: nothing opens either way.
    fs::remove_all(folder());
    fs::create_directories(folder());
    std::ofstream(folder() / SecureSessionStore::fileName(damaged, "cvreview")) << "short";
    keychain->forgetLookups();
    keychain->failLookupsWith(std::make_exception_ptr(KeychainError(KeychainError::Kind::interactionNotAllowed)));
    EXPECT_TRUE(secureStore.allReviews().empty());
    EXPECT_EQ(keychain->lookups(), 0);
}

// A key item of a length no cipher takes is not a property of any one file:
// every file would fail to open, and skipping them all would look like an
// empty history.
TEST_F(SecureSessionStoreKeyLookupTest, AKeyOfAnUnusableSizeFailsTheListing)
{
    fillFolder();
    keychain->items().remove(keyService, "master-key-v1");
    keychain->items().add(keyService, "master-key-v1", Platform::Bytes(20, 0x11));

    try {
        secureStore.allReviews();
        FAIL() << "the listing hid the unusable key";
    } catch (const CryptoError& error) {
        EXPECT_EQ(error.kind(), CryptoError::Kind::incorrectKeySize);
    }
    EXPECT_THROW(secureStore.allSessions(), CryptoError);
}
