#pragma once

#include "Murmuro/shared/ANEMemoryOptimizer.h"
#include "Murmuro/shared/AppLogger.h"
#include "Murmuro/shared/AudioConverter.h"
#include "Murmuro/shared/DownloadUtils.h"
#include "Murmuro/streaming/CandidateSilence.h"
#include "Murmuro/streaming/VadConfig.h"
#include "Murmuro/streaming/VadResult.h"
#include "Murmuro/streaming/VadSegment.h"
#include "Murmuro/streaming/VadSegmentationConfig.h"
#include "Murmuro/streaming/VadState.h"
#include "Murmuro/streaming/VadStreamResult.h"
#include "Murmuro/streaming/VadStreamState.h"
#include "Platform/CancellationToken.h"
#include "Platform/audio/PCMBuffer.h"
#include "Platform/ml/FeatureProvider.h"
#include "Platform/ml/Model.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace Murmuro {

// Voice activity detection with the Silero model in its unified 256 ms form
// ("silero-vad-unified-256ms-v6.0.0.mlmodelc"): one call per chunk of 4096
// samples at 16 kHz, fed with the 64 samples before it and the recurrent
// state the previous chunk left. On top: whole-signal analysis, streaming
// speech-start and speech-end events, and offline speech segmentation.
//
// The manager keeps no recurrent state between calls; callers carry
// VadState / VadStreamState values. Calls block their caller and may come
// from any thread: whole chunk calls are serialised by a mutex that guards
// nothing but the three pooled model input arrays (held across the
// prediction, never across a callback). A cancelled token ends an analysis
// with Platform::CancellationError before its next chunk.
class VadManager {
public:
    using ProgressHandler = DownloadUtils::ProgressHandler;

    static constexpr int sampleRate = 16000;
    static constexpr std::int64_t chunkSize = 4096;

    // Selects the constructor that leaves the manager without a model.
    struct SkipModelLoading {
        explicit SkipModelLoading() = default;
    };
    static constexpr SkipModelLoading skipModelLoading {};

    // Loads the model below the default base directory (application
    // support + "Murmuro"), fetching it from the model hub when missing.
    // Throws what DownloadUtils::loadModels throws, unchanged, and
    // VadError::modelLoadingFailed should the loaded set lack the model.
    static VadManager create(const VadConfig& config = VadConfig::defaultConfig(),
        const ProgressHandler& progressHandler = {}, const Platform::CancellationToken& cancellation = {});
    // The same below `modelDirectory` (its "Models" folder holds the cache).
    static VadManager create(const VadConfig& config, const std::filesystem::path& modelDirectory,
        const ProgressHandler& progressHandler = {}, const Platform::CancellationToken& cancellation = {});

    // A manager using an already loaded model; nothing is loaded.
    VadManager(const VadConfig& config, std::shared_ptr<const Platform::ml::Model> vadModel);
    // A manager without a model: isAvailable() is false and every analysis
    // of at least one sample throws VadError::notInitialized.
    explicit VadManager(SkipModelLoading, const VadConfig& config = VadConfig::defaultConfig());

    VadManager(const VadManager&) = delete;
    VadManager& operator=(const VadManager&) = delete;

    // The configuration given at construction.
    const VadConfig config;

    bool isAvailable() const noexcept { return vadModel != nullptr; }
    const VadConfig& currentConfig() const noexcept { return config; }

    // One chunk, normally 4096 samples: a longer one is analysed by its
    // first 4096, a shorter one is extended with copies of its last sample
    // (zeros when empty). No state means VadState::initial(). Throws
    // VadError (notInitialized, modelProcessingFailed).
    VadResult processChunk(std::span<const float> chunk, const std::optional<VadState>& inputState = std::nullopt,
        const Platform::CancellationToken& cancellation = {});

    // One result per 4096-sample chunk (the last may be shorter), the state
    // carried from chunk to chunk from the initial one. Empty input gives
    // an empty list without a model. The first failure is thrown and no
    // result is returned.
    std::vector<VadResult> processAudioSamples(
        std::span<const float> samples, const Platform::CancellationToken& cancellation = {});

