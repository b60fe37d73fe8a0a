#include "Corvale/app/AppServices.h"
#include "Corvale/base/Diagnostics.h"
#include "Corvale/coordinator/WorkdaySession.h"
#include "Corvale/storage/SecureSessionStore.h"
#include "Corvale/testing/CoroutineHarness.h"
#include "Corvale/testing/SealedStore.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "Platform/AtomicFileStaging.h"
#include "Platform/keychain/InMemorySecretStore.h"

#include <QCoro/QCoroSignal>

#include <gtest/gtest.h>

#include <fstream>

namespace Corvale {
namespace {

// The process-wide instances exist exactly while the composition root does,
// and are the ones it owns.
TEST(AppServices, InstallsTheProcessWideInstancesForItsLifetime)
{
    TemporaryDataHomeFixture home;
    auto secrets = std::make_shared<Platform::keychain::InMemorySecretStore>();
    const auto previousSecrets = Platform::keychain::SecretStore::setShared(nullptr);
    {
        AppServices services(secrets);
        EXPECT_EQ(Platform::keychain::SecretStore::shared(), secrets);
        EXPECT_FALSE(services.backendReview().configured()) << "no backend is configured here";
        EXPECT_NO_THROW(Diagnostics::report());
    }
    EXPECT_THROW(Platform::keychain::SecretStore::shared(), Platform::keychain::KeychainError);
    EXPECT_THROW(Diagnostics::report(), std::logic_error);
    Platform::keychain::SecretStore::setShared(previousSecrets);
}

// Whether capture may start depends on the signed-in account: the
// coordinator hears of every change of the application's account model.
TEST(AppServices, TheCoordinatorHearsOfAccountChanges)
{
    TemporaryDataHomeFixture home;
    const auto previousSecrets = Platform::keychain::SecretStore::setShared(nullptr);
    {
        AppServices services(std::make_shared<Platform::keychain::InMemorySecretStore>());
        int canStartChanges = 0;
        QObject::connect(&services.coordinator().capture(), &Corvale::CaptureController::canStartChanged,
            &services.coordinator(), [&] { ++canStartChanges; });
        services.accountModel().setEmail(QStringLiteral("someone@example.com"));
        EXPECT_EQ(canStartChanges, 1);
    }
    Platform::keychain::SecretStore::setShared(previousSecrets);
}

// The account model can report a closed account at its first sign-in check,
// before any window exists: the composition root wires the clean-up.
TEST(AppServices, AClosedAccountsDataIsClearedWithoutAnyWindow)
{
    TemporaryDataHomeFixture home;
    const auto previousSecrets = Platform::keychain::SecretStore::setShared(nullptr);
    {
        AppServices services(std::make_shared<Platform::keychain::InMemorySecretStore>());
        ASSERT_TRUE(services.accountModel().closedAccountCleanup);
        // Where the application writes: the start's sweep runs there too.
        runTask(services.sessionStore().claimLocalOwner(QStringLiteral("production_closed-1")));
        runTask(services.accountModel().closedAccountCleanup(QStringLiteral("production_closed-1")));
        EXPECT_EQ(Corvale::testing::sealedStore().localOwnerAccountID(), std::nullopt)
            << "the closed account's data is gone";
    }
    Platform::keychain::SecretStore::setShared(previousSecrets);
}

QCoro::Task<> untilLostKeyNoticed(WorkdaySession& session)
{
    while (!session.lostKeyNotice()) {
        co_await qCoro(&session, &WorkdaySession::lostKeyNoticeChanged);
    }
}

// A keyring reset takes the master key with it. Whichever operation finds
// it gone, on whichever thread, the live page and the settings hear where
// the files it sealed were put.
TEST(AppServices, TheUserIsToldWhereTheFilesOfALostKeyWent)
{
    TemporaryDataHomeFixture home;
    auto secrets = std::make_shared<Platform::keychain::InMemorySecretStore>();
    const auto previousSecrets = Platform::keychain::SecretStore::setShared(secrets);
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
    Platform::keychain::SecretStore::setShared(previousSecrets);
}

// A save killed at its rename leaves a whole sealed copy behind: the start
// takes it away, and leaves the user's own hidden files be.
TEST(AppServices, TheStartRemovesTheCopiesOfKilledSaves)
{
    TemporaryDataHomeFixture home;
    const auto previousSecrets = Platform::keychain::SecretStore::setShared(nullptr);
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
    Platform::keychain::SecretStore::setShared(previousSecrets);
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
    const auto previousSecrets = Platform::keychain::SecretStore::setShared(nullptr);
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
    Platform::keychain::SecretStore::setShared(previousSecrets);
}

} // namespace
} // namespace Corvale
