/*
 * Slides a fixed-length window over the audio source with a fixed step, packs up to 32 windows per
 * batch into a pooled float buffer, and runs the segmentation model on each batch. Each window's
 * per-frame class scores become log-probabilities and, through the powerset table, clamped
 * activity weights for three local speakers. The resulting chunk goes to the optional handler and
 * is also kept for the final SegmentationOutput. A Run holds the state of one process() call: the
 * sliding scratch window, the next offset, the chunk counter and the statistics logged once the
 * audio is used up. A warmup prediction is tried first, and its failure is only logged.
 */
#include "Murmuro/offline-diarization/OfflineSegmentationProcessor.h"

#include "Murmuro/diarization/VDSPOperations.h"
#include "Murmuro/offline-diarization/OfflineDiarizationError.h"
#include "Murmuro/offline-diarization/ProfilingLine.h"
#include "Murmuro/offline-diarization/SignpostInterval.h"
#include "Murmuro/shared/ANEOptimizer.h"
#include "Murmuro/shared/ZeroCopyDiarizerFeatureProvider.h"
#include "Platform/DescribeException.h"
#include "Platform/text/FixedDecimal.h"
#include "Platform/text/NumberText.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace Murmuro {

namespace {

using Platform::ml::DataType;
using Platform::ml::FeatureValue;
using Platform::ml::MultiArray;
using Platform::text::fixedDecimal;
using SegmentationClock = std::chrono::steady_clock;

// The most windows in one prediction; a smaller last batch gets its own pooled buffer.
constexpr std::size_t segmentationBatchLimit = 32;
// Every subset of three local speakers, as listed in powerset_: class 0 is silence, 1–3 are one
// speaker, 4–6 are two, and 7 is all three.
constexpr std::size_t offlinePowersetClasses = 8;
// Cut-offs for the debug histogram of winning-class probabilities; they do not affect decoding.
constexpr std::array<float, 9> winningThresholds { 0.5f, 0.7f, 0.8f, 0.9f, 0.95f, 0.98f, 0.99f, 0.995f, 0.999f };

// Saturates at the largest int64 instead of overflowing. An offset loop that steps past the end
// therefore stops, because the saturated value is never below the sample count.
std::int64_t offsetPlus(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::int64_t>::max() : sum;
}

double segmentationMilliseconds(SegmentationClock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Formats a range as "[a, b, c]" with the given per-element formatter; an empty range gives "[]".
template <typename Range, typename Format> std::string segmentationList(const Range& values, Format format)
{
    std::string text = "[";
    bool first = true;
    for (const auto& value : values) {
        text += (first ? "" : ", ") + format(value);
        first = false;
    }
    return text + "]";
}

std::string segmentationCount(std::int64_t value)
{
    return std::to_string(value);
}

// The scores array of a prediction: "segments", else "log_probs", else the
// first output that holds an array.
std::optional<MultiArray> segmentationScores(const Platform::ml::FeatureProvider& output)
{
    const auto arrayNamed = [&output](const std::string& name) -> std::optional<MultiArray> {
        const auto value = output.featureValue(name);
        // An output that exists but holds no array is skipped rather than returned.
        if (!value || value->multiArrayValue().isNull()) {
            return std::nullopt;
        }
        return value->multiArrayValue();
    };
    for (const char* preferred : { "segments", "log_probs" }) {
        if (auto array = arrayNamed(preferred)) {
            return array;
        }
    }
    for (const auto& name : output.featureNames()) {
        if (auto array = arrayNamed(name)) {
            return array;
        }
    }
    return std::nullopt;
}

} // namespace

// The working state of one process() call.
class OfflineSegmentationProcessor::Run {
public:
    // Holds references to the caller's objects, so a Run must not outlive the process() call that
    // creates it.
    Run(const OfflineSegmentationProcessor& processor, const StreamingAudioSampleSource& source,
        const Platform::ml::Model& model, const OfflineDiarizerConfig& config, const ChunkHandler& handler,
        const Platform::CancellationToken& cancellation)
        : processor_(processor)
        , source_(source)
        , model_(model)
        , config_(config)
        , handler_(handler)
        , cancellation_(cancellation)
        , total_(source.sampleCount())
    {
    }

