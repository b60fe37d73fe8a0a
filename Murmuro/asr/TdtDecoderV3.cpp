/*
 * Decodes one window of encoder output with a token-and-duration transducer and carries the
 * decoder state on to the next window. decodeWithTimings rejects windows that are too short or
 * already skipped, picks the start frame from the carried time jump, snapshots the caller's state
 * and runs a WindowDecode, restoring the snapshot on any exception. WindowDecode primes a fresh
 * state with blank, alternates decoder runs with joint steps, skips blanks without decoder runs,
 * optionally flushes the stream's last frames, and writes back the last token, its decoder output
 * and the time jump. Joint steps use ProjectedJoint when the model offers it, otherwise the full
 * joint model through ReusableJointInput.
 */
#include "Murmuro/asr/TdtDecoderV3.h"

#include "Murmuro/asr/ASRConstants.h"
#include "Murmuro/shared/ASRError.h"
#include "Murmuro/asr/EncoderFrameView.h"
#include "Murmuro/asr/ProjectedJoint.h"
#include "Murmuro/asr/ReusableJointInput.h"
#include "Murmuro/asr/StridedCopy.h"
#include "Murmuro/shared/ANEOptimizer.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace Murmuro {

namespace {

using Platform::CancellationToken;
using Platform::ml::DataType;
using Platform::ml::FeatureProvider;
using Platform::ml::FeatureValue;
using Platform::ml::Model;
using Platform::ml::MultiArray;
using Platform::ml::PredictionOptions;

const std::string kTargets = "targets";
const std::string kTargetLength = "target_length";
const std::string kHiddenIn = "h_in";
const std::string kCellIn = "c_in";
const std::string kDecoderOutput = "decoder";
const std::string kHiddenOut = "h_out";
const std::string kCellOut = "c_out";
const std::string kTokenId = "token_id";
const std::string kTokenProb = "token_prob";
const std::string kDuration = "duration";

// The prepared decoder step and every accepted decoder projection carry exactly this many values.
constexpr std::int64_t kDecoderHiddenSize = ASRConstants::decoderHiddenSize;

// A carried time jump of exactly 0 without context adjustment starts 2 s in.
constexpr int kZeroJumpStartFrame = 25;

// Tokens after which the next window must recompute the decoder output
// instead of trusting the carried one.
bool isBoundaryToken(int token)
{
    return token == 7883 || token == 7952 || token == 7948;
}

// "1x640x1": the form the step-shape message uses.
std::string joinedShape(const MultiArray& array)
{
    std::string text;
    for (std::size_t i = 0; i < array.shape().size(); ++i) {
        text += (i > 0 ? "x" : "") + std::to_string(array.shape()[i]);
    }
    return text;
}

// The message is only turned into a string on failure: this runs three times
// per joint step.
FeatureValue extractFeatureValue(const FeatureProvider& provider, const std::string& key, const char* errorMessage)
{
    // A missing feature and a feature whose array is null both throw the given message.
    auto value = provider.featureValue(key);
    if (!value || value->multiArrayValue().isNull()) {
        throw ASRError::processingFailed(errorMessage);
    }
    return *value;
}

// Maps the joint's duration class to frames: with the default bins {0, 1, 2, 3, 4}, class 3 gives
// 3 frames, and class 5 or -1 throws.
int mapDurationBin(int index, const std::vector<int>& durationBins)
{
    if (index < 0 || static_cast<std::size_t>(index) >= durationBins.size()) {
        throw ASRError::processingFailed("Duration bin index out of range: " + std::to_string(index));
    }
    return durationBins[static_cast<std::size_t>(index)];
}

// NaN, infinities, zero and negatives give 0, and values above 1 are capped: 1.2 gives 1.0, while
// 0.85 stays 0.85.
float confidenceOf(float probability)
{
    if (!std::isfinite(probability) || probability <= 0) {
        return 0;
    }
    return std::min(probability, 1.0f);
}

// Without a carried jump, the start is the context adjustment alone. Otherwise it is jump plus
// adjustment, floored at 0: jump -3 with adjustment 5 starts at 2, and jump -10 with adjustment 4
// starts at 0. Only the exact pair (0, 0) takes the fixed frame instead.
int startFrame(const std::optional<int>& timeJump, int contextFrameAdjustment)
{
    if (!timeJump) {
        return contextFrameAdjustment;
    }
    if (*timeJump == 0 && contextFrameAdjustment == 0) {
        return kZeroJumpStartFrame;
    }
    return std::max(0, *timeJump + contextFrameAdjustment);
}

MultiArray int32Array(const MultiArray::Shape& shape, int value)
{
    MultiArray array(shape, DataType::int32);
    array.setValue(0, value);
    return array;
}

// The caller's state as it came in, to put back if the decode fails: the
// arrays are written in place by every decoder step, so the handles alone
// would not restore it.
class StateSnapshot {
public:
    // Copying the state copies only handles, so the array contents are saved separately into
    // arrays of their own.
    explicit StateSnapshot(const TdtDecoderState& state)
        : fields_(state)
        , hidden_(contentsOf(state.hiddenState))
        , cell_(contentsOf(state.cellState))
    {
    }

