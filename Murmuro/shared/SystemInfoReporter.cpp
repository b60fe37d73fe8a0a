#include "Murmuro/shared/SystemInfoReporter.h"

#include "Murmuro/shared/SystemInfo.h"

namespace Murmuro {

SystemInfoReporter& SystemInfoReporter::shared()
{
    static SystemInfoReporter reporter;
    return reporter;
}

void SystemInfoReporter::logIfNeeded(const AppLogger& logger)
{
    // Held while logging, so a caller that arrives meanwhile can't return
    // before the line is written.
    std::lock_guard lock(mutex_);
    if (didLog_) {
        return;
    }
    didLog_ = true;
    logger.info("Host environment: " + SystemInfo::summary());
}

} // namespace Murmuro
