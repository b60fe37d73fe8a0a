/*
 * Owns the software updater and acts as its delegate. configure follows the workday session and
 * the review outcomes, and starts the updater once in a production build with valid update
 * configuration. Signals from the session, the outcomes and the current backend review re-emit
 * changed, so the UI re-reads canCheckForUpdates. Every check, refusal and relaunch decision goes
 * through isSafeToRestart. A relaunch refused at a busy moment is stored until
 * resumeDeferredInstallIfSafe runs it.
 */
#include "Corvale/shell/AppUpdateService.h"

#include "Corvale/cloud-review/BackendMainReviewModel.h"
#include "Corvale/coordinator/ReviewOutcomes.h"
#include "Corvale/coordinator/WorkdaySession.h"
#include "Corvale/shell/ShellLog.h"
#include "Corvale/shell/UpdateActivityPolicy.h"
#include "Corvale/shell/UpdateConfiguration.h"

#include "Platform/PlatformError.h"

namespace Corvale {

namespace {

constexpr const char* backendEnvironmentKey = "CorvaleBackendEnvironment";

} // namespace

AppUpdateService::AppUpdateService(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , dependencies_(std::move(dependencies))
{
    // Fills in the defaults the header promises, so later calls never test for null.
    if (!dependencies_.info) {
        dependencies_.info = [] { return Platform::AppInfo::main(); };
    }
    if (dependencies_.clock == nullptr) {
        dependencies_.clock = &Platform::BootTimeClock::shared();
    }
}

AppUpdateService::~AppUpdateService() = default;

void AppUpdateService::configure(WorkdaySession& session, ReviewOutcomes& outcomes)
{
    // Reconnects only when either object differs, so repeated calls with the same pair add no
    // duplicate connections.
    if (session_ != &session || outcomes_ != &outcomes) {
        session_ = &session;
        outcomes_ = &outcomes;
        followWorkday(session, outcomes);
    }
    // The controller is created at most once; later calls only update what is followed.
    if (controller_) {
        return;
    }
    const Platform::AppInfo info = dependencies_.info();
    // No updater in any build but production.
    if (info.string(backendEnvironmentKey) != std::optional<std::string>("production")) {
        return;
    }
    // Invalid update configuration: no controller, and isAvailable stays false.
    if (!UpdateConfiguration::from(info)) {
        return;
    }
    startController();
}

void AppUpdateService::startController()
{
    if (!dependencies_.makeController) {
        return;
    }
    controller_ = dependencies_.makeController(*this);
    // The factory may return null; then nothing is connected and no changed is emitted.
    if (!controller_) {
        return;
    }
    connect(controller_.get(), &Platform::qt::Updater::canCheckForUpdatesChanged, this, &AppUpdateService::changed);
    connect(controller_.get(), &Platform::qt::Updater::checkFinished, this, &AppUpdateService::checkFinished);
    // Observers re-read isAvailable now that a controller exists.
    Q_EMIT changed();
}

// What canCheckForUpdates() reads changes with these.
void AppUpdateService::followWorkday(WorkdaySession& session, ReviewOutcomes& outcomes)
{
    // Old connections go first, so a replaced session or outcomes object no longer emits changed
    // through this.
    for (const auto& connection : workdayConnections_) {
        disconnect(connection);
    }
    workdayConnections_.clear();
    for (const auto signal : { &WorkdaySession::workdayStateChanged, &WorkdaySession::isPreparingCaptureChanged,
             &WorkdaySession::isFinalizingCaptureChanged }) {
        workdayConnections_.push_back(connect(&session, signal, this, &AppUpdateService::changed));
    }
    workdayConnections_.push_back(
        connect(&outcomes, &ReviewOutcomes::backendReviewChanged, this, &AppUpdateService::changed));
    // The backend review behind outcomes may change with this signal, so busyChanged is
    // reconnected each time. It is connected after the changed connection, so changed is emitted
    // before the re-follow.
    workdayConnections_.push_back(
        connect(&outcomes, &ReviewOutcomes::backendReviewChanged, this, &AppUpdateService::followBackendReview));
    followBackendReview();
}

void AppUpdateService::followBackendReview()
{
    disconnect(backendReviewConnection_);
    if (outcomes_) {
        backendReviewConnection_ = connect(
            &outcomes_->backendReview(), &BackendMainReviewModel::busyChanged, this, &AppUpdateService::changed);
    }
}

bool AppUpdateService::canCheckForUpdates() const
{
    // All three must hold; without a controller this is false whatever the workday does.
    return controller_ && controller_->canCheckForUpdates() && isSafeToRestart();
}

void AppUpdateService::checkForUpdates()
{
    if (canCheckForUpdates()) {
        controller_->checkForUpdates();
    }
}

void AppUpdateService::checkAfterNetworkRecovery()
{
    if (!canCheckForUpdates()) {
        return;
    }
    const Instant now = dependencies_.clock->now();
    // A check at t blocks another at t plus 59 minutes. At t plus 60 minutes the difference equals
    // the interval, is not less, and the check runs.
    if (lastNetworkUpdateCheck_ && now - *lastNetworkUpdateCheck_ < networkCheckInterval) {
        return;
    }
    // Recorded only when a background check actually starts.
    lastNetworkUpdateCheck_ = now;
    controller_->checkForUpdatesInBackground();
}

bool AppUpdateService::isSafeToRestart() const
{
    // Never configured, or either object destroyed (the QPointer reads null): treated as not safe.
    if (!session_ || !outcomes_) {
        return false;
    }
    return UpdateActivityPolicy::canCheckOrRestart(session_->workdayState(), session_->isPreparingCapture(),
        session_->isFinalizingCapture(), outcomes_->backendReview().busy());
}

void AppUpdateService::resumeDeferredInstallIfSafe()
{
    if (!deferredInstall_ || !isSafeToRestart()) {
        return;
    }
    // Cleared first: the relaunch may well not return.
    std::function<void()> install = std::exchange(deferredInstall_, nullptr);
    install();
}

std::set<std::string> AppUpdateService::allowedChannels(Platform::qt::Updater&)
{
    if (dependencies_.defaults.boolForKey(betaSettingKey)) {
        return { betaChannel };
    }
    return {};
}

void AppUpdateService::mayPerform(Platform::qt::Updater&, Platform::qt::UpdateCheck)
{
    if (isSafeToRestart()) {
        return;
    }
    // Throwing is how the delegate refuses a check.
    throw Platform::PlatformError(errorDomain, checkRefusedCode, "请先暂停转写或完成复盘，再检查更新。");
}

bool AppUpdateService::shouldPostponeRelaunchForUpdate(
    Platform::qt::Updater&, const Platform::qt::AppcastItem&, std::function<void()> relaunch)
{
    if (isSafeToRestart()) {
        return false;
    }
    // Replaces any relaunch held before; it runs only through resumeDeferredInstallIfSafe.
    deferredInstall_ = std::move(relaunch);
    return true;
}

void AppUpdateService::checkFinished(const Platform::qt::UpdateCheckOutcome& outcome)
{
    using Kind = Platform::qt::UpdateCheckOutcome::Kind;
    if (outcome.kind == Kind::failed) {
        qCWarning(shellLog) << "update check failed:" << QString::fromStdString(outcome.detail);
    }
    if (outcome.kind == Kind::updateReady) {
        // Every background check finds the release again until the user
        // installs it; they hear of it once, and again only when they ask.
        if (outcome.check != Platform::qt::UpdateCheck::updates && announcedVersion_ == outcome.version) {
            return;
        }
        // Recorded after any check, so a later background check of the same version stays silent.
        announcedVersion_ = outcome.version;
    }
    // Outcomes without a notice emit nothing.
    if (const std::optional<UpdateNotice> notice = UpdateNotice::forOutcome(outcome)) {
        Q_EMIT noticeReady(*notice);
    }
}

} // namespace Corvale
