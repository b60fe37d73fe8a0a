#pragma once

#include "Corvale/model/ProgressSignal.h"

#include <cstdint>
#include <vector>

namespace Corvale {

// What a page hands its review's progress panel: the signals against
// earlier reviews, how many comparable reviews there are up to this one,
// and whether this one is comparable itself.
struct ReviewProgressPanelFields {
    std::vector<ProgressSignal> signals {};
    std::int64_t comparableReviewCount = 0;
    bool currentIsComparable = false;

    bool operator==(const ReviewProgressPanelFields&) const = default;
};

} // namespace Corvale
