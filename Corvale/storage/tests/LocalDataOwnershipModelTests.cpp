/*
 * Checks how LocalDataOwnershipModel decides whether the current account may use the sealed data
 * on this computer. The tests use a temporary data home, an in-memory keychain that can be made to
 * fail, and FakeAccountModel identities. refresh() reads the owner record and publishes a status
 * and a message. It claims the data for a signed-in account when no owner and no older session
 * file exist, and asks for a claim when such a file is present; claim() records that answer.
 * canAccess() answers from the owner record known in memory, which ownerRecordChanged() can
 * replace. A second fixture runs the model on the storage executor and checks that keychain
 * lookups stay off the calling thread and that decisions are published in request order.
 */
#include "Corvale/storage/LocalDataOwnershipModel.h"
#include "Corvale/storage/SecureSessionStore.h"
#include "Corvale/storage/tests/ObservedKeychainTest.h"
#include "Corvale/testing/CoroutineHarness.h"
#include "Corvale/testing/EventLoopTurns.h"
#include "Corvale/testing/FakeAccountModel.h"
#include "Corvale/testing/InMemorySecretStoreFixture.h"
#include "Corvale/testing/SealedStore.h"
#include "Corvale/testing/StorageHold.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "Corvale/testing/TestExecutors.h"
#include "Platform/Paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace Corvale;
namespace fs = std::filesystem;

namespace {

// The preferences of the application's suite in whatever data home is current.
LocalDataOwnershipModel::LegacyPreferences preferences()
{
    const Platform::Defaults suite("com.corvale.app.production");
    return { CoachingPolicyStore(suite, Platform::SystemClock::shared()), ProgressFocusStore(suite) };
}

class LocalDataOwnershipModelTest : public ::testing::Test {
protected:
    LocalDataOwnershipModelTest()
    {
        // Counting signals lets tests prove that an unchanged decision emits nothing and that a
        // message appears once and clears once.
        QObject::connect(&model, &LocalDataOwnershipModel::statusChanged, &model, [this] { ++statusSignals; });
        QObject::connect(&model, &LocalDataOwnershipModel::messageChanged, &model, [this] { ++messageSignals; });
    }

    static fs::path file(const std::string& name)
    {
        // Both the owner file and the session files live in this production data directory inside
        // the temporary application support folder.
        return Platform::Paths::applicationSupportDirectory() / "Corvale-Production" / name;
    }

