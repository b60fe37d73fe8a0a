#include "Corvale/app/AppServices.h"

#include "Corvale/base/Diagnostics.h"
#include "Corvale/coordinator/CoordinatorTask.h"
#include "Corvale/cloud-review/BackendReviewFileStore.h"
#include "Platform/keychain/KeyringPrompter.h"
#include "Platform/keychain/SecretStore.h"
#include "Platform/keychain/SystemSecretStore.h"
#include "Platform/Paths.h"
#include "Platform/qt/AudioInput.h"
#include "Platform/net/CurlHttpTransport.h"
#include "Platform/qt/FeedUpdater.h"
#include "Platform/qt/SystemAudioOutput.h"

#include <QClipboard>
#include <QPointer>
#include <QGuiApplication>

namespace Corvale {

namespace {

// The closed account's review journal, when the configured backend is
// production; other backends keep none here.
QCoro::Task<> deleteClosedAccountJournal(
    Platform::qt::Executor& storage, std::shared_ptr<Platform::keychain::SecretStore> keychain, QString userID)
{
    const std::optional<BackendEnvironment> environment = BackendReviewFileStore::configuredEnvironment();
    if (!environment || environment->kind() != BackendEnvironment::Kind::production) {
        co_return;
    }
    BackendReviewFileStore store(storage, std::move(keychain), std::nullopt, std::nullopt, *environment);
    co_await store.deleteClosedAccount(std::move(userID));
}

// The account model's hook must not call a coordinator that has gone.
QCoro::Task<> clearClosedAccountData(QPointer<AppCoordinator> coordinator, QString ownerIdentity)
{
    if (coordinator) {
        co_await coordinator->clearClosedAccountData(std::move(ownerIdentity));
    }
}

void copyToClipboard(QString text)
{
    // Without a GUI (tests of the composition root) there is no clipboard.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QGuiApplication::clipboard()->setText(text);
    }
}

std::shared_ptr<Platform::keychain::SecretStore> systemSecretStore()
{
    auto store = std::make_shared<Platform::keychain::SystemSecretStore>();
    store->setFallbackHandler(
        [](const std::string& eventCode) { Diagnostics::record(QString::fromStdString(eventCode)); });
    return store;
}

} // namespace

AppServices::ProcessWideHooks::ProcessWideHooks()
    : diagnostics_(Diagnostics::defaultServices())
{
    // Diagnostics first: everything after may record events.
    Diagnostics::setServices(diagnostics_);
}

void AppServices::ProcessWideHooks::readReportsOn(Platform::qt::Executor* storage)
{
    // The same store: its writer stays the only one.
    diagnostics_.storage = storage;
    Diagnostics::setServices(diagnostics_);
}

AppServices::ProcessWideHooks::~ProcessWideHooks()
{
    Diagnostics::setServices(std::nullopt);
}

AppServices::AppServices()
    : AppServices(systemSecretStore())
{
}

std::unique_ptr<Platform::qt::AudioPlayer> AppServices::systemAudioPlayer(const QByteArray& wav)
{
    return std::make_unique<Platform::qt::AudioPlayer>(wav, std::make_unique<Platform::qt::SystemAudioOutput>());
}

AppServices::AppServices(std::shared_ptr<Platform::keychain::SecretStore> secretStore)
    : AppServices(std::move(secretStore), [] { return std::make_unique<Platform::qt::AudioInput>(); })
{
}

AppServices::AppServices(std::shared_ptr<Platform::keychain::SecretStore> secretStore,
    AudioCaptureService::InputFactory makeInput, ReviewProcessingPacer::Sleep reviewPause)
    : secretStore_(std::move(secretStore))
    , capture_(std::move(makeInput))
    , reviewPause_(std::move(reviewPause))
{
    noticedCoordinator_ = &coordinator_;
    hooks_.readReportsOn(&executors_.storage);
    // On the storage executor, where the store's writes run, so it never
    // takes a file from under one: no killed save's copy outlives a start.
    runCoordinatorTaskDetached(sessionStore_.removeStagingLeftovers());
    // Wired before any window exists, so a closure reported at the first
    // sign-in check already clears the data.
    accountModel_.closedAccountCleanup
        = [coordinator = QPointer<AppCoordinator>(&coordinator_)](
              QString ownerIdentity) { return clearClosedAccountData(coordinator, std::move(ownerIdentity)); };
}

void AppServices::sealedFilesWereSetAside()
{
    QMetaObject::invokeMethod(
        &sealedStoreNotices_,
        [this] {
            if (!noticedCoordinator_) {
                return;
            }
            // The owner file went with the rest: the account's claim starts
            // afresh, as on a new computer.
            localDataOwnership_.ownerRecordChanged(std::nullopt);
            runCoordinatorTaskDetached(localDataOwnership_.refresh(accountModel_));
            noticedCoordinator_->sealedFilesWereSetAside();
        },
        Qt::QueuedConnection);
}

