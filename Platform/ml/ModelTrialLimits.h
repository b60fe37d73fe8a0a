#pragma once

#include <chrono>
#include <cstdint>

namespace Platform::ml {

// What one trial load of a model archive may take (see ModelAdmission).
struct ModelTrialLimits {
    // Processor time: the trial is stopped past it.
    std::chrono::seconds processorTime { 0 };
    // Time on the clock, for a trial that waits instead of computing.
    std::chrono::seconds wallTime { 0 };
    // Memory the trial may take beyond what it held before it began: its
    // address space (every mapping, the archive's among them).
    std::uint64_t memoryBytes = 0;

    bool operator==(const ModelTrialLimits&) const = default;
};

} // namespace Platform::ml
