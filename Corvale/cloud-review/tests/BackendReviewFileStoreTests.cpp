/*
 * Exercises BackendReviewFileStore against a real temporary folder, an in-memory or purpose-built
 * keychain and a manual clock. Each test drives the store's load, save and delete coroutines
 * through runTask, then inspects the files left behind: the sealed .cvbackend journal,
 * .cvquarantine copies set aside when a journal cannot be read, .cvclosed markers and staged
 * copies of interrupted saves. The fixture builds one store at construction and lets a test swap
 * the keychain, folder or key before calling makeStore again. Two hand-written keychains near the
 * end let tests force concurrent key lookups or observe whether the key-creation lock is held
 * during a lookup.
 */
#include "Corvale/backend/testing/BackendEnvironmentTestAccess.h"
#include "Corvale/backend/testing/LoopbackBackend.h"
#include "Corvale/cloud-review/BackendReviewFileStore.h"
#include "Corvale/cloud-review/tests/JournalTestSupport.h"
#include "Corvale/testing/HidingSecretStore.h"
#include "Corvale/testing/CoroutineHarness.h"
#include "Corvale/testing/InMemorySecretStoreFixture.h"
#include "Corvale/testing/RecordedEvents.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "Corvale/testing/TestExecutors.h"
#include "Platform/AtomicFileStaging.h"
#include "Platform/ReadWholeFile.h"
#include "Platform/crypto/AesGcm.h"
#include "Platform/keychain/InMemorySecretStore.h"
#include "Platform/qt/Executor.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>

