/*
 * Diarizes a whole recording in one hold of the lock. processComplete resets the streaming state,
 * and processRecordingLocked pads the samples and runs each chunk the feature loader cuts through
 * runChunkLocked. processComplete then trims the gathered probabilities to the frames that hold
 * audio and builds and installs a finalized timeline from them. The state and the chunk counter
 * are members shared with the streaming calls.
 */
#include "Murmuro/diarization/SortformerDiarizer.h"

#include "Murmuro/diarization/SortformerFeatureLoader.h"
#include "Murmuro/shared/SortformerError.h"

#include <cstdio>
#include <string>

namespace Murmuro {

namespace {

// Samples of one diarizer frame.
constexpr std::int64_t kFrameSamples = SortformerConfig::subsamplingFactor * SortformerConfig::melStride;

// Rounds up for non-negative values: ceilDiv(3000, 1280) = 4279 / 1280 = 3.
std::int64_t ceilDiv(std::int64_t value, std::int64_t divisor)
{
    return (value + divisor - 1) / divisor;
}

// The debug switch's one line, straight to standard output (not the logger).
void writeDebugLine(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// The recording with silence after it up to the end of its last, partial
// core and that core's whole look-ahead, so that its tail is diarized too.
std::vector<float> paddedRecording(std::span<const float> samples, const SortformerConfig& config)
{
    std::vector<float> padded(samples.begin(), samples.end());
    if (samples.empty()) {
        return padded;
    }
    const auto n = static_cast<std::int64_t>(samples.size());
    const std::int64_t coreSamples = config.coreFrames() * config.melStride;
    // Enough whole cores to cover every sample, plus the right context in mel frames. With cores
    // of 10 mel frames of 160 samples each, 3000 samples take ⌈3000 ÷ 1600⌉ = 2 cores, so 20 mel
    // frames before the context is added.
    const std::int64_t melFrames
        = ceilDiv(n, coreSamples) * config.coreFrames() + config.chunkRightContext * config.subsamplingFactor;
    padded.resize(static_cast<std::size_t>(std::max(melFrames * config.melStride, n)), 0.0f);
    return padded;
}

} // namespace

std::shared_ptr<SortformerTimeline> SortformerDiarizer::processComplete(
    std::span<const float> samples, const ProgressCallback& progressCallback)
{
    std::lock_guard lock(lock_);
    if (!models_) {
        throw SortformerError::notInitialized();
    }
    // Starting from a clean state means audio streamed before this call does not shape the result.
    state_ = SortformerStreamingState(config_);
    lastAudioSample_ = 0.0f;
    resetBuffersLocked();

    std::vector<float> predictions = processRecordingLocked(samples, progressCallback);
    // Only the frames that hold audio, not the padding after it.
    const std::int64_t framesHeld = static_cast<std::int64_t>(predictions.size()) / SortformerConfig::numSpeakers;
    // With 3000 samples this keeps ⌈3000 ÷ 1280⌉ = 3 frames even when the padding gave the model
    // more; the min covers a run that yielded fewer frames.
    const std::int64_t frames = std::min(ceilDiv(static_cast<std::int64_t>(samples.size()), kFrameSamples), framesHeld);
    predictions.resize(static_cast<std::size_t>(frames * SortformerConfig::numSpeakers));
    numFramesProcessed_ = frames;
    if (config_.debugMode) {
        writeDebugLine("[DEBUG] Phase 2 complete: diarizerChunks=" + std::to_string(diarizerChunkIndex_)
            + ", totalProbs=" + std::to_string(predictions.size()) + ", totalFrames=" + std::to_string(frames));
    }
    // The new timeline takes the old one's configuration, so timeline_ must be set here; segments
    // are then cut at the last frame that holds audio.
    auto timeline = std::make_shared<SortformerTimeline>(predictions, timeline_->config(), true);
    timeline->limitSegmentEnds(frames);
    timeline_ = timeline;
    return timeline;
}

// Every chunk's confirmed probabilities, then the last chunk's look-ahead.
std::vector<float> SortformerDiarizer::processRecordingLocked(
    std::span<const float> samples, const ProgressCallback& progressCallback)
{
    const auto total = static_cast<std::int64_t>(samples.size());
    SortformerFeatureLoader loader(config_, paddedRecording(samples, config_));
    std::vector<float> predictions;
    std::vector<float> lookAhead;
    std::int64_t chunksDone = 0;
    while (const std::optional<SortformerFeatureLoader::Chunk> chunk = loader.next()) {
        const std::int64_t half = config_.subsamplingFactor / 2;
        // Left context is rounded to the nearest diarizer frame and right context is rounded up.
        // With a subsampling factor of 8, offsets of 20 and 13 mel frames give (20 + 4) / 8 = 3
        // and (13 + 7) / 8 = 2.
        const std::int64_t leftContext = (chunk->leftOffset + half) / config_.subsamplingFactor;
        const std::int64_t rightContext
            = (chunk->rightOffset + config_.subsamplingFactor - 1) / config_.subsamplingFactor;
        StreamingUpdateResult update
            = runChunkLocked(chunk->chunkFeatures, chunk->chunkLength, leftContext, rightContext);
        predictions.insert(predictions.end(), update.confirmed.begin(), update.confirmed.end());
        // Each chunk replaces the tentative frames, so only the last chunk's remain after the
        // loop.
        lookAhead = std::move(update.tentative);
        ++diarizerChunkIndex_;
        ++chunksDone;
        if (progressCallback) {
            // Progress is counted in whole cores of samples and capped at the input size, because
            // the padding lets the last core reach past it.
            progressCallback(
                std::min(total, diarizerChunkIndex_ * config_.coreFrames() * config_.melStride), total, chunksDone);
        }
    }
    predictions.insert(predictions.end(), lookAhead.begin(), lookAhead.end());
    return predictions;
}

} // namespace Murmuro
