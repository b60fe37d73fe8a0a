/*
 * Turns audio samples into per-frame CTC log-probabilities with two staged models, then finds
 * vocabulary terms in them. spotKeywordsWithLogProbs runs audio that fits one window through
 * computeWithStagedModels, which pads it into a fixed window and runs the mel-spectrogram model,
 * then the encoder's CTC head. Longer audio goes through computeLogProbsChunked, which runs
 * overlapping windows and stitches their frames by averaging the overlap. makeLogProbs takes a
 * temperature-scaled log-softmax of each frame and lowers the blank class by blankBias, and
 * trimLogProbs drops frames that cover only padding. detections then searches the frames for each
 * term's token ids, with a threshold that relaxes for longer terms.
 */
#include "Murmuro/vocabulary/StagedCtcKeywordSpotter.h"

#include "Murmuro/shared/ASRError.h"
#include "Murmuro/vocabulary/ContextBiasingConstants.h"
#include "Murmuro/vocabulary/CtcDPAlgorithm.h"
#include "Platform/ml/FeatureProvider.h"
#include "Platform/text/Graphemes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Murmuro {

namespace {

using Platform::ml::DataType;
using Platform::ml::DictionaryFeatureProvider;
using Platform::ml::FeatureValue;
using Platform::ml::MultiArray;

// Writes only element 0; with the shape {1} used here, that is the whole array.
MultiArray int32Array(const MultiArray::Shape& shape, int value)
{
    MultiArray array(shape, DataType::int32);
    *static_cast<std::int32_t*>(array.dataPointer()) = value;
    return array;
}

// An absent output and one without an array both give nullopt, so callers can try another name or
// fail with their own message.
std::optional<MultiArray> output(const Platform::ml::FeatureProvider& provider, const std::string& name)
{
    const auto value = provider.featureValue(name);
    if (!value || value->multiArrayValue().isNull()) {
        return std::nullopt;
    }
    return value->multiArrayValue();
}

// Element `offset` (in elements, from the strides) as a float.
float elementAt(const MultiArray& array, std::int64_t offset)
{
    const void* data = array.dataPointer();
    switch (array.dataType()) {
    case DataType::float16:
        return Platform::ml::halfToFloat(static_cast<const std::uint16_t*>(data)[offset]);
    case DataType::float64:
        return static_cast<float>(static_cast<const double*>(data)[offset]);
    case DataType::int32:
        return static_cast<float>(static_cast<const std::int32_t*>(data)[offset]);
    case DataType::float32:
        break;
    }
    return static_cast<const float*>(data)[offset];
}

// Formats a shape for an error message: {1, 2, 3} gives "[1, 2, 3]".
std::string shapeList(const MultiArray::Shape& shape)
{
    std::string text = "[";
    for (std::size_t index = 0; index < shape.size(); ++index) {
        text += (index == 0 ? "" : ", ") + std::to_string(shape[index]);
    }
    return text + "]";
}

} // namespace

// Replaces the base class's temperature and blank bias with the context-biasing constants;
// makeLogProbs reads both.
StagedCtcKeywordSpotter::StagedCtcKeywordSpotter(CtcModels models, int blankId)
    : CtcKeywordSpotter(std::move(models), blankId)
{
    temperature = ContextBiasingConstants::ctcTemperature;
    blankBias = ContextBiasingConstants::blankBias;
}

// Returns a factory of the CtcKeywordSpotter::Make type, so callers can build this spotter without
// naming it.
CtcKeywordSpotter::Make StagedCtcKeywordSpotter::factory()
{
    return [](const CtcModels& models, int blankId) {
        return std::make_shared<const StagedCtcKeywordSpotter>(models, blankId);
    };
}

CtcKeywordSpotter::SpotKeywordsResult StagedCtcKeywordSpotter::spotKeywordsWithLogProbs(
    std::span<const float> audioSamples, const CustomVocabularyContext& customVocabulary, std::optional<float> minScore,
    const Platform::CancellationToken& token) const
{
    // Empty audio returns an empty result before the models are checked.
    if (audioSamples.empty()) {
        return {};
    }
    if (!models.melSpectrogram || !models.encoder) {
        // A spotter over a default CtcModels has nothing to run.
        throw ASRError::processingFailed("CTC models are not loaded");
    }
    // Audio longer than one model window is chunked; audio of one window or less runs once.
    CtcLogProbResult computed = static_cast<std::int64_t>(audioSamples.size()) > maxModelSamples
        ? computeLogProbsChunked(audioSamples, token)
        : computeWithStagedModels(audioSamples, token);
    // No frames means there is nothing to search, so the result is empty rather than carrying a
    // frame duration of zero.
    if (computed.logProbs.empty()) {
        return {};
    }
    auto found = detections(computed.logProbs, computed.frameDuration, customVocabulary, minScore);
    const int totalFrames = static_cast<int>(computed.logProbs.size());
    return { std::move(found), std::move(computed.logProbs), computed.frameDuration, totalFrames };
}

