#include "CaptureHarness.h"

#include <QThread>

#include <gtest/gtest.h>

using namespace Corvale;
using namespace Corvale::coordinator_testing;
using Platform::keychain::KeychainError;

namespace AppCoordinatorLocalSavingTests {

const QString noLoginKeyring = QStringLiteral(
    "系统密钥环中没有可以保存本机加密密钥的“登录”密钥环。请在系统的密钥环中创建或解锁“登录”密钥环。");

int count(const QStringList& codes, const QString& code)
{
    return static_cast<int>(codes.count(code));
}

TEST(AppCoordinatorLocalSaving, LaunchSaysWhyTheDayCannotBeSavedBeforeTheFirstRunIsSetUp)
{
    CoordinatorEnvironment environment;
    environment.keychain.store().setFailure(KeychainError::Kind::noDefaultKeychain);

    const auto coordinator = environment.launch();

    EXPECT_EQ(coordinator->workdayState(), WorkdayState::setupRequired);
    EXPECT_EQ(coordinator->localSavingUnavailableReason(), noLoginKeyring);
    EXPECT_EQ(environment.coordinatorEvents(),
        (QStringList { "local_encryption_key_unavailable", "privacy_setup_required" }));
}

TEST(AppCoordinatorLocalSaving, AWorkingKeychainGetsTheKeyAtLaunchAndSaysNothing)
{
    CoordinatorEnvironment environment;
    environment.attest();

    const auto coordinator = environment.launch();

    EXPECT_EQ(coordinator->localSavingUnavailableReason(), std::nullopt);
    EXPECT_EQ(environment.keychain.store().itemCount(), 1u);
    EXPECT_EQ(environment.coordinatorEvents(), QStringList { "app_ready" });
}

TEST(AppCoordinatorLocalSaving, StartSaysWhyBeforeCaptureStartsAndCapturesAnyway)
{
    CaptureWorkday workday;
    AppCoordinator& coordinator = workday.launch();
    ASSERT_EQ(coordinator.localSavingUnavailableReason(), std::nullopt);
    workday.environment.keychain.store().setFailure(KeychainError::Kind::noDefaultKeychain);
    std::optional<std::optional<QString>> reasonAtCaptureStart;
    QObject::connect(&coordinator.session(), &WorkdaySession::workdayStateChanged, &coordinator, [&] {
        if (coordinator.workdayState() == WorkdayState::capturing) {
            reasonAtCaptureStart = coordinator.localSavingUnavailableReason();
        }
    });

    runTask(coordinator.start());

    EXPECT_EQ(coordinator.workdayState(), WorkdayState::capturing);
    EXPECT_EQ(reasonAtCaptureStart, std::optional(std::optional(noLoginKeyring)));
    EXPECT_EQ(count(workday.environment.coordinatorEvents(), "local_encryption_key_unavailable"), 1);

    // Once the keyring can keep the key, the next start says nothing more.
    runTask(coordinator.finish());
    runTask(coordinator.startFreshSession());
    workday.environment.keychain.store().setFailure(std::nullopt);
    runTask(coordinator.start());
    EXPECT_EQ(coordinator.workdayState(), WorkdayState::capturing);
    EXPECT_EQ(coordinator.localSavingUnavailableReason(), std::nullopt);
}

TEST(AppCoordinatorLocalSaving, ASavedCheckpointShowsThatLocalSavingWorks)
{
    CaptureWorkday workday;
    // As when the user dismissed the keyring's prompt that a working keyring
    // did not need.
    workday.environment.keychain.store().setPreparationFailure(KeychainError::Kind::noDefaultKeychain);
    AppCoordinator& coordinator = workday.capturing();
    EXPECT_EQ(coordinator.localSavingUnavailableReason(), noLoginKeyring);

    workday.service().send(finalUpdate(0, QStringLiteral("We should ship it on Friday.")));
    workday.settleStorage();

    EXPECT_TRUE(coordinator.lastTranscriptSavedAt().has_value());
    EXPECT_EQ(coordinator.localSavingUnavailableReason(), std::nullopt);
}

TEST(AppCoordinatorLocalSaving, TheKeychainIsNeverAskedOnTheGuiThread)
{
    CoordinatorEnvironment environment;
    environment.attest();
    std::atomic<bool> askedOnGuiThread = false;
    std::atomic<int> checks = 0;
    AppCoordinatorServices services = environment.services();
    services.io = &Corvale::testing::executors().io;
    services.prepareLocalEncryptionKey = [&, gui = QThread::currentThread()] {
        askedOnGuiThread = askedOnGuiThread || QThread::currentThread() == gui;
        ++checks;
    };
    AppCoordinator coordinator(std::move(services));
    runTask(untilStarted(coordinator));
    runTask(coordinator.start());

    EXPECT_EQ(checks, 2);
    EXPECT_FALSE(askedOnGuiThread);
}

} // namespace AppCoordinatorLocalSavingTests
