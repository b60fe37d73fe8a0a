// The extraction loop of OfflineEmbeddingExtractor: windows, speaker masks,
// FBANK and PLDA batches, counters and the timing line.

#include "Murmuro/offline-diarization/OfflineDiarizationError.h"
#include "Murmuro/offline-diarization/OfflineEmbeddingExtractor.h"
#include "Murmuro/offline-diarization/WeightInterpolation.h"
#include "Murmuro/shared/ArrayAudioSampleSource.h"
#include "Platform/DescribeException.h"
#include "Platform/text/FixedDecimal.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

namespace Murmuro {

namespace {

using Platform::ml::DataType;
using Platform::ml::MultiArray;
using Platform::text::fixedDecimal;
using ExtractionClock = std::chrono::steady_clock;

// A speaker counts as active in a frame above this weight.
constexpr float activityFloor = 0.001f;

// Adds the values in order into a float. A total at or below zero marks a mask as empty, both
// before and after resampling.
float maskSum(std::span<const float> values)
{
    float total = 0.0f;
    for (const float value : values) {
        total += value;
    }
    return total;
}

// Turns a steady_clock duration into fractional milliseconds for the timing line.
double extractionMilliseconds(ExtractionClock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The quotient, or 0 when there is nothing to divide by.
double millisecondsPer(double total, std::int64_t count)
{
    return count > 0 ? total / static_cast<double>(count) : 0.0;
}

// Element [row][column] of a two-dimensional float32 array, through its strides.
float& maskBufferElement(const MultiArray& array, std::size_t row, std::size_t column)
{
    // The pooled mask buffers are always requested as float32, so the raw pointer is read as
    // floats. Each index is scaled by that dimension's stride, so a buffer with padded rows is
    // still addressed correctly.
    auto* data = static_cast<float*>(array.dataPointer());
    return data[static_cast<std::int64_t>(row) * array.strides()[0]
        + static_cast<std::int64_t>(column) * array.strides()[1]];
}

} // namespace

// The working state of one extraction call.
class OfflineEmbeddingExtractor::Extraction {
public:
    // Keeps references to the extractor, the audio source and the token, so it must not outlive
    // the extractEmbeddings call that builds it.
    Extraction(const OfflineEmbeddingExtractor& extractor, const StreamingAudioSampleSource& source,
        const Platform::CancellationToken& cancellation);

    // Returns embeddings in the order their PLDA batches were flushed, which follows chunk order
    // and then speaker order within a chunk.
    std::vector<TimedEmbedding> run(const Platform::Channel<SegmentationChunk>::Receiver& chunks);

private:
    // One window waiting for its FBANK batch.
    struct OfflineChunkBatchInfo {
        std::int64_t chunkIndex = 0;
        double chunkOffsetSeconds = 0;
        double frameDuration = 0;
        // Frames by speakers, moved out of the incoming chunk so the weights are not copied.
        FrameMatrix speakerWeights;
    };

    // One embedding waiting for its PLDA batch.
    struct OfflineEmbeddingPending {
        std::int64_t chunkIndex = 0;
        std::int64_t speakerIndex = 0;
        std::int64_t startFrame = 0;
        std::int64_t endFrame = 0;
        // The chosen mask at the chunk's own frame resolution, before resampling to the model's
        // frame count.
        std::vector<float> frameWeights;
        // Seconds on the recording timeline: the chunk offset plus frame index times frame
        // duration.
        double startTime = 0;
        double endTime = 0;
    };

    void readChunk(SegmentationChunk chunk);
    void runFbankBatch();
    void processChunk(const OfflineChunkBatchInfo& info, const MultiArray& fbankFeatures);
    void fillMaskBuffers(const FrameMatrix& weights, const MultiArray& rowMajor, const MultiArray& transposed) const;
    void processSpeaker(const OfflineChunkBatchInfo& info, const MultiArray& fbankFeatures,
        const MultiArray& transposed, std::size_t speaker, float minFrames, const std::vector<bool>& overlapped);
    std::vector<float> resampled(const std::vector<float>& chosen);
    void flushPlda();
    void writeSummary() const;

