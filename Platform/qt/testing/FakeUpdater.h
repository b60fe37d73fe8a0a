#pragma once

#include "Platform/qt/Updater.h"
#include "Platform/qt/UpdaterDelegate.h"

#include <functional>

namespace Platform::qt {

// An updater that only counts the checks it is asked for and lets a test
// play the framework's part: report an outcome, or offer to relaunch for an
// installed update.
class FakeUpdater final : public Updater {
public:
    explicit FakeUpdater(UpdaterDelegate& delegate)
        : delegate_(delegate)
    {
    }

    bool canCheck = true;
    int userChecks = 0;
    int backgroundChecks = 0;

    bool canCheckForUpdates() const override { return canCheck; }
    void checkForUpdates() override { ++userChecks; }
    void checkForUpdatesInBackground() override { ++backgroundChecks; }

    void setCanCheck(bool value)
    {
        canCheck = value;
        Q_EMIT canCheckForUpdatesChanged();
    }

    // As when an installed update wants the application relaunched; true
    // when the delegate postponed it.
    bool offerRelaunch(std::function<void()> relaunch)
    {
        return delegate_.shouldPostponeRelaunchForUpdate(*this, AppcastItem {}, std::move(relaunch));
    }

    void report(UpdateCheckOutcome outcome) { Q_EMIT checkFinished(outcome); }

    UpdaterDelegate& delegate() const noexcept { return delegate_; }

private:
    UpdaterDelegate& delegate_;
};

} // namespace Platform::qt
