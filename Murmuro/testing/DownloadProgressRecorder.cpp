/*
 * Records, in arrival order, every progress report passed to the handler it hands out; one mutex
 * lets handler calls and reports() overlap.
 */
#include "Murmuro/testing/DownloadProgressRecorder.h"

namespace Murmuro::testing {

DownloadUtils::ProgressHandler DownloadProgressRecorder::handler()
{
    return [this](const DownloadUtils::DownloadProgress& progress) {
        std::lock_guard lock(mutex_);
        reports_.push_back(progress);
    };
}

std::vector<DownloadUtils::DownloadProgress> DownloadProgressRecorder::reports() const
{
    std::lock_guard lock(mutex_);
    // This is a copy taken under the lock, so callers can read it while downloads keep reporting.
    return reports_;
}

} // namespace Murmuro::testing