namespace Corvale::file_store_tests {

using namespace journal_testing;
namespace fs = std::filesystem;
namespace json = Platform::json;
using Platform::Bytes;
using Platform::crypto::AesGcm;
using Platform::crypto::SymmetricKey;
using namespace std::chrono_literals;

// Two accounts, so tests can check that one account's files and key never serve or disturb the
// other's.
const QString user = "user_1";
const QString otherUser = "user_2";
// Fixed instant the store's clock reports; the age tests derive their boundaries from it, such as
// storeNow - 604'800s for exactly seven days earlier.
const Platform::Clock::TimePoint storeNow = std::chrono::sys_days(std::chrono::year(2026) / 3 / 2) + 9h;

Bytes fileBytes(const fs::path& path)
{
    return Platform::readWholeFileBytes(path);
}

void writeBytes(const fs::path& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Sets both the access and the modification time to date, split into whole seconds since the epoch
// and the nanosecond remainder; the assertion fails the calling test if the call errs.
void setModificationDate(const fs::path& path, Platform::Clock::TimePoint date)
{
    const auto sinceEpoch = date.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    const timespec times[2] = {
        { static_cast<time_t>(seconds.count()), static_cast<long>((sinceEpoch - seconds) / 1ns) },
        { static_cast<time_t>(seconds.count()), static_cast<long>((sinceEpoch - seconds) / 1ns) },
    };
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

mode_t permissionsOf(const fs::path& path)
{
    struct stat status { };
    ::stat(path.c_str(), &status);
    // Keeps only the nine permission bits, so results compare directly with 0600 and 0700.
    return status.st_mode & 0777;
}

// A journal whose pending review has been resolved (its task failed).
BackendReviewJournal resolvedJournal(Platform::Clock::TimePoint createdAt)
{
    // The failed task makes the review resolved; clearing the segments and choosing createdAt lets
    // the age tests decide how old the resolved review looks.
    BackendPendingReview pending = pendingReview(task("task_1", "failed"));
    pending.segments.clear();
    pending.createdAt = createdAt;
    return journalWith(pending);
}

// A pending review whose single segment is padded so the journal's JSON is
// exactly `bytes` long.
BackendReviewJournal journalOfSize(std::size_t bytes)
{
    // Measures the JSON with an empty segment text, then pads with 'x', one byte each in JSON, so
    // the total is exactly bytes: a base of 300 and bytes of 1000 give 700 x's. bytes must be at
    // least that base length.
    BackendReviewJournal journal = journalWith(pendingReview());
    journal.pending->segments = { { "S1", "" } };
    const std::size_t base = json::write(journal.toJson()).size();
    journal.pending->segments[0].text = QString(static_cast<qsizetype>(bytes - base), u'x');
    return journal;
}

// Members are initialised in declaration order, so store, declared after the folder, keychain,
// clock and key, is built once all of them are set.
class BackendReviewFileStoreTest : public ::testing::Test {
protected:
    // Key creation locks a file in the data scope's folder.
    TemporaryDataHomeFixture privateHome;
    // Parent of every folder a test uses; removed with the fixture.
    QTemporaryDir scratch;
    InMemorySecretStoreFixture keychain;
    testing::RecordedEvents events;
    // The store reads time only through this clock, via the lambda makeStore hands it.
    Platform::ManualClock clock { storeNow };
    const SymmetricKey testKey = SymmetricKey::random();
    const BackendEnvironment environment = testing::LoopbackBackend::environment();
    // A test may reassign it before calling makeStore to give a later store a different folder.
    fs::path folder = fs::path(scratch.path().toStdString()) / "Corvale-Production" / "backend";
    // The keychain of the stores makeStore makes from then on.
    std::shared_ptr<Platform::keychain::SecretStore> secrets = keychain.shared();

    // Builds a store on the current folder and secrets. A given key is used as it is, so the
    // keychain is not consulted; a null key makes the store get its key from the keychain, and a
    // null backend leaves it without an environment.
    std::unique_ptr<BackendReviewFileStore> makeStore(std::optional<SymmetricKey> key,
        std::optional<BackendEnvironment> backend, Platform::qt::Executor& executor = testing::executors().storage)
    {
        return std::make_unique<BackendReviewFileStore>(
            executor, secrets, folder, std::move(key), std::move(backend), [this] { return clock.now(); });
    }

    std::unique_ptr<BackendReviewFileStore> store = makeStore(testKey, environment);

    fs::path journalFile(const QString& userID) const
    {
        // The account hash plus .cvbackend, so tests find a journal without listing the folder.
        return folder / (BackendReviewFileStore::accountHash(userID) + ".cvbackend");
    }

    fs::path quarantineFile(const QString& userID, const std::string& id = "0A2504E0-4F89-11D3-9A0C-0305E82C3301") const
    {
        // Quarantine copies carry the account hash, an id and .cvquarantine; the default id suits
        // tests that need just one copy.
        return folder / (BackendReviewFileStore::accountHash(userID) + "." + id + ".cvquarantine");
    }

    std::vector<fs::path> quarantined(const QString& userID) const
    {
        std::vector<fs::path> found;
        // A missing folder means nothing was set aside, not an error.
        if (!fs::exists(folder)) {
            return found;
        }
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            // Matching the hash plus a dot keeps one account's copies apart from another's.
            if (name.starts_with(BackendReviewFileStore::accountHash(userID) + ".")
                && name.ends_with(".cvquarantine")) {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    void sealInto(const QString& userID, const std::string& plaintext, const SymmetricKey& key)
    {
        // Seals as the store does, with the account ID as authenticated data, so plaintexts the
        // store would never write can be tested behind a valid seal.
        fs::create_directories(folder);
        writeBytes(journalFile(userID),
            AesGcm::sealAuthenticating(
                Platform::bytesFromString(plaintext), key, Platform::bytesFromString(userID.toStdString())));
    }

    // Thin wrappers over runTask that default to the first account, so tests read as plain calls.
    BackendReviewJournal load(const QString& userID = user) { return runTask(store->load(userID)); }
    void save(const BackendReviewJournal& journal, const QString& userID = user)
    {
        runTask(store->save(journal, userID));
    }

    std::optional<BackendWorkflowError::Kind> saveFailure(
        const BackendReviewJournal& journal, const QString& userID = user)
    {
        // Reports the kind of BackendWorkflowError the save raised, so tests compare kinds rather
        // than messages.
        return errorKind<BackendWorkflowError>([&] { save(journal, userID); });
    }

    // Loads a damaged journal file and checks it was set aside whole.
    void expectQuarantined(const Bytes& bytes, const std::string& label)
    {
        // Counting before the load lets the helper run several times within one test and still
        // expect exactly one more event each time.
        const int before = events.count("review_local_checkpoint_quarantined");
        EXPECT_EQ(coded(load()), coded(BackendReviewJournal())) << label;
        EXPECT_FALSE(fs::exists(journalFile(user))) << label;
        const auto copies = quarantined(user);
        ASSERT_EQ(copies.size(), 1u) << label;
        EXPECT_EQ(fileBytes(copies[0]), bytes) << label << ": the copy holds the bytes the file had";
        EXPECT_EQ(events.count("review_local_checkpoint_quarantined"), before + 1) << label;
        // Removing the copy leaves none behind, so the next case's check for exactly one copy
        // holds.
        fs::remove(copies[0]);
    }
};

TEST_F(BackendReviewFileStoreTest, FirstLoadCreatesNothing)
{
    // A load with no file yields the default journal and does not even create the folder.
    EXPECT_EQ(coded(load()), coded(BackendReviewJournal()));
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(BackendReviewFileStoreTest, SavedJournalComesBackUnchangedAndPrivate)
{
    const BackendReviewJournal journal
        = journalWith(pendingReview(task("task_1", "running")), { task("t0", "failed") });
    save(journal);
    EXPECT_EQ(coded(load()), coded(journal));
    // Saving creates the file as 0600, and its folder and every missing parent as 0700.
    EXPECT_EQ(permissionsOf(journalFile(user)), 0600u);
    EXPECT_EQ(permissionsOf(folder), 0700u);
    EXPECT_EQ(permissionsOf(folder.parent_path()), 0700u) << "missing parents are private too";
    const Bytes sealed = fileBytes(journalFile(user));
    // The file is the journal's JSON plus 28 bytes of seal overhead, so nothing else is stored
    // beside the sealed text.
    EXPECT_EQ(sealed.size(), json::write(journal.toJson()).size() + 28);
    EXPECT_TRUE(quarantined(user).empty());
}

TEST_F(BackendReviewFileStoreTest, AnotherAccountsFileDoesNotOpen)
{
    // A valid file copied under the second account's name fails to open, because the seal binds
    // the account ID as authenticated data; the copy is set aside and the owner's file stays.
    save(journalWith(pendingReview()));
    const Bytes sealed = fileBytes(journalFile(user));
    writeBytes(journalFile(otherUser), sealed);
    EXPECT_EQ(coded(runTask(store->load(otherUser))), coded(BackendReviewJournal()));
    const auto copies = quarantined(otherUser);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(fileBytes(copies[0]), sealed);
    EXPECT_TRUE(fs::exists(journalFile(user)));
}

TEST_F(BackendReviewFileStoreTest, UnreadableFilesAreSetAside)
{
    save(journalWith(pendingReview()));
    const Bytes good = fileBytes(journalFile(user));
    Bytes changed = good;
    // Flipping one bit at offset 40 is enough to make authentication fail.
    changed[40] ^= 0x01;
    const Bytes otherKey = AesGcm::sealAuthenticating(Platform::bytesFromString(coded(journalWith(pendingReview()))),
        SymmetricKey::random(), Platform::bytesFromString("user_1"));
    // 27 bytes is one short of the 28-byte seal overhead, so it cannot hold even an empty
    // plaintext.
    const std::vector<std::pair<std::string, Bytes>> cases {
        { "27 bytes", Bytes(good.begin(), good.begin() + 27) },
        { "one byte changed", changed },
        { "sealed under another key", otherKey },
    };
    for (const auto& [label, bytes] : cases) {
        writeBytes(journalFile(user), bytes);
        expectQuarantined(bytes, label);
    }

    // Plaintexts sealed correctly under the right key that the store still refuses: a version
    // other than 1, another account's pending review, cut-off JSON and JSON without history.
    BackendReviewJournal version2 = journalWith(pendingReview());
    version2.version = 2;
    BackendPendingReview foreign = pendingReview();
    foreign.userID = otherUser;
    const std::vector<std::pair<std::string, std::string>> plaintexts {
        { "version 2", coded(version2) },
        { "another account's pending review", coded(journalWith(foreign)) },
        { "not JSON", "{\"version\":1," },
        { "not a journal", R"({"version":1})" },
    };
    for (const auto& [label, plaintext] : plaintexts) {
        sealInto(user, plaintext, testKey);
        // The bytes are read before the load so the quarantine copy can be compared with them.
        expectQuarantined(fileBytes(journalFile(user)), label);
    }
}

TEST_F(BackendReviewFileStoreTest, FileSizeLimitIsCheckedBeforeReading)
{
    // Both seal a readable journal: only the size decides.
    const std::size_t limit = BackendReviewFileStore::maximumFileBytes;
    // A plaintext of limit - 28 bytes seals to exactly limit bytes; limit - 27 gives limit + 1,
    // which is set aside even though it would decrypt.
    sealInto(user, coded(journalOfSize(limit - 28)), testKey);
    ASSERT_EQ(fs::file_size(journalFile(user)), limit);
    EXPECT_TRUE(load().pending.has_value()) << "a file of exactly the limit is read";

    sealInto(user, coded(journalOfSize(limit - 27)), testKey);
    ASSERT_EQ(fs::file_size(journalFile(user)), limit + 1);
    expectQuarantined(fileBytes(journalFile(user)), "one byte over the limit");
}

TEST_F(BackendReviewFileStoreTest, JournalSizeLimitOnSave)
{
    // maximumJournalBytes bounds the JSON before sealing: the largest allowed journal saves and
    // reads back at full length, while one byte more fails as storage and writes nothing.
    const BackendReviewJournal largest = journalOfSize(BackendReviewFileStore::maximumJournalBytes);
    save(largest);
    EXPECT_EQ(load().pending->segments[0].text.size(), largest.pending->segments[0].text.size());

    // Removed so the failing save can be seen to leave no file.
    fs::remove(journalFile(user));
    EXPECT_EQ(saveFailure(journalOfSize(BackendReviewFileStore::maximumJournalBytes + 1)),
        BackendWorkflowError::Kind::storage);
    EXPECT_FALSE(fs::exists(journalFile(user)));
}

TEST_F(BackendReviewFileStoreTest, SaveRefusesAnotherAccountsPendingReview)
{
    // pendingReview() belongs to the first account, so saving it under the second fails as storage
    // and writes nothing.
    EXPECT_EQ(saveFailure(journalWith(pendingReview()), otherUser), BackendWorkflowError::Kind::storage);
    EXPECT_FALSE(fs::exists(journalFile(otherUser)));
}

TEST_F(BackendReviewFileStoreTest, ClosedAccountStaysClosed)
{
    save(journalWith(pendingReview()));
    save(journalWith(pendingReview(std::nullopt, otherUser)), otherUser);
    fs::create_directories(folder);
    writeBytes(quarantineFile(user), Bytes { 1, 2, 3 });
    writeBytes(quarantineFile(otherUser), Bytes { 4 });

    // Closing leaves an empty .cvclosed marker and deletes that account's journal and quarantine
    // copies, while the other account's files stay.
    runTask(store->deleteClosedAccount(user));
    EXPECT_TRUE(fs::exists(folder / (BackendReviewFileStore::accountHash(user) + ".cvclosed")));
    EXPECT_EQ(fs::file_size(folder / (BackendReviewFileStore::accountHash(user) + ".cvclosed")), 0u);
    EXPECT_FALSE(fs::exists(journalFile(user)));
    EXPECT_TRUE(quarantined(user).empty());
    EXPECT_TRUE(fs::exists(journalFile(otherUser)));
    EXPECT_TRUE(fs::exists(quarantineFile(otherUser)));

    // Once closed, every save of the account fails as storage.
    EXPECT_EQ(saveFailure(journalWith(pendingReview())), BackendWorkflowError::Kind::storage);
    EXPECT_FALSE(fs::exists(journalFile(user)));
    // A file that appears anyway is not even looked at.
    writeBytes(journalFile(user), Bytes { 9, 9 });
    // The load returns the empty journal without reading the file, so nothing is quarantined and
    // no quarantine event is recorded.
    EXPECT_EQ(coded(load()), coded(BackendReviewJournal()));
    EXPECT_TRUE(fs::exists(journalFile(user)));
    EXPECT_TRUE(quarantined(user).empty());
    EXPECT_EQ(events.count("review_local_checkpoint_quarantined"), 0);
}

// A save killed between writing and renaming leaves a whole sealed copy of
// the journal, a pending review's text among it, hidden in the folder: the
// first operation of a store takes it away, and so does closing an account.
// The user's own hidden files stay.
TEST_F(BackendReviewFileStoreTest, StagedCopiesOfKilledSavesAreSwept)
{
    save(journalWith(pendingReview()));
    const fs::path notes = folder / ".notes.tmp";
    writeBytes(notes, Bytes { 1 });
    const auto leaveStagedCopy = [&] {
        // pathBeside names the staging file a save writes before renaming; copying the journal
        // there mimics a save killed in between.
        const fs::path staged = Platform::AtomicFileStaging::pathBeside(journalFile(user));
        writeBytes(staged, fileBytes(journalFile(user)));
        return staged;
    };

    const fs::path beforeOpen = leaveStagedCopy();
    // A fresh store sweeps at its first operation, so the load is what triggers the sweep.
    store = makeStore(testKey, environment);
    load();
    EXPECT_FALSE(fs::exists(beforeOpen)) << "left at the store's open";

    const fs::path beforeClosing = leaveStagedCopy();
    // Closing any account, here the second, still sweeps the staged copy of the first account's
    // journal; .notes.tmp, not a staging name, stays.
    runTask(store->deleteClosedAccount(otherUser));
    EXPECT_FALSE(fs::exists(beforeClosing)) << "left by closing an account";
    EXPECT_TRUE(fs::exists(notes));
}

TEST_F(BackendReviewFileStoreTest, ResolvedJournalsGoAfterAWeek)
{
    struct Case {
        const char* label;
        BackendReviewJournal journal;
        // When set, the saved file's modification time is moved back to this instant before
        // loading.
        std::optional<Platform::Clock::TimePoint> modified;
        bool deleted;
    };
    // Resolved journals age by the pending review's createdAt, journals without a pending review
    // by the file's modification time; exactly 604'800 s (seven days) already counts as expired,
    // and a running task keeps a journal whatever its age.
    const std::vector<Case> cases {
        { "created 7 days and 1 s ago", resolvedJournal(storeNow - 604'801s), std::nullopt, true },
        { "created exactly 7 days ago", resolvedJournal(storeNow - 604'800s), std::nullopt, true },
        { "created 6 days ago", resolvedJournal(storeNow - 6 * 24h), std::nullopt, false },
        { "unresolved and old", journalWith(pendingReview(task("task_1", "running"))), std::nullopt, false },
        { "no pending review, written 7 days and 1 s ago", BackendReviewJournal(), storeNow - 604'801s, true },
        { "no pending review, written 6 days ago", BackendReviewJournal(), storeNow - 6 * 24h, false },
    };
    for (const Case& c : cases) {
        save(c.journal);
        if (c.modified) {
            setModificationDate(journalFile(user), *c.modified);
        }
        EXPECT_EQ(coded(load()), coded(c.deleted ? BackendReviewJournal() : c.journal)) << c.label;
        EXPECT_EQ(fs::exists(journalFile(user)), !c.deleted) << c.label;
        // Removed so each case starts with no file.
        fs::remove(journalFile(user));
    }
}

TEST_F(BackendReviewFileStoreTest, OldQuarantinedCopiesArePrunedAtTheAccountsNextLoad)
{
    fs::create_directories(folder);
    const fs::path old = quarantineFile(user, "00000000-0000-4000-8000-000000000001");
    const fs::path recent = quarantineFile(user, "00000000-0000-4000-8000-000000000002");
    const fs::path othersOld = quarantineFile(otherUser);
    for (const auto& path : { old, recent, othersOld }) {
        writeBytes(path, Bytes { 1 });
    }
    // Same boundary as for journals: a copy 604'800 s old is pruned and one 604'799 s old kept;
    // the other account's copy, 900'000 s old, stays because only the loading account's copies are
    // pruned.
    setModificationDate(old, storeNow - 604'800s);
    setModificationDate(recent, storeNow - 604'799s);
    setModificationDate(othersOld, storeNow - 900'000s);

    load();
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(recent));
    EXPECT_TRUE(fs::exists(othersOld));
}

TEST_F(BackendReviewFileStoreTest, DeleteResolvedLocalCopy)
{
    fs::create_directories(folder);
    writeBytes(quarantineFile(user), Bytes { 1 });
    setModificationDate(quarantineFile(user), storeNow - 900'000s);
    // With no journal file, nothing is loaded, so even an old copy is not pruned.
    runTask(store->deleteResolvedLocalCopy(user));
    EXPECT_TRUE(fs::exists(quarantineFile(user))) << "without a journal file nothing is loaded";

    save(journalWith(pendingReview(task("task_1", "running"))));
    // A running task keeps the local copy: the call throws pendingReview and the file stays.
    EXPECT_EQ(errorKind<BackendWorkflowError>([&] { runTask(store->deleteResolvedLocalCopy(user)); }),
        BackendWorkflowError::Kind::pendingReview);
    EXPECT_TRUE(fs::exists(journalFile(user)));

    // A resolved journal created just now is deleted on request, without waiting a week.
    save(resolvedJournal(storeNow));
    runTask(store->deleteResolvedLocalCopy(user));
    EXPECT_FALSE(fs::exists(journalFile(user)));
}

TEST_F(BackendReviewFileStoreTest, JournalKeyLivesInTheKeychain)
{
    // With a null key the store fetches or creates its key in the keychain.
    store = makeStore(std::nullopt, environment);
    save(journalWith(pendingReview()));
    EXPECT_EQ(keychain.store().itemCount(), 1u);
    // The item sits under the credential service plus ".journal", account encryption-v1, and holds
    // a 32-byte key.
    const auto stored
        = keychain.store().copy(environment.credentialService().toStdString() + ".journal", "encryption-v1");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->size(), 32u);

    // A second store of the same backend uses the same item.
    const auto second = makeStore(std::nullopt, environment);
    EXPECT_TRUE(runTask(second->load(user)).pending.has_value());
    runTask(second->save(journalWith(pendingReview()), user));
    // addCount still at 1 shows the second store read the existing item instead of adding its own.
    EXPECT_EQ(keychain.store().addCount(), 1u);

    // The local debug backend gets a fixed service name of its own.
    EXPECT_EQ(BackendReviewFileStore::keyService(
                  BackendEnvironmentTestAccess::make(BackendEnvironment::Kind::local, "http://localhost:8080")),
        "com.corvale.app.debug.backend.local-debug-journal");
}

TEST_F(BackendReviewFileStoreTest, KeyFailuresAreStorageFailures)
{
    store = makeStore(std::nullopt, environment);
    // A keychain refusing interaction fails the save as storage, and the store must not create a
    // key, since the refusal does not show whether one exists.
    keychain.store().setFailure(Platform::keychain::KeychainError::Kind::interactionNotAllowed);
    EXPECT_EQ(saveFailure(journalWith(pendingReview())), BackendWorkflowError::Kind::storage);
    keychain.store().setFailure(std::nullopt);
    EXPECT_EQ(keychain.store().itemCount(), 0u) << "a locked keychain is never taken for an empty one";
    EXPECT_FALSE(fs::exists(journalFile(user)));

    // A stored key of 31 bytes, one short of the 32 the store makes, is rejected on save and on
    // load alike.
    keychain.store().add(BackendReviewFileStore::keyService(environment), "encryption-v1", Bytes(31, 7));
    EXPECT_EQ(saveFailure(journalWith(pendingReview())), BackendWorkflowError::Kind::storage);
    // Sealed under the test key, which this store does not use; the load fails on the key, before
    // the file is judged.
    sealInto(user, coded(BackendReviewJournal()), testKey);
    EXPECT_EQ(errorKind<BackendWorkflowError>([&] { load(); }), BackendWorkflowError::Kind::storage);
    EXPECT_TRUE(fs::exists(journalFile(user))) << "a key failure is no reason to set the file aside";
}

namespace {

// The warnings logged under "corvale.cloud-review" while it lives.
class CloudReviewWarnings {
public:
    // Installs its handler and keeps the previous one; the static current_ lets that handler reach
    // this instance, so only one instance may live at a time.
    CloudReviewWarnings()
        : previous_(qInstallMessageHandler(&handle))
    {
        current_ = this;
    }
    ~CloudReviewWarnings()
    {
        // Restores the previous handler so later tests log as before.
        qInstallMessageHandler(previous_);
        current_ = nullptr;
    }
    QStringList texts;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        // Only warnings in the cloud-review category are kept; all other messages are dropped
        // rather than passed to previous_.
        if (type == QtWarningMsg && QLatin1String(context.category) == QLatin1String("corvale.cloud-review")) {
            current_->texts.append(text);
        }
    }
    static inline CloudReviewWarnings* current_ = nullptr;
    QtMessageHandler previous_;
};

} // namespace

// The user is told only that the journal cannot be stored; the log says why.
TEST_F(BackendReviewFileStoreTest, AStorageFailureIsLoggedWithWhatCausedIt)
{
    store = makeStore(std::nullopt, environment);
    keychain.store().setFailure(Platform::keychain::KeychainError::Kind::interactionNotAllowed);
    CloudReviewWarnings warnings;

    EXPECT_EQ(saveFailure(journalWith(pendingReview())), BackendWorkflowError::Kind::storage);

    // Exactly one warning, whose fixed prefix and the keychain error's own text together name the
    // cause.
    ASSERT_EQ(warnings.texts.size(), 1);
    EXPECT_TRUE(warnings.texts[0].startsWith(QStringLiteral("review journal: its key cannot be had - ")))
        << warnings.texts[0].toStdString();
    EXPECT_TRUE(warnings.texts[0].contains(QString::fromUtf8(
        Platform::keychain::KeychainError(Platform::keychain::KeychainError::Kind::interactionNotAllowed).what())));
}

TEST_F(BackendReviewFileStoreTest, TestKeyNeedsAnEnvironmentAndSkipsTheKeychain)
{
    // With a fixed key and an environment, an unavailable keychain does not matter.
    keychain.store().setFailure(Platform::keychain::KeychainError::Kind::notAvailable);
    save(journalWith(pendingReview()));
    EXPECT_TRUE(load().pending.has_value());

    // The same key without an environment makes save, and load of an existing file, fail as
    // storage.
    store = makeStore(testKey, std::nullopt);
    EXPECT_EQ(saveFailure(journalWith(pendingReview())), BackendWorkflowError::Kind::storage);
    EXPECT_EQ(errorKind<BackendWorkflowError>([&] { load(); }), BackendWorkflowError::Kind::storage);
    EXPECT_EQ(coded(runTask(store->load(otherUser))), coded(BackendReviewJournal())) << "no file, no key needed";
}

TEST_F(BackendReviewFileStoreTest, DefaultFolderFollowsTheBackend)
{
    // A data home this test controls, so the default directory is computed under it.
    TemporaryDataHomeFixture home;
    const fs::path scope = home.dataHome() / "Corvale-Production";
    EXPECT_EQ(
        BackendReviewFileStore::defaultDirectory(environment), scope / environment.credentialService().toStdString());
    // No backend and the local debug backend get fixed folder names instead of the credential
    // service.
    EXPECT_EQ(BackendReviewFileStore::defaultDirectory(std::nullopt), scope / "BackendUnconfigured");
    EXPECT_EQ(BackendReviewFileStore::defaultDirectory(
                  BackendEnvironmentTestAccess::make(BackendEnvironment::Kind::local, "http://localhost:8080")),
        scope / "BackendLocalDebug");
    // A null directory selects defaultDirectory; constructing the store creates nothing yet.
    const BackendReviewFileStore defaultStore(
        testing::executors().storage, secrets, std::nullopt, testKey, environment);
    EXPECT_EQ(defaultStore.directory(), scope / environment.credentialService().toStdString());
    EXPECT_FALSE(fs::exists(scope));
}

// Behaves like the Secret Service: adding an existing item silently replaces
// it. The first two lookups wait for each other, so two stores both see "no
// key" before either adds one, however late a busy machine runs the second.
class ReplacingSecretStore final : public Platform::keychain::SecretStore {
public:
    std::optional<Bytes> copy(const std::string& service, const std::string& account) override
    {
        std::unique_lock lock(mutex_);
        const auto found = items_.find({ service, account });
        // The answer is read before waiting, so each of the first two lookups reports what existed
        // before either store could add a key.
        std::optional<Bytes> answer = found == items_.end() ? std::nullopt : std::optional(found->second);
        if (++lookups_ <= 2) {
            changed_.notify_all();
            // notify_all wakes a lookup already waiting; wait_for gives up after kHangGuard, so a
            // store that never looks a second time cannot hang the test.
            changed_.wait_for(lock, kHangGuard, [this] { return lookups_ >= 2; });
        }
        return answer;
    }
    void add(const std::string& service, const std::string& account, std::span<const std::uint8_t> data) override
    {
        std::lock_guard lock(mutex_);
        items_[{ service, account }] = Bytes(data.begin(), data.end());
        ++adds_;
    }
    void update(const std::string& service, const std::string& account, std::span<const std::uint8_t> data) override
    {
        // Updates go through add, so they replace the item and are counted in adds_.
        add(service, account, data);
    }
    void remove(const std::string& service, const std::string& account) override
    {
        std::lock_guard lock(mutex_);
        items_.erase({ service, account });
    }
    int adds() const
    {
        std::lock_guard lock(mutex_);
        return adds_;
    }

private:
    // mutable so the const adds() can lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::pair<std::string, std::string>, Bytes> items_;
    int lookups_ = 0;
    int adds_ = 0;
};

TEST_F(BackendReviewFileStoreTest, RacingStoresEndWithOneKey)
{
    auto replacing = std::make_shared<ReplacingSecretStore>();
    secrets = replacing;
    // Two single-thread executors let the two saves run at once instead of queuing on one thread.
    Platform::qt::Executor first("first", 1);
    Platform::qt::Executor second("second", 1);
    const auto storeA = makeStore(std::nullopt, environment, first);
    const auto storeB = makeStore(std::nullopt, environment, second);

    auto savingA = storeA->save(journalWith(pendingReview()), user);
    auto savingB = storeB->save(journalWith(pendingReview(std::nullopt, otherUser)), otherUser);
    runTask(std::move(savingA));
    runTask(std::move(savingB));

    // One add, and each store opening the other's journal, show both ended with the same key; a
    // second add would have replaced the first key.
    EXPECT_EQ(replacing->adds(), 1);
    EXPECT_TRUE(runTask(storeA->load(otherUser)).pending.has_value());
    EXPECT_TRUE(runTask(storeB->load(user)).pending.has_value());
    EXPECT_TRUE(quarantined(user).empty());
}

// A keychain that, at every lookup, notes whether another party holds the
// lock on `probed` (a try-lock from a descriptor of its own).
class LockProbingSecretStore final : public Platform::keychain::SecretStore {
public:
    explicit LockProbingSecretStore(fs::path probed)
        : probed_(std::move(probed))
    {
    }

    std::vector<bool> lockedAtLookup;

    std::optional<Bytes> copy(const std::string& service, const std::string& account) override
    {
        // Recorded before delegating, so each entry tells whether the lock was held at that
        // lookup.
        lockedAtLookup.push_back(lockedElsewhere());
        return inner_.copy(service, account);
    }
    void add(const std::string& service, const std::string& account, std::span<const std::uint8_t> data) override
    {
        inner_.add(service, account, data);
    }
    void update(const std::string& service, const std::string& account, std::span<const std::uint8_t> data) override
    {
        inner_.update(service, account, data);
    }
    void remove(const std::string& service, const std::string& account) override { inner_.remove(service, account); }

private:
    bool lockedElsewhere() const
    {
        // flock locks belong to the open file description, so a descriptor of its own conflicts
        // even with a lock held elsewhere in this process.
        const int descriptor = ::open(probed_.c_str(), O_RDONLY | O_CLOEXEC);
        // A missing lock file counts as not locked.
        if (descriptor < 0) {
            return false;
        }
        // Only EWOULDBLOCK counts as held; any other failure reads as not locked. Closing the
        // descriptor releases a lock the probe itself took.
        const bool locked = ::flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(descriptor);
        return locked;
    }

    fs::path probed_;
    Platform::keychain::InMemorySecretStore inner_;
};

// Two stores of one backend that keep their journals in different folders
// still make the backend's one key under the same lock.
TEST_F(BackendReviewFileStoreTest, KeyIsMadeUnderOneLockPerBackend)
{
    const fs::path lockFile = BackendReviewFileStore::keyCreationLockFile(environment);
    // The lock file lies in the data-home scope, not the journal folder, so stores with different
    // folders share it, while another backend gets another file.
    EXPECT_EQ(lockFile.parent_path(), privateHome.dataHome() / "Corvale-Production");
    EXPECT_NE(lockFile,
        BackendReviewFileStore::keyCreationLockFile(
            BackendEnvironmentTestAccess::make(BackendEnvironment::Kind::local, "http://localhost:8080")));
    auto probing = std::make_shared<LockProbingSecretStore>(lockFile);
    secrets = probing;
    const auto first = makeStore(std::nullopt, environment);
    // The second store keeps its journals in another folder.
    folder = fs::path(scratch.path().toStdString()) / "elsewhere";
    const auto second = makeStore(std::nullopt, environment);

    runTask(first->save(journalWith(pendingReview()), user));
    // Removing the key makes the second store create one too, so both stores' lookups are
    // recorded.
    probing->remove(BackendReviewFileStore::keyService(environment), "encryption-v1");
    runTask(second->save(journalWith(pendingReview()), user));

    // Each store looks once, then again under the lock before making a key.
    EXPECT_EQ(probing->lockedAtLookup, (std::vector<bool> { false, true, false, true }));
}

// A pending cloud review must outlive a keyring that is locked for a while:
// a key made meanwhile would leave its journal unreadable, and the review
// lost. Only a key gone for good (nothing hidden) is replaced; the journal
// it sealed is then set aside as any unreadable one.
TEST_F(BackendReviewFileStoreTest, NoJournalKeyIsMadeOverJournalsWhileTheKeychainMayHideIt)
{
    auto keychainWithHiding = std::make_shared<Corvale::testing::HidingSecretStore>();
    secrets = keychainWithHiding;
    store = makeStore(std::nullopt, environment);
    const BackendReviewJournal pending = journalWith(pendingReview());
    save(pending);
    const Bytes sealed = fileBytes(journalFile(user));

    // While hidden, loading the existing journal and saving another account both fail as storage;
    // no key is added and the sealed file is left as it was.
    keychainWithHiding->hiding = true;
    EXPECT_EQ(errorKind<BackendWorkflowError>([&] { load(); }), BackendWorkflowError::Kind::storage);
    EXPECT_EQ(saveFailure(journalWith(pendingReview(std::nullopt, otherUser)), otherUser),
        BackendWorkflowError::Kind::storage);
    EXPECT_EQ(keychainWithHiding->items.addCount(), 1u);
    EXPECT_EQ(fileBytes(journalFile(user)), sealed);

    keychainWithHiding->hiding = false;
    // Once visible again, the original key opens the journal.
    EXPECT_EQ(coded(load()), coded(pending));

    // With the item gone for good, the load creates a new key (addCount 2), sets the old journal
    // aside and returns an empty one; later saves use the new key.
    keychainWithHiding->remove(BackendReviewFileStore::keyService(environment), "encryption-v1");
    EXPECT_EQ(coded(load()), coded(BackendReviewJournal()));
    EXPECT_EQ(quarantined(user).size(), 1u);
    EXPECT_EQ(keychainWithHiding->items.addCount(), 2u);
    save(pending);
    EXPECT_EQ(coded(load()), coded(pending));
}

} // namespace Corvale::file_store_tests