    SegmentationOutput run();

private:
    void start();
    void performWarmup();
    std::vector<std::int64_t> nextBatchOffsets();
    void prepareBatch(const MultiArray& input, const std::vector<std::int64_t>& offsets);
    void populateWindow(const MultiArray& destination, std::int64_t row, std::int64_t offset);
    std::shared_ptr<Platform::ml::FeatureProvider> predict(const MultiArray& input);
    void decodeBatch(const Platform::ml::FeatureProvider& output, const std::vector<std::int64_t>& offsets);
    void decodeFrame(std::span<const float> scores, std::span<float> logProbs, std::span<float> weights);
    void recordWinner(std::size_t winner, std::span<const float> probabilities);
    void deliver(SegmentationChunk chunk);
    void logChunkZero(const FrameMatrix& weights) const;
    void logStatistics() const;
    SegmentationOutput output();

    const OfflineSegmentationProcessor& processor_;
    const StreamingAudioSampleSource& source_;
    const Platform::ml::Model& model_;
    const OfflineDiarizerConfig& config_;
    const ChunkHandler& handler_;
    const Platform::CancellationToken& cancellation_;
    // Sample count, read once; offsets at or beyond it end the run.
    const std::int64_t total_;
    std::int64_t windowLength_ = 0;
    std::int64_t step_ = 1;
    float onset_ = 0;
    // A 3 × class matrix: entry [s][c] is 1 when class c includes speaker s. Multiplying it by
    // class probabilities sums, for each speaker, the probability of every class that contains
    // them.
    std::vector<std::vector<float>> membership_;

    // Frames won by each class; winners beyond the powerset are not counted here.
    std::array<std::int64_t, offlinePowersetClasses> classCounts_ {};
    std::array<float, offlinePowersetClasses> classProbabilitySums_ {};
    std::array<std::int64_t, winningThresholds.size()> thresholdCounts_ {};
    double winningFrames_ = 0;
    double winningSum_ = 0;
    double noSpeechSum_ = 0;
    float winningMinimum_ = 1.0f;
    float winningMaximum_ = 0.0f;
    std::int64_t speechMaskFrames_ = 0;
    SegmentationClock::duration preparation_ {};
    SegmentationClock::duration prediction_ {};
    std::int64_t preparedWindows_ = 0;

    // One window of samples, kept between windows and across batches so that consecutive windows
    // can slide instead of being read again.
    std::vector<float> scratch_;
    std::int64_t previousOffset_ = 0;
    bool hasPrevious_ = false;
    // Cleared once the handler answers anything but proceed; chunks are still collected after
    // that.
    bool handlerWanted_ = true;
    std::int64_t nextOffset_ = 0;
    std::int64_t chunkIndex_ = 0;
    // Frames per window as given by the latest decoded batch; output() and the statistics use this
    // value.
    std::int64_t frames_ = 0;
    double frameDuration_ = 0;

