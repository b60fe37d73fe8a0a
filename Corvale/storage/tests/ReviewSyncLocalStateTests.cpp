/*
 * Tests ReviewSyncLocalState's JSON coding and the SecureSessionStore operations that load and
 * save it for one account. The coding tests build on busyState, which has every field set, and
 * check the keys written, round trips through text, defaults for older files and which values fail
 * decoding. The store tests run on a scratch data home and an in-memory keychain, with
 * production_user_1 claimed as local owner and user_1 signed in. They check that only the
 * signed-in owner may read or write the sealed sync file, and that refused, damaged or failed
 * operations leave the file's bytes unchanged.
 */
#include "Corvale/storage/FileError.h"
#include "Corvale/storage/ReviewSyncLocalState.h"
#include "Corvale/storage/SecureSessionStore.h"
#include "Corvale/testing/FakeAccountModel.h"
#include "Corvale/testing/InMemorySecretStoreFixture.h"
#include "Corvale/testing/SealedStore.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "Platform/Paths.h"
#include "Platform/crypto/CryptoError.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace Corvale;
using Platform::Uuid;
using Platform::json::DecodingError;
using Platform::json::Json;
namespace fs = std::filesystem;

namespace {

const Uuid reviewA = *Uuid::fromString("00000000-0000-4000-8000-00000000000A");
const Uuid reviewB = *Uuid::fromString("00000000-0000-4000-8000-00000000000B");

// The cursor is 2^53 + 1, which a double would round to 2^53, so passing through a double would
// lose the last unit. The two pending mutations are in an order the round trip must keep.
ReviewSyncLocalState busyState(const QString& accountID)
{
    ReviewSyncLocalState state(accountID);
    state.cursor = 9007199254740993; // beyond a double's exact integers
    state.initialized = true;
    state.knownReviewIDs = { reviewA, reviewB };
    // reviewB is both known and deleted; the coding keeps the two lists apart.
    state.deletedReviewIDs = { reviewB };
    ReviewSyncMutation focus("m_2", reviewA, "focus");
    focus.focusType = IssueType::grammar;
    state.pending = { ReviewSyncMutation("m_1", reviewB, "delete"), focus };
    state.locallyAppliedFeedbackMutationIDs = { "m_0", "m_00" };
    state.lastSyncedAt = Platform::json::decodeDate(812345678.125);
    return state;
}

} // namespace

TEST(ReviewSyncLocalStateCodingTest, AFreshStateWritesEveryKeyButTheLastSync)
{
    // A fresh state writes zero, false and empty arrays instead of leaving keys out; lastSyncedAt
    // is absent because it is unset.
    EXPECT_EQ(ReviewSyncLocalState("user_1").toJson(),
        (Json { { "accountID", "user_1" }, { "cursor", 0 }, { "initialized", false },
            { "knownReviewIDs", Json::array() }, { "deletedReviewIDs", Json::array() }, { "pending", Json::array() },
            { "locallyAppliedFeedbackMutationIDs", Json::array() } }));
}

TEST(ReviewSyncLocalStateCodingTest, AStateSurvivesARoundTripThroughText)
{
    const Json json = busyState("user_1").toJson();
    // Comparing the re-encoded JSON checks every field at once; the cursor, queue order and date
    // are then also checked on the decoded state itself.
    const ReviewSyncLocalState decoded
        = ReviewSyncLocalState::fromJson(Platform::json::parse(Platform::json::write(json)));
    EXPECT_EQ(decoded.toJson(), json);
    EXPECT_EQ(decoded.cursor, 9007199254740993);
    EXPECT_EQ(decoded.pending.size(), 2u);
    EXPECT_EQ(decoded.pending[0].mutationID, "m_1") << "the queue keeps its order";
    EXPECT_EQ(decoded.lastSyncedAt, busyState("user_1").lastSyncedAt);
}