    void restore(TdtDecoderState& state) const
    {
        // Assigning first puts the original handles back; the saved contents are then written into
        // those same arrays, so every other copy of the state sees them too.
        state = fields_;
        state.hiddenState.copyData(hidden_);
        state.cellState.copyData(cell_);
    }

private:
    static MultiArray contentsOf(const MultiArray& array)
    {
        MultiArray copy(array.shape(), array.dataType());
        copy.copyData(array);
        return copy;
    }

    TdtDecoderState fields_;
    MultiArray hidden_;
    MultiArray cell_;
};

struct JointDecision {
    int token = 0;
    float confidence = 0;
    int duration = 0;
};

// One decode of one window: the working arrays, the running values and the
// three phases (priming, main loop, last-chunk flush).
class WindowDecode {
public:
    // Everything is held by reference, so the config, view, models, state and cancellation token
    // must outlive the decode. last_ is the highest frame an emission may be moved to, and the
    // last token and cached output start from what the state carried.
    WindowDecode(const TdtConfig& config, const EncoderFrameView& view, int effectiveLength, const Model& decoderModel,
        const Model& jointModel, TdtDecoderState& state, const CancellationToken& cancellation)
        : config_(config)
        , view_(view)
        , effectiveLength_(effectiveLength)
        , last_(effectiveLength - 1)
        , frameCount_(static_cast<int>(view.count))
        , decoderModel_(decoderModel)
        , jointModel_(jointModel)
        , state_(state)
        , cancellation_(cancellation)
        , targets_(MultiArray({ 1, 1 }, DataType::int32))
        , targetsValue_(FeatureValue::withMultiArray(targets_))
        , targetLengthValue_(FeatureValue::withMultiArray(int32Array({ 1 }, 1)))
        , encoderStep_(ANEOptimizer::createANEAlignedArray({ 1, view.hiddenSize, 1 }, DataType::float32))
        , decoderStep_(ANEOptimizer::createANEAlignedArray({ 1, kDecoderHiddenSize, 1 }, DataType::float32))
        , encoderStepData_(static_cast<float*>(encoderStep_.dataPointer()))
        , encoderStepStride_(encoderStep_.strides()[1])
        , jointInput_(encoderStep_, decoderStep_)
        , projectedJoint_(ProjectedJoint::make(jointModel))
        , lastToken_(state.lastToken)
        , cachedOutput_(state.predictorOutput)
    {
        // The joint writes its three outputs into these preallocated one-element arrays on every
        // step.
        jointOptions_.outputBackings = {
            { kTokenId, MultiArray({ 1, 1, 1 }, DataType::int32) },
            { kTokenProb, MultiArray({ 1, 1, 1 }, DataType::float32) },
            { kDuration, MultiArray({ 1, 1, 1 }, DataType::int32) },
        };
        decoderOptions_.outputBackings = { { kHiddenOut, MultiArray() }, { kCellOut, MultiArray() } };
        // A window that emits nothing still hands back the caller's state and last token in its
        // hypothesis.
        hypothesis_.decState = state;
        hypothesis_.lastToken = state.lastToken;
        hypothesis_.ySequence.reserve(kReservedTokens);
        hypothesis_.timestamps.reserve(kReservedTokens);
        hypothesis_.tokenConfidences.reserve(kReservedTokens);
    }

