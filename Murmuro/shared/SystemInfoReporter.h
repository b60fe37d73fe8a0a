#pragma once

#include "Murmuro/shared/AppLogger.h"

#include <mutex>

namespace Murmuro {

// Writes the host summary at most once. Calls are serialised, so of any
// number of concurrent callers exactly one logs.
class SystemInfoReporter {
public:
    SystemInfoReporter() = default;
    SystemInfoReporter(const SystemInfoReporter&) = delete;
    SystemInfoReporter& operator=(const SystemInfoReporter&) = delete;

    // The process-wide reporter, created on first use.
    static SystemInfoReporter& shared();

    // Logs "Host environment: " + SystemInfo::summary() at info level through
    // the logger unless this reporter has logged before.
    void logIfNeeded(const AppLogger& logger);

private:
    std::mutex mutex_;
    bool didLog_ = false;
};

} // namespace Murmuro
