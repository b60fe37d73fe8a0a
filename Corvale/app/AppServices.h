#pragma once

#include "Corvale/account/AccountDeletionModel.h"
#include "Corvale/account/BackendAccountModel.h"
#include "Corvale/base/AppExecutors.h"
#include "Corvale/base/Diagnostics.h"
#include "Corvale/backend/VerificationCodeCooldown.h"
#include "Corvale/capture/AudioCaptureService.h"
#include "Corvale/capture/MurmuroTranscriptionService.h"
#include "Corvale/capture/SpeechTranscriptionService.h"
#include "Corvale/cloud-review/BackendMainReviewModel.h"
#include "Corvale/cloud-review/ReviewSyncAccountModel.h"
#include "Corvale/cloud-review/ReviewSyncModel.h"
#include "Corvale/coordinator/AppCoordinator.h"
#include "Corvale/coordinator/AppCoordinatorServices.h"
#include "Corvale/practice-speech/SpeechPlaybackService.h"
#include "Corvale/shell/AppUpdateService.h"
#include "Corvale/shell/ContentViewServices.h"
#include "Corvale/shell/LiveShellAccount.h"
#include "Corvale/shell/MenuBarController.h"
#include "Corvale/shell/NetworkRecovery.h"
#include "Corvale/base/AppDataScope.h"
#include "Corvale/coordinator/AppStores.h"
#include "Corvale/storage/AsyncSecureSessionStore.h"
#include "Corvale/storage/LocalDataOwnershipModel.h"
#include "Platform/qt/NotificationCenter.h"
#include "Platform/qt/FliteSystemSpeech.h"
#include "Platform/qt/SystemAudioOutput.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace Platform::keychain {
class SecretStore;
}

namespace Corvale {

// The composition root: builds every long-lived service of the application
// once, on the GUI thread, hands references to their users and installs the
// process-wide instances (diagnostics) — here and nowhere
// else. The stores of the application's user-defaults suite
// are built here too and handed to whoever reads or writes them.
//
// Destroying it tears down in the reverse order: capture stops first, the
// live services cancel their runs (transcription also waits a bounded time for its own), the
// executors finish queued storage writes and give up on stuck engine work
// (see AppExecutors::shutdownBound and storageShutdownBound), and only then do
// the sealed store, the user-defaults stores, the keychain and diagnostics
// go, since queued writes still need them.
// Quitting with a recognition in flight therefore returns within about a
// second, plus the time the last checkpoint takes to write.
class AppServices {
public:
    // Builds the services over the system keychain.
    AppServices();
    // Builds them over `secretStore` (tests pass an in-memory one).
    explicit AppServices(std::shared_ptr<Platform::keychain::SecretStore> secretStore);
    // As above, capturing through the inputs `makeInput` makes (tests pass
    // fakes) instead of the system's default input. A `reviewPause` paces
    // the review's processing page instead of the event loop's timers, so a
    // test need not wait the page's half minute for real.
    AppServices(std::shared_ptr<Platform::keychain::SecretStore> secretStore,
        AudioCaptureService::InputFactory makeInput, ReviewProcessingPacer::Sleep reviewPause = nullptr);
    ~AppServices();

    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    AppExecutors& executors() noexcept { return executors_; }
    AppStores& stores() noexcept { return stores_; }
    AsyncSecureSessionStore& sessionStore() noexcept { return sessionStore_; }
    LocalDataOwnershipModel& localDataOwnership() noexcept { return localDataOwnership_; }
    VerificationCodeCooldown& verificationCodeCooldown() noexcept { return verificationCodeCooldown_; }
    account::BackendAccountModel& accountModel() noexcept { return accountModel_; }
    AccountDeletionModel& accountDeletion() noexcept { return accountDeletion_; }
    AudioCaptureService& capture() noexcept { return capture_; }
    MurmuroTranscriptionService& murmuroTranscription() noexcept { return murmuroTranscription_; }
    SpeechPlaybackService& practiceSpeech() noexcept { return practiceSpeech_; }
    // The coordinator's: a settings restore or a closed-account cleanup
    // replaces it.
    BackendMainReviewModel& backendReview() noexcept { return coordinator_.backendReview(); }
    ReviewSyncModel& reviewSync() noexcept { return reviewSync_; }
    AppCoordinator& coordinator() noexcept { return coordinator_; }
    NetworkRecovery& networkRecovery() noexcept { return networkRecovery_; }
    Platform::qt::NotificationCenter& notifications() noexcept { return notifications_; }
    MenuBarController& menuBar() noexcept { return menuBar_; }
    AppUpdateService& updates() noexcept { return updates_; }

    // What every main window's root is built on.
    ContentViewServices contentViewServices();

private:
    // What the workday coordinator drives. The cloud review model it makes
    // (the first one and every replacement) is the signed-in account's,
    // unconfigured unless a production backend is.
    AppCoordinatorServices coordinatorServices();
    // Makes the feed updater of a build whose information keys name a feed.
    AppUpdateService::ControllerFactory feedUpdaterFactory();

