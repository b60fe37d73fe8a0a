#pragma once

#include "Platform/Uuid.h"

#include <chrono>

namespace Corvale {

// One review's value of one tracked rate.
struct ProgressTrendPoint {
    // The review's id.
    Platform::Uuid id;
    // When the review was made.
    std::chrono::system_clock::time_point date;
    // The rate in the metric's own unit.
    double value = 0;

    bool operator==(const ProgressTrendPoint&) const = default;
};

} // namespace Corvale