    // The encoder projection must exist before any joint step, so it runs first. On the last chunk
    // the cached output is dropped from both the decode and the state, so a later decode with this
    // state runs the decoder again.
    TdtHypothesis run(int start, bool isLastChunk, int globalFrameOffset)
    {
        globalFrameOffset_ = globalFrameOffset;
        if (projectedJoint_) {
            projectedJoint_->projectEncoder(view_, cancellation_);
        }
        if (state_.isFresh()) {
            prime();
        }
        const int end = mainLoop(start);
        if (isLastChunk) {
            if (config_.maxSymbolsPerStep >= 1) {
                flush(end);
            }
            cachedOutput_.reset();
            state_.predictorOutput.reset();
        }
        handBack(end, isLastChunk);
        return std::move(hypothesis_);
    }

private:
    static constexpr std::size_t kReservedTokens = 256;

    int blank() const { return config_.blankId; }

    // Zeroed recurrent state, then the blank label through the decoder.
    void prime()
    {
        // A throwaway zeroed state supplies the zeros. They are copied into the existing arrays
        // rather than swapping handles, so every copy of the caller's state sees them.
        TdtDecoderState zeroed = TdtDecoderState::make();
        state_.hiddenState.copyData(zeroed.hiddenState);
        state_.cellState.copyData(zeroed.cellState);
        // The blank label's decoder output becomes the cached output for the first joint step.
        cacheDecoderOutput(decoderStep(blank()));
        hypothesis_.decState = state_;
        // The hypothesis keeps the primed arrays but neither a label nor an output.
        hypothesis_.decState->lastToken.reset();
        hypothesis_.decState->predictorOutput.reset();
    }

    // Runs the decoder model for `label`; the new state is written into the
    // state's own arrays.
    FeatureValue decoderStep(int label)
    {
        // targetsValue_ was built over targets_, so setting the label here reaches the prebuilt
        // input.
        targets_.setValue(0, label);
        const Platform::ml::DictionaryFeatureProvider input({
            { kTargets, targetsValue_ },
            { kTargetLength, targetLengthValue_ },
            { kHiddenIn, FeatureValue::withMultiArray(state_.hiddenState) },
            { kCellIn, FeatureValue::withMultiArray(state_.cellState) },
        });
        // The new hidden and cell values are written into the same arrays passed as inputs, so the
        // state is updated in place.
        decoderOptions_.outputBackings[kHiddenOut] = state_.hiddenState;
        decoderOptions_.outputBackings[kCellOut] = state_.cellState;
        const auto result = decoderModel_.prediction(input, decoderOptions_, cancellation_);
        state_.update(*result);
        // This throws when the result lacks the decoder output; the state has already moved on by
        // then, and decodeWithTimings's snapshot undoes that.
        return extractFeatureValue(*result, kDecoderOutput, "Invalid decoder output");
    }

    void cacheDecoderOutput(const FeatureValue& output)
    {
        cachedOutput_ = output.multiArrayValue();
        state_.predictorOutput = cachedOutput_;
    }

    // Puts the decoder output for the current label into the decoder step:
    // the cached one, or a decoder run that is not cached.
    void prepareDecoderStep()
    {
        // A cached output spares a decoder run. Without one, the decoder runs for the last token,
        // or for blank when there is none. That output is not cached, so the next call runs the
        // decoder again.
        if (cachedOutput_) {
            TdtDecoderV3::populatePreparedDecoderProjection(*cachedOutput_, decoderStep_);
        } else {
            const FeatureValue output = decoderStep(lastToken_.value_or(blank()));
            TdtDecoderV3::populatePreparedDecoderProjection(output.multiArrayValue(), decoderStep_);
        }
        // Blank skipping keeps this content, so one projection serves every
        // frame until the next emission.
        if (projectedJoint_) {
            projectedJoint_->projectDecoder(decoderStep_, cancellation_);
        }
    }

