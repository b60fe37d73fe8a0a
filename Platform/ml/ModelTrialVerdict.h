#pragma once

#include <cstdint>
#include <string>

namespace Platform::ml {

// How one trial load of a model archive ended (see ModelAdmission).
struct ModelTrialVerdict {
    bool admitted = false;
    // Admitted: the digest of what the trial parsed. Refused: why, as the
    // loader's error says it ("Failed to load model <file>: ...").
    std::string text;
    double processorSeconds = 0;
    double wallSeconds = 0;
    // The trial's resident memory at its highest, and the trial server's,
    // from which each trial is forked: the two together are what the trial
    // took.
    std::uint64_t trialPeakResidentBytes = 0;
    std::uint64_t serverPeakResidentBytes = 0;

    bool operator==(const ModelTrialVerdict&) const = default;
};

} // namespace Platform::ml
