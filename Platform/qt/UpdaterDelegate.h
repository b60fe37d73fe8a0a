#pragma once

#include "Platform/qt/AppcastItem.h"
#include "Platform/qt/UpdateCheck.h"

#include <functional>
#include <set>
#include <string>

namespace Platform::qt {

class Updater;

// What an updater asks the application, always on the GUI thread.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;

    // The feed channels offered besides the default one.
    virtual std::set<std::string> allowedChannels(Updater& updater) = 0;
    // Returns to let the check run; throws to refuse it (a PlatformError with
    // the refusal's domain, code and description).
    virtual void mayPerform(Updater& updater, UpdateCheck check) = 0;
    // True when the relaunch that finishes installing `item` is to wait until
    // `relaunch` is invoked; false lets it happen now.
    virtual bool shouldPostponeRelaunchForUpdate(
        Updater& updater, const AppcastItem& item, std::function<void()> relaunch)
        = 0;
};

} // namespace Platform::qt