// For each term this skips terms shorter than minTermLength, prefers the CTC ids, derives a
// threshold and keeps every hit of the word spotter, with frame indices turned into seconds.
std::vector<CtcKeywordSpotter::KeywordDetection> StagedCtcKeywordSpotter::detections(const Frames& logProbs,
    double frameDuration, const CustomVocabularyContext& customVocabulary, std::optional<float> minScore) const
{
    using Constants = ContextBiasingConstants;
    std::vector<KeywordDetection> found;
    const int totalFrames = static_cast<int>(logProbs.size());
    for (const CustomVocabularyTerm& term : customVocabulary.terms) {
        // Length is counted in grapheme clusters, so a letter with combining marks counts once.
        if (static_cast<std::int64_t>(Platform::text::graphemeClusters(term.text).size())
            < customVocabulary.minTermLength) {
            continue;
        }
        // A term without CTC ids uses its transducer ids; a term with neither, or with an empty
        // list, is skipped.
        const auto& ids = term.ctcTokenIds ? term.ctcTokenIds : term.tokenIds;
        if (!ids || ids->empty()) {
            continue;
        }
        // Only tokens beyond the baseline count lower the threshold. A term at or under the
        // baseline uses minScore as it is, and one 3 tokens over it is lowered by three times the
        // per-token relaxation.
        const auto extraTokens = std::max<std::int64_t>(
            0, static_cast<std::int64_t>(ids->size()) - Constants::baselineTokenCountForThreshold);
        // Without a caller's minScore, the fixed default applies with no relaxation for length.
        const float threshold = minScore
            ? *minScore - Constants::thresholdRelaxationPerToken * static_cast<float>(extraTokens)
            : Constants::defaultMinSpotterScore;
        for (const auto& hit : CtcDPAlgorithm::ctcWordSpotMultiple(logProbs, *ids, threshold, true)) {
            found.push_back({ term, hit.score, totalFrames, hit.startFrame, hit.endFrame,
                frameDuration * hit.startFrame, frameDuration * hit.endFrame });
        }
    }
    return found;
}

// Follows the mel model's declared "audio" input: rank 2 gives shape {1, window} and float16
// converts each sample; otherwise the array is flat float32. Samples past the window are cut off.
MultiArray StagedCtcKeywordSpotter::prepareAudioArray(std::span<const float> audioSamples) const
{
    const auto& inputs = models.melSpectrogram->modelDescription().inputDescriptionsByName;
    const auto described = inputs.find("audio");
    const bool rank2 = described != inputs.end() && described->second.shape.size() == 2;
    const bool half = described != inputs.end() && described->second.dataType == DataType::float16;
    const auto window = static_cast<std::int64_t>(maxModelSamples);
    // Always a fresh, zeroed array: trimming assumes the tail past the real
    // samples holds silence.
    MultiArray audio(rank2 ? MultiArray::Shape { 1, window } : MultiArray::Shape { window },
        half ? DataType::float16 : DataType::float32);
    // Shorter audio fills only the start of the window and leaves the rest zero.
    const std::size_t count = std::min<std::size_t>(audioSamples.size(), static_cast<std::size_t>(window));
    if (half) {
        auto* data = static_cast<std::uint16_t*>(audio.dataPointer());
        std::transform(audioSamples.begin(), audioSamples.begin() + static_cast<std::ptrdiff_t>(count), data,
            Platform::ml::floatToHalf);
    } else {
        std::memcpy(audio.dataPointer(), audioSamples.data(), count * sizeof(float));
    }
    return audio;
}

