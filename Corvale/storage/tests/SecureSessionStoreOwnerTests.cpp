/*
 * Exercises the sealed store's local owner record: claiming an owner, refusing invalid or
 * conflicting identities, and wiping session and review files through delete-all, account switch
 * and closed-account deletion, plus detecting legacy account data. Each case runs in
 * OwnerFileTest, which supplies a temporary data home, an in-memory keychain and one preferences
 * suite shared by the coaching policy and progress focus stores. fillFolder mixes sealed records,
 * an unsealed file with a session extension, files the store must leave alone and a nested folder.
 * Cases then compare the folder's top-level listing with what should remain. Refusals are read
 * back through fileErrorOf as a FileError kind.
 */
#include "Corvale/coaching/CoachingPolicyStore.h"
#include "Corvale/coaching/ProgressFocusStore.h"
#include "Corvale/storage/FileError.h"
#include "Corvale/storage/SecureSessionStore.h"
#include "Corvale/testing/InMemorySecretStoreFixture.h"
#include "Corvale/testing/SealedStore.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "Platform/Paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

using namespace Corvale;
using Platform::Bytes;
using Platform::json::Json;
namespace fs = std::filesystem;

namespace {

// A missing file yields empty bytes. Tests compare a sealed file byte for byte before and after an
// operation to prove nothing was written.
Bytes readBytes(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

// Returns the kind of the FileError the operation throws and checks its domain on the way. If
// nothing is thrown, the test fails and a value-initialized kind is returned. Other exception
// types pass straight through.
FileError::Kind fileErrorOf(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const FileError& error) {
        EXPECT_STREQ(error.domain().c_str(), "NSCocoaErrorDomain");
        return error.kind();
    }
    ADD_FAILURE() << "no FileError";
    return {};
}

class OwnerFileTest : public ::testing::Test {
protected:
    // Follows XDG_DATA_HOME, which a case may point elsewhere.
    fs::path folder() const { return Platform::Paths::applicationSupportDirectory() / "Corvale-Production"; }
    fs::path file(const std::string& name) const { return folder() / name; }

    // Sessions, reviews, the sync state and what is not the store's.
    void fillFolder()
    {
        // Sealed records go through writeSealed, so they are readable under the keychain key. The
        // plain files below are written directly.
        Corvale::testing::sealedStore().writeSealed("11111111-1111-4111-8111-111111111111.cvenc", Json { { "n", 1 } });
        Corvale::testing::sealedStore().writeSealed(
            "22222222-2222-4222-8222-222222222222.cvreview", Json { { "n", 2 } });
        Corvale::testing::sealedStore().writeSealed(
            SecureSessionStore::reviewSyncFileName, Json { { "accountID", "user" } });
        // Plain text under the session extension. The switch cases expect it to be removed, so
        // removal goes by name, not by whether the file opens.
        std::ofstream(file("unreadable.cvenc")) << "not sealed";
        std::ofstream(file("notes.txt")) << "keep";
        std::ofstream(file("UPPER.CVENC")) << "keep";
        // A session-extension file one level down. DeleteAll expects the journal folder to
        // survive, so the store does not descend into subfolders.
        fs::create_directories(file("journal") / "backend");
        std::ofstream(file("journal") / "backend" / "a.cvenc") << "keep";
    }

    // Top-level names only. The key lock file is dropped so that comparisons do not depend on
    // whether a key lookup created it.
    std::set<std::string> names() const
    {
        std::set<std::string> result;
        for (const auto& entry : fs::directory_iterator(folder())) {
            result.insert(entry.path().filename().string());
        }
        result.erase(".local-encryption-key.lock");
        return result;
    }

    // Entries every wipe must leave in place. "journal" stands for the whole nested folder.
    static std::set<std::string> untouchable() { return { "notes.txt", "UPPER.CVENC", "journal" }; }

