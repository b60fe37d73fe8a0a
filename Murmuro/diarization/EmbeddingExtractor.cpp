/*
 * Runs the embedding model once per local speaker mask over a chunk of audio and returns one
 * vector of embeddingSize floats per mask, in mask order. The waveform buffer is filled once per
 * call and shared by every prediction; the mask buffer is rewritten before each one. When the
 * audio is shorter than the window, the rest of the waveform, and the mask frames past the audio,
 * are filled by repeating their real start instead of being left as zeros. A mask below the
 * activity threshold, or a prediction without an "embedding" output, yields an all-zero vector
 * rather than failing the call.
 */
#include "Murmuro/diarization/EmbeddingExtractor.h"

#include "Murmuro/diarization/VDSPOperations.h"
#include "Murmuro/shared/ANEOptimizer.h"
#include "Murmuro/shared/DiarizerError.h"
#include "Murmuro/shared/ZeroCopyDiarizerFeatureProvider.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Murmuro {

namespace {

using Platform::ml::DataType;
using Platform::ml::MultiArray;

float* floatsOf(const MultiArray& array)
{
    // Reads the storage as floats; both arrays handed to it are created as float32.
    return static_cast<float*>(array.dataPointer());
}

// Repeats the first `filled` of `length` values from the start until all
// `length` hold values, doubling the copied stretch each step.
void repeatFromStart(float* values, std::int64_t filled, std::int64_t length)
{
    // With filled 3 and length 10, the loop copies 3 values to position 3 and then 4 to position
    // 6, giving a b c a b c a b c a. Because count never exceeds position, source and destination
    // never overlap. With filled 0 nothing is copied.
    for (std::int64_t position = filled; position > 0 && position < length;) {
        const std::int64_t count = std::min(length - position, position);
        std::memcpy(values + position, values, static_cast<std::size_t>(count) * sizeof(float));
        position += count;
    }
}

void checkInputs(std::span<const float> audio, const std::vector<std::vector<float>>& masks)
{
    // masks.front() is read below, so the masks must not be empty; getEmbeddings returns before
    // calling this in that case.
    if (static_cast<std::int64_t>(audio.size()) > EmbeddingExtractor::windowSamples) {
        throw DiarizerError::processingFailed("Audio of " + std::to_string(audio.size())
            + " samples is longer than the embedding window of 160000 samples");
    }
    const std::size_t frames = masks.front().size();
    if (std::any_of(masks.begin(), masks.end(), [frames](const auto& mask) { return mask.size() != frames; })) {
        throw DiarizerError::processingFailed("Speaker masks differ in length");
    }
}

} // namespace

EmbeddingExtractor::EmbeddingExtractor(std::shared_ptr<const Platform::ml::Model> embeddingModel)
    : wespeakerModel_(std::move(embeddingModel))
{
    logger.info("EmbeddingExtractor ready with ANE memory optimizer");
}

std::vector<std::vector<float>> EmbeddingExtractor::getEmbeddings(
    std::span<const float> audio, const std::vector<std::vector<float>>& masks, float minActivityThreshold) const
{
    if (masks.empty()) {
        return {};
    }
    checkInputs(audio, masks);
    const auto frames = static_cast<std::int64_t>(masks.front().size());
    const MultiArray waveform = memoryOptimizer.createAlignedArray({ 3, windowSamples }, DataType::float32);
    const MultiArray maskBuffer = memoryOptimizer.createAlignedArray({ 3, frames }, DataType::float32);
    fillWaveform(waveform, audio);
    // The mask frames that cover real audio, to the nearest frame, halves up.
    const std::int64_t coveredFrames
        = (frames * static_cast<std::int64_t>(audio.size()) + windowSamples / 2) / windowSamples;

    std::vector<std::vector<float>> embeddings;
    embeddings.reserve(masks.size());
    for (const auto& mask : masks) {
        // Only clean frames count toward this sum, because overlapped frames were zeroed before
        // the call; no prediction runs for such a mask.
        if (VDSPOperations::sum(mask) < minActivityThreshold) {
            embeddings.emplace_back(embeddingSize, 0.0f);
            continue;
        }
        fillMask(maskBuffer, mask, coveredFrames);
        const ZeroCopyDiarizerFeatureProvider features({
            { "waveform", Platform::ml::FeatureValue::withMultiArray(waveform) },
            { "mask", Platform::ml::FeatureValue::withMultiArray(maskBuffer) },
        });
        ANEOptimizer::prefetchToNeuralEngine(waveform);
        ANEOptimizer::prefetchToNeuralEngine(maskBuffer);
        const auto prediction = wespeakerModel_->prediction(features);
        const auto output = prediction->featureValue("embedding");
        embeddings.push_back(
            output ? extractEmbeddingOptimized(output->multiArrayValue(), 0) : std::vector<float>(embeddingSize, 0.0f));
    }
    return embeddings;
}

void EmbeddingExtractor::fillWaveform(const MultiArray& waveform, std::span<const float> audio)
{
    float* row = floatsOf(waveform);
    // With empty audio nothing is copied and repeatFromStart does nothing, so the row keeps
    // whatever the allocation left in it.
    if (!audio.empty()) {
        std::memcpy(row, audio.data(), audio.size_bytes());
    }
    repeatFromStart(row, static_cast<std::int64_t>(audio.size()), windowSamples);
}

// Row 0 only: the buffer's rows are padded, so its storage is not one dense
// run of 3 × F values.
void EmbeddingExtractor::fillMask(const MultiArray& maskBuffer, std::span<const float> mask, std::int64_t coveredFrames)
{
    float* row = floatsOf(maskBuffer);
    // Zeroes the whole storage, padding and rows 1–2 included. Row 0 then gets the covered frames,
    // and the rest of the row repeats them. When no frame is covered the mask stays all zero.
    std::memset(row, 0, static_cast<std::size_t>(maskBuffer.storageSpan()) * sizeof(float));
    const auto length = static_cast<std::int64_t>(mask.size());
    const std::int64_t copied = std::min(coveredFrames, length);
    if (copied > 0) {
        std::memcpy(row, mask.data(), static_cast<std::size_t>(copied) * sizeof(float));
    }
    repeatFromStart(row, copied, length);
}

std::vector<float> EmbeddingExtractor::extractEmbeddingOptimized(
    const MultiArray& output, std::int64_t speakerIndex) const
{
    const auto size = static_cast<std::int64_t>(embeddingSize);
    // Values start at speakerIndex × embeddingSize; index 0 takes the first embeddingSize values.
    const std::int64_t offset = speakerIndex * size;
    // A shorter output breaks the model's contract; it counts as no output.
    if (output.count() < offset + size) {
        return std::vector<float>(embeddingSize, 0.0f);
    }
    std::vector<float> embedding(embeddingSize);
    try {
        const MultiArray view = memoryOptimizer.createZeroCopyView(output, { size }, offset);
        // A float32 view is copied with one memcpy; any other type is converted value by value.
        if (view.dataType() == DataType::float32) {
            std::memcpy(embedding.data(), view.dataPointer(), embeddingSize * sizeof(float));
            return embedding;
        }
        for (std::int64_t index = 0; index < size; ++index) {
            embedding[static_cast<std::size_t>(index)] = static_cast<float>(view.value(index));
        }
    } catch (const std::exception&) {
        // The view is only a faster way to the same values.
        for (std::int64_t index = 0; index < size; ++index) {
            embedding[static_cast<std::size_t>(index)] = static_cast<float>(output.value(offset + index));
        }
    }
    return embedding;
}

} // namespace Murmuro
