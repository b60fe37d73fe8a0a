#pragma once

#include "Murmuro/diarization/SortformerChunkResult.h"
#include "Murmuro/diarization/SortformerModels.h"
#include "Murmuro/diarization/SortformerPostProcessingConfig.h"
#include "Murmuro/diarization/SortformerStateUpdater.h"
#include "Murmuro/diarization/SortformerStreamingState.h"
#include "Murmuro/diarization/SortformerTimeline.h"
#include "Murmuro/shared/AppLogger.h"
#include "Murmuro/shared/SortformerConfig.h"
#include "Murmuro/streaming/NeMoMelFrontEnd.h"

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <ranges>
#include <span>
#include <vector>

namespace Murmuro {

// The engine's streaming end-to-end diarizer for up to four speaker slots.
// Callers feed 16 kHz mono samples in pieces of any size; each processing
// call runs every chunk whose look-ahead has arrived and returns the
// probabilities of the newly confirmed 80 ms frames with the last chunk's
// look-ahead as tentative ones, while the timeline collects segments. A
// whole recording can also be diarized in one call.
//
// One non-recursive lock guards everything and is held across inference, so
// calls from several threads run one at a time (a long processComplete
// blocks even the getters). Every call blocks its caller.
class SortformerDiarizer {
public:
    // (processed samples, total samples, chunk number from 1); runs on the
    // calling thread under the lock and must not call back into the diarizer.
    using ProgressCallback = std::function<void(std::int64_t, std::int64_t, std::int64_t)>;

    // Throws SortformerError::configurationError for an unsupported
    // configuration.
    explicit SortformerDiarizer(const SortformerConfig& config = SortformerConfig::defaultConfig(),
        const SortformerPostProcessingConfig& postProcessingConfig = SortformerPostProcessingConfig::defaultConfig());

    SortformerDiarizer(const SortformerDiarizer&) = delete;
    SortformerDiarizer& operator=(const SortformerDiarizer&) = delete;

    // The timeline the diarizer keeps changing under its lock: read it
    // between processing calls. A whole-recording run installs a new one.
    std::shared_ptr<SortformerTimeline> timeline() const;
    bool isAvailable() const;
    SortformerStreamingState state() const;
    std::int64_t numFramesProcessed() const;
    const SortformerConfig& config() const noexcept { return config_; }

    // Opens a compiled model folder (without the lock) and starts a fresh
    // stream with it; a load error leaves the diarizer as it was.
    void initialize(const std::filesystem::path& mainModelPath);
    // The same with a loaded set, which may be shared with other diarizers:
    // this one stages its calls in input arrays of its own.
    void initialize(SortformerModels models);
    // A new stream with the same models; numFramesProcessed stays.
    void reset();
    // Drops the models and empties the state; processing then throws
    // notInitialized until initialize().
    void cleanup();

    // Runs reference audio through the model to fill the speaker cache and
    // FIFO, producing no output; the frame count and the timeline start
    // again from 0 afterwards. Throws notInitialized before touching
    // anything when no models are installed.
    void primeWithAudio(std::span<const float> samples);

    // Buffers samples and computes the mel frames the next chunk needs. Needs
    // no models, never throws.
    template <std::ranges::input_range Samples>
    requires std::same_as < std::ranges::range_value_t<Samples>,
    float > void addAudio(Samples&& samples)
    {
        std::lock_guard lock(lock_);
        std::ranges::copy(samples, std::back_inserter(audioBuffer_));
        preprocessAudioToFeaturesLocked();
    }

    // Runs every ready chunk; none when no chunk was ready. Throws
    // notInitialized without models, and the model's and the state update's
    // errors: the chunks run before a failure have then advanced the state,
    // but the timeline and numFramesProcessed stay as they were.
    std::optional<SortformerChunkResult> process();
    // addAudio, then process, under one hold of the lock (the samples are
    // kept even when it throws notInitialized).
    std::optional<SortformerChunkResult> processSamples(std::span<const float> samples);

    // Diarizes a whole recording from a clean state and installs and returns
    // its finalized timeline. The last, partial core is padded with silence
    // (and given its whole look-ahead) so that the end of the recording is
    // diarized too; the timeline covers the ⌈n ÷ 1280⌉ frames that hold
    // audio. Throws notInitialized before touching anything without models;
    // after another failure the timeline is empty and numFramesProcessed
    // unchanged.
    std::shared_ptr<SortformerTimeline> processComplete(
        std::span<const float> samples, const ProgressCallback& progressCallback = {});

private:
    struct ChunkFeatures {
        std::vector<float> values;
        std::int64_t melFrames = 0;
    };

    void installLocked(SortformerModels models);
    void resetBuffersLocked();
    void preprocessAudioToFeaturesLocked();
    std::optional<ChunkFeatures> getNextChunkFeaturesLocked();
    // Mel frames in featureBuffer_ not yet dropped.
    std::int64_t bufferedFeatureFramesLocked() const;
    void compactFeaturesLocked();
    std::optional<SortformerChunkResult> processLocked();
    // One model call and state update on a chunk of `melFrames` mel frames.
    StreamingUpdateResult runChunkLocked(
        std::span<const float> features, std::int64_t melFrames, std::int64_t leftContext, std::int64_t rightContext);
    std::vector<float> processRecordingLocked(std::span<const float> samples, const ProgressCallback& progressCallback);

    mutable std::mutex lock_;
    std::shared_ptr<SortformerTimeline> timeline_;
    SortformerConfig config_;
    SortformerStreamingState state_;
    std::int64_t numFramesProcessed_ = 0;
    AppLogger logger_;
    SortformerStateUpdater stateUpdater_;
    std::optional<SortformerModels> models_;
    NeMoMelSpectrogram melSpectrogram_;
    std::vector<float> audioBuffer_;
    float lastAudioSample_ = 0.0f;
    std::vector<float> featureBuffer_;
    // Mel frames at the front of featureBuffer_ that are dropped already:
    // they go at the end of a processing call, not after every chunk, so a
    // long buffer is not moved once per chunk.
    std::int64_t droppedFeatureFrames_ = 0;
    std::int64_t startFeat_ = 0;
    std::int64_t diarizerChunkIndex_ = 0;
};

} // namespace Murmuro