TEST(ReviewSyncLocalStateCodingTest, OlderFilesReadWithFreshDefaults)
{
    // Every key but accountID is set to null, which must read like a missing key.
    Json nulls { { "accountID", "user_1" } };
    for (const char* key : { "cursor", "initialized", "knownReviewIDs", "deletedReviewIDs", "pending",
             "locallyAppliedFeedbackMutationIDs", "lastSyncedAt" }) {
        nulls[key] = nullptr;
    }
    // A file from before lastSyncedAt existed: all other keys are present, with a non-default
    // cursor to show stored values are kept.
    Json beforeLastSync = ReviewSyncLocalState("user_1").toJson();
    beforeLastSync["cursor"] = 12;
    for (const Json& json : { Json { { "accountID", "user_1" } }, nulls }) {
        EXPECT_EQ(ReviewSyncLocalState::fromJson(json).toJson(), ReviewSyncLocalState("user_1").toJson())
            << json.dump();
    }
    const ReviewSyncLocalState older = ReviewSyncLocalState::fromJson(beforeLastSync);
    EXPECT_EQ(older.cursor, 12);
    EXPECT_EQ(older.lastSyncedAt, std::nullopt);
}

TEST(ReviewSyncLocalStateCodingTest, MissingAccountOrMistypedKeysFailTheRecord)
{
    // Each row either removes the key (a null value) or overwrites it with a wrong type. A missing
    // accountID fails, unlike the other keys, which fall back to defaults; a fractional cursor or
    // a date given as text is refused.
    const std::vector<std::pair<const char*, Json>> cases {
        { "accountID", nullptr },
        { "accountID", 1 },
        { "cursor", 1.5 },
        { "cursor", "3" },
        { "initialized", 1 },
        { "knownReviewIDs", reviewA.uuidString() },
        { "knownReviewIDs", Json::array({ "not-a-uuid" }) },
        { "deletedReviewIDs", Json::array({ 4 }) },
        { "pending", Json::object() },
        { "pending", Json::array({ Json::object() }) },
        { "locallyAppliedFeedbackMutationIDs", Json::array({ 4 }) },
        { "lastSyncedAt", "2026-12-12T00:00:00Z" },
    };
    for (const auto& [key, value] : cases) {
        Json json = busyState("user_1").toJson();
        if (value.is_null()) {
            json.erase(key);
        } else {
            json[key] = value;
        }
        EXPECT_THROW(ReviewSyncLocalState::fromJson(json), DecodingError) << key << " = " << value.dump();
    }
}

TEST(ReviewSyncOwnerRuleTest, EveryConditionMustHold)
{
    struct Case {
        const char* name;
        std::optional<QString> stored;
        std::optional<QString> owner;
        std::optional<QString> account;
        QString requested;
        bool expected;
    };
    // Owner keys carry an environment prefix, while the account and the request are bare IDs. A
    // match needs the stored and current owner keys to be equal, someone signed in, and a
    // non-empty request equal to that account, all compared exactly.
    const QString key = "production_user_1";
    const std::vector<Case> cases {
        { "all match", key, key, QString("user_1"), "user_1", true },
        { "no current owner", key, std::nullopt, QString("user_1"), "user_1", false },
        { "empty request", key, key, QString(""), "", false },
        { "no stored owner", std::nullopt, key, QString("user_1"), "user_1", false },
        { "another stored owner", QString("production_user_2"), key, QString("user_1"), "user_1", false },
        { "stored owner on staging", QString("staging_user_1"), key, QString("user_1"), "user_1", false },
        { "nobody signed in", key, key, std::nullopt, "user_1", false },
        { "another account requested", key, key, QString("user_1"), "user_2", false },
        { "request differs in case", key, key, QString("user_1"), "USER_1", false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SecureSessionStore::syncOwnerMatches(c.stored, c.owner, c.account, c.requested), c.expected)
            << c.name;
    }
}

namespace {

// Each test gets its own data home and keychain. The constructor claims production_user_1 as local
// owner before any test body runs, and user_1 is signed in, so the default path is the owner
// acting for itself.
class ReviewSyncStoreTest : public ::testing::Test {
protected:
    ReviewSyncStoreTest() { secureStore.claimLocalOwner("production_user_1"); }

    // The sealed sync state's location under the production data folder; tests read its raw bytes
    // to prove refused operations change nothing.
    static fs::path syncFile()
    {
        return Platform::Paths::applicationSupportDirectory() / "Corvale-Production" / "review-sync-v1.cvsync";
    }

