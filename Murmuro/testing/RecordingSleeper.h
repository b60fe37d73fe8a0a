#pragma once

#include "Platform/Sleeper.h"

#include <mutex>
#include <vector>

namespace Murmuro::testing {

// A sleeper on virtual time: records each requested wait in seconds and
// returns at once (or throws CancellationError for a cancelled token, like
// the real one).
class RecordingSleeper final : public Platform::Sleeper {
public:
    void sleep(std::chrono::duration<double> seconds, const Platform::CancellationToken& cancellation) override;

    std::vector<double> waits() const;

private:
    mutable std::mutex mutex_;
    std::vector<double> waits_;
};

} // namespace Murmuro::testing
