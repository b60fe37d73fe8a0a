#include "CaptureHarness.h"
#include "Corvale/testing/EventLoopTurns.h"
#include "Corvale/base/LocalizedDescription.h"
#include "Corvale/model/testing/ReviewArchiveTestSupport.h"
#include "Corvale/testing/SealedStore.h"

#include <QThread>

#include <gtest/gtest.h>

using namespace Corvale;
using namespace Corvale::coordinator_testing;
using Platform::keychain::KeychainError;
using Platform::keychain::KeyringPrompter;

namespace AppCoordinatorLocalSavingTests {

const QString noLoginKeyring
    = QStringLiteral("系统密钥环中没有可以保存本机加密密钥的“登录”密钥环。请在系统的密钥环中创建或解锁“登录”密钥环。");

int count(const QStringList& codes, const QString& code)
{
    return static_cast<int>(codes.count(code));
}

// Before the setup nobody is asked, so the page says why the day cannot be
// saved. Where the desktop's keyring can ask by itself, the reason says what
// its coming prompt is for instead of sending the user to do its work first.
TEST(AppCoordinatorLocalSaving, LaunchSaysWhyTheDayCannotBeSavedBeforeTheFirstRunIsSetUp)
{
    struct Row {
        KeychainError::Kind failure;
        KeyringPrompter prompter;
    };
    for (const Row row : { Row { KeychainError::Kind::noDefaultKeychain, KeyringPrompter::unreachable },
             Row { KeychainError::Kind::noDefaultKeychain, KeyringPrompter::reachable },
             Row { KeychainError::Kind::interactionNotAllowed, KeyringPrompter::reachable } }) {
        const QString reason = localizedDescription(KeychainError(row.failure), row.prompter);
        SCOPED_TRACE(reason.toStdString());
        CoordinatorEnvironment environment;
        environment.keychain.store().setFailure(row.failure);
        environment.keyringPrompter = row.prompter;

        const auto coordinator = environment.launch();

        EXPECT_EQ(coordinator->workdayState(), WorkdayState::setupRequired);
        EXPECT_EQ(coordinator->localSavingUnavailableReason(), reason);
        EXPECT_EQ(environment.coordinatorEvents(),
            (QStringList { "local_encryption_key_unavailable", "privacy_setup_required" }));
    }
    EXPECT_EQ(localizedDescription(KeychainError(KeychainError::Kind::noDefaultKeychain)), noLoginKeyring);
}

// A checkpoint that fails for the keyring gives the same reason as the
// check before it, not the one for a desktop that asks nobody.
TEST(AppCoordinatorLocalSaving, AFailedCheckpointKeepsTheWordingOfTheDesktopsPrompt)
{
    CaptureWorkday workday;
    workday.environment.keyringPrompter = KeyringPrompter::reachable;
    workday.environment.keychain.store().setFailure(KeychainError::Kind::noDefaultKeychain);
    AppCoordinator& coordinator = workday.capturing();
    const QString reason
        = localizedDescription(KeychainError(KeychainError::Kind::noDefaultKeychain), KeyringPrompter::reachable);
    ASSERT_EQ(coordinator.localSavingUnavailableReason(), reason);

    workday.service().send(finalUpdate(0, QStringLiteral("We should ship it on Friday.")));
    workday.settleStorage();

    EXPECT_EQ(count(workday.environment.coordinatorEvents(), "local_session_save_failed"), 1);
    EXPECT_EQ(coordinator.localSavingUnavailableReason(), reason);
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

// The keyring's prompt covers the window: on a first start it would come up
// over the privacy text before the user could read it. Until the setup is
// done the key is only looked up; the setup has the keyring made ready, and
// the history read again with the key it may have brought.
TEST(AppCoordinatorLocalSaving, TheKeyringIsMadeReadyOnlyOnceThePrivacySetupIsDone)
{
    CoordinatorEnvironment environment;
    const ReviewArchive archive = testing_support::archive(Platform::Uuid::random(),
        environment.clock.now() - std::chrono::hours(2), environment.clock.now() - std::chrono::hours(3));
    Corvale::testing::sealedStore().saveReview(archive);
    environment.keychain.store().setFailure(KeychainError::Kind::interactionNotAllowed);
    int prepared = 0;
    int lookedUp = 0;
    AppCoordinatorServices services = environment.services();
    services.prepareLocalEncryptionKey = [&] {
        ++prepared;
        environment.keychain.store().setFailure(std::nullopt);
    };
    services.findLocalEncryptionKey = [&] {
        ++lookedUp;
        Corvale::testing::sealedStore().encryptionKey();
    };
    AppCoordinator coordinator(std::move(services));
    runTask(untilStarted(coordinator));
    EXPECT_EQ(prepared, 0);
    EXPECT_EQ(lookedUp, 1);
    EXPECT_TRUE(coordinator.localSavingUnavailableReason().has_value());
    EXPECT_TRUE(coordinator.reviewHistory().empty());

    coordinator.session().setWorkplacePermissionConfirmed(true);
    runTask(coordinator.completePrivacySetup());
    runTask(environment.sessionStore.allReviews());
    QCoreApplication::processEvents();

    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(coordinator.workdayState(), WorkdayState::ready);
    EXPECT_EQ(coordinator.localSavingUnavailableReason(), std::nullopt);
    ASSERT_EQ(coordinator.reviewHistory().size(), 1u);
    EXPECT_EQ(coordinator.reviewHistory().front().id(), archive.id());
}

// Nor is the session bus, which is asked for the keyring's prompter after
// each failure.
TEST(AppCoordinatorLocalSaving, TheKeychainIsNeverAskedOnTheGuiThread)
{
    CoordinatorEnvironment environment;
    environment.attest();
    std::atomic<bool> askedOnGuiThread = false;
    std::atomic<int> checks = 0;
    std::atomic<int> prompterLookups = 0;
    AppCoordinatorServices services = environment.services();
    services.io = &Corvale::testing::executors().io;
    services.prepareLocalEncryptionKey = [&, gui = QThread::currentThread()] {
        askedOnGuiThread = askedOnGuiThread || QThread::currentThread() == gui;
        ++checks;
        throw KeychainError(KeychainError::Kind::noDefaultKeychain);
    };
    services.findKeyringPrompter = [&, gui = QThread::currentThread()] {
        askedOnGuiThread = askedOnGuiThread || QThread::currentThread() == gui;
        ++prompterLookups;
        return KeyringPrompter::reachable;
    };
    AppCoordinator coordinator(std::move(services));
    runTask(untilStarted(coordinator));
    runTask(coordinator.start());

    EXPECT_EQ(checks, 2);
    EXPECT_EQ(prompterLookups, 2);
    EXPECT_FALSE(askedOnGuiThread);
}

// The files of a lost key went elsewhere: the unsubmitted session they held
// is no longer offered, the history shows what the store holds now, and the
// user is told where they are until they put the notice away, also at the
// next start.
TEST(AppCoordinatorLocalSaving, FilesSetAsideWithALostKeyAreToldUntilDismissedAndLeaveNothingOnOffer)
{
    CoordinatorEnvironment environment;
    environment.attest();
    storeSession(environment.clock, 2, PersistedSessionStage::capturing);
    Corvale::testing::sealedStore().saveReview(
        Corvale::testing_support::archive(Platform::Uuid::random(), environment.clock.now(), environment.clock.now()));
    const auto coordinator = environment.launch();
    ASSERT_TRUE(coordinator->pendingRecoverySummary().has_value());
    ASSERT_EQ(coordinator->reviewHistory().size(), 1u);
    int notices = 0;
    QObject::connect(
        &coordinator->session(), &WorkdaySession::lostKeyNoticeChanged, coordinator.get(), [&] { ++notices; });

    environment.keychain.store().remove("com.corvale.app.local-encryption.production", "master-key-v1");
    EXPECT_TRUE(runTask(environment.sessionStore.allReviews()).empty());
    const std::vector<std::filesystem::path> folders = SecureSessionStore::unacknowledgedLostKeyFolders();
    ASSERT_EQ(folders.size(), 1u);
    coordinator->sealedFilesWereSetAside();
    runTask(environment.sessionStore.allReviews());
    QCoreApplication::processEvents();

    const QString notice = coordinator->lostKeyNotice().value_or(QString());
    EXPECT_TRUE(notice.contains(QStringLiteral("“%1”").arg(QString::fromStdString(folders[0].string()))))
        << notice.toStdString();
    EXPECT_TRUE(notice.contains(QStringLiteral("没有删除")));
    EXPECT_EQ(coordinator->pendingRecoverySummary(), std::nullopt);
    EXPECT_TRUE(coordinator->reviewHistory().empty());
    EXPECT_TRUE(environment.coordinatorEvents().contains("local_encryption_key_replaced"));

    // A quit before the notice was dismissed says it again at the next start.
    EXPECT_EQ(environment.launch()->lostKeyNotice(), notice);

    coordinator->session().dismissLostKeyNotice();
    EXPECT_EQ(coordinator->lostKeyNotice(), std::nullopt);
    EXPECT_EQ(notices, 2);
    runTask(environment.sessionStore.allReviews());
    EXPECT_EQ(environment.launch()->lostKeyNotice(), std::nullopt) << "said again after the user dismissed it";
}

// A move cut short by a kill, or a quit before the notice was seen, leaves
// folders the user never heard of: the start names every one.
TEST(AppCoordinatorLocalSaving, TheStartNamesEveryFolderOfALostKeyNotYetDismissed)
{
    CoordinatorEnvironment environment;
    environment.attest();
    std::vector<QString> quoted;
    for (const char* stamp : { "20261214-091500", "20261214-091501" }) {
        const std::filesystem::path folder
            = environment.home.dataHome() / (std::string("Corvale-Production-lost-key-") + stamp);
        std::filesystem::create_directories(folder);
        quoted.push_back(QStringLiteral("“%1”").arg(QString::fromStdString(folder.string())));
    }

    const auto coordinator = environment.launch();

    const QString notice = coordinator->lostKeyNotice().value_or(QString());
    EXPECT_TRUE(notice.contains(quoted[0] + QStringLiteral("、") + quoted[1])) << notice.toStdString();
}

// Deleting all data deletes the files of a lost key too, and the notice
// about them goes.
TEST(AppCoordinatorLocalSaving, DeletingAllDataTakesTheFoldersOfALostKeyAndTheirNotice)
{
    CoordinatorEnvironment environment;
    environment.attest();
    Corvale::testing::sealedStore().saveReview(
        Corvale::testing_support::archive(Platform::Uuid::random(), environment.clock.now(), environment.clock.now()));
    environment.keychain.store().remove("com.corvale.app.local-encryption.production", "master-key-v1");
    const auto coordinator = environment.launch();
    ASSERT_TRUE(coordinator->lostKeyNotice().has_value());

    runTask(coordinator->deleteAllData());

    EXPECT_EQ(coordinator->lostKeyNotice(), std::nullopt);
    EXPECT_TRUE(SecureSessionStore::unacknowledgedLostKeyFolders().empty());
}

// An automatic login leaves the keyring locked, and every checkpoint fails
// until the user unlocks it from outside: the next checkpoint then saves
// every paragraph the workday holds, and the reason goes.
TEST(AppCoordinatorLocalSaving, ParagraphsCapturedWhileTheKeyringWasLockedAreSavedOnceItIsUnlocked)
{
    CaptureWorkday workday;
    workday.environment.keychain.store().setFailure(KeychainError::Kind::interactionNotAllowed);
    AppCoordinator& coordinator = workday.capturing();
    ASSERT_TRUE(coordinator.localSavingUnavailableReason().has_value());
    const QStringList said { QStringLiteral("We should ship it on Friday."),
        QStringLiteral("The budget review moved to Monday."), QStringLiteral("Let us ask the customer first.") };
    workday.service().send(finalUpdate(0, said[0]));
    workday.service().send(finalUpdate(4000, said[1]));
    workday.settleStorage();
    ASSERT_EQ(count(workday.environment.coordinatorEvents(), "local_session_save_failed"), 2);
    ASSERT_GT(coordinator.session().unsavedTranscriptTurnCount(), 0);

    workday.environment.keychain.store().setFailure(std::nullopt);
    workday.service().send(finalUpdate(8000, said[2]));
    workday.settleStorage();

    EXPECT_EQ(coordinator.localSavingUnavailableReason(), std::nullopt);
    EXPECT_EQ(coordinator.session().unsavedTranscriptTurnCount(), 0);
    const auto saved = Corvale::testing::sealedStore().mostRecent();
    ASSERT_TRUE(saved.has_value());
    QString savedText;
    for (const SpeechTurn& turn : saved->turns()) {
        savedText += turn.text + u' ';
    }
    for (const QString& sentence : said) {
        EXPECT_TRUE(savedText.contains(sentence)) << savedText.toStdString();
    }
}

// A start where the keyring could not give the key read neither the history
// nor the session the last run left unsubmitted; the history page says why
// rather than that nothing is saved. The first lookup that finds the key
// again, whichever operation makes it (the next start, a look at the
// history, another reader), brings both back and takes the reason off the
// live page. A start that brought the session back waits for the user's
// answer: once capture runs, the session could not be recovered.
TEST(AppCoordinatorLocalSaving, WhatTheStartCouldNotReadIsReadOnceTheKeyIsHad)
{
    enum class Regained { byTheNextStart, byOpeningTheHistory, byAnotherRead };
    for (const Regained regained :
        { Regained::byTheNextStart, Regained::byOpeningTheHistory, Regained::byAnotherRead }) {
        SCOPED_TRACE(static_cast<int>(regained));
        CaptureWorkday workday;
        CoordinatorEnvironment& environment = workday.environment;
        const ReviewArchive archive = Corvale::testing_support::archive(Platform::Uuid::random(),
            environment.clock.now() - std::chrono::hours(3), environment.clock.now() - std::chrono::hours(2));
        Corvale::testing::sealedStore().saveReview(archive);
        storeSession(environment.clock, 3, PersistedSessionStage::capturing);
        environment.keychain.store().setFailure(KeychainError::Kind::interactionNotAllowed);
        AppCoordinator& coordinator = workday.launch();
        ASSERT_TRUE(coordinator.localSavingUnavailableReason().has_value());
        EXPECT_TRUE(coordinator.reviewHistory().empty());
        EXPECT_EQ(coordinator.reviewLibrary().reviewHistoryUnavailableReason(),
            QStringLiteral("已保存的复盘暂时无法读取，并没有丢失：")
                + localizedDescription(KeychainError(KeychainError::Kind::interactionNotAllowed)));
        EXPECT_EQ(coordinator.pendingRecoverySummary(), std::nullopt);

        environment.keychain.store().setFailure(std::nullopt);
        switch (regained) {
        case Regained::byTheNextStart:
            runTask(coordinator.start());
            break;
        case Regained::byOpeningTheHistory:
            coordinator.reviewLibrary().openPage(ReviewLibraryPage::history());
            break;
        case Regained::byAnotherRead:
            runTask(environment.sessionStore.allReviews());
            break;
        }
        // Each comes when its read does.
        ASSERT_TRUE(processEventsUntil(
            [&] { return coordinator.pendingRecoverySummary().has_value() && !coordinator.reviewHistory().empty(); }));

        EXPECT_EQ(coordinator.localSavingUnavailableReason(), std::nullopt);
        ASSERT_EQ(coordinator.reviewHistory().size(), 1u);
        EXPECT_EQ(coordinator.reviewHistory().front().id(), archive.id());
        EXPECT_EQ(coordinator.reviewLibrary().reviewHistoryUnavailableReason(), std::nullopt);
        EXPECT_EQ(coordinator.pendingRecoverySummary(),
            QStringLiteral("发现一份未提交的本地加密转写（3 段）。恢复不会重新开启麦克风。"));

        runTask(coordinator.recoverPendingSession());
        EXPECT_EQ(coordinator.workdayState(), WorkdayState::paused);
        EXPECT_EQ(coordinator.speechTurnCount(), 3);
    }
}

// The key may come back through another reader just before the user starts
// (the owner file's next check, say), or through the start's own check: the
// start then waits for the look at the store that the key's return began,
// and so for the offer it brings, rather than open a session of its own past
// it.
TEST(AppCoordinatorLocalSaving, AStartWaitsForTheLookTheKeysReturnBegan)
{
    for (const bool byAnotherReader : { true, false }) {
        SCOPED_TRACE(byAnotherReader ? "by another reader" : "by the start's own check");
        CaptureWorkday workday;
        // As the application's: the answer comes after the word of the key.
        workday.adjustServices
            = [](AppCoordinatorServices& services) { services.io = &Corvale::testing::executors().io; };
        CoordinatorEnvironment& environment = workday.environment;
        storeSession(environment.clock, 3, PersistedSessionStage::capturing);
        environment.keychain.store().setFailure(KeychainError::Kind::interactionNotAllowed);
        AppCoordinator& coordinator = workday.launch();
        ASSERT_EQ(coordinator.pendingRecoverySummary(), std::nullopt);

        environment.keychain.store().setFailure(std::nullopt);
        // The look the key's return begins waits behind the hold.
        StorageHold storage;
        if (byAnotherReader) {
            environment.sealed.encryptionKey();
            QCoreApplication::processEvents();
        }
        QCoro::Task<> starting = coordinator.start();
        // The start's own check finds the key and its answer is taken, and
        // the start goes on, before the look can end.
        ASSERT_TRUE(processEventsUntil([&] { return environment.keyPreparationsDone > 0; }));
        Corvale::testing::executors().io.pool()->waitForDone();
        Corvale::testing::runQueuedWork();
        storage.release();
        runTask(std::move(starting));

        EXPECT_EQ(coordinator.workdayState(), WorkdayState::ready);
        EXPECT_EQ(count(environment.coordinatorEvents(), "capture_started"), 0);
        EXPECT_EQ(coordinator.pendingRecoverySummary(),
            QStringLiteral("发现一份未提交的本地加密转写（3 段）。恢复不会重新开启麦克风。"));
        runTask(coordinator.recoverPendingSession());
        EXPECT_EQ(coordinator.workdayState(), WorkdayState::paused);
        EXPECT_EQ(coordinator.speechTurnCount(), 3);
    }
}

// The keyring's prompt dismissed at the start, capture goes on unsaved; word
// of the key from another reader while the engine starts begins a look, and
// the session opens only once it has ended: here it brings back the session
// the last run left, and capture stops for the user's answer.
TEST(AppCoordinatorLocalSaving, AStartWaitsForALookBegunWhileItsEngineStarted)
{
    CaptureWorkday workday;
    CoordinatorEnvironment& environment = workday.environment;
    storeSession(environment.clock, 3, PersistedSessionStage::capturing);
    environment.keychain.store().setFailure(KeychainError::Kind::interactionNotAllowed);
    AppCoordinator& coordinator = workday.launch();
    environment.keychain.store().setFailure(std::nullopt);
    environment.keychain.store().setPreparationFailure(KeychainError::Kind::interactionNotAllowed);
    const auto engineStart = std::make_shared<Corvale::testing::TaskGate>();
    workday.nextStartGate = engineStart;

    QCoro::Task<> starting = coordinator.start();
    ASSERT_TRUE(processEventsUntil([&] { return engineStart->waiting() > 0; }));
    ASSERT_TRUE(coordinator.localSavingUnavailableReason().has_value());
    StorageHold storage;
    environment.sealed.encryptionKey();
    QCoreApplication::processEvents();
    engineStart->release();
    storage.release();
    runTask(std::move(starting));

    EXPECT_EQ(coordinator.workdayState(), WorkdayState::ready);
    EXPECT_EQ(count(environment.coordinatorEvents(), "capture_started"), 0);
    EXPECT_EQ(workday.service().stops, 1);
    EXPECT_EQ(coordinator.pendingRecoverySummary(),
        QStringLiteral("发现一份未提交的本地加密转写（3 段）。恢复不会重新开启麦克风。"));
    runTask(coordinator.recoverPendingSession());
    EXPECT_EQ(coordinator.workdayState(), WorkdayState::paused);
    EXPECT_EQ(coordinator.speechTurnCount(), 3);
}

// A session started while the keyring was locked is the workday's, even
// before any checkpoint of it is on disk: the earlier session is not offered
// over it once the key is had, and the history is read all the same.
TEST(AppCoordinatorLocalSaving, ASessionStartedWhileTheKeyringWasLockedIsNotOfferedBack)
{
    CaptureWorkday workday;
    CoordinatorEnvironment& environment = workday.environment;
    Corvale::testing::sealedStore().saveReview(Corvale::testing_support::archive(
        Platform::Uuid::random(), environment.clock.now() - std::chrono::hours(3), environment.clock.now()));
    storeSession(environment.clock, 3, PersistedSessionStage::capturing);
    environment.keychain.store().setFailure(KeychainError::Kind::interactionNotAllowed);
    AppCoordinator& coordinator = workday.capturing();
    workday.service().send(finalUpdate(0, QStringLiteral("We should ship it on Friday.")));
    // Needs no key.
    runTask(environment.sessionStore.unacknowledgedLostKeyFolders());
    QCoreApplication::processEvents();
    ASSERT_EQ(count(environment.coordinatorEvents(), "local_session_save_failed"), 1);

    environment.keychain.store().setFailure(std::nullopt);
    runTask(environment.sessionStore.allReviews());
    QCoreApplication::processEvents();
    workday.settleStorage();

    EXPECT_EQ(coordinator.localSavingUnavailableReason(), std::nullopt);
    EXPECT_EQ(coordinator.reviewHistory().size(), 1u);
    EXPECT_EQ(coordinator.pendingRecoverySummary(), std::nullopt);
    EXPECT_FALSE(AppCoordinatorTestAccess::hasRecoverableSession(coordinator));
}

// The earlier session is on offer while the user starts anyway (the
// menu-bar item starts with the question up); a paragraph is saved, the
// keyring is locked, the next sentence extends that paragraph and cannot be
// saved, and the user pauses, which brings the question back. Continuing the
// earlier session then saves the open one first: saved, it is replaced and
// offered later as any unsubmitted session is; still unsaved, it is replaced
// only once the user, told how many paragraphs that loses, agrees.
TEST(AppCoordinatorLocalSaving, ContinuingTheEarlierSessionLosesNothingOfTheOpenOneUnasked)
{
    const QString said = QStringLiteral("We should ship it on Friday.");
    const QString saidNext = QStringLiteral("Unless the tests fail.");
    for (const bool unlockedBeforeTheAnswer : { true, false }) {
        SCOPED_TRACE(unlockedBeforeTheAnswer ? "unlocked before the answer" : "still locked");
        CaptureWorkday workday;
        CoordinatorEnvironment& environment = workday.environment;
        const PersistedWorkdaySession earlier = storeSession(environment.clock, 3, PersistedSessionStage::capturing);
        AppCoordinator& coordinator = workday.launch();
        const std::optional<QString> offer = coordinator.pendingRecoverySummary();
        ASSERT_TRUE(offer.has_value());
        runTask(coordinator.start());
        ASSERT_EQ(coordinator.workdayState(), WorkdayState::capturing);
        const Platform::Uuid open = *AppCoordinatorTestAccess::activeSessionID(coordinator);
        workday.service().send(finalUpdate(0, said));
        workday.settleStorage();
        ASSERT_TRUE(coordinator.lastTranscriptSavedAt().has_value());
        environment.keychain.store().setFailure(KeychainError::Kind::interactionNotAllowed);
        workday.service().send(finalUpdate(1600, saidNext));
        runTask(coordinator.pause());
        ASSERT_EQ(coordinator.speechTurnCount(), 1);
        ASSERT_EQ(coordinator.unsavedTranscriptTurnCount(), 1);
        ASSERT_EQ(coordinator.pendingRecoverySummary(), offer);

        if (unlockedBeforeTheAnswer) {
            environment.keychain.store().setFailure(std::nullopt);
            runTask(coordinator.recoverPendingSession());
            EXPECT_EQ(coordinator.heldSessionReplacement(), std::nullopt);
            EXPECT_EQ(AppCoordinatorTestAccess::activeSessionID(coordinator), earlier.id());
            EXPECT_EQ(coordinator.speechTurnCount(), 3);

            workday.coordinator.reset();
            const auto later = environment.launch();
            EXPECT_EQ(later->pendingRecoverySummary(),
                QStringLiteral("发现一份未提交的本地加密转写（1 段）。恢复不会重新开启麦克风。"));
            const auto saved = Corvale::testing::sealedStore().session(open);
            ASSERT_TRUE(saved.has_value());
            ASSERT_EQ(saved->turns().size(), 1u);
            EXPECT_TRUE(saved->turns().front().text.contains(saidNext)) << saved->turns().front().text.toStdString();
            continue;
        }
        runTask(coordinator.recoverPendingSession());
        EXPECT_EQ(coordinator.heldSessionReplacement(), SessionReplacement::recovery);
        EXPECT_EQ(coordinator.workdayState(), WorkdayState::paused);
        EXPECT_EQ(AppCoordinatorTestAccess::activeSessionID(coordinator), open);
        EXPECT_EQ(coordinator.unsavedTranscriptTurnCount(), 1);
        const auto held = AppCoordinatorTestAccess::builderTurns(coordinator);
        ASSERT_EQ(held.size(), 1u);
        EXPECT_TRUE(held.front().text.contains(said) && held.front().text.contains(saidNext));
        EXPECT_EQ(coordinator.pendingRecoverySummary(), offer);

        runTask(coordinator.replaceLosingUnsavedTurns(1));
        EXPECT_EQ(coordinator.heldSessionReplacement(), std::nullopt);
        EXPECT_EQ(AppCoordinatorTestAccess::activeSessionID(coordinator), earlier.id());
        EXPECT_EQ(coordinator.speechTurnCount(), 3);
        EXPECT_EQ(count(environment.coordinatorEvents(), "pending_session_recovery_lost_unsaved_1"), 1);
    }
}

} // namespace AppCoordinatorLocalSavingTests