    std::vector<FrameMatrix> logProbs_;
    std::vector<FrameMatrix> speakerWeights_;
    std::vector<double> chunkOffsets_;
};

// Maps each class index to the local speakers active in it. start() builds membership_ from this
// table, so its speaker indices must stay below 3.
OfflineSegmentationProcessor::OfflineSegmentationProcessor()
    : logger_("OfflineSegmentation")
    , memoryOptimizer_(std::make_shared<ANEMemoryOptimizer>())
    , powerset_ { {}, { 0 }, { 1 }, { 2 }, { 0, 1 }, { 0, 2 }, { 1, 2 }, { 0, 1, 2 } }
{
}

SegmentationOutput OfflineSegmentationProcessor::process(const StreamingAudioSampleSource& audioSource,
    const Platform::ml::Model& segmentationModel, const OfflineDiarizerConfig& config, const ChunkHandler& chunkHandler,
    const Platform::CancellationToken& cancellation) const
{
    // Empty audio is refused with noSpeechDetected before any model work.
    if (audioSource.sampleCount() < 1) {
        throw OfflineDiarizationError::noSpeechDetected();
    }
    Run run(*this, audioSource, segmentationModel, config, chunkHandler, cancellation);
    return run.run();
}

void OfflineSegmentationProcessor::emitProfileLog(const std::string& message)
{
    // Created once, on first use, and shared by every later call.
    static const AppLogger profilingLogger("OfflineSegmentation");
    emitProfilingLine(message, profilingLogger);
}

SegmentationOutput OfflineSegmentationProcessor::Run::run()
{
    // Must come before the warmup and the batches, which use windowLength_ and scratch_.
    start();
    try {
        performWarmup();
    } catch (...) {
        processor_.logger_.debug("Segmentation warmup skipped due to error: " + Platform::describeCurrentException());
    }
    for (bool first = true;; first = false) {
        // Cancellation is checked once per batch here and again just before each prediction.
        cancellation_.throwIfCancelled();
        const std::vector<std::int64_t> offsets = nextBatchOffsets();
        if (offsets.empty()) {
            // Only an empty first batch is an error; an empty later batch means the audio is used
            // up.
            if (first) {
                throw OfflineDiarizationError::processingFailed("Segmentation produced no analysis windows");
            }
            break;
        }
        const auto count = static_cast<std::int64_t>(offsets.size());
        // Buffers are pooled by batch size and window length, so full batches reuse one buffer;
        // prepareBatch overwrites every row of it.
        const MultiArray input = processor_.memoryOptimizer_->getPooledBuffer(
            "offline_segmentation_audio_" + segmentationCount(count) + "_" + segmentationCount(windowLength_),
            { count, 1, windowLength_ }, DataType::float32);
        prepareBatch(input, offsets);
        const auto output = predict(input);
        decodeBatch(*output, offsets);
    }
    logStatistics();
    return output();
}

void OfflineSegmentationProcessor::Run::start()
{
    windowLength_ = config_.samplesPerWindow();
    step_ = config_.samplesPerStep();
    onset_ = config_.segmentation.speechOnsetThreshold;
    // Example: class 5 is {0, 2}, so column 5 holds a 1 in rows 0 and 2.
    membership_.assign(3, std::vector<float>(processor_.powerset_.size(), 0.0f));
    for (std::size_t c = 0; c < processor_.powerset_.size(); ++c) {
        for (const int speaker : processor_.powerset_[c]) {
            membership_[static_cast<std::size_t>(speaker)][c] = 1.0f;
        }
    }
    // The scratch window is sized in samples from the configured window length.
    scratch_.assign(static_cast<std::size_t>(windowLength_), 0.0f);
    processor_.logger_.debug("Offline segmentation: chunkSize=" + segmentationCount(windowLength_)
        + ", stepSize=" + segmentationCount(step_) + ", totalSamples=" + segmentationCount(total_));
}

void OfflineSegmentationProcessor::Run::performWarmup()
{
    // A single-window buffer under its own pool key; the prediction's output is discarded.
    const MultiArray silence = processor_.memoryOptimizer_->getPooledBuffer(
        "offline_segmentation_warmup_" + segmentationCount(windowLength_), { 1, 1, windowLength_ }, DataType::float32);
    processor_.memoryOptimizer_->optimizedCopy(std::vector<float> {}, silence, 0, true);
    ANEOptimizer::prefetchToNeuralEngine(silence);
    model_.prediction(ZeroCopyDiarizerFeatureProvider({ { "audio", FeatureValue::withMultiArray(silence) } }));
}

std::vector<std::int64_t> OfflineSegmentationProcessor::Run::nextBatchOffsets()
{
    std::vector<std::int64_t> offsets;
    // Up to 32 offsets per call, each below total_. Example: 100000 samples with a step of 16000
    // give 0, 16000, …, 96000 in one batch; windows that run past the end are zero-padded later.
    for (std::int64_t offset = nextOffset_; offsets.size() < segmentationBatchLimit && offset < total_;
         offset = offsetPlus(offset, step_)) {
        offsets.push_back(offset);
    }
    if (!offsets.empty()) {
        // The cursor moves past the last offset taken, so the next call continues where this one
        // stopped.
        nextOffset_ = offsetPlus(offsets.back(), step_);
    }
    return offsets;
}

void OfflineSegmentationProcessor::Run::prepareBatch(const MultiArray& input, const std::vector<std::int64_t>& offsets)
{
    const auto started = SegmentationClock::now();
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        populateWindow(input, static_cast<std::int64_t>(i), offsets[i]);
    }
    // Only window preparation is timed here; prediction time is accumulated separately in predict.
    preparation_ += SegmentationClock::now() - started;
    preparedWindows_ += static_cast<std::int64_t>(offsets.size());
}