    std::shared_ptr<FeatureProvider> jointResult(int frame)
    {
        if (projectedJoint_) {
            // The projected path indexes the projection row directly, so the frame range is
            // checked here.
            if (frame < 0 || frame >= frameCount_) {
                throw ASRError::processingFailed("Encoder frame index out of range: " + std::to_string(frame));
            }
            return projectedJoint_->decide(frame, jointOptions_, cancellation_);
        }
        // The full path copies the frame into the encoder step array that jointInput_ serves, at
        // that array's own stride.
        view_.copyFrame(frame, encoderStepData_, encoderStepStride_);
        ANEOptimizer::prefetchToNeuralEngine(encoderStep_);
        ANEOptimizer::prefetchToNeuralEngine(decoderStep_);
        return jointModel_.prediction(jointInput_, jointOptions_, cancellation_);
    }

    JointDecision jointStep(int frame)
    {
        const auto result = jointResult(frame);
        const FeatureValue tokenId = extractFeatureValue(*result, kTokenId, "Joint decision output missing token_id");
        const FeatureValue tokenProb
            = extractFeatureValue(*result, kTokenProb, "Joint decision output missing token_prob");
        const FeatureValue duration = extractFeatureValue(*result, kDuration, "Joint decision output missing duration");
        const MultiArray& ids = tokenId.multiArrayValue();
        const MultiArray& probabilities = tokenProb.multiArrayValue();
        const MultiArray& durations = duration.multiArrayValue();
        if (ids.count() != 1 || probabilities.count() != 1 || durations.count() != 1) {
            throw ASRError::processingFailed("Joint decision returned unexpected tensor shapes");
        }
        JointDecision decision;
        decision.token = static_cast<std::int32_t>(ids.value(0));
        decision.confidence = confidenceOf(static_cast<float>(probabilities.value(0)));
        decision.duration = mapDurationBin(static_cast<std::int32_t>(durations.value(0)), config_.durationBins);
        return decision;
    }

    // Frames a decision moves time on by, outside the zero-duration repeat rule.
    int advance(const JointDecision& decision) const
    {
        // A blank always moves on at least one frame, so blank skipping cannot stall. A token
        // keeps its duration, 0 included: a blank with duration 0 gives 1, and a token with
        // duration 2 gives 2.
        if (decision.token == blank()) {
            return std::max(1, decision.duration);
        }
        return decision.duration;
    }

    // Returns the final time index.
    int mainLoop(int t)
    {
        while (t < effectiveLength_) {
            cancellation_.throwIfCancelled();
            prepareDecoderStep();
            JointDecision decision = jointStep(t);
            // A zero-duration token at a frame that has already emitted moves on by one frame:
            // with emissionFrame_ 7, symbolsAtFrame_ 1 and t 7, next becomes 8.
            const bool repeatsAtFrame
                = decision.token != blank() && decision.duration == 0 && t == emissionFrame_ && symbolsAtFrame_ > 0;
            int next = t + (repeatsAtFrame ? 1 : advance(decision));
            // Blanks move time on without a decoder run: the label is unchanged.
            while (decision.token == blank() && next < effectiveLength_) {
                t = next;
                cancellation_.throwIfCancelled();
                decision = jointStep(t);
                next = t + advance(decision);
            }
            // The loop ends when a non-blank decision's advance reaches the effective end, or when
            // blanks run out of frames. The returned value may pass effectiveLength_ and becomes
            // the time jump.
            if (next >= effectiveLength_ || decision.token == blank()) {
                return next;
            }
            // emitted_ counts the tokens that reach this check, so with the cap at 150 the 151st
            // token is not emitted and the window stops.
            if (++emitted_ > config_.maxTokensPerChunk) {
                return next;
            }
            emit(decision, t);
            t = limitSymbolsAtFrame(t, next);
        }
        return t;
    }

    // After an emission at `t` that would move on to `next`: forces time on
    // once a frame has emitted its share of symbols.
    int limitSymbolsAtFrame(int t, int next)
    {
        // With maxSymbolsPerStep 2, a first emission at frame 7 records a count of 1 and keeps
        // next. A second emission at frame 7 raises the count to 2, clears the tracking and
        // returns next + 1, capped at last_. With a limit of 1 or less, every emission takes that
        // forcing path.
        if (t == emissionFrame_) {
            if (++symbolsAtFrame_ < config_.maxSymbolsPerStep) {
                return next;
            }
        } else if (config_.maxSymbolsPerStep > 1) {
            symbolsAtFrame_ = 1;
            emissionFrame_ = t;
            return next;
        }
        symbolsAtFrame_ = 0;
        emissionFrame_ = -1;
        return std::min(last_, next + 1);
    }