    // Passes the fixture's own stores, so only preferences in this suite count.
    bool hasLegacyAccountData() const
    {
        return Corvale::testing::sealedStore().hasLegacyAccountData(coachingPolicy, progressFocus);
    }

    TemporaryDataHomeFixture home;
    InMemorySecretStoreFixture keychain;
    // coachingPolicy and progressFocus are declared after suite, and members initialize in
    // declaration order, so suite exists before either store uses it.
    Platform::Defaults suite { "com.corvale.app.production" };
    CoachingPolicyStore coachingPolicy { suite, Platform::SystemClock::shared() };
    ProgressFocusStore progressFocus { suite };
};

} // namespace

TEST_F(OwnerFileTest, ClaimRecordsTheFirstOwnerAsASealedRecord)
{
    // With nothing claimed, no owner is reported.
    EXPECT_EQ(Corvale::testing::sealedStore().localOwnerAccountID(), std::nullopt);
    Corvale::testing::sealedStore().claimLocalOwner("user_A-1");
    EXPECT_EQ(Corvale::testing::sealedStore().localOwnerAccountID(), QString("user_A-1"));
    // The owner is kept as an ordinary sealed JSON record, readable through readSealed.
    EXPECT_EQ(Corvale::testing::sealedStore().readSealed(SecureSessionStore::ownerFileName),
        (Json { { "accountID", "user_A-1" } }));
}

TEST_F(OwnerFileTest, ClaimChecksTheIdentityBeforeTouchingAnything)
{
    // The longest identity: the production scope word, "_" and a user ID of
    // the 128 characters a backend user ID may have, starting with the edge
    // characters of every allowed range.
    const QString longest = "production_azAZ09-_" + QString(120, QChar(u'a'));
    // "production_azAZ09-_" is 19 characters, and adding 120 gives 139, a user ID part of exactly
    // 128. longest + "a" makes that 129. The rest cover an empty identity, non-ASCII text,
    // whitespace, dots, slashes and a newline.
    std::vector<QString> invalid {
        "", longest + "a", "caf\u00e9", "a b", " ab", "ab ", ".ab", "a.b", "ab.", "a/b", "a\nb",
        QString::fromUtf8("\xef\xbc\xa1"), // a full-width letter
    };
    // The neighbours of those ranges.
    for (const QChar neighbour : QStringLiteral("`{@[:/")) {
        // Each character sits just outside one allowed range: '`' and '{' border a–z, '@' and '['
        // border A–Z, and '/' and ':' border 0–9.
        invalid.push_back("production_az" + QString(neighbour));
    }
    for (const QString& identity : invalid) {
        EXPECT_EQ(fileErrorOf([&] { Corvale::testing::sealedStore().claimLocalOwner(identity); }),
            FileError::Kind::fileWriteInvalidFileName)
            << identity.toStdString();
    }
    // No owner file and an empty keychain show the identity is checked before any key is fetched
    // or minted.
    EXPECT_FALSE(fs::exists(file(SecureSessionStore::ownerFileName)));
    EXPECT_EQ(keychain.store().itemCount(), 0u) << "nothing may be read or written for an invalid identity";

    // The 128-character user ID is accepted, so the limit is inclusive.
    Corvale::testing::sealedStore().claimLocalOwner(longest);
    EXPECT_EQ(Corvale::testing::sealedStore().localOwnerAccountID(), longest);
}

