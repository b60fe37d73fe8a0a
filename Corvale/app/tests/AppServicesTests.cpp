#include "Corvale/app/AppServices.h"
#include "Corvale/backend/BackendKeychainStore.h"
#include "Corvale/base/Diagnostics.h"
#include "Corvale/cloud-review/BackendReviewFileStore.h"
#include "Corvale/coordinator/WorkdaySession.h"
#include "Corvale/storage/SecureSessionStore.h"
#include "Corvale/testing/CoroutineHarness.h"
#include "Corvale/testing/EventLoopTurns.h"
#include "Corvale/testing/NextEmission.h"
#include "Corvale/testing/SealedStore.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "Platform/AtomicFileStaging.h"
#include "Platform/Environment.h"
#include "Platform/keychain/InMemorySecretStore.h"
#include "Platform/qt/testing/ExecutorHold.h"

#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace Corvale {
namespace {

// Diagnostics exist exactly while the composition root does, and read their
// report on its storage executor.
TEST(AppServices, InstallsDiagnosticsForItsLifetime)
{
    TemporaryDataHomeFixture home;
    {
        AppServices services(std::make_shared<Platform::keychain::InMemorySecretStore>());
        EXPECT_FALSE(services.backendReview().configured()) << "no backend is configured here";
        Platform::qt::ExecutorHold storage(services.executors().storage);
        QCoro::Task<QString> reporting = Diagnostics::report();
        testing::settle();
        EXPECT_FALSE(reporting.isReady()) << "read elsewhere than on the storage executor";
        storage.release();
        EXPECT_TRUE(runTask(std::move(reporting)).contains("Corvale diagnostic report"));
    }
    EXPECT_THROW(Diagnostics::report(), std::logic_error);
}

// An in-memory keychain that notes every item looked up in it.
class LookupRecordingKeychain final : public Platform::keychain::SecretStore {
public:
    std::optional<Platform::Bytes> copy(const std::string& service, const std::string& account) override
    {
        {
            std::lock_guard lock(mutex_);
            lookedUp_.emplace(service, account);
        }
        return items_.copy(service, account);
    }
    void add(const std::string& service, const std::string& account, std::span<const std::uint8_t> data) override
    {
        items_.add(service, account, data);
    }
    void update(const std::string& service, const std::string& account, std::span<const std::uint8_t> data) override
    {
        items_.update(service, account, data);
    }
    void remove(const std::string& service, const std::string& account) override { items_.remove(service, account); }
    void prepare() override { items_.prepare(); }
    bool mayHideItems() override { return items_.mayHideItems(); }