    const OfflineEmbeddingExtractor& extractor_;
    const StreamingAudioSampleSource& source_;
    const Platform::CancellationToken& cancellation_;
    const OfflineDiarizerConfig& config_;
    // modelBatchLimit_ already lies in 1..32, so this is that limit.
    const std::size_t fbankBatchSize_;
    // The smaller of the model limit and the configured batch size, and never below 1, so
    // flushPlda always gets a non-empty batch.
    const std::size_t pldaBatchSize_;
    const double windowDuration_;
    const std::int64_t windowSamples_;
    const std::int64_t totalSamples_;

    std::vector<TimedEmbedding> results_;
    // Parallel to pendingRecords_: entry k of each describes the same embedding, and flushPlda
    // pairs them by index.
    std::vector<std::vector<float>> pendingEmbeddings_;
    std::vector<OfflineEmbeddingPending> pendingRecords_;
    // Parallel to batchInfos_: FBANK output k belongs to window k.
    std::vector<MultiArray> fbankInputs_;
    std::vector<OfflineChunkBatchInfo> batchInfos_;
    // Reused for every window and zeroed before each copy, so a short final window is padded with
    // silence.
    std::vector<float> windowBuffer_;
    // Cached interpolation table, rebuilt only when the incoming mask length differs from
    // coefficientsInputLength_.
    std::optional<WeightInterpolation::InterpolationCoefficients> coefficients_;
    std::size_t coefficientsInputLength_ = 0;

