#pragma once

#include "Murmuro/diarization/RawEmbedding.h"
#include "Platform/Clock.h"
#include "Platform/Uuid.h"

#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace Murmuro::testing {

using Date = std::chrono::system_clock::time_point;

inline constexpr float infiniteDistance = std::numeric_limits<float>::infinity();

// A fixed, whole-microsecond start, so times survive their JSON coding.
inline Date referenceTime()
{
    return Date(std::chrono::seconds(1'700'000'000));
}

// A 256-value (or `size`-value) embedding with the given components set.
// Components of 1, or four of 0.5, make unit vectors whose scaling and
// distances are exact, so tests can sit on a threshold.
inline std::vector<float> embedding(
    std::initializer_list<std::pair<std::size_t, float>> components, std::size_t size = 256)
{
    std::vector<float> values(size, 0.0f);
    for (const auto& [index, value] : components) {
        values[index] = value;
    }
    return values;
}

inline std::vector<float> axis(std::size_t index, std::size_t size = 256)
{
    return embedding({ { index, 1.0f } }, size);
}

// Cosine distance 0.5 from axis(0) and from axis(1).
inline std::vector<float> halfway()
{
    return embedding({ { 0, 0.5f }, { 1, 0.5f }, { 2, 0.5f }, { 3, 0.5f } });
}

inline std::vector<float> randomEmbedding(std::mt19937& generator)
{
    std::normal_distribution<float> normal;
    std::vector<float> values(256);
    for (float& value : values) {
        value = normal(generator);
    }
    return values;
}

// `count` entries along axis 0..count-1 (mod 256), stamped one second apart
// from `start`, each with a new segment id.
inline std::vector<RawEmbedding> rawEntries(std::size_t count, Date start, std::size_t firstAxis = 0)
{
    std::vector<RawEmbedding> entries;
    for (std::size_t i = 0; i < count; ++i) {
        entries.emplace_back(
            Platform::Uuid::random(), axis((firstAxis + i) % 256), start + std::chrono::seconds(static_cast<int>(i)));
    }
    return entries;
}

} // namespace Murmuro::testing
