// The window pipeline of AsrManager: one transcription, one window through
// preprocessor, encoder and decoder, and the model inputs they take.

#include "Murmuro/asr/ASRConstants.h"
#include "Murmuro/shared/ASRError.h"
#include "Murmuro/asr/AsrManager.h"
#include "Murmuro/asr/TdtDecoderV3.h"
#include "Murmuro/asr/TranscriptConfidence.h"
#include "Murmuro/shared/AppLogger.h"
#include "Murmuro/shared/ArrayAudioSampleSource.h"
#include "Murmuro/shared/MLArrayCache.h"
#include "Platform/DescribeException.h"
#include "Platform/text/SplitText.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Murmuro {

namespace {

using Platform::ml::DataType;
using Platform::ml::DictionaryFeatureProvider;
using Platform::ml::FeatureMap;
using Platform::ml::FeatureProvider;
using Platform::ml::FeatureValue;
using Platform::ml::MultiArray;

constexpr int kWindowSamples = ASRConstants::maxModelSamples;
constexpr int kFrameSamples = ASRConstants::samplesPerEncoderFrame;
// Anything shorter is rejected with invalidAudioData; at 16 kHz this is one second of audio.
constexpr int kMinimumSamples = 16000;
// The blank token id that decoderConfiguration forces for v2 model sets.
constexpr int kV2BlankId = 1024;

// AsrManager's category: the pipeline is part of it.
const AppLogger& asrLogger()
{
    // A function-local static is built on first use, so the pooled-array guard can log from its
    // destructor without depending on the order in which globals are initialised.
    static const AppLogger instance("ASR");
    return instance;
}

// Hands a pooled array back on every way out of the window pipeline.
class PooledArrayReturn {
public:
    // Holds its own handle to the pooled array and hands it back to the shared cache when
    // destroyed.
    explicit PooledArrayReturn(MultiArray array)
        : array_(std::move(array))
    {
    }
    ~PooledArrayReturn()
    {
        // A destructor that throws during unwinding would terminate the program, so a failed
        // return is caught and logged.
        try {
            sharedMLArrayCache().returnArray(array_);
        } catch (...) {
            // A pool that cannot take the array back only loses its reuse.
            asrLogger().warning("Could not return a pooled array: " + Platform::describeCurrentException());
        }
    }
    // Copying is deleted so that one borrowed array is returned only once.
    PooledArrayReturn(const PooledArrayReturn&) = delete;
    PooledArrayReturn& operator=(const PooledArrayReturn&) = delete;

private:
    MultiArray array_;
};

// Later pairs with the same name replace earlier ones.
std::shared_ptr<FeatureProvider> createFeatureProvider(const std::vector<std::pair<std::string, MultiArray>>& features)
{
    FeatureMap map;
    for (const auto& [name, array] : features) {
        map.insert_or_assign(name, FeatureValue::withMultiArray(array));
    }
    return std::make_shared<DictionaryFeatureProvider>(std::move(map));
}

// Builds an int32 array of the given shape with only element 0 set. Callers pass single-element
// shapes such as {1} and {1, 1}.
MultiArray int32Scalar(const MultiArray::Shape& shape, int value)
{
    MultiArray array(shape, DataType::int32);
    array.setValue(0, value);
    return array;
}

void copySamples(std::span<const float> samples, MultiArray& destination)
{
    // [1, n]: the row is contiguous whenever its own stride is 1.
    if (destination.strides().back() == 1) {
        // The fast path copies all samples in one block.
        std::memcpy(destination.dataPointer(), samples.data(), samples.size_bytes());
        return;
    }
    // Otherwise each sample is written through setValue, one linear index at a time.
    for (std::size_t i = 0; i < samples.size(); ++i) {
        destination.setValue(static_cast<std::int64_t>(i), samples[i]);
    }
}

// Fetches a named multi-array output. Both a missing feature and a null array become
// processingFailed with the given detail.
MultiArray requiredOutput(const FeatureProvider& output, const std::string& name, const char* detail)
{
    const auto value = output.featureValue(name);
    if (!value || value->multiArrayValue().isNull()) {
        throw ASRError::processingFailed(detail);
    }
    return value->multiArrayValue();
}

} // namespace