    std::vector<VadResult> process(
        std::span<const float> samples, const Platform::CancellationToken& cancellation = {});
    // An audio file in any format the platform reads, converted to 16 kHz
    // mono; the converter's errors pass through.
    std::vector<VadResult> process(
        const std::filesystem::path& audioFile, const Platform::CancellationToken& cancellation = {});
    std::vector<VadResult> process(
        const Platform::audio::PCMBuffer& buffer, const Platform::CancellationToken& cancellation = {});

    // ---- Streaming events and offline segmentation (VadManagerSegmentation.cpp) ----

    VadStreamState makeStreamState() const { return VadStreamState::initial(); }

    // One chunk of a stream with the state the previous step returned.
    // A failed step throws the model's VadError and advances nothing.
    // With `returnSeconds`, event times are rounded to `timeResolution`
    // decimal places (halves away from zero).
    VadStreamResult processStreamingChunk(std::span<const float> chunk, const VadStreamState& state,
        const VadSegmentationConfig& config = VadSegmentationConfig::defaultConfig(), bool returnSeconds = false,
        int timeResolution = 1, const Platform::CancellationToken& cancellation = {});

    // The speech segments of a recording, in time order.
    std::vector<VadSegment> segmentSpeech(std::span<const float> samples,
        const VadSegmentationConfig& config = VadSegmentationConfig::defaultConfig(),
        const Platform::CancellationToken& cancellation = {});
    // The same from per-chunk results already computed (one per 4096
    // samples, in order) of a recording of `totalSamples`; never fails.
    std::vector<VadSegment> segmentSpeech(const std::vector<VadResult>& results, std::int64_t totalSamples,
        const VadSegmentationConfig& config = VadSegmentationConfig::defaultConfig()) const;
    // The samples of each segment.
    std::vector<std::vector<float>> segmentSpeechAudio(std::span<const float> samples,
        const VadSegmentationConfig& config = VadSegmentationConfig::defaultConfig(),
        const Platform::CancellationToken& cancellation = {});

private:
    struct LoadedModel {
        explicit LoadedModel() = default;
    };
    using SampleRange = std::pair<std::int64_t, std::int64_t>;
    using ModelOutput = std::tuple<float, std::vector<float>, std::vector<float>>;

    VadManager(LoadedModel, const VadConfig& config, std::shared_ptr<const Platform::ml::Model> vadModel);

    static std::shared_ptr<const Platform::ml::Model> loadUnifiedModel(
        const std::optional<std::filesystem::path>& baseDirectory, const VadConfig& config,
        const ProgressHandler& progressHandler, const Platform::CancellationToken& cancellation);
    static VadManager createLoaded(const VadConfig& config, const std::optional<std::filesystem::path>& baseDirectory,
        const ProgressHandler& progressHandler, const Platform::CancellationToken& cancellation);
    static std::filesystem::path getDefaultBaseDirectory();

    // `chunk` holds exactly 4096 samples.
    ModelOutput processUnifiedModel(std::span<const float> chunk, const VadState& inputState,
        const Platform::ml::Model& model, const Platform::CancellationToken& cancellation);
    ModelOutput predictWithPooledArrays(std::span<const float> chunk, const VadState& inputState,
        const Platform::ml::Model& model, const Platform::CancellationToken& cancellation);
    void fillInputs(std::span<const float> chunk, const VadState& inputState, const Platform::ml::MultiArray& audio,
        const Platform::ml::MultiArray& hidden, const Platform::ml::MultiArray& cell) const;
    // The texts are only turned into strings on failure.
    Platform::ml::MultiArray requiredOutput(const Platform::ml::FeatureProvider& outputs, const std::string& candidate,
        const char* missingLog, const char* missingMessage) const;
    static std::optional<Platform::ml::MultiArray> featureValue(
        const Platform::ml::FeatureProvider& outputs, std::span<const std::string> matchingSubstrings);

    std::vector<SampleRange> detectSpeechSampleRanges(std::span<const float> probabilities,
        std::int64_t audioLengthSamples, float threshold, const VadSegmentationConfig& config) const;
    static void widenRanges(std::vector<SampleRange>& ranges, std::int64_t audioLength, std::int64_t speechMargin);

    AppLogger logger;
    const AudioConverter audioConverter;
    ANEMemoryOptimizer memoryOptimizer;
    // Serialises whole model calls: the pooled input arrays are shared by
    // every call of this manager.
    std::mutex modelCallMutex;
    const std::shared_ptr<const Platform::ml::Model> vadModel;
};

} // namespace Murmuro
