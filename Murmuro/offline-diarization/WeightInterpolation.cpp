/*
 * Precomputes, for a linear resampling between two lengths, the two input neighbours and weights
 * of each output position. interpolate then applies them to any long-enough input as one weighted
 * sum per value.
 */
#include "Murmuro/offline-diarization/WeightInterpolation.h"

#include "Murmuro/offline-diarization/OfflineDiarizationError.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace Murmuro::WeightInterpolation {

InterpolationCoefficients::InterpolationCoefficients(std::int64_t inputLength, std::int64_t outputLength)
    : outputLength(outputLength)
{
    if (inputLength < 1 || outputLength < 1) {
        throw std::invalid_argument("interpolation lengths must be at least 1");
    }
    const auto count = static_cast<std::size_t>(outputLength);
    leftIndices.resize(count);
    rightIndices.resize(count);
    leftWeights.resize(count);
    rightWeights.resize(count);
    const float scale = static_cast<float>(outputLength) / static_cast<float>(inputLength);
    const auto last = static_cast<float>(inputLength - 1);
    for (std::size_t i = 0; i < count; ++i) {
        // Example: input 2, output 4, scale 2. Positions are −0.25→0, 0.25, 0.75 and 1.25→1. The
        // weights come out as (1,0), (0.75,0.25), (0.25,0.75) and (1,0).
        const float position = std::clamp((static_cast<float>(i) + 0.5f) / scale - 0.5f, 0.0f, last);
        const auto left = static_cast<std::int64_t>(std::floor(position));
        // At the last input value the right index stays on it with weight 0, so no read goes past
        // the end.
        const std::int64_t right = std::min(left + 1, inputLength - 1);
        const float fraction = position - static_cast<float>(left);
        leftIndices[i] = left;
        rightIndices[i] = right;
        leftWeights[i] = 1.0f - fraction;
        rightWeights[i] = fraction;
        // Records the highest index any output reads, so interpolate can check the input length
        // once.
        maxSourceIndex = std::max(maxSourceIndex, right);
    }
}

std::vector<float> InterpolationCoefficients::interpolate(std::span<const float> input) const
{
    if (input.empty()) {
        return {};
    }
    // A non-empty input that is too short throws; an input of inputLength or more values passes.
    if (static_cast<std::int64_t>(input.size()) <= maxSourceIndex) {
        throw OfflineDiarizationError::processingFailed("Interpolation needs more than "
            + std::to_string(maxSourceIndex) + " values, got " + std::to_string(input.size()));
    }
    std::vector<float> output(static_cast<std::size_t>(outputLength));
    for (std::size_t i = 0; i < output.size(); ++i) {
        const float left = input[static_cast<std::size_t>(leftIndices[i])] * leftWeights[i];
        const float right = input[static_cast<std::size_t>(rightIndices[i])] * rightWeights[i];
        output[i] = left + right;
    }
    return output;
}

} // namespace Murmuro::WeightInterpolation