StagedCtcKeywordSpotter::CtcLogProbResult StagedCtcKeywordSpotter::computeWithStagedModels(
    std::span<const float> audioSamples, const Platform::CancellationToken& token) const
{
    // The real sample count within the window; it becomes audio_length and is what trimming keeps
    // frames for.
    const auto count = std::min<std::int64_t>(static_cast<std::int64_t>(audioSamples.size()), maxModelSamples);
    const DictionaryFeatureProvider audioInput({
        { "audio", FeatureValue::withMultiArray(prepareAudioArray(audioSamples)) },
        { "audio_length", FeatureValue::withMultiArray(int32Array({ 1 }, static_cast<int>(count))) },
    });
    token.throwIfCancelled();
    const auto melOutput = models.melSpectrogram->prediction(audioInput, {}, token);
    const auto mel = output(*melOutput, "melspectrogram_features");
    if (!mel) {
        throw ASRError::processingFailed("Missing melspectrogram_features from CTC MelSpectrogram model");
    }
    std::optional<std::int64_t> melLength;
    // The length comes first from the model's mel_length output and otherwise from the last
    // dimension of the mel array.
    if (const auto length = output(*melOutput, "mel_length"); length && length->count() > 0) {
        const double reported = length->value(0);
        // Not a count at all: reported as invalid below rather than cast.
        melLength = std::isfinite(reported) && std::fabs(reported) < 1e15 ? static_cast<std::int64_t>(reported) : 0;
    } else if (!mel->shape().empty()) {
        melLength = mel->shape().back();
    }
    // A rank-4 mel array overrides either choice with its third dimension.
    if (mel->shape().size() == 4) {
        melLength = mel->shape()[2];
    }
    if (!melLength && !mel->shape().empty()) {
        melLength = mel->shape().back();
    }
    // A length below 1 or above the int32 range is refused before the cast to int below.
    if (!melLength || *melLength < 1 || *melLength > INT32_MAX) {
        throw ASRError::processingFailed("Invalid mel_length for CTC encoder input");
    }
    // The encoder also takes an "input_1" that holds the single float16 value 1.
    MultiArray one({ 1, 1, 1, 1 }, DataType::float16);
    one.setValue(0, 1.0);
    const DictionaryFeatureProvider encoderInput({
        { "melspectrogram_features", FeatureValue::withMultiArray(*mel) },
        { "mel_length", FeatureValue::withMultiArray(int32Array({ 1 }, static_cast<int>(*melLength))) },
        { "input_1", FeatureValue::withMultiArray(one) },
    });
    token.throwIfCancelled();
    const auto encoderOutput = models.encoder->prediction(encoderInput, {}, token);
    // The raw head output is preferred; the other name is only the fallback.
    auto head = output(*encoderOutput, "ctc_head_raw_output");
    if (!head) {
        head = output(*encoderOutput, "ctc_head_output");
    }
    if (!head) {
        throw ASRError::processingFailed(
            "Missing CTC head output from encoder model (expected ctc_head_raw_output or ctc_head_output)");
    }
    // Frames past the real samples are trimmed. The frame duration is the real audio's length in
    // seconds divided by the frames kept: 32000 samples over 200 frames at a rate of 16000 gives
    // 0.01 s.
    Frames frames = trimLogProbs(makeLogProbs(*head), count, maxModelSamples);
    const double frameDuration
        = frames.empty() ? 0.0 : static_cast<double>(count) / static_cast<double>(frames.size()) / sampleRate;
    const int totalFrames = static_cast<int>(frames.size());
    return { std::move(frames), frameDuration, totalFrames, count };
}

// Rank 3 is read as [batch, frame, class] and rank 4 as [_, class, _, frame]. The reads go through
// the array's strides, so any memory layout works, and only the first batch entry is read.
StagedCtcKeywordSpotter::Frames StagedCtcKeywordSpotter::makeLogProbs(const MultiArray& output) const
{
    const auto& shape = output.shape();
    const auto& strides = output.strides();
    std::int64_t frameCount = 0;
    std::int64_t classes = 0;
    std::int64_t frameStride = 0;
    std::int64_t classStride = 0;
    if (shape.size() == 3) {
        frameCount = shape[1];
        classes = shape[2];
        frameStride = strides[1];
        classStride = strides[2];
    } else if (shape.size() == 4) {
        classes = shape[1];
        frameCount = shape[3];
        classStride = strides[1];
        frameStride = strides[3];
    } else {
        throw ASRError::processingFailed("Unexpected CTC output rank: " + shapeList(shape));
    }
    // An empty frame or class dimension gives no frames rather than an error.
    if (frameCount < 1 || classes < 1) {
        return {};
    }
    Frames frames;
    frames.reserve(static_cast<std::size_t>(frameCount));
    std::vector<float> logits(static_cast<std::size_t>(classes));
    for (std::int64_t t = 0; t < frameCount; ++t) {
        for (std::int64_t v = 0; v < classes; ++v) {
            logits[static_cast<std::size_t>(v)] = elementAt(output, t * frameStride + v * classStride);
        }
        std::vector<float> row = logSoftmax(logits, temperature);
        // The bias is subtracted after normalising, so a biased row no longer sums to one in
        // probability. A blankId outside the classes leaves the row alone.
        if (blankBias != 0.0f && blankId >= 0 && blankId < classes) {
            row[static_cast<std::size_t>(blankId)] -= blankBias;
        }
        frames.push_back(std::move(row));
    }
    return frames;
}

