#pragma once

#include <cstdint>
#include <string>

namespace Platform::ml {

// How one trial load of a model archive ended (see ModelAdmission).
struct ModelTrialVerdict {
    enum class Outcome {
        // The archive did not load, or did what a model may not.
        refused,
        admitted,
        // No trial could be run as it must be (its program is missing or
        // cannot confine itself): the installation's fault, not the file's.
        unavailable,
    };

    Outcome outcome = Outcome::refused;
    // Admitted: the digest of what the trial parsed. Otherwise: why, as the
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