// Consecutive windows overlap by L − S samples: those move to the front of
// the scratch buffer and only S new samples are read, which matters for a
// source on disk.
void OfflineSegmentationProcessor::Run::populateWindow(
    const MultiArray& destination, std::int64_t row, std::int64_t offset)
{
    float* scratch = scratch_.data();
    // Sliding applies only when this window follows the previous one by exactly one step and the
    // two overlap; otherwise the whole window is read again.
    const bool slides = step_ < windowLength_ && hasPrevious_ && offsetPlus(previousOffset_, step_) == offset;
    if (slides) {
        const std::int64_t keep = windowLength_ - step_;
        // Example: with L = 160000 and S = 16000, 144000 samples move to the front and 16000 are
        // read from offset + 144000. The ranges overlap, which memmove allows.
        std::memmove(scratch, scratch + step_, static_cast<std::size_t>(keep) * sizeof(float));
        const std::int64_t start = offsetPlus(offset, keep);
        const std::int64_t remaining = total_ - start;
        const std::int64_t n = std::max<std::int64_t>(0, std::min(remaining, step_));
        // Near the end fewer than S samples remain: only those are read and the rest of the window
        // is zeroed. When none remain, nothing is read.
        if (remaining > 0) {
            source_.copySamples(scratch + keep, start, n);
        }
        if (remaining < step_) {
            std::fill(scratch + keep + n, scratch + windowLength_, 0.0f);
        }
    } else {
        // A fresh read takes at most one window, fewer at the end of the audio, and zeroes the
        // remainder.
        const std::int64_t valid = std::max<std::int64_t>(0, std::min(total_ - offset, windowLength_));
        if (valid >= 1) {
            source_.copySamples(scratch, offset, valid);
        }
        std::fill(scratch + valid, scratch + windowLength_, 0.0f);
    }
    // Row r of the batch buffer starts at r × L floats.
    processor_.memoryOptimizer_->optimizedCopy(scratch_, destination, row * windowLength_);
    // Kept across batches, so the first window of a batch can still slide on from the last window
    // of the previous batch.
    previousOffset_ = offset;
    hasPrevious_ = true;
}

std::shared_ptr<Platform::ml::FeatureProvider> OfflineSegmentationProcessor::Run::predict(const MultiArray& input)
{
    const ZeroCopyDiarizerFeatureProvider features({ { "audio", FeatureValue::withMultiArray(input) } });
    ANEOptimizer::prefetchToNeuralEngine(input);
    const SignpostInterval interval("Segmentation Model Prediction");
    // A cancel that arrived while the batch was being prepared stops the run here, before the
    // prediction starts.
    cancellation_.throwIfCancelled();
    // Only the model call itself is timed.
    const auto started = SegmentationClock::now();
    auto output = model_.prediction(features);
    prediction_ += SegmentationClock::now() - started;
    return output;
}

