#pragma once

#include "Platform/ml/FeatureProvider.h"
#include "Platform/ml/MultiArray.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the two grapheme-to-phoneme models share of greedy decoding.
namespace Murmuro::G2PDecoding {

// A [1, values.size()] int32 array of the values.
Platform::ml::MultiArray int32Row(const std::vector<std::int32_t>& values);

// The output array `name`, or none when the prediction has no such feature.
std::optional<Platform::ml::MultiArray> outputArray(
    const Platform::ml::FeatureProvider& output, const std::string& name);

// The index of the highest score at [0, length - 1, i] of logits shaped
// [1, length, V] (V the last dimension); ties go to the lowest index. None
// when the array has no dimensions, no scores, or too few rows for `length`.
std::optional<std::int64_t> greedyPick(const Platform::ml::MultiArray& logits, std::int64_t length);

} // namespace Murmuro::G2PDecoding
