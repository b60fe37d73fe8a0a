/*
 * Runs the segmentation model on one audio chunk and turns its per-frame powerset scores into 0/1
 * activity for three local speakers. getSegments copies the chunk into an aligned input array,
 * runs the prediction and hands the "segments" output to decodePowerset. That checks the shape,
 * picks each frame's highest-scoring class through OutputRows and marks that class's speakers from
 * the powersetSpeakers table. The prediction provider is returned with the decoded segments.
 */
#include "Murmuro/diarization/SegmentationProcessor.h"

#include "Murmuro/shared/ANEOptimizer.h"
#include "Murmuro/shared/DiarizerError.h"
#include "Murmuro/shared/ZeroCopyDiarizerFeatureProvider.h"

#include <algorithm>
#include <vector>

namespace Murmuro {

namespace {

using Platform::ml::DataType;
using Platform::ml::MultiArray;

constexpr int kLocalSpeakers = 3;

// One output row's values, whatever the output's element type and strides.
class OutputRows {
public:
    // The raw buffer is read directly only for dense float32 output; any other element type or
    // layout goes through MultiArray::value with a flat index.
    explicit OutputRows(const MultiArray& output)
        : output_(output)
        , dense_(output.dataType() == DataType::float32 && output.isDense())
    {
    }

    float at(std::int64_t index) const
    {
        return dense_ ? static_cast<const float*>(output_.dataPointer())[index]
                      : static_cast<float>(output_.value(index));
    }

    // The lowest index of the largest value among `count` values from
    // `first`; a value that is not a number never wins.
    std::int64_t argmax(std::int64_t first, std::int64_t count) const
    {
        // best is relative to first, so the result is a class number within the frame: scores 0.1,
        // 0.7, 0.7 give 1. count must be at least 1, since at(first) is read unconditionally.
        std::int64_t best = 0;
        float bestValue = at(first);
        for (std::int64_t index = 1; index < count; ++index) {
            const float value = at(first + index);
            if (value > bestValue) {
                best = index;
                bestValue = value;
            }
        }
        return best;
    }

private:
    const MultiArray& output_;
    bool dense_;
};

} // namespace

SegmentationProcessor::SegmentationProcessor() = default;

std::span<const int> SegmentationProcessor::powersetSpeakers(std::int64_t powersetClass)
{
    // The row index is the class number; a class outside 0 to 6 gives an empty span and so marks
    // no speaker.
    static const std::vector<std::vector<int>> table { {}, { 0 }, { 1 }, { 2 }, { 0, 1 }, { 0, 2 }, { 1, 2 } };
    if (powersetClass < 0 || powersetClass >= powersetClassCount) {
        return {};
    }
    return table[static_cast<std::size_t>(powersetClass)];
}

SegmentationProcessor::Segmentation SegmentationProcessor::getSegments(
    std::span<const float> audioChunk, const Platform::ml::Model& segmentationModel, std::int64_t chunkSize) const
{
    const MultiArray input = memoryOptimizer.createAlignedArray({ 1, 1, chunkSize }, DataType::float32);
    const auto copied = std::min<std::size_t>(static_cast<std::size_t>(chunkSize), audioChunk.size());
    memoryOptimizer.optimizedCopy(audioChunk.first(copied), input, 0, true);

    const ZeroCopyDiarizerFeatureProvider features({ { "audio", Platform::ml::FeatureValue::withMultiArray(input) } });
    ANEOptimizer::prefetchToNeuralEngine(input);
    std::shared_ptr<Platform::ml::FeatureProvider> prediction = segmentationModel.prediction(features);

    const auto segments = prediction->featureValue("segments");
    if (!segments) {
        throw DiarizerError::processingFailed("Missing segments output from segmentation model");
    }
    return Segmentation { decodePowerset(segments->multiArrayValue()), std::move(prediction) };
}

BinarizedSegments SegmentationProcessor::decodePowerset(const MultiArray& output)
{
    const MultiArray::Shape& shape = output.shape();
    // shape[2] may be 0 but not above 7. Only batch 0 is read, frame f occupying the classes
    // values from f * classes.
    if (shape.size() < 3 || shape[0] < 1 || shape[1] < 1 || shape[2] > powersetClassCount) {
        throw DiarizerError::processingFailed("Segmentation output of shape " + output.shapeString()
            + " is not [batch, frames, classes] with a batch, a frame and at most 7 classes");
    }
    const std::int64_t frames = shape[1];
    const std::int64_t classes = shape[2];
    const OutputRows rows(output);
    BinarizedSegments decoded(1);
    auto& batch = decoded.front();
    // Every frame starts with all three speakers silent.
    batch.assign(static_cast<std::size_t>(frames), std::vector<float>(kLocalSpeakers, 0.0f));
    // A frame without classes has no speaker.
    if (classes == 0) {
        return decoded;
    }
    for (std::int64_t frame = 0; frame < frames; ++frame) {
        // Example: a frame whose highest score is class 5 sets speakers 0 and 2 to 1.0.
        for (const int speaker : powersetSpeakers(rows.argmax(frame * classes, classes))) {
            batch[static_cast<std::size_t>(frame)][static_cast<std::size_t>(speaker)] = 1.0f;
        }
    }
    return decoded;
}

} // namespace Murmuro