void OfflineSegmentationProcessor::Run::decodeBatch(
    const Platform::ml::FeatureProvider& output, const std::vector<std::int64_t>& offsets)
{
    const auto scores = segmentationScores(output);
    if (!scores) {
        throw OfflineDiarizationError::processingFailed(
            "Segmentation model missing expected multiarray output. Available: "
            + segmentationList(output.featureNames(), [](const std::string& name) { return "\"" + name + "\""; }));
    }
    const MultiArray::Shape& shape = scores->shape();
    // Without frames or classes there is nothing to decode, and a frame
    // would last forever.
    if ((shape.size() != 2 && shape.size() != 3) || shape[shape.size() - 1] < 1 || shape[shape.size() - 2] < 1) {
        throw OfflineDiarizationError::processingFailed(
            "Unexpected segmentation output shape " + segmentationList(shape, segmentationCount));
    }
    // A 2-D output is one window of [frames, classes]; a 3-D output is [windows, frames, classes].
    const std::int64_t windows = shape.size() == 2 ? 1 : shape[0];
    frames_ = shape[shape.size() - 2];
    const std::int64_t classes = shape[shape.size() - 1];
    // More classes than the powerset is logged but not fatal. Extra classes still get
    // log-probabilities, but only the first 8 feed the speaker weights and the class statistics.
    if (classes > static_cast<std::int64_t>(offlinePowersetClasses)) {
        processor_.logger_.error("Segmentation model returned " + segmentationCount(classes) + " classes but only "
            + segmentationCount(static_cast<std::int64_t>(offlinePowersetClasses)) + " powerset entries available");
    }
    // Example: a 10 s window with 500 frames gives 0.02 s per frame. frames_ and frameDuration_
    // are overwritten by every batch.
    frameDuration_ = config_.segmentation.windowDurationSeconds / static_cast<double>(frames_);
    // Surplus output windows are ignored. If the model returns fewer windows than were sent, the
    // remaining offsets yield no chunk and are not retried.
    const std::int64_t decoded = std::min(static_cast<std::int64_t>(offsets.size()), windows);
    // Read as one row-major block: frame f of window b starts at (b × frames + f) × classes.
    const std::vector<float> values = scores->leadingFloats(decoded * frames_ * classes);
    const auto sampleRate = static_cast<double>(config_.segmentation.sampleRate);
    for (std::int64_t b = 0; b < decoded; ++b) {
        // A chunk's start in seconds is its sample offset over the sample rate, e.g. 48000 samples
        // at 16000 Hz is 3 s.
        SegmentationChunk chunk { chunkIndex_, static_cast<double>(offsets[static_cast<std::size_t>(b)]) / sampleRate,
            frameDuration_, FrameMatrix(static_cast<std::size_t>(frames_), static_cast<std::size_t>(classes)),
            FrameMatrix(static_cast<std::size_t>(frames_), 3) };
        for (std::int64_t f = 0; f < frames_; ++f) {
            const std::span<const float> frameScores(
                values.data() + (b * frames_ + f) * classes, static_cast<std::size_t>(classes));
            decodeFrame(frameScores, chunk.logProbs.frame(static_cast<std::size_t>(f)),
                chunk.speakerWeights.frame(static_cast<std::size_t>(f)));
        }
        deliver(std::move(chunk));
    }
}