    // From whichever thread found the master key gone: the user is told and
    // the ownership of local data is decided afresh, on the GUI thread.
    void sealedFilesWereSetAside();
    // From whichever thread had the master key again after the keychain
    // could not give it: the coordinator reads what it could not, on the
    // GUI thread.
    void localEncryptionKeyRegained();

    // A player for the default output device.
    static std::unique_ptr<Platform::qt::AudioPlayer> systemAudioPlayer(const QByteArray& wav);

    // Installs diagnostics for as long as it lives. Events can be recorded
    // from the start; the report can be read once it names the storage
    // executor, which is made after it and goes before it.
    class ProcessWideHooks {
    public:
        ProcessWideHooks();
        ~ProcessWideHooks();

        ProcessWideHooks(const ProcessWideHooks&) = delete;
        ProcessWideHooks& operator=(const ProcessWideHooks&) = delete;

        // Null: no report until it is named again.
        void readReportsOn(Platform::qt::Executor* storage);

    private:
        Diagnostics::Services diagnostics_;
    };

    std::shared_ptr<Platform::keychain::SecretStore> secretStore_;
    ProcessWideHooks hooks_;
    // The GUI-thread receiver of the sealed store's word (files set aside,
    // the key had again). The store may send it from its first read, long
    // before the coordinator exists, and until the executors' last work, so
    // it is made before and goes after both.
    QObject sealedStoreNotices_;
    // The coordinator those notices reach: set, read and cleared on the GUI
    // thread only. A pointer to the coordinator made where the word comes
    // from would read it there as it is destroyed.
    QPointer<AppCoordinator> noticedCoordinator_;
    // The stores the executors' work reads and writes are made before them
    // and go after them: the work queued or running at the end (the last
    // checkpoint, a key lookup) still has them.
    AppStores stores_ { AppDataScope::defaults(), Platform::SystemClock::shared() };
    // Everything of the user's speech, sealed under the key the keychain
    // keeps; its work runs on the storage executor.
    SecureSessionStore sealedStore_ { secretStore_, SecureSessionStore::systemLocalTime(),
        [this](const std::filesystem::path&) { sealedFilesWereSetAside(); }, [this] { localEncryptionKeyRegained(); } };
    AppExecutors executors_;
    AsyncSecureSessionStore sessionStore_ { executors_.storage, sealedStore_ };
    LocalDataOwnershipModel localDataOwnership_ { sealedStore_, { stores_.coachingPolicy, stores_.progressFocus },
        executors_.storage };
    VerificationCodeCooldown verificationCodeCooldown_;
    account::BackendAccountModel accountModel_ { account::BackendAccountModel::defaultClient(
                                                     executors_.io, secretStore_),
        Platform::SystemClock::shared(), verificationCodeCooldown_, executors_.storage, stores_.accountTerms };
    AccountDeletionModel accountDeletion_ { account::BackendAccountModel::defaultClient(executors_.io, secretStore_),
        secretStore_, accountModel_, Platform::SystemClock::shared(), verificationCodeCooldown_, executors_.io };
    MurmuroTranscriptionService murmuroTranscription_ { executors_.engine };
    // Practice playback through the default output device, falling back to
    // the system voice; both synthesise on the speech executor. The voice
    // goes after the service, which silences it on the way out.
    Platform::qt::FliteSystemSpeech systemSpeech_ { executors_.speech,
        [] { return std::make_unique<Platform::qt::SystemAudioOutput>(); } };
    SpeechPlaybackService practiceSpeech_ { std::make_shared<KokoroSpeechWorker>(executors_.speech), systemAudioPlayer,
        systemSpeech_ };
    // Sync of the signed-in account's archived reviews; its preference lives
    // in the application's user defaults.
    ReviewSyncAccountModel reviewSyncAccount_ { accountModel_, localDataOwnership_, secretStore_, executors_.io };
    ReviewSyncModel reviewSync_ { reviewSyncAccount_, executors_.storage, sealedStore_, stores_.defaults,
        stores_.feedback };
    // Stopped first of all on the way out, though destroyed after the
    // coordinator: its buffers go to the coordinator's transcription service.
    AudioCaptureService capture_;
    // Null: the real timers.
    ReviewProcessingPacer::Sleep reviewPause_;
    // Last but the shell's, so it goes before what it drives.
    AppCoordinator coordinator_ { coordinatorServices() };
    // The windows' side: the account as their gates see it, the network's
    // return after an outage, and the notifications between the menu-bar
    // item and the main windows.
    LiveShellAccount shellAccount_ { accountModel_ };
    NetworkRecovery networkRecovery_;
    Platform::qt::NotificationCenter notifications_;
    MenuBarController menuBar_ { localDataOwnership_, accountModel_, notifications_ };
    // Software updates: the feed is fetched over its own HTTP session on the
    // I/O executor; downloads go to the cache folder.
    AppUpdateService updates_ { AppUpdateService::Dependencies {
        .makeController = feedUpdaterFactory(), .defaults = stores_.defaults } };
};

} // namespace Corvale