    static std::string contents(const fs::path& path)
    {
        std::ifstream stream(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    }

    // A session file from before ownership; never opened by the checks.
    // An earlier version's session file, and the key it was sealed under.
    static void leaveLegacySession()
    {
        Corvale::testing::sealedStore().encryptionKey();
        // The contents are plain text, so later checks can compare them to show that a claim or a
        // failure left the file untouched.
        std::ofstream(file("11111111-1111-4111-8111-111111111111.cvenc")) << "legacy";
    }

    // The message defaults to empty, so a call without a message also asserts that none is shown.
    void expectState(LocalDataAccessStatus status, const QString& message = {})
    {
        EXPECT_EQ(model.status(), status);
        EXPECT_EQ(model.message(), message);
    }

    TemporaryDataHomeFixture home;
    InMemorySecretStoreFixture keychain;
    SecureSessionStore secureStore { keychain.shared() };
    // This model is built without an executor, and the checks assume refresh and claim have done
    // their work by the time each call returns.
    LocalDataOwnershipModel model { secureStore, preferences() };
    int statusSignals = 0;
    int messageSignals = 0;
};

} // namespace

TEST_F(LocalDataOwnershipModelTest, StartsUnavailableWithoutAMessage)
{
    expectState(LocalDataAccessStatus::unavailable);
}

TEST_F(LocalDataOwnershipModelTest, AFreshComputerBindsItselfToTheFirstSignedInAccount)
{
    const FakeAccountModel account = FakeAccountModel::signedInAs("A");
    // A check made before any refresh must not write an owner record.
    EXPECT_FALSE(model.canAccess(account)) << "checking never claims";
    EXPECT_EQ(Corvale::testing::sealedStore().localOwnerAccountID(), std::nullopt);

    // The recorded owner joins the environment and the account id with an underscore: account A on
    // production becomes production_A.
    model.refresh(account);

    expectState(LocalDataAccessStatus::allowed);
    EXPECT_EQ(Corvale::testing::sealedStore().localOwnerAccountID(), QString("production_A"));
    EXPECT_TRUE(model.canAccess(account));
    EXPECT_EQ(statusSignals, 1);
    EXPECT_EQ(messageSignals, 0);

    // A second refresh reaches the same decision and emits no status signal.
    model.refresh(account);
    EXPECT_EQ(statusSignals, 1) << "an unchanged decision notifies nobody";
}

TEST_F(LocalDataOwnershipModelTest, OnlyTheRecordedOwnerGetsIn)
{
    // The owner is recorded before the loop, so every case starts from a computer that
    // production_A already owns.
    Corvale::testing::sealedStore().claimLocalOwner("production_A");
    FakeAccountModel rememberedOnly = FakeAccountModel::signedOut();
    rememberedOnly.rememberedAccountID = "A";
    rememberedOnly.mainUIAllowed = true; // a saved session lets the model open the main window
    FakeAccountModel waitingForSession = FakeAccountModel::signedInAs("A");
    waitingForSession.mainUIAllowed = false;

    struct Case {
        const char* name;
        FakeAccountModel account;
        LocalDataAccessStatus status;
        bool canAccess;
    };
    // Status depends on the id and the environment matching. canAccess also needs the main window
    // to be allowed: a remembered id with mainUIAllowed gets in, while a signed-in owner whose
    // main window is still closed gets allowed status but no access.
    const std::vector<Case> cases {
        { "owner on production", FakeAccountModel::signedInAs("A"), LocalDataAccessStatus::allowed, true },
        { "another account", FakeAccountModel::signedInAs("B"), LocalDataAccessStatus::differentAccount, false },
        { "owner's id on staging", FakeAccountModel::signedInAs("A", true), LocalDataAccessStatus::differentAccount,
            false },
        { "signed out", FakeAccountModel::signedOut(), LocalDataAccessStatus::unavailable, false },
        { "owner remembered, not confirmed", rememberedOnly, LocalDataAccessStatus::allowed, true },
        { "owner, main window still closed", waitingForSession, LocalDataAccessStatus::allowed, false },
    };
    for (const Case& c : cases) {
        // A fresh model per case keeps the previous case's decision from carrying over.
        LocalDataOwnershipModel fresh { secureStore, preferences() };
        fresh.refresh(c.account);
        EXPECT_EQ(fresh.status(), c.status) << c.name;
        EXPECT_EQ(fresh.message(), QString()) << c.name;
        EXPECT_EQ(fresh.canAccess(c.account), c.canAccess) << c.name;
        // No case may write the owner record; it stays production_A throughout.
        EXPECT_EQ(Corvale::testing::sealedStore().localOwnerAccountID(), QString("production_A")) << c.name;
    }
}

TEST_F(LocalDataOwnershipModelTest, DataFromBeforeOwnershipWaitsForTheUsersClaim)
{
    leaveLegacySession();
    const FakeAccountModel account = FakeAccountModel::signedInAs("A");

    // When a legacy session file exists and there is no owner, refresh waits for the user instead
    // of writing an owner file.
    model.refresh(account);
    expectState(LocalDataAccessStatus::needsClaim);
    EXPECT_FALSE(fs::exists(file(SecureSessionStore::ownerFileName)));
    EXPECT_FALSE(model.canAccess(account));

    // The claim records the owner but leaves the legacy file's bytes as they were.
    model.claim(account);

    expectState(LocalDataAccessStatus::allowed);
    EXPECT_EQ(Corvale::testing::sealedStore().localOwnerAccountID(), QString("production_A"));
    EXPECT_TRUE(model.canAccess(account));
    EXPECT_EQ(contents(file("11111111-1111-4111-8111-111111111111.cvenc")), "legacy");
}

TEST_F(LocalDataOwnershipModelTest, WithoutAnIdentityNothingIsClaimed)
{
    const FakeAccountModel signedOut = FakeAccountModel::signedOut();
    model.refresh(signedOut);
    expectState(LocalDataAccessStatus::unavailable);

    // A legacy file seen while signed out still gives unavailable, not needsClaim, because there
    // is no account to claim for.
    leaveLegacySession();
    model.refresh(signedOut);
    expectState(LocalDataAccessStatus::unavailable);

    // Remembered but not confirmed: no automatic claim without a sign-in.
    fs::remove(file("11111111-1111-4111-8111-111111111111.cvenc"));
    FakeAccountModel remembered = FakeAccountModel::signedOut();
    remembered.rememberedAccountID = "A";
    model.refresh(remembered);
    expectState(LocalDataAccessStatus::unavailable);
    EXPECT_FALSE(fs::exists(file(SecureSessionStore::ownerFileName)));
}

TEST_F(LocalDataOwnershipModelTest, ClaimDoesNothingUnlessAClaimIsAwaitedFromASignedInAccount)
{
    const FakeAccountModel a = FakeAccountModel::signedInAs("A");
    const FakeAccountModel signedOut = FakeAccountModel::signedOut();
    leaveLegacySession();

    // Before any refresh the status is unavailable, so a claim is ignored.
    model.claim(a);
    EXPECT_FALSE(fs::exists(file(SecureSessionStore::ownerFileName))) << "still unavailable before any refresh";

    model.refresh(a);
    // A claim from a signed-out account is ignored even while the model is awaiting a claim.
    model.claim(signedOut);
    expectState(LocalDataAccessStatus::needsClaim);
    EXPECT_FALSE(fs::exists(file(SecureSessionStore::ownerFileName)));

    // With production_B recorded elsewhere, account A is refused, and its claim in that state
    // leaves B's record untouched.
    Corvale::testing::sealedStore().claimLocalOwner("production_B");
    model.refresh(a);
    expectState(LocalDataAccessStatus::differentAccount);
    model.claim(a);
    expectState(LocalDataAccessStatus::differentAccount);
    EXPECT_EQ(Corvale::testing::sealedStore().localOwnerAccountID(), QString("production_B"));

    const FakeAccountModel b = FakeAccountModel::signedInAs("B");
    model.refresh(b);
    const int before = statusSignals;
    // A claim made while access is already allowed does nothing and emits no status signal.
    model.claim(b);
    expectState(LocalDataAccessStatus::allowed);
    EXPECT_EQ(statusSignals, before);
}

TEST_F(LocalDataOwnershipModelTest, AClaimThatCannotBeRecordedKeepsTheData)
{
    leaveLegacySession();
    const FakeAccountModel account = FakeAccountModel::signedInAs("A");
    model.refresh(account);
    ASSERT_EQ(model.status(), LocalDataAccessStatus::needsClaim);

    // The keychain fails only for this one claim, so any recovery afterwards comes from the next
    // attempt.
    keychain.store().setFailure(Platform::keychain::KeychainError::Kind::interactionNotAllowed);
    model.claim(account);
    keychain.store().setFailure(std::nullopt);

    // A failed claim falls to unavailable with the retry message rather than back to needsClaim.
    expectState(LocalDataAccessStatus::unavailable, "归属确认未完成。本机资料仍保留，请重试。");
    EXPECT_FALSE(fs::exists(file(SecureSessionStore::ownerFileName)));
    EXPECT_EQ(contents(file("11111111-1111-4111-8111-111111111111.cvenc")), "legacy");
    EXPECT_FALSE(model.canAccess(account));
}

TEST_F(LocalDataOwnershipModelTest, AnAutomaticClaimThatFailsAsksForARetry)
{
    const FakeAccountModel account = FakeAccountModel::signedInAs("A");
    // The keychain fails during the automatic first claim that refresh would otherwise make.
    keychain.store().setFailure(Platform::keychain::KeychainError::Kind::interactionNotAllowed);
    model.refresh(account);
    keychain.store().setFailure(std::nullopt);

    expectState(LocalDataAccessStatus::unavailable, "无法确认本机资料属于哪个账号。资料未被删除，请稍后重试。");
    EXPECT_FALSE(fs::exists(file(SecureSessionStore::ownerFileName)));

    model.refresh(account);
    expectState(LocalDataAccessStatus::allowed);
    // Two message signals: one when the failure message is set, and one when the successful
    // refresh clears it.
    EXPECT_EQ(messageSignals, 2) << "the message appears once and goes once";
}

TEST_F(LocalDataOwnershipModelTest, AnUnreadableOwnerFileLocksEveryoneOutAndStays)
{
    // A whole sealed owner record with one bit flipped: it opens to nothing.
    Corvale::testing::sealedStore().claimLocalOwner("production_A");
    const fs::path ownerFile = file(SecureSessionStore::ownerFileName);
    std::string sealed = contents(ownerFile);
    // Flipping the low bit of the middle byte (byte 20 of a 40-byte file) spoils the seal while
    // keeping the file the same length.
    sealed[sealed.size() / 2] ^= 0x01;
    std::ofstream(ownerFile, std::ios::binary | std::ios::trunc) << sealed;

    const FakeAccountModel account = FakeAccountModel::signedInAs("A");
    // A default-constructed FakeAccountModel stands for an application with no account service
    // configured.
    const FakeAccountModel unconfigured;
    for (const FakeAccountModel* each : { &account, &unconfigured }) {
        LocalDataOwnershipModel fresh { secureStore, preferences() };
        fresh.refresh(*each);
        EXPECT_EQ(fresh.status(), LocalDataAccessStatus::unavailable);
        EXPECT_EQ(fresh.message(), "无法确认本机资料属于哪个账号。资料未被删除，请稍后重试。");
        EXPECT_FALSE(fresh.canAccess(*each));
    }
    // The unreadable owner file is neither rewritten nor removed.
    EXPECT_EQ(contents(ownerFile), sealed);
}

TEST_F(LocalDataOwnershipModelTest, WithoutABackendTheDataIsUsableOnlyWhileNobodyOwnsIt)
{
    const FakeAccountModel unconfigured;
    model.refresh(unconfigured);
    // With no backend and no owner, the data is usable and no owner file is written.
    expectState(LocalDataAccessStatus::allowed);
    EXPECT_TRUE(model.canAccess(unconfigured));
    EXPECT_FALSE(fs::exists(file(SecureSessionStore::ownerFileName)));

    Corvale::testing::sealedStore().claimLocalOwner("production_A");
    model.refresh(unconfigured);
    // Once any owner is recorded, the unconfigured application is locked out and shown the message
    // about the missing account service.
    expectState(LocalDataAccessStatus::unavailable, "账号服务尚未配置，无法确认这台电脑上已有资料的归属。");
    EXPECT_FALSE(model.canAccess(unconfigured));
}

TEST_F(LocalDataOwnershipModelTest, ChecksAnswerFromTheOwnerRecordKnownInMemory)
{
    const FakeAccountModel a = FakeAccountModel::signedInAs("A");
    const FakeAccountModel b = FakeAccountModel::signedInAs("B");
    model.refresh(a);
    ASSERT_EQ(model.status(), LocalDataAccessStatus::allowed);

    // No key can be had now: a check that read the owner file would fail.
    keychain.store().setFailure(Platform::keychain::KeychainError::Kind::interactionNotAllowed);
    // These answers come from the record learned by the refresh, so the failing keychain does not
    // affect them.
    EXPECT_TRUE(model.canAccess(a));
    EXPECT_FALSE(model.canAccess(b));

    // An account switch done elsewhere tells the model who owns the data now.
    model.ownerRecordChanged(QStringLiteral("production_B"));
    EXPECT_FALSE(model.canAccess(a));
    EXPECT_TRUE(model.canAccess(b));
    // Clearing the known owner leaves no account with access until the next read.
    model.ownerRecordChanged(std::nullopt);
    EXPECT_FALSE(model.canAccess(b));
    keychain.store().setFailure(std::nullopt);

    // Deciding afresh reads the file afresh.
    model.refresh(a);
    EXPECT_TRUE(model.canAccess(a));
    EXPECT_FALSE(model.canAccess(b));
}

TEST_F(LocalDataOwnershipModelTest, AnOwnerRecordThatCouldNotBeReadIsAskedForAgain)
{
    Corvale::testing::sealedStore().claimLocalOwner("production_A");
    const FakeAccountModel a = FakeAccountModel::signedInAs("A");
    keychain.store().setFailure(Platform::keychain::KeychainError::Kind::interactionNotAllowed);
    // With no owner known and the keychain failing, the check says no, but the failed read is not
    // kept, so the next check reads again.
    EXPECT_FALSE(model.canAccess(a));
    keychain.store().setFailure(std::nullopt);
    EXPECT_TRUE(model.canAccess(a)) << "a keychain locked for a moment does not lock the data out for good";

    // A failed refresh forgets what it knew as well.
    keychain.store().setFailure(Platform::keychain::KeychainError::Kind::interactionNotAllowed);
    // A refresh that fails also drops the owner it knew, so canAccess reads the file again
    // afterwards.
    model.refresh(a);
    EXPECT_FALSE(model.canAccess(a));
    keychain.store().setFailure(std::nullopt);
    EXPECT_TRUE(model.canAccess(a));
}

namespace {

// A fixed instant handed to ObservedKeychainTest, so every run starts the fixture from the same
// time.
const auto launchTime = std::chrono::sys_days(std::chrono::year(2026) / 6 / 15) + std::chrono::hours(12);

// The model as the application makes it, over a keychain that notes which
// threads it was asked on.
class LocalDataOwnershipModelOnStorageTest : public testing_support::ObservedKeychainTest {
protected:
    LocalDataOwnershipModelOnStorageTest()
        : ObservedKeychainTest(launchTime)
    {
    }

