#pragma once

#include "Corvale/cloud-review/BackendMainReviewModel.h"
#include "Corvale/coordinator/CoordinatorProperty.h"
#include "Corvale/model/ReviewArchive.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace Platform {
class Clock;
}

namespace Platform::qt {
class Executor;
}

namespace Corvale {

class AsyncSecureSessionStore;
class BackendAccount;
class ReviewLibrary;
class ReviewSettings;
class WorkdaySession;
struct AppStores;

// The cloud review model and what a review ends in: a local review sealed
// into the history, a cloud review's outcome taken into it (also one that
// ended while the application was closed or offline), and the recovery
// card's actions. A review joins the history only while the signed-in
// account owns the local data; it is shown as the current review only when
// it is the open session's.
//
// GUI thread only. The model notifies on every replacement and is compared
// by identity. Never throws: failures set the library's reviewNotice.
class ReviewOutcomes final : public QObject {
    Q_OBJECT

public:
    // What the outcomes use; every reference must outlive them.
    struct Services {
        AsyncSecureSessionStore& sessionStore;
        AppStores& stores;
        // The signed-in account, whose id a sealed review is queued under.
        const BackendAccount& account;
        const Platform::Clock& clock;
        // Whether the signed-in account may use the local data now.
        std::function<bool()> isLocalDataAccessible;
        // The account that owns the local data, confirmed or remembered.
        std::function<std::optional<QString>()> localAccountID;
        // Reads the signed-in account again from the backend. Empty: nothing.
        std::function<QCoro::Task<>()> restoreAccount;
        // A new cloud review model: the first one and every replacement.
        std::function<std::shared_ptr<BackendMainReviewModel>()> makeBackendReview;
        // Where the screens that present the cloud review read their files
        // (the legal notice's licence texts). Null: on the GUI thread.
        Platform::qt::Executor* io = nullptr;
    };

    // What the outcomes ask of the rest of the workday.
    struct Hooks {
        // A saved review became the current one: the processing page shows
        // its candidates and cards as resolved.
        std::function<void(const ReviewArchive&)> didPresentArchive;
    };

    ReviewOutcomes(Services services, WorkdaySession& session, ReviewLibrary& library, ReviewSettings& settings,
        QObject* parent = nullptr);

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    // The cloud review model; a new one replaces it on a settings restore
    // and a closed-account cleanup. Compared by identity.
    BackendMainReviewModel& backendReview() const noexcept { return *backendReview_; }
    const std::shared_ptr<BackendMainReviewModel>& backendReviewModel() const noexcept { return backendReview_; }
    void setBackendReview(std::shared_ptr<BackendMainReviewModel> model);
    // A new model in place of the current one.
    void renewBackendReview() { setBackendReview(services_.makeBackendReview()); }
    Platform::qt::Executor* io() const noexcept { return services_.io; }

    // True once the local review is sealed into the store; it joins the
    // history on screen only while the signed-in account still owns the
    // local data. `candidateCount` is the final selection's.
    QCoro::Task<bool> archiveCurrentReview(int candidateCount);
    // True when the outcome names an archive now in the history.
    // `presentCurrent` is asked only once the history has been read again,
    // since the run it speaks for may have been cancelled meanwhile; an
    // empty one never presents.
    QCoro::Task<bool> acceptBackendOutcome(BackendReviewRunOutcome outcome, std::function<bool()> presentCurrent);

    // A cloud review that ended while the application was closed, offline or
    // interrupted, taken into the history without changing the screen: when
    // the recovery card comes on screen, and when the network returns.
    QCoro::Task<> inspectBackendReview();
    QCoro::Task<> recoverBackendReviewAfterNetworkChange();
    // The recovery card's buttons: starts the action on the next turn and
    // returns; a retry without cloud consent only asks for it. A saved
    // outcome opens its review's page.
    void resumeBackendReview(BackendMainReviewModel::Action action);

Q_SIGNALS:
    void backendReviewChanged();

private:
    void presentArchive(const ReviewArchive& archive);
    QCoro::Task<> acceptRecoveredOutcome(BackendReviewRunOutcome outcome);
    QCoro::Task<> runBackendReviewAction(BackendMainReviewModel::Action action);
    QCoro::Task<> refreshAccount();

    Services services_;
    WorkdaySession& session_;
    ReviewLibrary& library_;
    ReviewSettings& settings_;
    Hooks hooks_;
    std::shared_ptr<BackendMainReviewModel> backendReview_;
};

} // namespace Corvale
