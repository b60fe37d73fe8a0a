#pragma once

#include "Corvale/base/BackendAccount.h"
#include "Corvale/base/Diagnostics.h"
#include "Corvale/capture/AudioCaptureService.h"
#include "Corvale/capture/LocalTranscriptionService.h"
#include "Corvale/capture/MicrophonePermissionService.h"
#include "Corvale/capture/MurmuroTranscriptionService.h"
#include "Corvale/cloud-review/BackendMainReviewModel.h"
#include "Corvale/cloud-review/ReviewSyncCoordinator.h"
#include "Corvale/coordinator/AppStores.h"
#include "Corvale/coordinator/ReviewProcessingPacer.h"
#include "Corvale/model/ReviewSyncMutation.h"
#include "Corvale/practice-speech/SpeechPlaybackService.h"
#include "Corvale/storage/AsyncSecureSessionStore.h"
#include "Corvale/storage/LocalDataOwnershipModel.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/SystemLanguageModel.h"
#include "Platform/Uuid.h"
#include "Platform/keychain/KeyringPrompter.h"
#include "Platform/qt/Executor.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Corvale {

// Everything the workday coordinator drives, built once by the composition
// root (tests pass fakes). Every referenced service must outlive the
// coordinator.
struct AppCoordinatorServices {
    AudioCaptureService& audioCapture;
    // The one engine-backed transcription service, reused at every start.
    std::shared_ptr<MurmuroTranscriptionService> murmuroTranscriptionService;
    // A new service of the system recogniser; called at every start and
    // resume with that engine, and once for the coordinator's first service.
    std::function<std::shared_ptr<LocalTranscriptionService>()> makeSpeechTranscriptionService;
    // Where the transcription services recognise (serial): a replaced
    // service is let go only once the work its stop left there has run, so
    // its destructor never waits on the GUI thread. Null lets it go at once.
    Platform::qt::Executor* engine = nullptr;
    SpeechPlaybackService& speechPlayback;
    // A new cloud review model: the first one, and the one that replaces it
    // after a settings restore or a closed-account cleanup.
    std::function<std::shared_ptr<BackendMainReviewModel>()> makeBackendReview;
    // Sealing and writing of checkpoints and reviews, off the GUI thread.
    AsyncSecureSessionStore& sessionStore;
    LocalDataOwnershipModel& localDataOwnership;
    // The signed-in account, whose ownership of the local data is checked.
    const BackendAccount& account;
    // Calls `onChange` on the GUI thread after every change of the account
    // (a sign-in, a sign-out, an account switch) for as long as `context`
    // lives. Empty when the account never changes.
    std::function<void(QObject* context, std::function<void()> onChange)> observeAccount = {};
    const Platform::Clock& clock;
    // The stores of the application's user-defaults suite.
    AppStores& stores;
    // The microphone authorization now, without asking.
    std::function<MicrophonePermissionState()> microphonePermission
        = [] { return MicrophonePermissionService::currentState(); };
    // Asks the user for the microphone.
    std::function<QCoro::Task<MicrophonePermissionState>()> requestMicrophoneAccess
        = [] { return MicrophonePermissionService::requestAccess(); };
    // What keeps the transducer's models from loading, in Chinese; none when
    // they are all on disk. Blocks on the file system: runs on `io`. Empty:
    // the application's resources are looked at.
    std::function<std::optional<QString>()> findMissingMurmuroModels = {};
    // ---- Review outcomes and library ----
    // The account that owns the local data, confirmed or remembered; none
    // without either.
    std::function<std::optional<QString>()> localAccountID = [] { return std::optional<QString>(); };
    // Queues one change of a saved review for review sync and returns at
    // once (ReviewSyncModel::enqueue). Empty: nothing is queued.
    std::function<void(ReviewSyncMutation mutation, QString accountID, std::weak_ptr<ReviewSyncCoordinator> reloader)>
        enqueueReviewSync = {};
    // Reads the signed-in account again from the backend. Empty: nothing.
    std::function<QCoro::Task<>()> restoreAccount = {};
    // ---- Review run and presentation ----
    // The on-device language model the review's rerank asks (on `engine`,
    // which a review needs).
    std::shared_ptr<Platform::SystemLanguageModel> languageModel = Platform::SystemLanguageModel::defaultModel();
    // The processing page's pauses on the continuous clock: none waits on
    // the event loop's timers.
    ReviewProcessingPacer::Sleep reviewPause = nullptr;
    // ---- Practice speech and local data ----
    // Queues the deletion of reviews deleted here for review sync and
    // returns at once (ReviewSyncModel::enqueueDeletion). Empty: nothing.
    std::function<void(std::vector<Platform::Uuid> reviewIDs, QString accountID)> enqueueReviewSyncDeletion = {};
    // Review sync forgets a closed account (ReviewSyncModel::accountClosed).
    std::function<void(QString accountID)> reviewSyncAccountClosed = {};
    // Review sync stops for a wipe of the local data
    // (ReviewSyncModel::stopForLocalReset).
    std::function<void()> stopReviewSyncForLocalReset = {};
    // Marks a closed account's cloud review journal closed and deletes it,
    // when a production backend is configured; throws the store's error.
    // Empty: there is no journal to clean up.
    std::function<QCoro::Task<>(QString userID)> deleteClosedAccountJournal = {};
    // Empties the diagnostic log; throws when it cannot.
    std::function<void()> clearDiagnosticLog = [] { Diagnostics::clear(); };
    // Where blocking file work outside the sealed store runs (clearing the
    // diagnostic log, reading the licence texts, looking for the transducer's
    // models) and where local saving is checked. Null: on the calling thread.
    Platform::qt::Executor* io = nullptr;
    // Makes sure the local encryption key can be had, creating or unlocking
    // the desktop's keyring if it must (which asks the user); throws the
    // keychain's error when it cannot. Blocks: run on `io`.
    std::function<void()> prepareLocalEncryptionKey = {};
    // The same without asking the user: a keyring that is missing or locked
    // throws the keychain's error. Blocks: run on `io`.
    std::function<void()> findLocalEncryptionKey = {};
    // Whether the desktop's keyring can ask the user itself when the key is
    // prepared, which decides what the user is told about a keyring that is
    // missing or locked. Blocks: run on `io`. Empty: it cannot.
    std::function<Platform::keychain::KeyringPrompter()> findKeyringPrompter = {};
    // Puts plain text on the system clipboard. Empty: nothing is copied.
    std::function<void(QString text)> copyToPasteboard = {};
};

} // namespace Corvale
