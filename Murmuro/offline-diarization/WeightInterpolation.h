#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace Murmuro::WeightInterpolation {

// A linear resampling of inputLength values to outputLength values,
// precomputed once (all arithmetic in float): output position i reads input
// position (i + 0.5) × inputLength ÷ outputLength − 0.5, clamped to the
// input, between its two neighbours.
struct InterpolationCoefficients {
    std::vector<std::int64_t> leftIndices;
    std::vector<std::int64_t> rightIndices;
    std::vector<float> leftWeights;
    std::vector<float> rightWeights;
    // The largest right index: the input must hold more values than this.
    std::int64_t maxSourceIndex = 0;
    std::int64_t outputLength = 0;

    // Both lengths at least 1, else std::invalid_argument.
    InterpolationCoefficients(std::int64_t inputLength, std::int64_t outputLength);

    // outputLength values; none for an empty input. Throws
    // OfflineDiarizationError::processingFailed for a non-empty input that
    // holds no more than maxSourceIndex values.
    std::vector<float> interpolate(std::span<const float> input) const;
};

} // namespace Murmuro::WeightInterpolation