    // Counters and durations exist only for writeSummary's two debug lines.
    std::int64_t windowsRead_ = 0;
    std::int64_t fbankBatches_ = 0;
    std::int64_t maskEvaluations_ = 0;
    std::int64_t validMasks_ = 0;
    std::int64_t fallbackMasks_ = 0;
    std::int64_t emptyMasks_ = 0;
    std::int64_t pldaBatches_ = 0;
    std::int64_t pldaOutputs_ = 0;
    double totalActiveFrames_ = 0;
    ExtractionClock::duration fbankTime_ {};
    ExtractionClock::duration maskTime_ {};
    ExtractionClock::duration resampleTime_ {};
    ExtractionClock::duration embeddingTime_ {};
    ExtractionClock::duration pldaTime_ {};
};

// Queues every non-empty chunk and finishes the channel before extraction starts, so the channel
// buffers the whole segmentation and the streaming overload does all the work.
std::vector<TimedEmbedding> OfflineEmbeddingExtractor::extractEmbeddings(const std::vector<float>& audio,
    const SegmentationOutput& segmentation, const Platform::CancellationToken& cancellation) const
{
    // Rejected before the size_t cast, which would turn a negative count into a huge one.
    if (segmentation.numChunks < 0) {
        throw OfflineDiarizationError::processingFailed(
            "Segmentation output has a negative chunk count: " + std::to_string(segmentation.numChunks));
    }
    const Platform::Channel<SegmentationChunk>::Sender sender;
    const auto receiver = sender.receiver();
    // Indices past the weights are skipped anyway; stopping there keeps a huge
    // count from spinning.
    const auto count = std::min(static_cast<std::size_t>(segmentation.numChunks), segmentation.speakerWeights.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (segmentation.speakerWeights[i].frameCount() == 0) {
            continue;
        }
        // With no stored offset, chunk i starts at i window durations. For example, chunk 3 with a
        // 10 s window starts at 30 s.
        const double offset = i < segmentation.chunkOffsets.size()
            ? segmentation.chunkOffsets[i]
            : static_cast<double>(i) * config_.segmentation.windowDurationSeconds;
        // A chunk with no log probabilities gets an empty matrix. Extraction reads only the
        // speaker weights.
        sender.yield(SegmentationChunk { static_cast<std::int64_t>(i), offset, segmentation.frameDuration,
            i < segmentation.logProbs.size() ? segmentation.logProbs[i] : FrameMatrix {},
            segmentation.speakerWeights[i] });
    }
    sender.finish();
    const ArrayAudioSampleSource source(audio);
    return extractEmbeddings(source, receiver, cancellation);
}

std::vector<TimedEmbedding> OfflineEmbeddingExtractor::extractEmbeddings(const StreamingAudioSampleSource& audioSource,
    const Platform::Channel<SegmentationChunk>::Receiver& segmentationStream,
    const Platform::CancellationToken& cancellation) const
{
    // One Extraction per call keeps batches and counters out of the shared extractor, which is
    // const.
    Extraction extraction(*this, audioSource, cancellation);
    return extraction.run(segmentationStream);
}

OfflineEmbeddingExtractor::Extraction::Extraction(const OfflineEmbeddingExtractor& extractor,
    const StreamingAudioSampleSource& source, const Platform::CancellationToken& cancellation)
    : extractor_(extractor)
    , source_(source)
    , cancellation_(cancellation)
    , config_(extractor.config_)
    , fbankBatchSize_(static_cast<std::size_t>(std::min<std::int64_t>(extractor.modelBatchLimit_, 32)))
    , pldaBatchSize_(static_cast<std::size_t>(
          std::max<std::int64_t>(1, std::min(extractor.modelBatchLimit_, extractor.config_.embedding.batchSize))))
    , windowDuration_(extractor.config_.segmentation.windowDurationSeconds)
    , windowSamples_(extractor.config_.samplesPerWindow())
    , totalSamples_(source.sampleCount())
    , windowBuffer_(static_cast<std::size_t>(windowSamples_), 0.0f)
{
    // Batches are flushed as soon as they reach these sizes, so the reservations are never
    // exceeded.
    pendingEmbeddings_.reserve(pldaBatchSize_);
    pendingRecords_.reserve(pldaBatchSize_);
    fbankInputs_.reserve(fbankBatchSize_);
    batchInfos_.reserve(fbankBatchSize_);
}

std::vector<TimedEmbedding> OfflineEmbeddingExtractor::Extraction::run(
    const Platform::Channel<SegmentationChunk>::Receiver& chunks)
{
    // A failed warmup is only logged. Errors from the real models later in run still propagate.
    try {
        extractor_.performEmbeddingWarmup();
    } catch (...) {
        extractor_.logger_.debug("Embedding warmup skipped due to error: " + Platform::describeCurrentException());
    }
    // next returns nothing both when the channel finishes and when the wait is cancelled, hence
    // the check after the loop.
    while (auto chunk = chunks.next(cancellation_)) {
        cancellation_.throwIfCancelled();
        readChunk(std::move(*chunk));
    }
    // A cancelled wait ends the channel without a chunk.
    cancellation_.throwIfCancelled();
    // FBANK goes first because processing its last windows can add embeddings that the PLDA flush
    // below must include.
    if (!fbankInputs_.empty()) {
        runFbankBatch();
    }
    if (!pendingEmbeddings_.empty()) {
        flushPlda();
    }
    writeSummary();
    // The results are moved out, so the Extraction is spent after one run.
    return std::move(results_);
}

void OfflineEmbeddingExtractor::Extraction::readChunk(SegmentationChunk chunk)
{
    const std::size_t frames = chunk.speakerWeights.frameCount();
    if (frames == 0) {
        return;
    }
    // A NaN or infinite offset falls back to the chunk index times the window duration.
    const double offset = std::isfinite(chunk.chunkOffsetSeconds)
        ? chunk.chunkOffsetSeconds
        : windowDuration_ * static_cast<double>(chunk.chunkIndex);
    // Seconds become a sample index. For example, 1.5 s at 16000 Hz gives 24000.
    const double startPosition = std::round(offset * static_cast<double>(config_.segmentation.sampleRate));
    // 2^63 is exact in a double; every finite value below it converts.
    constexpr double limit = 9223372036854775808.0;
    if (!(startPosition >= -limit && startPosition < limit)) {
        throw OfflineDiarizationError::processingFailed(
            "Chunk " + std::to_string(chunk.chunkIndex) + " starts outside the 64-bit sample range");
    }
    // Clamped to [0, totalSamples_]. A start at the very end yields length 0, and the window is
    // skipped.
    const std::int64_t start = std::clamp<std::int64_t>(static_cast<std::int64_t>(startPosition), 0, totalSamples_);
    // For example, 100000 samples in total, start 90000 and a 160000-sample window give end 100000
    // and length 10000.
    const std::int64_t end = start + std::min(windowSamples_, totalSamples_ - start);
    const std::int64_t length = end - start;
    if (length <= 0) {
        return;
    }
    // Zeroed first so that any position copySamples leaves unwritten holds silence rather than the
    // previous window.
    std::fill(windowBuffer_.begin(), windowBuffer_.end(), 0.0f);
    source_.copySamples(windowBuffer_.data(), start, windowSamples_);
    // Only `length` samples, further capped by the model's input size, reach the FBANK input.
    fbankInputs_.push_back(extractor_.prepareFbankInput(windowBuffer_.data(), length));
    ++windowsRead_;
    // When the chunk has no frame duration, the window is split evenly. For example, 10 s over 500
    // frames gives 0.02 s.
    const double frameDuration
        = chunk.frameDuration > 0 ? chunk.frameDuration : windowDuration_ / static_cast<double>(frames);
    batchInfos_.push_back({ chunk.chunkIndex, offset, frameDuration, std::move(chunk.speakerWeights) });
    // A full batch runs immediately, which keeps at most fbankBatchSize_ windows in memory.
    if (fbankInputs_.size() >= fbankBatchSize_) {
        runFbankBatch();
    }
}

void OfflineEmbeddingExtractor::Extraction::runFbankBatch()
{
    const auto started = ExtractionClock::now();
    // The extractor throws unless it returns one feature array per input, so batchInfos_[k] always
    // has features[k].
    const std::vector<MultiArray> features = extractor_.runFbankBatch(fbankInputs_);
    fbankTime_ += ExtractionClock::now() - started;
    ++fbankBatches_;
    for (std::size_t k = 0; k < features.size(); ++k) {
        processChunk(batchInfos_[k], features[k]);
    }
    // Both vectors are cleared together to stay aligned for the next batch.
    fbankInputs_.clear();
    batchInfos_.clear();
}

void OfflineEmbeddingExtractor::Extraction::processChunk(
    const OfflineChunkBatchInfo& info, const MultiArray& fbankFeatures)
{
    const std::size_t frames = info.speakerWeights.frameCount();
    const std::size_t speakers = info.speakerWeights.columnCount();
    if (frames == 0 || speakers == 0) {
        return;
    }
    // Kept in double until it is compared: a huge minimum must not overflow an integer.
    const float minFrames = info.frameDuration > 0
        ? static_cast<float>(std::max(1.0, std::ceil(config_.embedding.minSegmentDurationSeconds / info.frameDuration)))
        : 1.0f;
    std::vector<bool> overlapped;
    // A frame counts as overlapped when two or more speakers exceed activityFloor in it.
    if (config_.embedding.excludeOverlap) {
        overlapped.resize(frames);
        for (std::size_t f = 0; f < frames; ++f) {
            const auto row = info.speakerWeights.frame(f);
            overlapped[f] = std::count_if(row.begin(), row.end(), [](float v) { return v > activityFloor; }) >= 2;
        }
    }
    const auto framesText = std::to_string(frames);
    const auto speakersText = std::to_string(speakers);
    const auto f = static_cast<std::int64_t>(frames);
    const auto s = static_cast<std::int64_t>(speakers);
    // The buffer name encodes the shape, so windows of equal size reuse one pooled buffer and
    // different sizes never collide.
    const MultiArray rowMajor = extractor_.memoryOptimizer_->getPooledBuffer(
        "offline_embedding_row_major_" + framesText + "_" + speakersText, { f, s }, DataType::float32);
    const MultiArray transposed = extractor_.memoryOptimizer_->getPooledBuffer(
        "offline_embedding_transposed_" + speakersText + "_" + framesText, { s, f }, DataType::float32);
    fillMaskBuffers(info.speakerWeights, rowMajor, transposed);
    for (std::size_t speaker = 0; speaker < speakers; ++speaker) {
        processSpeaker(info, fbankFeatures, transposed, speaker, minFrames, overlapped);
    }
    // Counts every speaker examined, including those whose masks turn out empty.
    maskEvaluations_ += s;
}

// One transpose per window makes every speaker's mask a contiguous row.
void OfflineEmbeddingExtractor::Extraction::fillMaskBuffers(
    const FrameMatrix& weights, const MultiArray& rowMajor, const MultiArray& transposed) const
{
    for (std::size_t f = 0; f < weights.frameCount(); ++f) {
        for (std::size_t s = 0; s < weights.columnCount(); ++s) {
            maskBufferElement(rowMajor, f, s) = weights(f, s);
        }
    }
    for (std::size_t s = 0; s < weights.columnCount(); ++s) {
        for (std::size_t f = 0; f < weights.frameCount(); ++f) {
            maskBufferElement(transposed, s, f) = maskBufferElement(rowMajor, f, s);
        }
    }
}

void OfflineEmbeddingExtractor::Extraction::processSpeaker(const OfflineChunkBatchInfo& info,
    const MultiArray& fbankFeatures, const MultiArray& transposed, std::size_t speaker, float minFrames,
    const std::vector<bool>& overlapped)
{
    const auto t0 = ExtractionClock::now();
    const std::size_t frames = info.speakerWeights.frameCount();
    // Copies the speaker's row from the transposed buffer, where it is contiguous.
    std::vector<float> mask(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        mask[f] = maskBufferElement(transposed, speaker, f);
    }
    const float sum = maskSum(mask);
    // A speaker with no weight in this window yields no embedding and is counted as empty.
    if (sum <= 0.0f) {
        maskTime_ += ExtractionClock::now() - t0;
        ++emptyMasks_;
        return;
    }
    // The clean mask zeroes overlapped frames. It is built only when overlap exclusion is on,
    // since only then is `overlapped` filled.
    std::vector<float> clean = mask;
    if (config_.embedding.excludeOverlap) {
        for (std::size_t f = 0; f < frames; ++f) {
            clean[f] = overlapped[f] ? 0.0f : clean[f];
        }
    }
    const float cleanSum = maskSum(clean);
    // The comparison uses the summed soft weight, not a count of frames. For example, a minimum of
    // 50 against a clean sum of 40 chooses the full mask and counts a fallback.
    const bool cleanSuffices = minFrames <= cleanSum;
    // A mask short of the minimum is still used, with its overlap back in.
    std::vector<float> chosen = cleanSuffices ? std::move(clean) : std::move(mask);
    // The weight mass of the mask actually used, which feeds the mean active frames in the
    // summary.
    const float active = cleanSuffices ? cleanSum : sum;
    fallbackMasks_ += cleanSuffices ? 0 : 1;
    const auto t1 = ExtractionClock::now();
    maskTime_ += t1 - t0;

    // Brought to the embedding model's weight frame count.
    const std::vector<float> weights = resampled(chosen);
    const float weightSum = maskSum(weights);
    const auto t2 = ExtractionClock::now();
    resampleTime_ += t2 - t1;
    if (weights.empty() || weightSum <= 0.0f) {
        ++emptyMasks_;
        return;
    }
    // The same FBANK features serve every speaker of the window; only the weights differ.
    std::vector<float> embedding = extractor_.runEmbeddingModel(fbankFeatures, extractor_.prepareWeightsInput(weights));
    embeddingTime_ += ExtractionClock::now() - t2;

    // The span runs from the first to the last frame above activityFloor. For example, [0, 0.5,
    // 0.8, 0] gives frames 1 to 2. With no such frame, both ends are 0.
    const auto firstActive = std::find_if(chosen.begin(), chosen.end(), [](float v) { return v > activityFloor; });
    const auto lastActive = std::find_if(chosen.rbegin(), chosen.rend(), [](float v) { return v > activityFloor; });
    const std::int64_t startFrame = firstActive == chosen.end() ? 0 : firstActive - chosen.begin();
    const std::int64_t endFrame
        = lastActive == chosen.rend() ? startFrame : static_cast<std::int64_t>(chosen.rend() - lastActive) - 1;
    ++validMasks_;
    pendingEmbeddings_.push_back(std::move(embedding));
    // The end time is exclusive. For example, offset 30 s, 0.02 s frames and frames 1 to 2 give
    // 30.02 s to 30.06 s.
    pendingRecords_.push_back({ info.chunkIndex, static_cast<std::int64_t>(speaker), startFrame, endFrame,
        std::move(chosen), info.chunkOffsetSeconds + info.frameDuration * static_cast<double>(startFrame),
        info.chunkOffsetSeconds + info.frameDuration * static_cast<double>(endFrame + 1) });
    // A full PLDA batch is flushed at once, so the pending vectors never exceed pldaBatchSize_.
    if (pendingEmbeddings_.size() >= pldaBatchSize_) {
        flushPlda();
    }
    totalActiveFrames_ += static_cast<double>(active);
}

std::vector<float> OfflineEmbeddingExtractor::Extraction::resampled(const std::vector<float>& chosen)
{
    // Masks already at the model's length skip interpolation.
    if (static_cast<std::int64_t>(chosen.size()) == extractor_.weightFrameCount_) {
        return chosen;
    }
    if (!coefficients_ || coefficientsInputLength_ != chosen.size()) {
        coefficients_.emplace(static_cast<std::int64_t>(chosen.size()), extractor_.weightFrameCount_);
        coefficientsInputLength_ = chosen.size();
    }
    return coefficients_->interpolate(chosen);
}

void OfflineEmbeddingExtractor::Extraction::flushPlda()
{
    const auto started = ExtractionClock::now();
    // PLDA runs on the whole pending batch. The counters are updated before the size check, so the
    // summary reflects a mismatched batch too.
    const auto rho = extractor_.pldaTransform_.transform(pendingEmbeddings_, cancellation_);
    pldaTime_ += ExtractionClock::now() - started;
    pldaOutputs_ += static_cast<std::int64_t>(rho.size());
    ++pldaBatches_;
    if (rho.size() != pendingRecords_.size()) {
        throw OfflineDiarizationError::processingFailed("PldaRho batch size mismatch (expected "
            + std::to_string(pendingRecords_.size()) + ", got " + std::to_string(rho.size()) + ")");
    }
    for (std::size_t k = 0; k < rho.size(); ++k) {
        OfflineEmbeddingPending& record = pendingRecords_[k];
        // Record k and embedding k are moved into result k, and the cleared vectors then start the
        // next batch.
        results_.push_back(TimedEmbedding { record.chunkIndex, record.speakerIndex, record.startFrame, record.endFrame,
            std::move(record.frameWeights), record.startTime, record.endTime, std::move(pendingEmbeddings_[k]),
            rho[k] });
    }
    pendingEmbeddings_.clear();
    pendingRecords_.clear();
}

void OfflineEmbeddingExtractor::Extraction::writeSummary() const
{
    const AppLogger& logger = extractor_.logger_;
    // The mean is taken over valid masks only, so the branch avoids dividing by zero.
    if (validMasks_ >= 1) {
        logger.debug("Embedding masks generated: " + std::to_string(results_.size()) + " (meanActiveFrames="
            + fixedDecimal(totalActiveFrames_ / static_cast<double>(validMasks_), 2) + ", fallbackMasks="
            + std::to_string(fallbackMasks_) + ", emptyMasks=" + std::to_string(emptyMasks_) + ")");
    } else {
        logger.debug("Embedding extractor produced no valid speaker masks");
    }
    // When nothing was read, evaluated or transformed, the timing line is skipped.
    if (windowsRead_ == 0 && maskEvaluations_ == 0 && pldaOutputs_ == 0) {
        return;
    }
    const double fbank = extractionMilliseconds(fbankTime_);
    const double mask = extractionMilliseconds(maskTime_);
    const double resample = extractionMilliseconds(resampleTime_);
    const double embedding = extractionMilliseconds(embeddingTime_);
    const double plda = extractionMilliseconds(pldaTime_);
    const std::string timing = "Embedding timings: fbankTotal=" + fixedDecimal(fbank, 2) + "ms (perWindow="
        + fixedDecimal(millisecondsPer(fbank, windowsRead_), 3) + "ms), maskPrepTotal=" + fixedDecimal(mask, 2)
        + "ms (perEval=" + fixedDecimal(millisecondsPer(mask, maskEvaluations_), 3) + "ms), resampleTotal="
        + fixedDecimal(resample, 2) + "ms (perValid=" + fixedDecimal(millisecondsPer(resample, validMasks_), 3)
        + "ms), embeddingTotal=" + fixedDecimal(embedding, 2) + "ms (perValid="
        + fixedDecimal(millisecondsPer(embedding, validMasks_), 3) + "ms), pldaTotal=" + fixedDecimal(plda, 2)
        + "ms (perValid=" + fixedDecimal(millisecondsPer(plda, validMasks_), 3)
        + "ms), batches(fbank=" + std::to_string(fbankBatches_) + ", plda=" + std::to_string(pldaBatches_) + ")";
    logger.debug(timing);
    // The same line also goes to the profiling log.
    emitProfileLog(timing);
}

} // namespace Murmuro