    // Evaluates the frames at the end of the stream once more, so a token the
    // main loop's last advance stepped over is not lost.
    void flush(int t)
    {
        // Cycles through three clamped frames: u, last_ and effectiveLength_ - 2, with step 3 back
        // to u. It stops after consecutiveBlankLimit blanks in a row or after maxSymbolsPerStep
        // steps, whichever comes first.
        int u = t;
        int blanks = 0;
        int remaining = config_.maxSymbolsPerStep;
        for (int step = 0; blanks < config_.consecutiveBlankLimit; ++step) {
            cancellation_.throwIfCancelled();
            prepareDecoderStep();
            const int candidates[3] = {
                std::min(frameCount_ - 1, u),
                std::min(frameCount_ - 1, last_),
                std::min(frameCount_ - 1, std::max(0, effectiveLength_ - 2)),
            };
            const JointDecision decision = jointStep(candidates[step % 3]);
            if (decision.token == blank()) {
                ++blanks;
            } else {
                emit(decision, std::min(last_, u));
                blanks = 0;
            }
            // u moves on at least one frame per step and never past effectiveLength_.
            u = std::min(effectiveLength_, u + std::max(1, decision.duration));
            if (--remaining == 0) {
                break;
            }
        }
    }

    // The score is the running sum of confidences, and timestamps are global frames. The decoder
    // then runs on the new token and caches its output, which the next prepareDecoderStep uses
    // without a run.
    void emit(const JointDecision& decision, int frame)
    {
        hypothesis_.ySequence.push_back(decision.token);
        hypothesis_.score += decision.confidence;
        hypothesis_.timestamps.push_back(frame + globalFrameOffset_);
        hypothesis_.tokenConfidences.push_back(decision.confidence);
        lastToken_ = decision.token;
        hypothesis_.lastToken = decision.token;
        cacheDecoderOutput(decoderStep(decision.token));
    }

    // The time jump is how far the loop ended past the effective length: ending at 103 with length
    // 100 carries 3. Ending exactly at 100 carries 0, which with no context adjustment starts the
    // next window at the fixed frame.
    void handBack(int end, bool isLastChunk)
    {
        state_.predictorOutput = cachedOutput_;
        state_.lastToken = lastToken_;
        if (lastToken_ && isBoundaryToken(*lastToken_)) {
            // The last token stays carried, so the next window's first prepareDecoderStep runs the
            // decoder for it.
            state_.predictorOutput.reset();
        }
        if (isLastChunk) {
            state_.timeJump.reset();
        } else {
            state_.timeJump = end - effectiveLength_;
        }
    }

    const TdtConfig& config_;
    const EncoderFrameView& view_;
    const int effectiveLength_;
    const int last_;
    const int frameCount_;
    const Model& decoderModel_;
    const Model& jointModel_;
    TdtDecoderState& state_;
    const CancellationToken& cancellation_;

    MultiArray targets_;
    FeatureValue targetsValue_;
    FeatureValue targetLengthValue_;
    MultiArray encoderStep_;
    MultiArray decoderStep_;
    float* encoderStepData_;
    std::int64_t encoderStepStride_;
    ReusableJointInput jointInput_;
    PredictionOptions jointOptions_;
    PredictionOptions decoderOptions_;
    std::unique_ptr<ProjectedJoint> projectedJoint_;

    std::optional<int> lastToken_;
    std::optional<MultiArray> cachedOutput_;
    int emitted_ = 0;
    int symbolsAtFrame_ = 0;
    // -1 means no frame is being counted, and symbolsAtFrame_ is then 0.
    int emissionFrame_ = -1;
    int globalFrameOffset_ = 0;
    TdtHypothesis hypothesis_;
};

} // namespace

TdtDecoderV3::TdtDecoderV3(ASRConfig config)
    : config_(std::move(config))
{
}

