#pragma once

#include "Murmuro/shared/DownloadUtils.h"

#include <mutex>
#include <vector>

namespace Murmuro::testing {

// Keeps every progress report in order; downloads report from worker
// threads, so the handler may be called concurrently.
class DownloadProgressRecorder {
public:
    // Valid while the recorder lives.
    DownloadUtils::ProgressHandler handler();

    std::vector<DownloadUtils::DownloadProgress> reports() const;

private:
    mutable std::mutex mutex_;
    std::vector<DownloadUtils::DownloadProgress> reports_;
};

} // namespace Murmuro::testing
