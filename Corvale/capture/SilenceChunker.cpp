/*
 * Converts 16-bit capture samples to floats and cuts them into chunks at the newest silent window
 * within the look-back span, or cuts the whole buffer at forcedCut when no window is silent. Each
 * chunk carries its start time in ms, counted from emittedSampleCount_. cutRemainder flushes the
 * tail, and reset starts the timeline over.
 */
#include "Corvale/capture/SilenceChunker.h"

#include <algorithm>
#include <iterator>

namespace Corvale {

SilenceChunker::SilenceChunker()
{
    // Room for the largest chunk and a few buffers, so the capture thread
    // does not grow the buffer while it holds the owner's lock.
    samples_.reserve(forcedCut + 16'384);
}

std::optional<AudioChunk> SilenceChunker::append(std::span<const std::int16_t> samples)
{
    std::transform(samples.begin(), samples.end(), std::back_inserter(samples_),
        [](std::int16_t sample) { return static_cast<float>(sample) / int16Scale; });
    const auto position = cutPoint(samples_);
    if (!position) {
        return std::nullopt;
    }
    return cut(*position);
}

std::optional<AudioChunk> SilenceChunker::cutRemainder()
{
    if (samples_.empty()) {
        return std::nullopt;
    }
    return cut(samples_.size());
}

void SilenceChunker::reset()
{
    samples_.clear();
    emittedSampleCount_ = 0;
}

std::optional<std::size_t> SilenceChunker::cutPoint(std::span<const float> samples)
{
    const std::size_t count = samples.size();
    // Below analysisThreshold, nothing is cut yet.
    if (count < analysisThreshold) {
        return std::nullopt;
    }
    // The newest silent window decides, so search from the newest end.
    for (std::size_t end = count; end > count - lookBackSpan; end -= windowLength) {
        if (isSilent(samples.subspan(end - windowLength, windowLength))) {
            return end;
        }
    }
    // With no silent window, the buffer grows until forcedCut and is then cut whole.
    if (count < forcedCut) {
        return std::nullopt;
    }
    return count;
}

bool SilenceChunker::isSilent(std::span<const float> window)
{
    float sum = 0;
    for (const float sample : window) {
        sum += sample * sample;
    }
    // Compares the window's mean energy with silenceThreshold.
    return sum / static_cast<float>(window.size()) < silenceThreshold;
}

AudioChunk SilenceChunker::cut(std::size_t position)
{
    const auto end = samples_.begin() + static_cast<std::ptrdiff_t>(std::min(position, samples_.size()));
    // The chunk's start time is the number of samples emitted before it, divided by
    // samplesPerMillisecond.
    AudioChunk chunk { std::vector<float>(samples_.begin(), end), emittedSampleCount_ / samplesPerMillisecond };
    samples_.erase(samples_.begin(), end);
    // The next chunk's start advances by the samples just cut.
    emittedSampleCount_ += static_cast<std::int64_t>(position);
    return chunk;
}

} // namespace Corvale
