/*
 * Runs chunked speaker diarization over a sample buffer and offers embedding extraction and audio
 * checks. The settings become a chunk plan in whole seconds and samples. The audio is then walked
 * chunk by chunk through processChunkWithSpeakerTracking, with segments concatenated and stage
 * times summed. speakerManager_, built from the clustering threshold, lives as long as the manager
 * and is not reset by cleanup. initialize must come first; after cleanup drops the models,
 * diarization and embedding extraction throw notInitialized.
 */
#include "Murmuro/diarization/DiarizerManager.h"

#include "Murmuro/shared/DiarizerError.h"

#include <chrono>
#include <cmath>
#include <string>

namespace Murmuro {

namespace {

// Whole seconds, halves away from zero; settings beyond the 64-bit range
// cannot become sample counts.
std::int64_t wholeSeconds(float seconds, const std::string& name)
{
    // NaN and infinite settings are rejected instead of rounded.
    if (!std::isfinite(seconds)) {
        throw DiarizerError::processingFailed(name + " is not a finite number of seconds");
    }
    // std::round takes halves away from zero: 2.5 becomes 3 and −2.5 becomes −3.
    const double rounded = std::round(static_cast<double>(seconds));
    // This is 2^63. Values at or beyond it, or below −2^63, cannot convert to std::int64_t; −2^63
    // itself can.
    constexpr double limit = 9223372036854775808.0;
    if (rounded >= limit || rounded < -limit) {
        throw DiarizerError::processingFailed(name + " is too large");
    }
    return static_cast<std::int64_t>(rounded);
}

std::int64_t samplesFor(std::int64_t seconds, int sampleRate, const std::string& name)
{
    std::int64_t samples = 0;
    // For example, 10 s at 16000 Hz gives 160000 samples; a product that overflows throws instead
    // of wrapping.
    if (__builtin_mul_overflow(seconds, static_cast<std::int64_t>(sampleRate), &samples)) {
        throw DiarizerError::processingFailed(name + " overflows as a sample count");
    }
    return samples;
}

} // namespace

// A threshold of 0.7 gives 0.84 for attribution and 0.56 for refinement.
DiarizerManager::DiarizerManager(DiarizerConfig config)
    : config_(config)
    , speakerManager_(config.clusteringThreshold * 1.2f, config.clusteringThreshold * 0.8f, config.minSpeechDuration,
          config.minEmbeddingUpdateDuration)
{
}

void DiarizerManager::initialize(DiarizerModels models)
{
    logger_.info("Initializing diarization system");
    // The extractor wraps the embedding model, and the models are moved in only after it is built.
    embeddingExtractor_ = std::make_shared<EmbeddingExtractor>(models.embeddingModel);
    logger_.info("EmbeddingExtractor initialized with embedding model");
    models_ = std::move(models);
}

void DiarizerManager::cleanup()
{
    // Only the models go; the extractor and the speaker state stay.
    models_.reset();
    logger_.info("Diarization resources cleaned up");
}

std::shared_ptr<const Platform::ml::Model> DiarizerManager::segmentationModel() const
{
    return models_ ? models_->segmentationModel : nullptr;
}

void DiarizerManager::setEmbeddingExtractor(std::shared_ptr<EmbeddingExtractor> extractor)
{
    embeddingExtractor_ = std::move(extractor);
}

void DiarizerManager::initializeKnownSpeakers(const std::vector<std::shared_ptr<Speaker>>& speakers)
{
    speakerManager_.initializeKnownSpeakers(speakers, SpeakerInitializationMode::skip, true);
}

DiarizerManager::ChunkPlan DiarizerManager::planChunks(int sampleRate) const
{
    // A duration of 10.4 s rounds to 10, which is 160000 samples at 16 kHz.
    const std::int64_t chunkSize
        = samplesFor(wholeSeconds(config_.chunkDuration, "The chunk duration"), sampleRate, "The chunk duration");
    const std::int64_t overlap
        = samplesFor(wholeSeconds(config_.chunkOverlap, "The chunk overlap"), sampleRate, "The chunk overlap");
    std::int64_t step = 0;
    // The step is the chunk size minus the overlap: 10 s with a 2 s overlap at 16 kHz gives 160000
    // − 32000 = 128000.
    if (__builtin_sub_overflow(chunkSize, overlap, &step)) {
        throw DiarizerError::processingFailed("The chunk step overflows as a sample count");
    }
    if (step == 0) {
        throw DiarizerError::processingFailed("A chunk step of 0 samples never advances through the audio");
    }
    if (chunkSize > modelWindowSamples) {
        throw DiarizerError::processingFailed(
            "Chunks of " + std::to_string(chunkSize) + " samples are longer than the models' window of 160000 samples");
    }
    // A negative step visits no chunk, whatever its size.
    if (step > 0 && chunkSize < 1) {
        throw DiarizerError::processingFailed("Chunks of " + std::to_string(chunkSize) + " samples hold no audio");
    }
    return { chunkSize, step };
}

DiarizationResult DiarizerManager::performCompleteDiarization(
    std::span<const float> samples, int sampleRate, double atTime)
{
    if (!models_) {
        throw DiarizerError::notInitialized();
    }
    // A copy of the models, used for every chunk of this call.
    const DiarizerModels models = *models_;
    const ChunkPlan plan = planChunks(sampleRate);
    // One buffer of chunkSize floats, with at least one element, shared by every chunk.
    std::vector<float> chunkBuffer(static_cast<std::size_t>(std::max<std::int64_t>(plan.chunkSize, 1)), 0.0f);
    std::vector<TimedSpeakerSegment> segments;
    ChunkTimings totals;
    const auto count = static_cast<std::int64_t>(samples.size());
    // A negative step skips the loop and yields no segments.
    for (std::int64_t start = 0; plan.step > 0 && start < count;) {
        // The last chunk may be short: 200000 samples in 160000-sample steps give chunks of 160000
        // and 40000.
        const std::int64_t length = std::min(plan.chunkSize, count - start);
        // Chunk start in seconds relative to atTime; for example, 160000 samples at 16 kHz add 10
        // s.
        const double offset = atTime + static_cast<double>(start) / static_cast<double>(sampleRate);
        ChunkResult chunk = processChunkWithSpeakerTracking(
            samples.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(length)), offset, models,
            plan.chunkSize, chunkBuffer);
        segments.insert(segments.end(), std::make_move_iterator(chunk.segments.begin()),
            std::make_move_iterator(chunk.segments.end()));
        totals.segmentation += chunk.timings.segmentation;
        totals.embedding += chunk.timings.embedding;
        totals.clustering += chunk.timings.clustering;
        // Stops instead of wrapping when the next start would pass the 64-bit range.
        if (__builtin_add_overflow(start, plan.step, &start)) {
            break;
        }
    }
    // Segments are final as the chunks leave them; post-processing is the
    // empty stretch between two readings.
    const auto postProcessingStart = std::chrono::steady_clock::now();
    const double postProcessing
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - postProcessingStart).count();
    // Outside debug mode the database snapshot and the timings stay absent.
    if (!config_.debugMode) {
        return DiarizationResult { std::move(segments), std::nullopt, std::nullopt };
    }
    return debugResult(std::move(segments), totals, postProcessing);
}