    static std::string contents(const fs::path& path)
    {
        std::ifstream stream(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    }

    // Returns the kind of FileError the operation throws. Other exceptions propagate; if nothing
    // is thrown, it records a failure and returns a default kind.
    static FileError::Kind fileErrorOf(const std::function<void()>& operation)
    {
        try {
            operation();
        } catch (const FileError& error) {
            return error.kind();
        }
        ADD_FAILURE() << "no FileError";
        return {};
    }

    // The signed-in account as the sync-state operations take it.
    SecureSessionStore::SignedInAccount signedIn() const { return SecureSessionStore::SignedInAccount::of(account); }

    TemporaryDataHomeFixture home;
    InMemorySecretStoreFixture keychain;
    SecureSessionStore secureStore { keychain.shared() };
    FakeAccountModel account = FakeAccountModel::signedInAs("user_1");
};

} // namespace

TEST_F(ReviewSyncStoreTest, TheOwnersFirstLoadIsFreshAndWritesNothing)
{
    // Loading when there is no file yet returns a fresh state for the account and does not create
    // the file.
    const ReviewSyncLocalState state = secureStore.loadReviewSyncState("user_1", signedIn());
    EXPECT_EQ(state.toJson(), ReviewSyncLocalState("user_1").toJson());
    EXPECT_FALSE(fs::exists(syncFile()));
}

TEST_F(ReviewSyncStoreTest, ASavedStateIsSealedAndLoadsBack)
{
    secureStore.saveReviewSyncState(busyState("user_1"), signedIn());
    EXPECT_EQ(contents(syncFile()).find("user_1"), std::string::npos) << "the file must be sealed";
    EXPECT_EQ(secureStore.loadReviewSyncState("user_1", signedIn()).toJson(), busyState("user_1").toJson());

    // A second save replaces the first: the cleared queue and the advanced cursor must both load
    // back.
    ReviewSyncLocalState later = busyState("user_1");
    later.pending.clear();
    later.cursor += 1;
    secureStore.saveReviewSyncState(later, signedIn());
    EXPECT_EQ(secureStore.loadReviewSyncState("user_1", signedIn()).toJson(), later.toJson());
}

TEST_F(ReviewSyncStoreTest, OnlyTheSignedInOwnerMayLoadOrSave)
{
    secureStore.saveReviewSyncState(busyState("user_1"), signedIn());
    const std::string sealed = contents(syncFile());

    struct Case {
        const char* name;
        std::function<void(FakeAccountModel&)> arrange;
        QString requested;
    };
    // Each case changes who is signed in or what is requested. Each must be refused on both load
    // and save with the matching permission kind, and the sealed bytes must stay the same.
    const std::vector<Case> cases {
        { "another account requested", [](FakeAccountModel&) {}, "user_2" },
        { "empty account requested", [](FakeAccountModel&) {}, "" },
        { "signed out", [](FakeAccountModel& a) { a = FakeAccountModel::signedOut(); }, "user_1" },
        { "remembered but not confirmed",
            [](FakeAccountModel& a) {
                // A remembered account ID without a confirmed sign-in does not count as signed in.
                a = FakeAccountModel::signedOut();
                a.rememberedAccountID = "user_1";
            },
            "user_1" },
        { "same id on staging", [](FakeAccountModel& a) { a.staging = true; }, "user_1" },
        { "another account signed in", [](FakeAccountModel& a) { a = FakeAccountModel::signedInAs("user_2"); },
            "user_2" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAccountModel current = FakeAccountModel::signedInAs("user_1");
        c.arrange(current);
        const auto signedInNow = SecureSessionStore::SignedInAccount::of(current);
        EXPECT_EQ(fileErrorOf([&] { secureStore.loadReviewSyncState(c.requested, signedInNow); }),
            FileError::Kind::fileReadNoPermission);
        EXPECT_EQ(fileErrorOf([&] { secureStore.saveReviewSyncState(busyState(c.requested), signedInNow); }),
            FileError::Kind::fileWriteNoPermission);
        EXPECT_EQ(contents(syncFile()), sealed);
    }
    // Nobody signed in.
    EXPECT_EQ(
        fileErrorOf([&] { secureStore.loadReviewSyncState("user_1", {}); }), FileError::Kind::fileReadNoPermission);
    EXPECT_EQ(fileErrorOf([&] { secureStore.saveReviewSyncState(busyState("user_1"), {}); }),
        FileError::Kind::fileWriteNoPermission);
    EXPECT_EQ(contents(syncFile()), sealed);
}

TEST_F(ReviewSyncStoreTest, UnclaimedOrForeignOwnedDataIsRefusedToEvenTheSignedInAccount)
{
    secureStore.saveReviewSyncState(busyState("user_1"), signedIn());
    const std::string sealed = contents(syncFile());
    // Deleting the owner file leaves the data unclaimed; even user_1, signed in and naming itself,
    // is then refused.
    fs::remove(syncFile().parent_path() / SecureSessionStore::ownerFileName);

    EXPECT_EQ(fileErrorOf([&] { secureStore.loadReviewSyncState("user_1", signedIn()); }),
        FileError::Kind::fileReadNoPermission);
    EXPECT_EQ(fileErrorOf([&] { secureStore.saveReviewSyncState(busyState("user_1"), signedIn()); }),
        FileError::Kind::fileWriteNoPermission);

    // Claiming the data for another account makes it foreign-owned, which is refused the same way.
    secureStore.claimLocalOwner("production_user_2");
    EXPECT_EQ(fileErrorOf([&] { secureStore.loadReviewSyncState("user_1", signedIn()); }),
        FileError::Kind::fileReadNoPermission);
    EXPECT_EQ(fileErrorOf([&] { secureStore.saveReviewSyncState(busyState("user_1"), signedIn()); }),
        FileError::Kind::fileWriteNoPermission);
    EXPECT_EQ(contents(syncFile()), sealed);
}

TEST_F(ReviewSyncStoreTest, AnotherAccountsStateIsNeverHandedOut)
{
    // Writes user_2's state straight through writeSealed, so the file's accountID differs from the
    // requested user_1.
    secureStore.writeSealed(SecureSessionStore::reviewSyncFileName, busyState("user_2").toJson());
    const std::string sealed = contents(syncFile());

    EXPECT_EQ(fileErrorOf([&] { secureStore.loadReviewSyncState("user_1", signedIn()); }),
        FileError::Kind::fileReadNoPermission);
    EXPECT_EQ(contents(syncFile()), sealed);
}

TEST_F(ReviewSyncStoreTest, ADamagedFileFailsTheLoadAndStays)
{
    secureStore.saveReviewSyncState(busyState("user_1"), signedIn());
    std::string damaged = contents(syncFile());
    // Flipping one bit in the middle of the sealed bytes makes opening the file fail with a crypto
    // error, and the damaged file is left in place.
    damaged[damaged.size() / 2] ^= 0x01;
    std::ofstream(syncFile(), std::ios::binary | std::ios::trunc) << damaged;

    EXPECT_THROW(secureStore.loadReviewSyncState("user_1", signedIn()), Platform::crypto::CryptoError);
    EXPECT_EQ(contents(syncFile()), damaged);

    // A file that opens but lacks accountID fails decoding instead.
    secureStore.writeSealed(SecureSessionStore::reviewSyncFileName, Json { { "cursor", 3 } });
    EXPECT_THROW(secureStore.loadReviewSyncState("user_1", signedIn()), DecodingError);
}

TEST_F(ReviewSyncStoreTest, AFailedSaveKeepsThePreviousFile)
{
    secureStore.saveReviewSyncState(busyState("user_1"), signedIn());
    const std::string sealed = contents(syncFile());

    // The keychain refuses access during the save, which must throw and leave the earlier sealed
    // file unchanged byte for byte.
    keychain.store().setFailure(Platform::keychain::KeychainError::Kind::interactionNotAllowed);
    EXPECT_THROW(
        secureStore.saveReviewSyncState(ReviewSyncLocalState("user_1"), signedIn()), Platform::keychain::KeychainError);
    keychain.store().setFailure(std::nullopt);

    EXPECT_EQ(contents(syncFile()), sealed);
}