void AppServices::localEncryptionKeyRegained()
{
    // The word may come from the last work, after the coordinator went.
    QMetaObject::invokeMethod(
        &sealedStoreNotices_,
        [this] {
            if (noticedCoordinator_) {
                noticedCoordinator_->localEncryptionKeyRegained();
            }
        },
        Qt::QueuedConnection);
}

ContentViewServices AppServices::contentViewServices()
{
    return ContentViewServices {
        .workday = coordinator_.objects(),
        .account = shellAccount_,
        .accountModel = accountModel_,
        .accountDeletion = accountDeletion_,
        .reviewSync = reviewSync_,
        .ownership = localDataOwnership_,
        .stores = stores_,
        .network = networkRecovery_,
        .notifications = notifications_,
        .restoreAccountDeletion = [this] { return accountDeletion_.restore(); },
        .startReviewSync
        = [this](const QString& accountID) { reviewSync_.start(accountID, coordinator_.reviewSyncCoordinator()); },
        .installMenuBar
        = [this](WorkdayObjects workday) { menuBar_.install(workday.session, workday.capture, workday.reviewLibrary); },
        .clock = Platform::SystemClock::shared(),
        .updates = &updates_,
    };
}

AppUpdateService::ControllerFactory AppServices::feedUpdaterFactory()
{
    return [this](Platform::qt::UpdaterDelegate& delegate) -> std::unique_ptr<Platform::qt::Updater> {
        std::optional<Platform::qt::FeedUpdater::Settings> settings = Platform::qt::FeedUpdater::settingsFrom(
            Platform::AppInfo::main(), Platform::Paths::cachesDirectory() / "corvale" / "updates");
        if (!settings) {
            return nullptr;
        }
        return std::make_unique<Platform::qt::FeedUpdater>(
            std::move(*settings), delegate, std::make_shared<Platform::net::CurlHttpTransport>(), executors_.io);
    };
}

AppCoordinatorServices AppServices::coordinatorServices()
{
    AppCoordinatorServices services {
        .audioCapture = capture_,
        // Not owned: the member outlives the coordinator.
        .murmuroTranscriptionService
        = std::shared_ptr<MurmuroTranscriptionService>(&murmuroTranscription_, [](MurmuroTranscriptionService*) {}),
        .makeSpeechTranscriptionService = [this]() -> std::shared_ptr<LocalTranscriptionService> {
            return std::make_shared<SpeechTranscriptionService>(executors_.engine);
        },
        .engine = &executors_.engine,
        .speechPlayback = practiceSpeech_,
        .makeBackendReview = [this]() -> std::shared_ptr<BackendMainReviewModel> {
            return BackendMainReviewModel::live(executors_, secretStore_, sessionStore_, accountModel_);
        },
        .sessionStore = sessionStore_,
        .localDataOwnership = localDataOwnership_,
        .account = accountModel_,
        .observeAccount =
            [this](QObject* context, std::function<void()> onChange) {
                QObject::connect(&accountModel_, &account::BackendAccountModel::changed, context, std::move(onChange));
            },
        .clock = Platform::SystemClock::shared(),
        .stores = stores_,
        .localAccountID = [this] { return accountModel_.localAccountID(); },
        .enqueueReviewSync =
            [this](ReviewSyncMutation mutation, QString accountID, std::weak_ptr<ReviewSyncCoordinator> reloader) {
                reviewSync_.enqueue(std::move(mutation), accountID, std::move(reloader));
            },
        .restoreAccount = [this] { return accountModel_.restore(); },
    };
    // Local data deletion and the closed-account clean-up.
    services.enqueueReviewSyncDeletion = [this](std::vector<Platform::Uuid> reviewIDs, QString accountID) {
        reviewSync_.enqueueDeletion(std::move(reviewIDs), accountID);
    };
    services.reviewSyncAccountClosed = [this](QString accountID) { reviewSync_.accountClosed(accountID); };
    services.stopReviewSyncForLocalReset = [this] { reviewSync_.stopForLocalReset(); };
    services.deleteClosedAccountJournal = [this](QString userID) {
        return deleteClosedAccountJournal(executors_.storage, secretStore_, std::move(userID));
    };
    services.io = &executors_.io;
    services.prepareLocalEncryptionKey = [this] { sealedStore_.prepareEncryptionKey(); };
    services.findLocalEncryptionKey = [this] { sealedStore_.encryptionKey(); };
    services.findKeyringPrompter = Platform::keychain::findKeyringPrompter;
    services.copyToPasteboard = copyToClipboard;
    services.reviewPause = reviewPause_;
    return services;
}

AppServices::~AppServices()
{
    // The capture thread holds the coordinator's transcription service for
    // the length of each buffer: once the coordinator goes, that could be
    // the last reference, destroyed on the capture thread.
    capture_.stop();
    accountModel_.closedAccountCleanup = nullptr;
    // The executors go before the diagnostics: no report is asked of them
    // from here on.
    hooks_.readReportsOn(nullptr);
}

} // namespace Corvale