DiarizationResult DiarizerManager::debugResult(
    std::vector<TimedSpeakerSegment> segments, const ChunkTimings& totals, double postProcessingSeconds) const
{
    const PipelineTimings timings(models_->compilationDuration, 0, totals.segmentation, totals.embedding,
        totals.clustering, postProcessingSeconds);
    return DiarizationResult { std::move(segments), speakerManager_.currentEmbeddings(), timings };
}

std::vector<float> DiarizerManager::extractSpeakerEmbedding(std::span<const float> audio)
{
    if (!embeddingExtractor_ || !models_) {
        throw DiarizerError::notInitialized();
    }
    // The frame count comes from the segmentation model's "segments" output, whose second
    // dimension must exist and be non-negative.
    const auto& outputs = models_->segmentationModel->modelDescription().outputDescriptionsByName;
    const auto segments = outputs.find("segments");
    if (segments == outputs.end() || !segments->second.hasMultiArrayConstraint() || segments->second.shape.size() < 2
        || segments->second.shape[1] < 0) {
        throw DiarizerError::processingFailed("Cannot determine segmentation frame count from model output shape");
    }
    const auto frames = static_cast<std::size_t>(segments->second.shape[1]);
    // Passes one mask of 1.0 on every frame; the first embedding returned is the result.
    const auto embeddings = embeddingExtractor_->getEmbeddings(audio, { std::vector<float>(frames, 1.0f) }, 10.0f);
    if (embeddings.empty()) {
        throw DiarizerError::embeddingExtractionFailed();
    }
    return embeddings.front();
}

AudioValidationResult DiarizerManager::validateAudio(std::span<const float> samples) const
{
    return audioValidation_.validateAudio(samples);
}

bool DiarizerManager::validateEmbedding(std::span<const float> embedding) const
{
    return audioValidation_.validateEmbedding(embedding);
}

} // namespace Murmuro
