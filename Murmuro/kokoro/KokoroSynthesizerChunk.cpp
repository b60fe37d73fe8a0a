/*
 * Runs one text chunk through a Kokoro model variant and returns its trimmed audio and its
 * prediction time. synthesizeChunk fetches the model and rents four input arrays from the shared
 * MultiArrayPool through rentInputs. It fills them with the style vector, token ids, mask and zero
 * phases, then passes them to prediction under the names featuresOf assigns. The audio output is
 * cut to validLength, which prefers the model's reported length and, for the five-second variant,
 * drops a guard tail. On every path after renting (prediction throws, audio is missing, or it
 * succeeds) the arrays go back through giveBack.
 */
#include "Murmuro/kokoro/KokoroSynthesizer.h"
#include "Murmuro/kokoro/MultiArrayPool.h"
#include "Murmuro/kokoro/TtsConstants.h"
#include "Murmuro/tts-text/TTSError.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace Murmuro::KokoroSynthesizer {

namespace {

using Platform::ml::DataType;
using Platform::ml::MultiArray;

// Width of the random_phases input: rentInputs shapes it {1, 9} and fillTokenInputs sets all nine
// values to zero.
constexpr std::int64_t phaseCount = 9;
// Samples trimmed from short five-second outputs: the guard frame count times the samples per
// frame.
constexpr std::int64_t shortVariantGuardSamples
    = std::int64_t { TtsConstants::shortVariantGuardFrameCount } * TtsConstants::kokoroFrameSamples;
// Guard threshold in samples, the seconds threshold times the sample rate, truncated toward zero;
// only lengths below it lose the guard samples.
constexpr auto shortVariantGuardLimit
    = static_cast<std::int64_t>(TtsConstants::shortVariantGuardThresholdSeconds * TtsConstants::audioSampleRate);

// The four model inputs of one chunk, rented from the shared pool.
struct ChunkInputs {
    MultiArray referenceStyle;
    MultiArray inputIds;
    MultiArray attentionMask;
    MultiArray randomPhases;

    // Returns all four arrays to the pool. randomPhases passes true, the same flag rentInputs
    // rented it with; the others pass false.
    void giveBack() const
    {
        auto& pool = MultiArrayPool::shared();
        pool.recycle(randomPhases, true);
        pool.recycle(attentionMask, false);
        pool.recycle(inputIds, false);
        pool.recycle(referenceStyle, false);
    }
};

// Zeroes the whole array, then writes the first min(count, values.size()) values, so short input
// is zero-padded and extra values are dropped. For example, count 124 with 30 ids gives 30 ids
// then 94 zeros. Non-dense arrays are written one element at a time through setValue as doubles.
template <typename T> void fill(MultiArray array, const std::vector<T>& values)
{
    const auto count = array.count();
    if (array.isDense()) {
        auto* data = static_cast<T*>(array.dataPointer());
        std::fill(data, data + count, T {});
        std::copy_n(values.begin(), std::min<std::int64_t>(count, static_cast<std::int64_t>(values.size())), data);
        return;
    }
    for (std::int64_t k = 0; k < count; ++k) {
        array.setValue(k, k < static_cast<std::int64_t>(values.size()) ? static_cast<double>(values[k]) : 0.0);
    }
}

// Formats one double with a printf pattern into a 64-byte buffer; longer output is cut to fit.
std::string chunkFormatted(const char* format, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// A float as the platform prints it: shortest round-trip digits, "0.0"
// rather than "0", exponents only for very small or large magnitudes.
std::string floatDescription(float value)
{
    char buffer[64];
    const float magnitude = std::fabs(value);
    // Zero and magnitudes in [1e-4, 1e16) print in fixed notation; NaN fails every comparison and
    // goes to scientific.
    const bool plain = magnitude == 0.0f || (magnitude >= 1e-4f && magnitude < 1e16f);
    const auto format = plain ? std::chars_format::fixed : std::chars_format::scientific;
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, format).ptr;
    std::string text(buffer, end);
    // A whole value such as 2 prints as "2" and gains ".0"; infinities also print without a dot
    // but are excluded by the finiteness test.
    if (plain && std::isfinite(value) && text.find('.') == std::string::npos) {
        text += ".0";
    }
    return text;
}

// The style array's width follows referenceVector and is filled here; the token arrays are sized
// targetTokens and left for fillTokenInputs.
ChunkInputs rentInputs(int targetTokens, const std::vector<float>& referenceVector)
{
    auto& pool = MultiArrayPool::shared();
    ChunkInputs inputs;
    inputs.referenceStyle
        = pool.rent({ 1, static_cast<std::int64_t>(referenceVector.size()) }, DataType::float32, false);
    fill(inputs.referenceStyle, referenceVector);
    inputs.inputIds = pool.rent({ 1, targetTokens }, DataType::int32, false);
    inputs.attentionMask = pool.rent({ 1, targetTokens }, DataType::int32, false);
    inputs.randomPhases = pool.rent({ 1, phaseCount }, DataType::float32, true);
    return inputs;
}

void fillTokenInputs(const ChunkInputs& inputs, const std::vector<std::int32_t>& ids, int targetTokens)
{
    // Mask ones cover the real tokens, capped at the array width. With targetTokens 124, 30 ids
    // give 30 ones and 94 zeros; 200 ids are cut to 124 and the mask is all ones.
    const auto unmasked = std::min<std::size_t>(static_cast<std::size_t>(targetTokens), ids.size());
    fill(inputs.inputIds, ids);
    fill(inputs.attentionMask, std::vector<std::int32_t>(unmasked, 1));
    fill(inputs.randomPhases, std::vector<float>(phaseCount, 0.0f));
}

Platform::ml::DictionaryFeatureProvider featuresOf(const ChunkInputs& inputs)
{
    using Platform::ml::FeatureValue;
    // Keys are the model's input names; a misspelt key fails only when the model runs.
    return Platform::ml::DictionaryFeatureProvider({
        { "input_ids", FeatureValue::withMultiArray(inputs.inputIds) },
        { "attention_mask", FeatureValue::withMultiArray(inputs.attentionMask) },
        { "ref_s", FeatureValue::withMultiArray(inputs.referenceStyle) },
        { "random_phases", FeatureValue::withMultiArray(inputs.randomPhases) },
    });
}

std::string featureNameList(const Platform::ml::FeatureProvider& output)
{
    // Builds a quoted, comma-separated list such as ["audio", "audio_length_samples"] for error
    // messages. A size above 1 means a name already follows the bracket, so a separator is needed.
    std::string list = "[";
    for (const auto& name : output.featureNames()) {
        list += (list.size() > 1 ? ", \"" : "\"") + name + "\"";
    }
    return list + "]";
}

// The valid sample count the model reports, 0 when it reports none usable.
std::int64_t reportedLength(const Platform::ml::FeatureProvider& output)
{
    // A missing, null or empty output counts as not reported.
    const auto feature = output.featureValue("audio_length_samples");
    if (!feature || feature->multiArrayValue().isNull() || feature->multiArrayValue().count() < 1) {
        return 0;
    }
    const double value = std::trunc(feature->multiArrayValue().value(std::int64_t { 0 }));
    // The value is truncated, and non-finite values or values beyond ±9e18 are rejected so the
    // cast to int64 stays in range. Negative values pass through, and validLength treats them as
    // absent.
    if (!std::isfinite(value) || std::fabs(value) > 9.0e18) {
        return 0;
    }
    return static_cast<std::int64_t>(value);
}

std::int64_t validLength(std::int64_t available, std::int64_t reported, Variant variant)
{
    // A positive report is capped by the samples actually present; otherwise every sample counts.
    // For the five-second variant, a length strictly between the guard size and the guard limit
    // loses the guard samples; lengths at or above the limit keep them.
    std::int64_t length = reported > 0 ? std::min(available, reported) : available;
    if (variant == Variant::fiveSecond && length > shortVariantGuardSamples && length < shortVariantGuardLimit) {
        length -= shortVariantGuardSamples;
    }
    return length;
}

void logRange(const std::vector<float>& samples)
{
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    if (*high - *low != 0) {
        logger().info("Audio range: [" + chunkFormatted("%.4f", *low) + ", " + chunkFormatted("%.4f", *high) + "]");
    } else {
        logger().warning("Prediction produced constant signal (min=max=" + floatDescription(*low) + ").");
    }
}

} // namespace

