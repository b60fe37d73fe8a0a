#pragma once

#include "Corvale/shell/ChangeHandler.h"
#include "Corvale/shell/ContentGate.h"
#include "Corvale/shell/ContentRoute.h"
#include "Corvale/shell/ContentViewServices.h"
#include "Corvale/shell/SessionReplacementQuestion.h"

#include "Platform/CancellationToken.h"
#include "Platform/qt/KeyedTask.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace Corvale {

// The root of a main window without its widgets: which gate or page the
// window shows, the questions about an unsubmitted workday and about
// paragraphs another session would replace, and the reactions
// that keep the long-lived models in step with one another — the page and
// the menu-bar item with sign-in, pausing capture when the user loses access,
// the launch sequence, the account and review recovery when the network
// returns, and the Settings window on request. The reactions run whichever
// gate is showing. GUI thread only.
class ContentViewModel final : public QObject {
    Q_OBJECT

public:
    // `scenePhase`: the application's state as the window is made; a later
    // change to active refreshes the account.
    ContentViewModel(ContentViewServices services, Qt::ApplicationState scenePhase, QObject* parent = nullptr);
    ~ContentViewModel() override;

    // What the window shows; the page only matters behind the `content` gate.
    ContentGate::Kind gate() const noexcept { return gate_; }
    const ContentRoute& route() const noexcept { return route_; }
    // The recovery question's message while it stands; see RecoveryAlert.
    const std::optional<QString>& recoveryAlertMessage() const noexcept { return recoveryAlertMessage_; }
    // While the start or recovery the user chose waits for the user to agree
    // that it loses turns of the workday's session that could not be saved:
    // which, and how many (see SessionReplacementQuestion). The recovery
    // question does not stand meanwhile.
    const std::optional<SessionReplacementQuestion::Asked>& replacementQuestion() const noexcept
    {
        return replacementQuestion_;
    }

    // Set when sign-in became required, cleared once the workday page is
    // opened again after it.
    bool returnToWorkdayAfterLogin() const noexcept { return returnToWorkdayAfterLogin_; }

    // The window came on screen: installs the menu-bar item, configures the
    // update service and starts the launch and network-recovery runs.
    void shown();
    // The window left the screen: both runs are cancelled.
    void hidden();
    void setScenePhase(Qt::ApplicationState phase);

    // The recovery question's answers; each clears the summary, which closes
    // it, unless the recovery is held back for turns it would lose. The
    // question is not asked while the session takes the answer, and is asked
    // again when the session refused it.
    void recoverPendingSession();
    void discardPendingSession();
    // The answers of the question about the turns a replacement would lose:
    // going on all the same loses the number asked about (and is asked again
    // should more be at stake by then); keeping the current transcript keeps
    // the workday's session (WorkdaySession::keepHeldSession()).
    void replaceLosingUnsavedTurns();
    void keepCurrentTranscript();

Q_SIGNALS:
    // gate(), route(), recoveryAlertMessage() or replacementQuestion()
    // changed.
    void changed();
    // The menu-bar item asked for the Settings window.
    void openSettingsRequested();

private:
    void registerChangeHandlers();
    void followBackendReview();
    void scheduleRefresh();
    void refresh();

    // The reactions, each after its trigger.
    void workdayStateChanged(WorkdayState now);
    void requiresLoginChanged(bool now);
    void canEnterMainUIChanged(bool old, bool now);
    void signedInChanged();
    void ownershipStatusChanged(LocalDataAccessStatus now);
    void sceneBecameActive();
    void resumeDeferredInstallIfSafe();

    void openWorkdayAfterLoginIfReady();
    // Takes the session's answer, which `answer` starts: neither question is
    // asked until it is done.
    void takeAnswer(std::function<QCoro::Task<>()> answer);
    QCoro::Task<> awaitAnswer(std::function<QCoro::Task<>()> answer);
    bool localDataAccessible() const;
    void pauseIfCapturing();

    static void startReviewSyncIfReady(const ContentViewServices& services);
    static QCoro::Task<> refreshAccount(ContentViewServices services);
    static QCoro::Task<> refreshOwnership(ContentViewServices services);
    static QCoro::Task<> refreshOwnershipThenStartSync(ContentViewServices services);
    static QCoro::Task<> launch(ContentViewServices services);
    static QCoro::Task<> recoverAfterNetworkChange(
        ContentViewServices services, int generation, Platform::CancellationToken cancellation);

    ContentViewServices services_;
    Qt::ApplicationState scenePhase_;
    bool returnToWorkdayAfterLogin_ = false;

    ContentGate::Kind gate_ = ContentGate::Kind::signInCheck;
    ContentRoute route_;
    std::optional<QString> recoveryAlertMessage_;
    std::optional<SessionReplacementQuestion::Asked> replacementQuestion_;
    bool answerBeingTaken_ = false;
    bool refreshScheduled_ = false;

    ChangeHandler<Qt::ApplicationState>* scenePhaseHandler_ = nullptr;
    // Follows the cloud review model the review outcomes hold now.
    ChangeHandler<int>* authenticationFailures_ = nullptr;
    ChangeHandler<bool>* reviewBusy_ = nullptr;
    Platform::qt::KeyedTask<bool> launchTask_;
    Platform::qt::KeyedTask<int> recoveryTask_;
};

} // namespace Corvale
