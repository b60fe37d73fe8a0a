/*
 * Drives streaming Sortformer diarization behind one mutex. Audio is appended to a sample buffer,
 * turned into mel frames once enough has arrived, cut into chunks with left and right context, run
 * through the main model and folded into the streaming state; confirmed frames are returned and
 * added to the shared timeline. Public methods take lock_ and call the Locked helpers, which
 * assume it is held. initialize must install models before process, processSamples or
 * primeWithAudio, which otherwise throw notInitialized; reset keeps the models, cleanup drops
 * them.
 */
#include "Murmuro/diarization/SortformerDiarizer.h"

#include "Murmuro/shared/SortformerError.h"
#include "Platform/text/FixedDecimal.h"

namespace Murmuro {

namespace {

constexpr std::int64_t kMelFeatures = SortformerConfig::melFeatures;

std::size_t melValues(std::int64_t frames)
{
    return static_cast<std::size_t>(frames * kMelFeatures);
}

} // namespace

SortformerDiarizer::SortformerDiarizer(
    const SortformerConfig& config, const SortformerPostProcessingConfig& postProcessingConfig)
    : timeline_(std::make_shared<SortformerTimeline>(postProcessingConfig))
    , config_(config)
    , state_(config)
    , logger_("SortformerDiarizerPipeline")
    , stateUpdater_(config)
{
}

std::shared_ptr<SortformerTimeline> SortformerDiarizer::timeline() const
{
    std::lock_guard lock(lock_);
    return timeline_;
}

bool SortformerDiarizer::isAvailable() const
{
    std::lock_guard lock(lock_);
    return models_.has_value();
}

SortformerStreamingState SortformerDiarizer::state() const
{
    std::lock_guard lock(lock_);
    // Returned by value, so the caller gets a copy taken under the lock.
    return state_;
}

std::int64_t SortformerDiarizer::numFramesProcessed() const
{
    std::lock_guard lock(lock_);
    return numFramesProcessed_;
}

void SortformerDiarizer::initialize(const std::filesystem::path& mainModelPath)
{
    logger_.info("Initializing Sortformer diarizer (combined pipeline mode)");
    SortformerModels models = SortformerModels::load(config_, mainModelPath);
    // Loading runs before the lock is taken, so other calls are not held up by it; the duration is
    // read before models is moved into the diarizer.
    const double seconds = models.compilationDuration;
    {
        std::lock_guard lock(lock_);
        installLocked(std::move(models));
    }
    logger_.info("Sortformer initialized in " + Platform::text::fixedDecimal(seconds, 2) + "s");
}

void SortformerDiarizer::initialize(SortformerModels models)
{
    // Copies of one loaded set would share the arrays each call stages its
    // inputs in; another diarizer's calls do not wait for this one's lock.
    models.takeOwnInputArrays();
    std::lock_guard lock(lock_);
    installLocked(std::move(models));
    logger_.info("Sortformer initialized with pre-loaded models");
}

// Installing models starts a fresh stream: new streaming state, a zeroed last sample, and emptied
// buffers and timeline.
void SortformerDiarizer::installLocked(SortformerModels models)
{
    models_ = std::move(models);
    state_ = SortformerStreamingState(config_);
    lastAudioSample_ = 0.0f;
    resetBuffersLocked();
}

void SortformerDiarizer::reset()
{
    std::lock_guard lock(lock_);
    state_ = SortformerStreamingState(config_);
    lastAudioSample_ = 0.0f;
    resetBuffersLocked();
    logger_.debug("Sortformer state reset");
}

void SortformerDiarizer::cleanup()
{
    std::lock_guard lock(lock_);
    // Unlike reset, this drops the models, so later processing throws notInitialized until
    // initialize runs again.
    models_.reset();
    state_.cleanup();
    resetBuffersLocked();
    logger_.info("Sortformer resources cleaned up");
}

void SortformerDiarizer::primeWithAudio(std::span<const float> samples)
{
    std::lock_guard lock(lock_);
    if (!models_) {
        throw SortformerError::notInitialized();
    }
    // Priming runs the primer audio through the model to advance state_, then discards the frame
    // count, timeline, buffers and chunk position, so the next audio is numbered from frame 0;
    // diarizerChunkIndex_ and lastAudioSample_ are kept.
    audioBuffer_.insert(audioBuffer_.end(), samples.begin(), samples.end());
    preprocessAudioToFeaturesLocked();
    while (processLocked()) { }
    numFramesProcessed_ = 0;
    timeline_->reset();
    audioBuffer_.clear();
    featureBuffer_.clear();
    droppedFeatureFrames_ = 0;
    startFeat_ = 0;
    logger_.info("Primed with " + std::to_string(samples.size()) + " samples ("
        + Platform::text::fixedDecimal(static_cast<double>(samples.size()) / 16000.0, 1) + "s), "
        + "spkcache=" + std::to_string(state_.spkcacheLength) + ", fifo=" + std::to_string(state_.fifoLength));
}

std::optional<SortformerChunkResult> SortformerDiarizer::process()
{
    std::lock_guard lock(lock_);
    return processLocked();
}

std::optional<SortformerChunkResult> SortformerDiarizer::processSamples(std::span<const float> samples)
{
    std::lock_guard lock(lock_);
    audioBuffer_.insert(audioBuffer_.end(), samples.begin(), samples.end());
    preprocessAudioToFeaturesLocked();
    return processLocked();
}

void SortformerDiarizer::resetBuffersLocked()
{
    audioBuffer_.clear();
    featureBuffer_.clear();
    droppedFeatureFrames_ = 0;
    lastAudioSample_ = 0.0f;
    startFeat_ = 0;
    diarizerChunkIndex_ = 0;
    timeline_->reset();
    featureBuffer_.reserve(melValues(config_.chunkMelFrames() + config_.coreFrames()));
}

// Mel frames are computed only once the next chunk needs them, and only over
// whole hops: fewer than melStride samples stay buffered.
void SortformerDiarizer::preprocessAudioToFeaturesLocked()
{
    const auto buffered = static_cast<std::int64_t>(audioBuffer_.size());
    if (buffered < config_.melWindow) {
        return;
    }
    const std::int64_t available = bufferedFeatureFramesLocked();
    // needed counts the frames still missing up to startFeat_ plus one core plus the right
    // context, which is given in subsampled frames, hence the factor. Example: startFeat_ 0, core
    // 8, right context 1 with subsampling 8, nothing buffered: 16 frames.
    const std::int64_t needed
        = startFeat_ + config_.coreFrames() + config_.chunkRightContext * config_.subsamplingFactor - available;
    if (needed < 1) {
        return;
    }
    // From an empty feature buffer the first frame needs a whole window and each later one a hop:
    // window 400, stride 160 and 16 frames give 400 + 15 × 160 = 2800 samples.
    const std::int64_t required
        = available == 0 ? config_.melWindow + (needed - 1) * config_.melStride : needed * config_.melStride;
    if (buffered < required) {
        return;
    }
    // All buffered audio is converted, not just what the next chunk needs; only melLength whole
    // hops are consumed, and the last consumed sample is passed to the next call.
    const NeMoMelSpectrogram::FlatFeatures mel = melSpectrogram_.computeFlatTransposed(audioBuffer_, lastAudioSample_);
    if (mel.melLength < 1) {
        return;
    }
    featureBuffer_.insert(featureBuffer_.end(), mel.mel.begin(), mel.mel.begin() + melValues(mel.melLength));
    const auto consumed = static_cast<std::ptrdiff_t>(mel.melLength * config_.melStride);
    lastAudioSample_ = audioBuffer_[static_cast<std::size_t>(consumed - 1)];
    audioBuffer_.erase(audioBuffer_.begin(), audioBuffer_.begin() + consumed);
}

std::optional<SortformerDiarizer::ChunkFeatures> SortformerDiarizer::getNextChunkFeaturesLocked()
{
    const std::int64_t core = config_.coreFrames();
    const std::int64_t left = config_.chunkLeftContext * config_.subsamplingFactor;
    const std::int64_t right = config_.chunkRightContext * config_.subsamplingFactor;
    const std::int64_t available = bufferedFeatureFramesLocked();
    // end caps the chunk at one core past startFeat_; no chunk is produced without a core frame or
    // before the whole right context past end is buffered.
    const std::int64_t end = std::min(available, startFeat_ + core);
    if (startFeat_ >= end || available < end + right) {
        return std::nullopt;
    }
    // Left context is whatever of left frames exists before startFeat_, so a chunk at startFeat_ 0
    // has none. frame(i) addresses kept frame i, which sits after the dropped frames still at the
    // buffer's front.
    const std::int64_t first = startFeat_ - std::min(startFeat_, left);
    const auto frame = [&](std::int64_t index) {
        return featureBuffer_.begin() + static_cast<std::ptrdiff_t>(melValues(droppedFeatureFrames_ + index));
    };
    ChunkFeatures chunk { { frame(first), frame(end + right) }, end + right - first };
    startFeat_ = end;
    // Frames are only counted as dropped here and erased later by compactFeaturesLocked. Example:
    // left 8, core 16, startFeat_ 8: end 24, 16 frames dropped, startFeat_ back to 8.
    if (end - left >= 1) {
        // Keep exactly the next chunk's left context.
        droppedFeatureFrames_ += end - left;
        startFeat_ = left;
    }
    return chunk;
}

std::int64_t SortformerDiarizer::bufferedFeatureFramesLocked() const
{
    // All frame indices such as startFeat_ count from the first frame not yet dropped.
    return static_cast<std::int64_t>(featureBuffer_.size()) / kMelFeatures - droppedFeatureFrames_;
}

void SortformerDiarizer::compactFeaturesLocked()
{
    featureBuffer_.erase(
        featureBuffer_.begin(), featureBuffer_.begin() + static_cast<std::ptrdiff_t>(melValues(droppedFeatureFrames_)));
    droppedFeatureFrames_ = 0;
}

StreamingUpdateResult SortformerDiarizer::runChunkLocked(
    std::span<const float> features, std::int64_t melFrames, std::int64_t leftContext, std::int64_t rightContext)
{
    SortformerModels::MainModelOutput output = models_->runMainModel(
        features, melFrames, state_.spkcache, state_.spkcacheLength, state_.fifo, state_.fifoLength, config_);
    // Only chunkLength × preEncoderDims values are passed on, clamped to the returned vector's
    // size so a larger length cannot overrun and a negative one gives an empty span.
    const std::int64_t embeddingValues = std::clamp<std::int64_t>(output.chunkLength * SortformerConfig::preEncoderDims,
        0, static_cast<std::int64_t>(output.chunkEmbeddings.size()));
    const std::span<const float> embeddings(output.chunkEmbeddings.data(), static_cast<std::size_t>(embeddingValues));
    return stateUpdater_.streamingUpdate(state_, embeddings, output.predictions, leftContext, rightContext);
}

std::optional<SortformerChunkResult> SortformerDiarizer::processLocked()
{
    if (!models_) {
        throw SortformerError::notInitialized();
    }
    // Also when a chunk fails: the chunks run before it consumed their
    // features.
    struct Compaction {
        SortformerDiarizer& diarizer;
        ~Compaction() { diarizer.compactFeaturesLocked(); }
    } compaction { *this };
    std::vector<float> confirmed;
    std::vector<float> tentative;
    std::int64_t frameCount = 0;
    // Every chunk the buffered features allow is run, and their confirmed frames are concatenated;
    // only the last chunk's tentative frames are kept.
    while (const std::optional<ChunkFeatures> chunk = getNextChunkFeaturesLocked()) {
        // Left context is declared from the second chunk of the stream on.
        const std::int64_t leftContext = diarizerChunkIndex_ > 0 ? config_.chunkLeftContext : 0;
        StreamingUpdateResult update
            = runChunkLocked(chunk->values, chunk->melFrames, leftContext, config_.chunkRightContext);
        confirmed.insert(confirmed.end(), update.confirmed.begin(), update.confirmed.end());
        frameCount += update.confirmedFrameCount();
        tentative = std::move(update.tentative);
        ++diarizerChunkIndex_;
    }
    // No confirmed frames means no result, and the frame count and timeline stay unchanged.
    if (confirmed.empty()) {
        return std::nullopt;
    }
    const auto tentativeFrames = static_cast<std::int64_t>(tentative.size()) / SortformerConfig::numSpeakers;
    SortformerChunkResult result(
        numFramesProcessed_, std::move(confirmed), frameCount, std::move(tentative), tentativeFrames);
    // The result started at the previous numFramesProcessed_, so consecutive results number their
    // frames without gaps.
    numFramesProcessed_ += frameCount;
    timeline_->addChunk(result);
    return result;
}

} // namespace Murmuro