ChunkAudio synthesizeChunk(const TextChunk& chunk, std::vector<std::int32_t> inputIds, Variant variant,
    int targetTokens, const std::vector<float>& referenceVector, const Platform::CancellationToken& cancellation)
{
    // The model is fetched before renting, so a failure here leaves nothing to return to the pool.
    const auto kokoro = model(variant, cancellation);
    const ChunkInputs inputs = rentInputs(targetTokens, referenceVector);
    // Fewer ids than targetTokens are zero-padded by fill; this branch only logs it.
    if (inputIds.size() < static_cast<std::size_t>(targetTokens)) {
        logger().debug("input_ids length (" + std::to_string(inputIds.size()) + ") below targetTokens="
            + std::to_string(targetTokens) + " for chunk '" + chunk.text + "' — padding with zeros");
    }
    fillTokenInputs(inputs, inputIds, targetTokens);

    // Only the prediction call is timed, not input preparation or output reading.
    const auto start = std::chrono::steady_clock::now();
    std::shared_ptr<Platform::ml::FeatureProvider> output;
    // Rented arrays go back before rethrowing, so a failed or cancelled prediction does not keep
    // them out of the pool.
    try {
        output = kokoro->prediction(featuresOf(inputs), {}, cancellation);
    } catch (...) {
        inputs.giveBack();
        throw;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    const auto audio = output->featureValue("audio");
    // Missing audio throws with the names the model did return, after the inputs are given back.
    if (!audio || audio->multiArrayValue().isNull() || audio->multiArrayValue().count() < 1) {
        inputs.giveBack();
        throw TTSError::processingFailed("Failed to extract 'audio' output. Features: " + featureNameList(*output));
    }
    const MultiArray& samplesArray = audio->multiArrayValue();
    const auto length = validLength(samplesArray.count(), reportedLength(*output), variant);
    std::vector<float> samples = samplesArray.leadingFloats(length);
    logRange(samples);
    // Inputs go back only after the samples have been read into the vector.
    inputs.giveBack();
    // Prediction time is returned in seconds.
    return { std::move(samples), elapsed.count() };
}

} // namespace Murmuro::KokoroSynthesizer