    // True when any recorded keychain lookup happened on the test's own thread.
    bool keychainAskedOnThisThread() const { return keychain->lookupThreads().contains(std::this_thread::get_id()); }

    // Built over the storage executor: refresh and claim return tasks whose file and keychain work
    // runs there.
    LocalDataOwnershipModel model { secureStore, preferences(), Corvale::testing::executors().storage };
};

} // namespace

// The owner file takes a keychain lookup that may retry for seconds: the GUI
// thread only hands the work over and later takes the decision.
TEST_F(LocalDataOwnershipModelOnStorageTest, TheOwnerFileIsReadAndWrittenOffTheCallingThread)
{
    const FakeAccountModel account = FakeAccountModel::signedInAs("A");
    // Held, so the check below comes before the storage work is done.
    Corvale::testing::StorageHold storage;
    // The task is kept rather than run, so the status can be checked while the storage work is
    // still held.
    QCoro::Task<> refresh = model.refresh(account);
    EXPECT_EQ(model.status(), LocalDataAccessStatus::unavailable) << "decided only once the storage work is done";
    storage.release();
    // runTask drives the refresh to completion once the hold is released.
    runTask(std::move(refresh));

    EXPECT_EQ(model.status(), LocalDataAccessStatus::allowed);
    EXPECT_EQ(Corvale::testing::sealedStore().localOwnerAccountID(), QString("production_A"));
    EXPECT_TRUE(model.canAccess(account)) << "from the record the refresh wrote";
    // Earlier lookups are forgotten, so the thread check at the end covers only what the fresh
    // model does.
    keychain->forgetLookups();

    // A model that knows no record yet answers no at once and learns it on
    // the storage executor, held busy here so the answer cannot come first.
    Corvale::testing::StorageHold hold;
    LocalDataOwnershipModel fresh { secureStore, preferences(), Corvale::testing::executors().storage };
    int learned = 0;
    QObject::connect(&fresh, &LocalDataOwnershipModel::ownerChanged, &fresh, [&] { ++learned; });
    // The check answers no at once and starts a read on the storage executor, which reports
    // through ownerChanged.
    EXPECT_FALSE(fresh.canAccess(account));
    hold.release();
    // eventually polls until the storage read has delivered its ownerChanged signal.
    EXPECT_TRUE(Corvale::testing::eventually([&] { return learned == 1; }));
    EXPECT_TRUE(fresh.canAccess(account));
    EXPECT_FALSE(keychainAskedOnThisThread());
}

TEST_F(LocalDataOwnershipModelOnStorageTest, DecisionsArePublishedInTheOrderTheyWereAskedFor)
{
    Corvale::testing::sealedStore().claimLocalOwner("production_A");
    // claimLocalOwner's own lookups ran on this thread, so they are cleared before the model is
    // tested.
    keychain->forgetLookups();
    const FakeAccountModel a = FakeAccountModel::signedInAs("A");
    const FakeAccountModel b = FakeAccountModel::signedInAs("B");
    std::vector<LocalDataAccessStatus> published;
    QObject::connect(
        &model, &LocalDataOwnershipModel::statusChanged, &model, [&] { published.push_back(model.status()); });

    // Held, so both are asked for before either is decided.
    Corvale::testing::StorageHold storage;
    QCoro::Task<> first = model.refresh(a);
    QCoro::Task<> second = model.refresh(b);
    storage.release();
    // The second task is run first, yet the published statuses still follow the order of the
    // requests: allowed for A, then differentAccount for B.
    runTask(std::move(second));
    runTask(std::move(first));
    EXPECT_EQ(published, (std::vector { LocalDataAccessStatus::allowed, LocalDataAccessStatus::differentAccount }));
    EXPECT_FALSE(keychainAskedOnThisThread());
}

// The claim is the user's answer on the gate; it too stays off the GUI
// thread, and a refresh read before an account switch elsewhere does not
// bring back the owner the switch replaced.
TEST_F(LocalDataOwnershipModelOnStorageTest, AClaimRunsOnTheStorageExecutorAndAReplacedOwnerStaysReplaced)
{
    // An earlier version's session file, and the key it was sealed under.
    Corvale::testing::sealedStore().encryptionKey();
    // The same legacy session file that leaveLegacySession makes, written through
    // SecureSessionStore::directory().
    std::ofstream(SecureSessionStore::directory() / "11111111-1111-4111-8111-111111111111.cvenc") << "legacy";
    keychain->forgetLookups();
    const FakeAccountModel a = FakeAccountModel::signedInAs("A");
    runTask(model.refresh(a));
    ASSERT_EQ(model.status(), LocalDataAccessStatus::needsClaim);
    runTask(model.claim(a));
    EXPECT_EQ(model.status(), LocalDataAccessStatus::allowed);
    EXPECT_FALSE(keychainAskedOnThisThread());

    // This refresh is started but left unfinished, and the owner switch is recorded before it
    // completes; its result must not bring back production_A.
    QCoro::Task<> stale = model.refresh(a);
    model.ownerRecordChanged(QStringLiteral("production_B"));
    runTask(std::move(stale));
    EXPECT_FALSE(model.canAccess(a));
}
