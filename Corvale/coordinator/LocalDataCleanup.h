#pragma once

#include "Corvale/coordinator/CoordinatorProperty.h"
#include "Corvale/storage/PersistedWorkdaySession.h"
#include "Platform/Uuid.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace Corvale {

class CaptureController;
class PracticeSpeechController;
class ReviewLibrary;
class ReviewOutcomes;
class ReviewRun;
class ReviewSettings;
class WorkdaySession;
struct AppCoordinatorServices;

// What the privacy settings put back or take away, each by calling the reset
// of the objects it concerns: today's or all local data, an unsubmitted
// session the user discards, a closed account's data, the local data taken
// over by another account, and every setting back to its default. Also the settings page's saved-transcript preview and
// its result message.
//
// GUI thread only. Properties notify only on a real change. A deletion is
// refused (settingsMessage says why) without ownership of the local data, in
// staging, while a cloud review is unresolved or while a review run is in
// progress.
class LocalDataCleanup final : public QObject {
    Q_OBJECT

    CORVALE_OBSERVED_ONCE(std::optional<QString>, settingsMessage, setSettingsMessage)
    CORVALE_OBSERVED_ONCE(std::optional<QString>, savedTranscriptPreview, setSavedTranscriptPreview)

public:
    // The objects it resets; each, and `services`, must outlive it.
    struct Objects {
        WorkdaySession& session;
        CaptureController& capture;
        ReviewRun& reviewRun;
        ReviewOutcomes& outcomes;
        ReviewLibrary& library;
        ReviewSettings& settings;
        PracticeSpeechController& practiceSpeech;
    };

    LocalDataCleanup(const AppCoordinatorServices& services, Objects objects, QObject* parent = nullptr);

    // Withdraws the consents and puts every setting back to its default;
    // sessions and reviews stay. False, with settingsMessage saying why,
    // when refused because capture or a review is under way.
    QCoro::Task<bool> restoreDefaultSettings();

    // The privacy settings' deletions.
    QCoro::Task<> deleteTodayData();
    QCoro::Task<> deleteAllData();
    // The recovery alert's answer: deletes the offered session's file and
    // withdraws the offer.
    QCoro::Task<> discardPendingSession();
    // The closed account's local clean-up; identities other than
    // "production_…" are ignored. Pending under "closedAccountLocalCleanup"
    // until it is done or the local data turns out to be someone else's.
    QCoro::Task<> clearClosedAccountData(QString ownerIdentity);
    // Runs every pending clean-up again, one after another.
    QCoro::Task<> retryClosedAccountCleanup();
    // Wipes the local data for the signed-in account to take it over.
    // Throws FileError (fileWriteUnknown) when nobody is signed in, and the
    // store's errors.
    QCoro::Task<> clearLocalDataForCurrentAccount();

    // Diagnostics::report(): read on the storage executor.
    QCoro::Task<QString> diagnosticReport() const;
    // The most recent saved transcript into savedTranscriptPreview.
    QCoro::Task<> loadMostRecentTranscript();
    void copyMostRecentTranscript();

private:
    friend struct CoordinatorState;

    bool isLocalDataAccessible() const;
    // The first refusal of a deletion, set as settingsMessage; false when
    // none applies.
    bool refuseDeletion();
    // Starts the store's `deletion` and awaits it, refusing recoveries
    // meanwhile; the offer of a session it `takes` is withdrawn before the
    // store is asked and comes back if the deletion fails. A failure is
    // shown in the settings and recorded as `failureEvent`. True only when
    // the deletion went through and the clean-up is still there.
    QCoro::Task<bool> deleteStoredData(std::function<QCoro::Task<>()> deletion, QString failureEvent,
        std::function<bool(const PersistedWorkdaySession&)> takes);
    // Nothing saved and nothing shown: the library and the transcript.
    void resetReviewHistory();
    void queueReviewDeletions(std::vector<Platform::Uuid> reviewIDs);
    QCoro::Task<> clearDiagnosticLog();
    QCoro::Task<bool> deleteClosedAccountLocally(QString ownerIdentity, QString accountID);

    const AppCoordinatorServices& services_;
    Objects objects_;
};

} // namespace Corvale
