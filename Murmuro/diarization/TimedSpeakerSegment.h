#pragma once

#include "Platform/Uuid.h"

#include <string>
#include <vector>

namespace Murmuro {

// One stretch of speech attributed to one speaker, on the caller's time line
// (seconds). The embedding is the one that backed the attribution, as its
// producer had it (the online diarizer keeps the extractor's raw output).
// Immutable; identified by a fresh random id, so two segments built from the
// same values still differ.
class TimedSpeakerSegment {
public:
    TimedSpeakerSegment(std::string speakerId, std::vector<float> embedding, float startTimeSeconds,
        float endTimeSeconds, float qualityScore);

    const Platform::Uuid& id() const noexcept { return id_; }
    const std::string& speakerId() const noexcept { return speakerId_; }
    const std::vector<float>& embedding() const noexcept { return embedding_; }
    float startTimeSeconds() const noexcept { return startTimeSeconds_; }
    float endTimeSeconds() const noexcept { return endTimeSeconds_; }
    // Producer-defined confidence, not clamped to 0..1.
    float qualityScore() const noexcept { return qualityScore_; }

    // End minus start; negative when the end comes first.
    float durationSeconds() const noexcept { return endTimeSeconds_ - startTimeSeconds_; }

private:
    Platform::Uuid id_;
    std::string speakerId_;
    std::vector<float> embedding_;
    float startTimeSeconds_;
    float endTimeSeconds_;
    float qualityScore_;
};

} // namespace Murmuro