TEST_F(OwnerFileTest, ClaimKeepsAStoredOwner)
{
    Corvale::testing::sealedStore().claimLocalOwner("owner_a");
    // A rewrite would seal with a fresh nonce, so unchanged bytes prove a repeated claim writes
    // nothing.
    const Bytes sealed = readBytes(file(SecureSessionStore::ownerFileName));

    Corvale::testing::sealedStore().claimLocalOwner("owner_a");
    EXPECT_EQ(readBytes(file(SecureSessionStore::ownerFileName)), sealed) << "a re-claim must write nothing";

    // A different stored owner is refused with a permission error, and the file is left unchanged.
    EXPECT_EQ(fileErrorOf([] { Corvale::testing::sealedStore().claimLocalOwner("owner_b"); }),
        FileError::Kind::fileWriteNoPermission);
    EXPECT_EQ(readBytes(file(SecureSessionStore::ownerFileName)), sealed);
    // The comparison is case-sensitive: an identity that differs only in case is refused too.
    EXPECT_EQ(fileErrorOf([] { Corvale::testing::sealedStore().claimLocalOwner("OWNER_A"); }),
        FileError::Kind::fileWriteNoPermission);
}

TEST_F(OwnerFileTest, DeleteAllRemovesOnlySessionAndReviewFiles)
{
    Corvale::testing::sealedStore().claimLocalOwner("owner_a");
    fillFolder();
    // value() throws if the claim did not leave a key, failing the test before the wipe.
    const Bytes key = keychain.store().copy("com.corvale.app.local-encryption.production", "master-key-v1").value();

    Corvale::testing::sealedStore().deleteAll();

    std::set<std::string> expected = untouchable();
    // Only the sealed session, the review and the unsealed .cvenc are gone. The owner and sync
    // state files stay.
    expected.insert({ SecureSessionStore::ownerFileName, SecureSessionStore::reviewSyncFileName });
    EXPECT_EQ(names(), expected);
    EXPECT_TRUE(fs::exists(file("journal") / "backend" / "a.cvenc"));
    EXPECT_EQ(keychain.store().copy("com.corvale.app.local-encryption.production", "master-key-v1"), key);
}

TEST_F(OwnerFileTest, AccountSwitchWipesThePreviousOwnersDataAndClaimsForTheNewOne)
{
    Corvale::testing::sealedStore().claimLocalOwner("owner_a");
    fillFolder();

    // Unlike deleteAll, a switch also removes the sync state and replaces the owner record.
    Corvale::testing::sealedStore().clearForAccountSwitch(QString("owner_a"), "owner_b");

    std::set<std::string> expected = untouchable();
    expected.insert(SecureSessionStore::ownerFileName);
    EXPECT_EQ(names(), expected);
    EXPECT_EQ(Corvale::testing::sealedStore().localOwnerAccountID(), QString("owner_b"));
}

TEST_F(OwnerFileTest, AccountSwitchFromNoOwnerClaimsWithoutAnOwnerFile)
{
    fillFolder();
    // An absent expected owner matches a folder with no owner file.
    Corvale::testing::sealedStore().clearForAccountSwitch(std::nullopt, "owner_b");
    EXPECT_EQ(Corvale::testing::sealedStore().localOwnerAccountID(), QString("owner_b"));
    EXPECT_FALSE(fs::exists(file("unreadable.cvenc")));
}

TEST_F(OwnerFileTest, AccountSwitchRefusesBeforeRemovingAnything)
{
    struct Case {
        const char* name;
        std::optional<QString> storedOwner;
        std::optional<QString> expectedOwner;
        QString newOwner;
        FileError::Kind error;
    };
    // The three mismatches between expected and stored owner fail with the unknown-write kind. An
    // invalid new owner fails on its name even when the expected owner matches.
    const std::vector<Case> cases {
        { "owner stored, none expected", QString("owner_a"), std::nullopt, "owner_b",
            FileError::Kind::fileWriteUnknown },
        { "another owner stored", QString("owner_a"), QString("owner_c"), "owner_b",
            FileError::Kind::fileWriteUnknown },
        { "none stored, one expected", std::nullopt, QString("owner_a"), "owner_b", FileError::Kind::fileWriteUnknown },
        { "invalid new owner", QString("owner_a"), QString("owner_a"), "owner b",
            FileError::Kind::fileWriteInvalidFileName },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh data home per case, which folder() follows, so earlier cases' files do not leak
        // in.
        TemporaryDataHomeFixture freshHome;
        if (c.storedOwner) {
            Corvale::testing::sealedStore().claimLocalOwner(*c.storedOwner);
        }
        fillFolder();
        const std::set<std::string> before = names();

        EXPECT_EQ(
            fileErrorOf([&] { Corvale::testing::sealedStore().clearForAccountSwitch(c.expectedOwner, c.newOwner); }),
            c.error);
        // Refusal removes nothing and leaves the stored owner as it was.
        EXPECT_EQ(names(), before);
        EXPECT_EQ(Corvale::testing::sealedStore().localOwnerAccountID(), c.storedOwner);
    }
}

