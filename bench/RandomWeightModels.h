#pragma once

// Building blocks of the benchmarks' random-weight TorchScript models of a
// real model's size.

#include "Platform/ml/testing/ScriptModelWriter.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

// `source` with every placeholder name replaced by its number, so a model's
// sizes are written once, in C++.
inline std::string withNumbers(std::string source, const std::vector<std::pair<std::string, int>>& values)
{
    for (const auto& [name, value] : values) {
        for (auto at = source.find(name); at != std::string::npos; at = source.find(name)) {
            source.replace(at, name.size(), std::to_string(value));
        }
    }
    return source;
}

// Random weights scaled by 1 / sqrt(fan-in), so activations stay finite.
inline Platform::ml::ScriptModelWriter::FloatTensor randomWeights(
    std::vector<std::int64_t> shape, std::int64_t fanIn, std::mt19937& random)
{
    std::int64_t count = 1;
    for (const auto dimension : shape) {
        count *= dimension;
    }
    std::normal_distribution<float> normal(0.0f, 1.0f / std::sqrt(static_cast<float>(fanIn)));
    Platform::ml::ScriptModelWriter::FloatTensor tensor { std::move(shape), {} };
    tensor.values.resize(static_cast<std::size_t>(count));
    for (float& value : tensor.values) {
        value = normal(random);
    }
    return tensor;
}

inline std::int64_t parameterCount(const std::map<std::string, Platform::ml::ScriptModelWriter::FloatTensor>& weights)
{
    std::int64_t parameters = 0;
    for (const auto& [name, tensor] : weights) {
        parameters += static_cast<std::int64_t>(tensor.values.size());
    }
    return parameters;
}