void OfflineSegmentationProcessor::Run::decodeFrame(
    std::span<const float> scores, std::span<float> logProbs, std::span<float> weights)
{
    // The argmax keeps the first of equal maxima.
    std::size_t winner = 0;
    float best = std::numeric_limits<float>::lowest();
    for (std::size_t i = 0; i < scores.size(); ++i) {
        if (scores[i] > best) {
            best = scores[i];
            winner = i;
        }
    }
    // Subtracting the log-sum-exp gives log-probabilities whose exponentials sum to 1, whether the
    // scores are raw logits or already normalised.
    const float logSum = VDSPOperations::logSumExp(scores);
    std::array<float, offlinePowersetClasses> padded {};
    std::vector<float> probabilities(scores.size());
    for (std::size_t i = 0; i < scores.size(); ++i) {
        logProbs[i] = scores[i] - logSum;
        probabilities[i] = std::exp(logProbs[i]);
        if (i < offlinePowersetClasses) {
            classProbabilitySums_[i] += probabilities[i];
            padded[i] = probabilities[i];
        }
    }
    recordWinner(winner, probabilities);
    // Each speaker's weight is the summed probability of every class containing them. Example: p =
    // [0.1, 0.6, 0, 0, 0.3, 0, 0, 0] gives speakers 0, 1 and 2 the weights 0.9, 0.3 and 0.
    const std::vector<float> activity = VDSPOperations::matrixVectorMultiply(membership_, padded);
    for (std::size_t s = 0; s < weights.size(); ++s) {
        const float value = activity[s];
        // The clamp keeps weights within 0..1 despite float rounding in the sum.
        weights[s] = value <= 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    }
    // Speech is the probability of any class but silence, 0.9 in that example; the frame counts as
    // speech when this reaches the onset threshold.
    const float speech = std::clamp(1.0f - probabilities[0], 0.0f, 1.0f);
    if (speech >= onset_) {
        ++speechMaskFrames_;
    }
}

// A class beyond the powerset counts as its last class, all three speakers.
void OfflineSegmentationProcessor::Run::recordWinner(std::size_t winner, std::span<const float> probabilities)
{
    if (winner < offlinePowersetClasses) {
        ++classCounts_[winner];
    }
    const std::size_t winningClass = std::min(winner, offlinePowersetClasses - 1);
    // Frames won by silence add nothing to the winning-probability statistics.
    if (winningClass == 0) {
        return;
    }
    const float x = probabilities[winningClass];
    winningFrames_ += 1;
    winningMinimum_ = std::min(winningMinimum_, x);
    winningMaximum_ = std::max(winningMaximum_, x);
    for (std::size_t t = 0; t < winningThresholds.size(); ++t) {
        if (x >= winningThresholds[t]) {
            ++thresholdCounts_[t];
        }
    }
    winningSum_ += x;
    // Silence probability is summed only over frames that a speech class won.
    noSpeechSum_ += probabilities[0];
}

void OfflineSegmentationProcessor::Run::deliver(SegmentationChunk chunk)
{
    // The offset is recorded for every chunk, so chunkOffsets_ stays aligned with the kept
    // matrices whatever the handler answers.
    chunkOffsets_.push_back(chunk.chunkOffsetSeconds);
    if (handler_ && handlerWanted_) {
        // The handler sees the chunk before its matrices are moved out; once it answers anything
        // but proceed, it is never called again.
        handlerWanted_ = handler_(chunk) == SegmentationChunkContinuation::proceed;
    }
    if (chunkIndex_ == 0) {
        logChunkZero(chunk.speakerWeights);
    }
    // Moved only after the handler and the chunk-0 log have read them.
    logProbs_.push_back(std::move(chunk.logProbs));
    speakerWeights_.push_back(std::move(chunk.speakerWeights));
    ++chunkIndex_;
}

void OfflineSegmentationProcessor::Run::logChunkZero(const FrameMatrix& weights) const
{
    // Counts, per local speaker, the frames whose weight reaches the onset threshold, using the
    // same threshold as the speech-frame count.
    std::array<std::int64_t, 3> counts {};
    for (std::size_t f = 0; f < weights.frameCount(); ++f) {
        for (std::size_t s = 0; s < counts.size(); ++s) {
            counts[s] += weights(f, s) >= onset_ ? 1 : 0;
        }
    }
    processor_.logger_.debug("Chunk 0 speaker frame counts: " + segmentationList(counts, segmentationCount));
}

