#pragma once

#include "Corvale/capture/AudioChunk.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace Corvale {

// Cuts a run's 16 kHz microphone audio into chunks of about 10 to 25 seconds
// for a batch recogniser, right after the newest short silence it finds.
//
// Once 15 s are buffered, the newest 5 s are searched in 25 windows of 0.2 s;
// a window is silent when its mean square, summed in single precision in
// sample order, is below 1e-4. The buffer is cut at the end of the newest
// silent window, or in full once 25 s have piled up without one. So a chunk
// cut on the way is at least 163,200 samples long and at most 400,000 plus
// the buffer that triggered the cut.
//
// Not thread-safe: the owner guards it with its own lock.
class SilenceChunker {
public:
    static constexpr std::int64_t samplesPerMillisecond = 16;
    static constexpr std::size_t analysisThreshold = 240'000;
    static constexpr std::size_t lookBackSpan = 80'000;
    static constexpr std::size_t windowLength = 3'200;
    static constexpr std::size_t forcedCut = 400'000;
    static constexpr float silenceThreshold = 1e-4f;
    // Integer samples are divided by 32,767, so -32,768 lands just below -1.
    static constexpr float int16Scale = 32'767.0f;

    SilenceChunker();

    // Appends 16-bit samples and returns the chunk they complete, if any.
    std::optional<AudioChunk> append(std::span<const std::int16_t> samples);

    // Everything buffered as one last chunk, however short; none when
    // nothing is buffered.
    std::optional<AudioChunk> cutRemainder();

    // Drops the buffered audio and starts a new timeline at 0. The buffer's
    // storage stays, so the capture thread never grows it in a later run.
    void reset();

    std::size_t bufferedSampleCount() const noexcept { return samples_.size(); }
    std::int64_t emittedSampleCount() const noexcept { return emittedSampleCount_; }

    // Where buffered audio should be cut: the end of the newest silent window
    // of the look-back span, all of it once the forced cut is reached, and
    // nowhere below the analysis threshold or while waiting for silence.
    static std::optional<std::size_t> cutPoint(std::span<const float> samples);

    // Mean square of the window, summed in order in single precision,
    // strictly below the silence threshold.
    static bool isSilent(std::span<const float> window);

private:
    AudioChunk cut(std::size_t position);

    std::vector<float> samples_;
    // Samples already cut into chunks during this run.
    std::int64_t emittedSampleCount_ = 0;
};

} // namespace Corvale