TEST_F(OwnerFileTest, ClosedAccountWipeHappensOnlyForTheOwner)
{
    fillFolder();
    const std::set<std::string> unowned = names();
    // Without a stored owner, a closed account is not the owner's, so nothing is removed and false
    // is returned.
    EXPECT_FALSE(Corvale::testing::sealedStore().deleteClosedAccount("owner_a"));
    EXPECT_EQ(names(), unowned);

    Corvale::testing::sealedStore().claimLocalOwner("owner_a");
    const std::set<std::string> owned = names();
    EXPECT_FALSE(Corvale::testing::sealedStore().deleteClosedAccount("owner_b"));
    EXPECT_EQ(names(), owned);

    // For the owner, everything but the untouchable entries goes, including the owner and sync
    // state files.
    EXPECT_TRUE(Corvale::testing::sealedStore().deleteClosedAccount("owner_a"));
    EXPECT_EQ(names(), untouchable());
    EXPECT_EQ(Corvale::testing::sealedStore().localOwnerAccountID(), std::nullopt);
    EXPECT_EQ(keychain.store().itemCount(), 1u) << "the key outlives every wipe";
}

TEST_F(OwnerFileTest, LegacyDataIsAnySessionOrReviewFileOrALegacyPreference)
{
    fs::create_directories(folder());
    std::ofstream(file("notes.txt")) << "x";
    std::ofstream(file(SecureSessionStore::ownerFileName)) << "x";
    // Neither an unrelated file nor the owner file counts as legacy data.
    EXPECT_FALSE(hasLegacyAccountData());

    std::ofstream(file("unreadable.cvenc")) << "x";
    EXPECT_TRUE(hasLegacyAccountData());
    fs::remove(file("unreadable.cvenc"));
    std::ofstream(file("unreadable.cvreview")) << "x";
    EXPECT_TRUE(hasLegacyAccountData());
    fs::remove(file("unreadable.cvreview"));
    // Detection goes by file names alone. No key was fetched or minted.
    EXPECT_EQ(keychain.store().itemCount(), 0u) << "files are not opened";
}

TEST_F(OwnerFileTest, LegacyPreferencesAreAnUpdatedPolicyOrAStoredFocus)
{
    // A freshly stored default policy and an unknown focus are no user data.
    coachingPolicy.ensureStored();
    // Stores a value that names no issue type.
    suite.set("notAType", ProgressFocusStore::key);
    EXPECT_FALSE(hasLegacyAccountData());

    progressFocus.save(IssueType::clarity);
    EXPECT_TRUE(hasLegacyAccountData());
    progressFocus.clear();

    // Even an update that changes nothing marks the policy as updated.
    coachingPolicy.update([](CoachingPolicy&) {});
    EXPECT_TRUE(hasLegacyAccountData());

    // Only the suite it is given counts.
    coachingPolicy.clear();
    // Preferences written to another suite do not count.
    const Platform::Defaults other("com.corvale.tests.other");
    CoachingPolicyStore(other, Platform::SystemClock::shared()).update([](CoachingPolicy&) {});
    ProgressFocusStore(other).save(IssueType::clarity);
    EXPECT_FALSE(hasLegacyAccountData());
}