// Runs the availability and length checks, then chooses the single-window or chunked path by
// sample count. Vocabulary rescoring follows only when both a custom vocabulary and a rescorer are
// configured.
ASRResult AsrManager::transcribeWithState(
    const std::vector<float>& samples, TdtDecoderState& decoderState, const Platform::CancellationToken& cancellation)
{
    if (!isAvailable()) {
        throw ASRError::notInitialized();
    }
    // E.g. 15,999 samples throw here before any model runs.
    if (samples.size() < static_cast<std::size_t>(kMinimumSamples)) {
        throw ASRError::invalidAudioData();
    }
    const auto startTime = std::chrono::steady_clock::now();
    ASRResult result;
    if (samples.size() > static_cast<std::size_t>(kWindowSamples)) {
        // The chunk road brings its own decoder state.
        const ChunkProcessor processor(
            std::make_shared<ArrayAudioSampleSource>(samples), static_cast<std::int64_t>(samples.size()));
        // Progress is reported only on this path, and the caller's decoderState is not passed in.
        result = processor.process(*this, startTime, progressHandler(), cancellation);
    } else {
        result = transcribeSingleWindow(samples, decoderState, startTime, cancellation);
    }
    if (vocabularyBoosting_.customVocabulary() && vocabularyBoosting_.vocabularyRescorer()) {
        // Rescoring receives the whole original sample vector, so it sees the full audio even
        // after chunking.
        return applyVocabularyRescoring(result, samples, cancellation);
    }
    return result;
}

ASRResult AsrManager::transcribeSingleWindow(const std::vector<float>& samples, TdtDecoderState& decoderState,
    std::chrono::steady_clock::time_point startTime, const Platform::CancellationToken& cancellation)
{
    const auto count = static_cast<int>(samples.size());
    // Whole encoder frames, when they still fit the window.
    const int framed = (count + kFrameSamples - 1) / kFrameSamples * kFrameSamples;
    // A count already on a frame boundary keeps its own length, and so does one whose rounding
    // would overrun the window.
    const int realLength = framed > count && framed <= kWindowSamples ? framed : count;
    // The window always has the full length and is zero-padded; realLength tells the preprocessor
    // how much of it is audio.
    std::vector<float> window(static_cast<std::size_t>(kWindowSamples), 0.0f);
    std::copy(samples.begin(), samples.end(), window.begin());

    // Not a last chunk: the end-of-stream flush does not run on a single window.
    const WindowInferenceResult inference
        = executeMLInferenceWithTimings(window, realLength, std::nullopt, decoderState, 0, false, 0, cancellation);
    const TdtHypothesis& hypothesis = inference.hypothesis;

    ASRResult result;
    // processingTime is taken right after decoding, so it excludes text conversion and confidence.
    result.processingTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
    // The timings are passed empty because only the text is taken from this call; the timings are
    // built separately below.
    result.text = convertTokensWithExistingTimings(hypothesis.ySequence, {}).text;
    result.tokenTimings = createTokenTimings(
        hypothesis.ySequence, hypothesis.timestamps, hypothesis.tokenConfidences, hypothesis.tokenDurations);
    // Confidence is computed by TranscriptConfidence from the text, the per-token confidences and
    // the token count.
    result.confidence
        = TranscriptConfidence::of(result.text, hypothesis.tokenConfidences, hypothesis.ySequence.size(), logger_);
    // Duration counts the real samples, not the padded window, e.g. 32,000 samples at 16,000 Hz
    // give 2.0 s.
    result.duration = static_cast<double>(count) / config_.sampleRate;
    return result;
}

ChunkProcessor::ProgressHandler AsrManager::progressHandler()
{
    // The chunk road runs inside this recogniser's own call, so the handler
    // never outlives it.
    return [this](double progress) { progressEmitter_.report(progress); };
}

WindowInferenceResult AsrManager::executeMLInferenceWithTimings(std::span<const float> window,
    std::optional<int> originalLength, std::optional<int> actualAudioFrames, TdtDecoderState& decoderState,
    int contextFrameAdjustment, bool isLastChunk, int globalFrameOffset,
    const Platform::CancellationToken& cancellation)
{
    const PreprocessorInput input = preparePreprocessorInput(window, originalLength);
    // The guard is created right after the array is borrowed, so every exit below, including the
    // availability throws, returns the array to the pool.
    const PooledArrayReturn pooled(input.audioSignal);
    if (!preprocessorModel_ || !encoderModel_) {
        throw ASRError::notInitialized();
    }
    cancellation.throwIfCancelled();
    const auto preprocessorOutput = preprocessorModel_->prediction(*input.provider, predictionOptions_);
    const auto encoderInput = prepareEncoderInput(preprocessorOutput, *input.provider);
    cancellation.throwIfCancelled();
    const auto encoderOutput = encoderModel_->prediction(*encoderInput, predictionOptions_);
    const MultiArray encoded = requiredOutput(*encoderOutput, "encoder", "Invalid encoder output");
    const MultiArray encodedLength = requiredOutput(*encoderOutput, "encoder_length", "Invalid encoder output length");
    // The encoder reports its own valid length in frames; only its first element is read.
    const auto encoderSequenceLength = static_cast<int>(encodedLength.value(0));

    // The decoder's frame budget is taken from the caller if given. Otherwise it is computed from
    // the real audio length, or from the full window when no length was passed.
    const int frames = actualAudioFrames
        ? *actualAudioFrames
        : ASRConstants::calculateEncoderFrames(originalLength.value_or(static_cast<int>(window.size())));
    // asrModels_ is required here because decoderConfiguration reads its version.
    if (!asrModels_ || !decoderModel_ || !jointModel_) {
        throw ASRError::notInitialized();
    }
    // A decoder is built for each window; state that carries across windows lives only in
    // decoderState.
    const TdtDecoderV3 decoder(decoderConfiguration());
    TdtHypothesis hypothesis = decoder.decodeWithTimings(encoded, encoderSequenceLength, frames, *decoderModel_,
        *jointModel_, decoderState, contextFrameAdjustment, isLastChunk, globalFrameOffset, cancellation);
    return { std::move(hypothesis), encoderSequenceLength };
}

