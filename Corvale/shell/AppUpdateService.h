#pragma once

#include "Corvale/shell/UpdateNotice.h"

#include "Platform/AppInfo.h"
#include "Platform/ContinuousClock.h"
#include "Platform/Defaults.h"
#include "Platform/qt/Updater.h"
#include "Platform/qt/UpdaterDelegate.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Corvale {

class ReviewOutcomes;
class WorkdaySession;

// The application's one owner of the software updater and its delegate. The
// updater runs only in a production build whose update keys are valid; it
// offers checks the user asks for and background checks after the network
// returns (at most once an hour), and keeps checks and restarts away from
// the moments when audio capture starts, runs or finishes and when a cloud
// review runs. A relaunch the updater wants at such a moment is held back
// until resumeDeferredInstallIfSafe() finds the workday quiet. The beta
// channel is offered while the user setting "corvale.update.beta" is on.
//
// Holds the workday session and the review outcomes weakly. GUI thread only.
class AppUpdateService final : public QObject, public Platform::qt::UpdaterDelegate {
    Q_OBJECT

public:
    using Instant = Platform::ContinuousClock::Instant;
    // Creates and starts the updater, with `delegate` as its delegate.
    using ControllerFactory
        = std::function<std::unique_ptr<Platform::qt::Updater>(Platform::qt::UpdaterDelegate& delegate)>;

    static constexpr const char* errorDomain = "com.corvale.app.updates";
    static constexpr long checkRefusedCode = 1;
    static constexpr const char* betaSettingKey = "corvale.update.beta";
    static constexpr const char* betaChannel = "beta";
    // The least time between two background checks after network recoveries.
    static constexpr std::chrono::seconds networkCheckInterval { 3600 };

    struct Dependencies {
        ControllerFactory makeController = nullptr;
        // The application's information keys; null: Platform::AppInfo::main().
        std::function<Platform::AppInfo()> info = nullptr;
        // Null: the boot-time clock, which counts suspended time.
        const Platform::ContinuousClock* clock = nullptr;
        // Where the beta switch is kept: the application's suite.
        Platform::Defaults defaults;
    };

    explicit AppUpdateService(Dependencies dependencies, QObject* parent = nullptr);
    ~AppUpdateService() override;

    AppUpdateService(const AppUpdateService&) = delete;
    AppUpdateService& operator=(const AppUpdateService&) = delete;

    // Every time the main window is shown: follows the workday's `session`
    // and the cloud review of its `outcomes` from now on and starts the
    // updater once, in a production build with valid update keys.
    void configure(WorkdaySession& session, ReviewOutcomes& outcomes);

    bool isAvailable() const noexcept { return controller_ != nullptr; }
    // The updater exists, can check now, and the workday is quiet.
    bool canCheckForUpdates() const;
    // A check the user asked for, when canCheckForUpdates(); else nothing.
    void checkForUpdates();
    // A background check, when the updater can check, the workday is quiet
    // and an hour has passed since the last one this started.
    void checkAfterNetworkRecovery();
    bool isSafeToRestart() const;
    // Runs a held-back relaunch once, when the workday is quiet.
    void resumeDeferredInstallIfSafe();

    // When the last background check after a network recovery started;
    // none: never since launch.
    std::optional<Instant> lastNetworkUpdateCheck() const noexcept { return lastNetworkUpdateCheck_; }
    bool hasDeferredInstall() const noexcept { return static_cast<bool>(deferredInstall_); }
    Platform::qt::Updater* controller() const noexcept { return controller_.get(); }

    // ---- The updater's delegate.
    // {"beta"} while the beta setting is on; empty otherwise.
    std::set<std::string> allowedChannels(Platform::qt::Updater& updater) override;
    // Refuses unless the workday is quiet: PlatformError of errorDomain,
    // checkRefusedCode, "请先暂停转写或完成复盘，再检查更新。".
    void mayPerform(Platform::qt::Updater& updater, Platform::qt::UpdateCheck check) override;
    // Holds `relaunch` back (dropping one held before) unless the workday is
    // quiet.
    bool shouldPostponeRelaunchForUpdate(
        Platform::qt::Updater& updater, const Platform::qt::AppcastItem& item, std::function<void()> relaunch) override;

Q_SIGNALS:
    // isAvailable() or canCheckForUpdates() may read differently now.
    void changed();
    // A check ended with something to tell the user: whatever a check the
    // user asked for found; of a background check only a verified release
    // not announced before.
    void noticeReady(const Corvale::UpdateNotice& notice);

private:
    void startController();
    void followWorkday(WorkdaySession& session, ReviewOutcomes& outcomes);
    void followBackendReview();
    void checkFinished(const Platform::qt::UpdateCheckOutcome& outcome);

    Dependencies dependencies_;
    QPointer<WorkdaySession> session_;
    QPointer<ReviewOutcomes> outcomes_;
    std::unique_ptr<Platform::qt::Updater> controller_;
    std::function<void()> deferredInstall_;
    std::optional<Instant> lastNetworkUpdateCheck_;
    // The display version of the last release the user was told is ready.
    std::optional<std::string> announcedVersion_;
    std::vector<QMetaObject::Connection> workdayConnections_;
    QMetaObject::Connection backendReviewConnection_;
};

} // namespace Corvale