void OfflineSegmentationProcessor::Run::logStatistics() const
{
    const AppLogger& logger = processor_.logger_;
    // Sums the frames won by powerset classes; winners beyond the powerset are not included.
    std::int64_t totalFrames = 0;
    for (const auto count : classCounts_) {
        totalFrames += count;
    }
    if (totalFrames > 0) {
        const std::int64_t speechFrames = totalFrames - classCounts_[0];
        logger.debug("Segmentation histogram: speechFrames=" + segmentationCount(speechFrames)
            + " totalFrames=" + segmentationCount(totalFrames)
            + " speechRatio=" + fixedDecimal(static_cast<double>(speechFrames) / static_cast<double>(totalFrames), 3)
            + " avgNonSpeechProb=" + fixedDecimal(classProbabilitySums_[0] / static_cast<float>(totalFrames), 3));
    }
    // Multiplies by frames_ from the last batch, as if every chunk had that many frames.
    const std::int64_t maskFrames = frames_ * chunkIndex_;
    if (maskFrames >= 1) {
        logger.debug("Segmentation mask speech frames = " + segmentationCount(speechMaskFrames_) + " / "
            + segmentationCount(maskFrames)
            + " (ratio=" + fixedDecimal(static_cast<double>(speechMaskFrames_) / static_cast<double>(maskFrames), 3)
            + ", speechSeconds≈" + fixedDecimal(frameDuration_ * static_cast<double>(speechMaskFrames_), 1) + "s)");
    }
    if (winningFrames_ > 0) {
        logger.debug("Winning speaker probability stats: count=" + Platform::text::describe(winningFrames_)
            + ", avg=" + fixedDecimal(winningSum_ / winningFrames_, 3) + ", min=" + fixedDecimal(winningMinimum_, 3)
            + ", max=" + fixedDecimal(winningMaximum_, 3));
        std::string distribution;
        // Counts are cumulative: a frame at 0.97 is counted under every threshold from ≥0.5
        // through ≥0.95.
        for (std::size_t t = 0; t < winningThresholds.size(); ++t) {
            distribution += (t == 0 ? "" : ", ") + std::string("≥") + fixedDecimal(winningThresholds[t], 3) + ":"
                + segmentationCount(thresholdCounts_[t]);
        }
        logger.debug("Winning probability distribution " + distribution);
        logger.debug("Empty-class probability on speech frames: avg=" + fixedDecimal(noSpeechSum_ / winningFrames_, 3));
    }
    if (preparedWindows_ > 0) {
        const double prepare = segmentationMilliseconds(preparation_);
        const double predict = segmentationMilliseconds(prediction_);
        const auto windows = static_cast<double>(preparedWindows_);
        const std::string timing = "Segmentation timings: windows=" + segmentationCount(preparedWindows_)
            + " prepareTotal=" + fixedDecimal(prepare, 2) + "ms (perWindow=" + fixedDecimal(prepare / windows, 4)
            + "ms) predictionTotal=" + fixedDecimal(predict, 2) + "ms (perWindow=" + fixedDecimal(predict / windows, 4)
            + "ms)";
        logger.debug(timing);
        // The timing line also goes to the profiling log.
        emitProfileLog(timing);
    }
}

SegmentationOutput OfflineSegmentationProcessor::Run::output()
{
    // The speaker count is fixed at 3, the width of every speakerWeights matrix; numChunks is the
    // number of chunks delivered.
    return SegmentationOutput { std::move(logProbs_), std::move(speakerWeights_), chunkIndex_, frames_, 3,
        std::move(chunkOffsets_), frameDuration_ };
}

} // namespace Murmuro
