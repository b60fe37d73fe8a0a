#pragma once

#include "Murmuro/diarization/AudioValidation.h"
#include "Murmuro/diarization/DiarizationResult.h"
#include "Murmuro/diarization/DiarizerConfig.h"
#include "Murmuro/diarization/DiarizerModels.h"
#include "Murmuro/diarization/EmbeddingExtractor.h"
#include "Murmuro/diarization/SegmentationProcessor.h"
#include "Murmuro/diarization/Speaker.h"
#include "Murmuro/diarization/SpeakerManager.h"
#include "Murmuro/shared/ANEMemoryOptimizer.h"
#include "Murmuro/shared/AppLogger.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Murmuro {

// The engine's chunked online speaker diarizer: who spoke when in 16 kHz
// mono audio of any length. Each chunk (10 s by default) goes through the
// segmentation model (up to three local speakers per frame), the embedding
// model (one voice print per local speaker, from the frames where it speaks
// alone) and the speaker database, which names the global speaker; active
// stretches become timed segments.
//
// The speaker database lives as long as the manager, so successive calls
// (say, consecutive stretches of a stream, each with its start time) keep
// the same ids for the same voices.
//
// Not thread-safe and without a lock: one call at a time, initialize() and
// cleanup() included. Every call blocks its caller until it is done. Only
// the speaker database may be used from other threads meanwhile.
class DiarizerManager {
public:
    // Seconds between the starts of consecutive segmentation frames (270
    // samples at 16 kHz).
    static constexpr double frameStepSeconds = 0.016875;
    // The segmentation and embedding models' window: 10 s at 16 kHz.
    static constexpr std::int64_t modelWindowSamples = 160000;

    explicit DiarizerManager(DiarizerConfig config = DiarizerConfig::defaultConfig());

    DiarizerManager(const DiarizerManager&) = delete;
    DiarizerManager& operator=(const DiarizerManager&) = delete;

    // Takes the models (replacing earlier ones) and a new embedding
    // extractor over the embedding model.
    void initialize(DiarizerModels models);
    // Drops the models; the extractor and the speaker database stay.
    void cleanup();

    // True exactly while models are present.
    bool isAvailable() const noexcept { return models_.has_value(); }
    // The present models' segmentation model, else null.
    std::shared_ptr<const Platform::ml::Model> segmentationModel() const;

    const DiarizerConfig& config() const noexcept { return config_; }
    SpeakerManager& speakerManager() noexcept { return speakerManager_; }
    const SegmentationProcessor& segmentationProcessor() const noexcept { return segmentationProcessor_; }
    const std::shared_ptr<EmbeddingExtractor>& embeddingExtractor() const noexcept { return embeddingExtractor_; }
    void setEmbeddingExtractor(std::shared_ptr<EmbeddingExtractor> extractor);

    // Loads enrolled speakers into the database; speakers already there are
    // skipped, and permanent ones are kept.
    void initializeKnownSpeakers(const std::vector<std::shared_ptr<Speaker>>& speakers);

    // Diarizes `samples` (`sampleRate` Hz; the models assume 16 kHz) chunk by
    // chunk, placing segments at `atTime` plus their offset in the audio.
    // Segments come chunk by chunk, by start time within a chunk; segments
    // of overlapping chunks are all kept. In debug mode the result also
    // carries the speaker database and the timings.
    //
    // Throws DiarizerError::notInitialized without models (or without an
    // extractor once a chunk needs one); DiarizerError::processingFailed,
    // before any chunk runs, for chunk settings that are not finite or whose
    // sizes overflow, a step of zero (an overlap as long as the chunk, or a
    // sample rate of 0), or chunks over 160,000 samples; and the first
    // chunk's failure, returning nothing. A negative step processes nothing.
    DiarizationResult performCompleteDiarization(
        std::span<const float> samples, int sampleRate = 16000, double atTime = 0);

    // One embedding for a whole clip of at most 10 s at 16 kHz, over every
    // frame the segmentation model declares, unvalidated (256 zeros when the
    // model declares fewer than 10 frames). Throws
    // DiarizerError::notInitialized without models or extractor,
    // DiarizerError::processingFailed when the segmentation model declares no
    // usable "segments" shape or the clip is longer than 160,000 samples, and
    // DiarizerError::embeddingExtractionFailed when nothing comes back.
    std::vector<float> extractSpeakerEmbedding(std::span<const float> audio);

    AudioValidationResult validateAudio(std::span<const float> samples) const;
    bool validateEmbedding(std::span<const float> embedding) const;

private:
    struct ChunkTimings {
        double segmentation = 0;
        double embedding = 0;
        double clustering = 0;
    };

    // A chunk's frame grid in seconds: frame f starts at start + step × f.
    struct SlidingWindow {
        double start;
        double step;
        double duration;
    };

    struct ChunkPlan {
        std::int64_t chunkSize;
        std::int64_t step;
    };

    struct ChunkResult {
        std::vector<TimedSpeakerSegment> segments;
        ChunkTimings timings;
    };

    ChunkPlan planChunks(int sampleRate) const;
    ChunkResult processChunkWithSpeakerTracking(std::span<const float> chunk, double chunkOffset,
        const DiarizerModels& models, std::int64_t chunkSize, std::vector<float>& chunkBuffer);
    std::vector<std::vector<float>> cleanFrameMasks(const std::vector<std::vector<float>>& frames) const;
    static std::vector<float> calculateSpeakerActivities(const std::vector<std::vector<float>>& frames);
    std::vector<std::string> attributeSpeakers(
        const std::vector<std::vector<float>>& embeddings, const std::vector<float>& activities);
    std::vector<TimedSpeakerSegment> createTimedSegments(const BinarizedSegments& binarizedSegments,
        const SlidingWindow& slidingWindow, const std::vector<std::vector<float>>& embeddings,
        const std::vector<std::string>& speakerIds, const std::vector<float>& speakerActivities) const;
    void appendSpeakerSegments(std::vector<TimedSpeakerSegment>& segments,
        const std::vector<std::vector<float>>& frames, std::size_t speaker, const SlidingWindow& slidingWindow,
        const std::vector<float>& embedding, const std::string& speakerId, float activity) const;
    DiarizationResult debugResult(
        std::vector<TimedSpeakerSegment> segments, const ChunkTimings& totals, double postProcessingSeconds) const;

    AppLogger logger_ { "Diarizer" };
    DiarizerConfig config_;
    std::optional<DiarizerModels> models_;
    SegmentationProcessor segmentationProcessor_;
    std::shared_ptr<EmbeddingExtractor> embeddingExtractor_;
    AudioValidation audioValidation_;
    ANEMemoryOptimizer memoryOptimizer_;
    SpeakerManager speakerManager_;
};

} // namespace Murmuro
