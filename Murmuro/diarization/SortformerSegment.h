#pragma once

#include "Platform/Uuid.h"

#include <cstdint>
#include <string>

namespace Murmuro {

// One stretch of one speaker slot's speech in the Sortformer timeline, in
// diarizer frames counted from the start of the stream; the end is
// exclusive. Each segment gets a fresh random id.
struct SortformerSegment {
    std::int64_t speakerIndex = 0;
    std::int64_t startFrame = 0;
    std::int64_t endFrame = 0;
    // Later input cannot change a finalized segment.
    bool isFinalized = false;

    SortformerSegment(std::int64_t speakerIndex, std::int64_t startFrame, std::int64_t endFrame, bool finalized,
        float frameDurationSeconds = 0.08f);

    // Times become frames rounded to the nearest, halves away from zero, in
    // single precision; SortformerError::configurationError for a time that
    // is not finite or out of range.
    static SortformerSegment fromTimes(
        std::int64_t speakerIndex, float startTime, float endTime, bool finalized, float frameDurationSeconds = 0.08f);

    const Platform::Uuid& id() const noexcept { return id_; }
    float frameDurationSeconds() const noexcept { return frameDurationSeconds_; }

    std::int64_t length() const noexcept { return endFrame - startFrame; }
    float startTime() const noexcept;
    float endTime() const noexcept;
    float duration() const noexcept;
    // "Speaker 0" for slot 0.
    std::string speakerLabel() const;

    // Touching segments overlap.
    bool overlaps(const SortformerSegment& other) const noexcept;
    // Grows to cover `other` too; speaker, flag and id stay.
    void absorb(const SortformerSegment& other) noexcept;
    void extendEnd(std::int64_t toFrame) noexcept;
    void extendStart(std::int64_t toFrame) noexcept;

    bool operator==(const SortformerSegment&) const = default;

private:
    Platform::Uuid id_;
    float frameDurationSeconds_;
};

} // namespace Murmuro