// Divides by the temperature, then subtracts the maximum before exponentiating so that large
// logits do not overflow. Each result is value minus max minus the log of the sum of exp(value
// minus max): logits [0, 0] give about [-0.693, -0.693].
std::vector<float> StagedCtcKeywordSpotter::logSoftmax(std::span<const float> logits, float temperature)
{
    std::vector<float> values(logits.begin(), logits.end());
    if (values.empty()) {
        return values;
    }
    if (temperature != 1.0f) {
        for (float& value : values) {
            value /= temperature;
        }
    }
    const float maximum = *std::max_element(values.begin(), values.end());
    float sum = 0.0f;
    for (const float value : values) {
        sum += std::exp(value - maximum);
    }
    const float logSum = std::log(sum);
    for (float& value : values) {
        value = value - maximum - logSum;
    }
    return values;
}

// Assumes the frames spread evenly over the whole window and keeps ceil(samples / (window /
// frames)) of them, at least one. A window of 240000 samples over 1500 frames (160 per frame) with
// 16000 real samples keeps 100 frames; audio that fills the window keeps every frame.
StagedCtcKeywordSpotter::Frames StagedCtcKeywordSpotter::trimLogProbs(
    Frames frames, std::int64_t audioSampleCount, std::int64_t windowSamples)
{
    if (frames.empty() || audioSampleCount >= windowSamples) {
        return frames;
    }
    const double samplesPerFrame = static_cast<double>(windowSamples) / static_cast<double>(frames.size());
    const double valid = std::ceil(static_cast<double>(audioSampleCount) / samplesPerFrame);
    const auto keep = static_cast<std::size_t>(std::clamp(valid, 1.0, static_cast<double>(frames.size())));
    frames.resize(keep);
    return frames;
}

// The last overlap frames already stitched and the first frames of the chunk cover the same audio,
// so they are averaged element by element and the rest of the chunk is appended. With 10 stitched
// frames, an overlap of 3 and a chunk of 8, stitched 7 to 9 average with chunk 0 to 2, and chunk 3
// to 7 are appended, giving 15.
void StagedCtcKeywordSpotter::stitch(Frames& stitched, const Frames& chunk, int overlapFrames)
{
    if (chunk.empty()) {
        return;
    }
    if (stitched.empty()) {
        stitched = chunk;
        return;
    }
    // The overlap is capped at the frames that exist, and a negative overlap counts as zero.
    const std::size_t shared = std::min(stitched.size(), static_cast<std::size_t>(std::max(overlapFrames, 0)));
    const std::size_t averaged = std::min(chunk.size(), shared);
    for (std::size_t k = 0; k < averaged; ++k) {
        std::vector<float>& target = stitched[stitched.size() - averaged + k];
        const std::vector<float>& incoming = chunk[k];
        for (std::size_t v = 0; v < target.size(); ++v) {
            // A shorter incoming row leaves the rest of the column alone
            // rather than reading past it.
            if (v < incoming.size()) {
                target[v] = (target[v] + incoming[v]) * 0.5f;
            }
        }
    }
    // A chunk no longer than the overlap adds no frames; it only updates the averaged ones.
    if (shared < chunk.size()) {
        stitched.insert(stitched.end(), chunk.begin() + static_cast<std::ptrdiff_t>(shared), chunk.end());
    }
}

StagedCtcKeywordSpotter::CtcLogProbResult StagedCtcKeywordSpotter::computeLogProbsChunked(
    std::span<const float> audioSamples, const Platform::CancellationToken& token) const
{
    const auto total = static_cast<std::int64_t>(audioSamples.size());
    // Windows advance by the window size less chunkOverlapSamples, so neighbouring windows share
    // that many samples. The last window may be shorter; it is padded and then trimmed like any
    // short audio.
    const std::int64_t stride = maxModelSamples - chunkOverlapSamples;
    Frames stitched;
    double frameDuration = 0;
    int overlapFrames = 0;
    bool first = true;
    for (std::int64_t start = 0;; start += stride) {
        const std::int64_t end = std::min<std::int64_t>(start + maxModelSamples, total);
        CtcLogProbResult chunk = computeWithStagedModels(
            audioSamples.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)), token);
        if (first) {
            // The first chunk sets the frame duration and the overlap in frames for every later
            // chunk; a duration that is not positive gives an empty result.
            if (!(chunk.frameDuration > 0)) {
                return {};
            }
            frameDuration = chunk.frameDuration;
            // The overlap in frames is the overlap in seconds divided by the frame duration,
            // truncated: 8000 samples at 16000 Hz with 0.08 s frames gives 6.
            const double overlap = static_cast<double>(chunkOverlapSamples) / sampleRate / frameDuration;
            overlapFrames = overlap < INT32_MAX ? static_cast<int>(overlap) : INT32_MAX;
            first = false;
        }
        stitch(stitched, chunk.logProbs, overlapFrames);
        // Stops after the first window that reaches the end of the audio.
        if (end >= total) {
            break;
        }
    }
    const int totalFrames = static_cast<int>(stitched.size());
    return { std::move(stitched), frameDuration, totalFrames, total };
}

} // namespace Murmuro