    bool lookedUp(const std::string& service, const std::string& account) const
    {
        std::lock_guard lock(mutex_);
        return lookedUp_.contains({ service, account });
    }

private:
    Platform::keychain::InMemorySecretStore items_;
    mutable std::mutex mutex_;
    std::set<std::pair<std::string, std::string>> lookedUp_;
};

// With a production backend configured, the secrets the composition root's
// services keep (the account's session, the account-deletion checkpoint,
// the review journal's key) live in the keychain it was given.
TEST(AppServices, EveryStoreOfASecretUsesTheKeychainItWasGiven)
{
    TemporaryDataHomeFixture home;
    const std::filesystem::path info = home.root() / "corvale.json";
    std::ofstream(info) << R"({"CorvaleBackendURL": "https://api.corvale.example",)"
                        << R"( "CorvaleBackendEnvironment": "production"})";
    const Platform::Environment::ScopedOverride appInfo("CORVALE_APP_INFO", info.string());
    const BackendEnvironment backend = BackendEnvironment::configured();
    auto secrets = std::make_shared<LookupRecordingKeychain>();
    AppServices services(secrets);
    ASSERT_TRUE(services.backendReview().configured());
    BackendKeychainStore session(services.executors().io, backend, BackendKeychainStore::sessionPurpose, secrets);
    const BackendCredential signedIn { "user_1", "session-token" };

    // Signing out on this computer forgets the session kept there.
    runTask(session.save(signedIn));
    runTask(services.accountModel().logoutLocally());
    EXPECT_EQ(runTask(session.load()), std::nullopt);

    runTask(services.accountDeletion().restore());
    EXPECT_TRUE(secrets->lookedUp(backend.credentialService().toStdString(), "account-deletion-v1"));

    // The cloud review reads the session there, then its user's journal,
    // which needs the journal key.
    runTask(session.save(signedIn));
    const std::filesystem::path journals = BackendReviewFileStore::defaultDirectory(backend);
    std::filesystem::create_directories(journals);
    std::ofstream(journals / (BackendReviewFileStore::accountHash("user_1") + ".cvbackend")) << "sealed elsewhere";
    runTask(services.backendReview().inspect());
    EXPECT_TRUE(secrets->lookedUp(BackendReviewFileStore::keyService(backend), "encryption-v1"));
}

// Whether capture may start depends on the signed-in account: the
// coordinator hears of every change of the application's account model.
TEST(AppServices, TheCoordinatorHearsOfAccountChanges)
{
    TemporaryDataHomeFixture home;
    AppServices services(std::make_shared<Platform::keychain::InMemorySecretStore>());
    int canStartChanges = 0;
    QObject::connect(&services.coordinator().capture(), &Corvale::CaptureController::canStartChanged,
        &services.coordinator(), [&] { ++canStartChanges; });
    services.accountModel().setEmail(QStringLiteral("someone@example.com"));
    EXPECT_EQ(canStartChanges, 1);
}

// The account model can report a closed account at its first sign-in check,
// before any window exists: the composition root wires the clean-up.
TEST(AppServices, AClosedAccountsDataIsClearedWithoutAnyWindow)
{
    TemporaryDataHomeFixture home;
    // What the test reads and writes directly opens with the composition
    // root's key.
    auto secrets = std::make_shared<Platform::keychain::InMemorySecretStore>();
    const auto previousSecrets = Corvale::testing::InstalledKeychain::install(secrets);
    {
        AppServices services(secrets);
        ASSERT_TRUE(services.accountModel().closedAccountCleanup);
        // Where the application writes: the start's sweep runs there too.
        runTask(services.sessionStore().claimLocalOwner(QStringLiteral("production_closed-1")));
        runTask(services.accountModel().closedAccountCleanup(QStringLiteral("production_closed-1")));
        EXPECT_EQ(Corvale::testing::sealedStore().localOwnerAccountID(), std::nullopt)
            << "the closed account's data is gone";
    }
    Corvale::testing::InstalledKeychain::install(previousSecrets);
}

QCoro::Task<> untilLostKeyNoticed(WorkdaySession& session)
{
    while (!session.lostKeyNotice()) {
        co_await Corvale::testing::NextEmission(&session, &WorkdaySession::lostKeyNoticeChanged);
    }
}

// A keyring reset takes the master key with it. Whichever operation finds
// it gone, on whichever thread, the live page and the settings hear where
// the files it sealed were put.
TEST(AppServices, TheUserIsToldWhereTheFilesOfALostKeyWent)
{
    TemporaryDataHomeFixture home;
    auto secrets = std::make_shared<Platform::keychain::InMemorySecretStore>();
    const auto previousSecrets = Corvale::testing::InstalledKeychain::install(secrets);
    Corvale::testing::sealedStore().claimLocalOwner(QStringLiteral("production_owner-1"));
    secrets->remove("com.corvale.app.local-encryption.production", "master-key-v1");
    {
        AppServices services(secrets);
        WorkdaySession& session = services.coordinator().session();
        runTask(untilLostKeyNoticed(session));
        const QString notice = session.lostKeyNotice().value_or(QString());
        const std::filesystem::path folder
            = notice.section(QStringLiteral("“"), 1).section(QStringLiteral("”"), 0, 0).toStdString();
        EXPECT_TRUE(folder.filename().string().starts_with("Corvale-Production-lost-key-")) << notice.toStdString();
        EXPECT_TRUE(std::filesystem::exists(folder / SecureSessionStore::ownerFileName));
        EXPECT_EQ(Corvale::testing::sealedStore().localOwnerAccountID(), std::nullopt);
    }
    Corvale::testing::InstalledKeychain::install(previousSecrets);
}

// A save killed at its rename leaves a whole sealed copy behind: the start
// takes it away, and leaves the user's own hidden files be.
TEST(AppServices, TheStartRemovesTheCopiesOfKilledSaves)
{
    TemporaryDataHomeFixture home;
    const std::filesystem::path staged
        = Platform::AtomicFileStaging::pathBeside(SecureSessionStore::directory() / "A.cvenc");
    std::ofstream(staged) << "a sealed copy";
    std::ofstream(SecureSessionStore::directory() / ".notes.tmp") << "the user's";
    {
        AppServices services(std::make_shared<Platform::keychain::InMemorySecretStore>());
        // The storage executor runs one thing at a time, in order.
        runTask(services.sessionStore().allReviews());
    }
    EXPECT_FALSE(std::filesystem::exists(staged));
    EXPECT_TRUE(std::filesystem::exists(SecureSessionStore::directory() / ".notes.tmp"));
}

QCoro::Task<> untilStarted(AppCoordinator& coordinator)
{
    if (!coordinator.hasFinishedStartup()) {
        co_await Corvale::testing::NextEmission(&coordinator, &AppCoordinator::startupFinished);
    }
}

// The storage executor's last work (the last checkpoint, a key lookup) runs
// as the executors go, and reads the sealed store and the user-defaults
// stores: those must go after the executors. Members go in the reverse of
// the order they are declared in, which for private members is the order
// of their addresses, so a build without the sanitizers sees here the order
// whose undoing the test below shows only under them.
TEST(AppServices, TheStoresOutliveTheExecutors)
{
    TemporaryDataHomeFixture home;
    AppServices services(std::make_shared<Platform::keychain::InMemorySecretStore>());
    const std::less<const void*> before;
    EXPECT_TRUE(before(&services.stores(), &services.executors()));
    EXPECT_TRUE(before(&services.sessionStore().store(), &services.executors()));
}

// The storage executor's last work runs after the coordinator has gone, and
// a key lookup among it may be the first to find the key since the keychain
// refused one: the word of it must not reach for the coordinator from the
// storage thread. Under the sanitizers (make sanitize) a coordinator read
// there once destroyed ends the test program.
TEST(AppServices, TheKeyHadAgainAsTheServicesGoTouchesNoCoordinator)
{
    TemporaryDataHomeFixture home;
    auto secrets = std::make_shared<Platform::keychain::InMemorySecretStore>();
    auto services = std::make_unique<AppServices>(secrets);
    runTask(untilStarted(services->coordinator()));
    // The start's own key checks are over.
    services->executors().io.pool()->waitForDone();
    runTask(services->sessionStore().allReviews());
    const SecureSessionStore& store = services->sessionStore().store();
    secrets->setFailure(Platform::keychain::KeychainError::Kind::interactionNotAllowed);
    EXPECT_THROW(store.encryptionKey(), Platform::keychain::KeychainError);
    secrets->setFailure(std::nullopt);

    auto storage = std::make_unique<Platform::qt::ExecutorHold>(services->executors().storage);
    std::atomic<bool> coordinatorGone = false;
    std::atomic<bool> foundAfterTheCoordinatorWent = false;
    QFuture<void> lookup = QtConcurrent::run(services->executors().storage.pool(), [&] {
        const bool gone = coordinatorGone;
        store.encryptionKey();
        foundAfterTheCoordinatorWent = gone;
    });
    QObject::connect(
        &services->coordinator(), &QObject::destroyed, &services->coordinator(), [&] { coordinatorGone = true; });
    // Goes after the coordinator and before the executors.
    QObject::connect(&services->localDataOwnership(), &QObject::destroyed, &services->localDataOwnership(),
        [&] { storage->release(); });
    services.reset();

    EXPECT_TRUE(lookup.isFinished());
    EXPECT_TRUE(foundAfterTheCoordinatorWent);
}

// A default input that starts and never delivers a buffer.
class AppServicesTestInput final : public Platform::qt::AudioInputNode {
public:
    std::optional<Platform::audio::AudioFormat> inputFormat() override
    {
        return Platform::audio::AudioFormat(Platform::audio::CommonFormat::pcmFormatInt16, 16000, 1, true);
    }
    void installTap(std::uint32_t, const Platform::audio::AudioFormat&, TapBlock block) override
    {
        tap_ = std::move(block);
    }
    void removeTap() override { tap_ = nullptr; }
    bool hasTap() const override { return tap_ != nullptr; }
    void start() override { }
    void stop() override { }
    std::optional<Device> defaultInputDevice() const override
    {
        return Device { "usb-1", QStringLiteral("USB Microphone") };
    }
    int addConfigurationChangeObserver(std::function<void()>) override { return 1; }
    void removeConfigurationChangeObserver(int) override { }

private:
    TapBlock tap_;
};

// The capture thread hands each buffer to the coordinator's transcription
// service: capture has ended by the time the coordinator, and with it
// perhaps the last reference to that service, goes.
TEST(AppServices, QuittingStopsCaptureBeforeTheCoordinatorGoes)
{
    TemporaryDataHomeFixture home;
    std::optional<bool> capturingAsTheCoordinatorWent;
    {
        AppServices services(std::make_shared<Platform::keychain::InMemorySecretStore>(),
            [] { return std::make_unique<AppServicesTestInput>(); });
        services.capture().start(
            Platform::audio::AudioFormat(Platform::audio::CommonFormat::pcmFormatInt16, 16000, 1, true),
            [](const Platform::audio::PCMBuffer&, Platform::qt::AudioInputTime) {}, [](auto) {});
        ASSERT_TRUE(services.capture().isCapturing());
        AudioCaptureService& capture = services.capture();
        QObject::connect(&services.coordinator(), &QObject::destroyed, &services.coordinator(),
            [&] { capturingAsTheCoordinatorWent = capture.isCapturing(); });
    }
    EXPECT_EQ(capturingAsTheCoordinatorWent, false);
}

} // namespace
} // namespace Corvale