ASRConfig AsrManager::decoderConfiguration() const
{
    // Non-v2 sets, and configs that already use 1024, keep the configured settings unchanged.
    if (asrModels_->version != AsrModelVersion::v2 || config_.tdtConfig.blankId == kV2BlankId) {
        return config_;
    }
    // A v2 model set's vocabulary puts the blank at 1024.
    TdtConfig tdtConfig = config_.tdtConfig;
    tdtConfig.blankId = kV2BlankId;
    // The remaining ASRConfig fields are given by position, so their order must match ASRConfig's
    // declaration.
    return ASRConfig { config_.sampleRate, tdtConfig, true, 480000 };
}

AsrManager::PreprocessorInput AsrManager::preparePreprocessorInput(
    std::span<const float> window, std::optional<int> actualLength)
{
    const auto count = static_cast<std::int64_t>(window.size());
    // The window shape is the one construction prewarmed, so the pool hands
    // the same array back and forth instead of allocating per window.
    MultiArray audioSignal = sharedMLArrayCache().getArray({ 1, count }, DataType::float32);
    copySamples(window, audioSignal);
    // audio_length defaults to the whole span when no real length is given.
    const MultiArray audioLength = int32Scalar({ 1 }, actualLength.value_or(static_cast<int>(count)));
    // The raw array is returned as well, so the caller can give it back to the pool after the
    // predictions.
    return { audioSignal, createFeatureProvider({ { "audio_signal", audioSignal }, { "audio_length", audioLength } }) };
}

std::shared_ptr<FeatureProvider> AsrManager::prepareEncoderInput(
    const std::shared_ptr<FeatureProvider>& preprocessorOutput, const FeatureProvider& originalInput) const
{
    // The encoder's own description says what it takes; an encoder that
    // declares nothing gets the preprocessor output as it is.
    const auto& declared = encoderModel_->modelDescription().inputDescriptionsByName;
    const bool complete = std::all_of(declared.begin(), declared.end(),
        [&](const auto& entry) { return preprocessorOutput->featureValue(entry.first).has_value(); });
    // When the preprocessor output already supplies every declared input, it is forwarded without
    // building a new provider.
    if (complete) {
        return preprocessorOutput;
    }
    // Otherwise each declared input is taken from the preprocessor output first and from the
    // original input second. Only declared names are forwarded.
    FeatureMap merged;
    for (const auto& [name, description] : declared) {
        auto value = preprocessorOutput->featureValue(name);
        if (!value) {
            value = originalInput.featureValue(name);
        }
        if (!value) {
            // The message lists the feature names of both sources, so a model whose inputs do not
            // match can be diagnosed.
            throw ASRError::processingFailed("Missing required encoder input: " + name
                + ". Available inputs: " + Platform::text::joined(preprocessorOutput->featureNames(), ", ")
                + ", fallback inputs: " + Platform::text::joined(originalInput.featureNames(), ", "));
        }
        merged.insert_or_assign(name, *value);
    }
    return std::make_shared<DictionaryFeatureProvider>(std::move(merged));
}

std::shared_ptr<FeatureProvider> AsrManager::prepareDecoderInput(
    const MultiArray& hiddenState, const MultiArray& cellState) const
{
    // The priming input is a single target 0 of length 1, together with the given hidden and cell
    // states.
    return createFeatureProvider({
        { "targets", int32Scalar({ 1, 1 }, 0) },
        { "target_length", int32Scalar({ 1 }, 1) },
        { "h_in", hiddenState },
        { "c_in", cellState },
    });
}

} // namespace Murmuro