// Too few frames, or a start at or past the effective length, give an empty hypothesis without
// touching the state. The effective length is the smaller of the audio frames and the encoder
// frames.
TdtHypothesis TdtDecoderV3::decodeWithTimings(const MultiArray& encoderOutput, int encoderSequenceLength,
    int actualAudioFrames, const Model& decoderModel, const Model& jointModel, TdtDecoderState& decoderState,
    int contextFrameAdjustment, bool isLastChunk, int globalFrameOffset, const CancellationToken& cancellation) const
{
    if (encoderSequenceLength < 2) {
        return TdtHypothesis::empty(decoderState);
    }
    const EncoderFrameView view(encoderOutput, encoderSequenceLength);
    const int effectiveLength = std::min(actualAudioFrames, encoderSequenceLength);
    const int start = startFrame(decoderState.timeJump, contextFrameAdjustment);
    if (start >= effectiveLength) {
        return TdtHypothesis::empty(decoderState);
    }
    const StateSnapshot snapshot(decoderState);
    try {
        WindowDecode decode(
            config_.tdtConfig, view, effectiveLength, decoderModel, jointModel, decoderState, cancellation);
        return decode.run(start, isLastChunk, globalFrameOffset);
    } catch (...) {
        snapshot.restore(decoderState);
        throw;
    }
}

// Accepts a float32 projection of shape [1, H, 1] or [1, 1, H], where H is the decoder hidden
// size, and copies its H values into the [1, H, 1] destination at the destination's stride.
void TdtDecoderV3::populatePreparedDecoderProjection(const MultiArray& projection, MultiArray& destination)
{
    const MultiArray::Shape& shape = projection.shape();
    if (shape.size() != 3) {
        throw ASRError::processingFailed("Invalid decoder projection rank: " + projection.shapeString());
    }
    if (shape[0] != 1) {
        throw ASRError::processingFailed("Unsupported decoder batch dimension: " + std::to_string(shape[0]));
    }
    if (projection.dataType() != DataType::float32) {
        throw ASRError::processingFailed(
            "Unsupported decoder projection type: " + Platform::ml::dataTypeName(projection.dataType()));
    }
    if (destination.dataType() != DataType::float32
        || destination.shape() != MultiArray::Shape { 1, kDecoderHiddenSize, 1 }) {
        throw ASRError::processingFailed("Prepared decoder step shape mismatch: " + joinedShape(destination));
    }
    std::size_t hiddenAxis = 0;
    std::size_t timeAxis = 0;
    // When axes 1 and 2 both equal H, axis 2 is taken as the hidden axis, and the time axis check
    // below then throws.
    if (shape[2] == kDecoderHiddenSize) {
        hiddenAxis = 2;
        timeAxis = 1;
    } else if (shape[1] == kDecoderHiddenSize) {
        hiddenAxis = 1;
        timeAxis = 2;
    } else {
        throw ASRError::processingFailed("Decoder projection hidden size mismatch: " + projection.shapeString());
    }
    if (shape[timeAxis] != 1) {
        throw ASRError::processingFailed("Decoder projection time axis must be 1: " + projection.shapeString());
    }
    const std::int64_t destinationStride = destination.strides()[1];
    if (!StridedCopy::fitsInt32(destinationStride)) {
        throw ASRError::processingFailed("Decoder destination stride exceeds supported range");
    }
    // Decoder outputs are dense; a stride reaching past the element count
    // could read beyond the buffer, so it is refused.
    const std::int64_t hiddenStride = projection.strides()[hiddenAxis];
    const std::int64_t lastOffset = (kDecoderHiddenSize - 1) * hiddenStride;
    // Negative strides are refused, and the last element read must lie inside the count: with H
    // 640, stride 1 reaches element 639 and passes, while stride 2 reaches 1278 and is refused.
    if (std::min<std::int64_t>(0, lastOffset) < 0 || std::max<std::int64_t>(0, lastOffset) >= projection.count()) {
        throw ASRError::processingFailed("Decoder projection stride exceeds buffer bounds");
    }
    // A dense-to-dense copy goes through memmove and needs no 32-bit stride.
    if (!(hiddenStride == 1 && destinationStride == 1) && !StridedCopy::fitsInt32(hiddenStride)) {
        throw ASRError::processingFailed("Decoder projection stride exceeds supported range");
    }
    StridedCopy::copy(kDecoderHiddenSize, static_cast<const float*>(projection.dataPointer()), hiddenStride,
        static_cast<float*>(destination.dataPointer()), destinationStride);
}

} // namespace Murmuro
