#pragma once

#include "Platform/CancellationToken.h"
#include "Platform/ml/FeatureProvider.h"
#include "Platform/ml/Model.h"

#include <memory>
#include <optional>
#include <span>
#include <string>

namespace Murmuro {

// How every PocketTTS model is called and read: a dictionary of named
// tensors in, default options, and outputs looked up by name.
struct PocketTtsPrediction {
    PocketTtsPrediction() = delete;

    static std::shared_ptr<Platform::ml::FeatureProvider> run(const Platform::ml::Model& model,
        Platform::ml::FeatureMap inputs, const Platform::CancellationToken& cancellation);
    // The same with the model's state.
    static std::shared_ptr<Platform::ml::FeatureProvider> run(const Platform::ml::Model& model,
        Platform::ml::FeatureMap inputs, Platform::ml::ModelState& state,
        const Platform::CancellationToken& cancellation);

    // The output `name` when it is present and holds an array.
    static std::optional<Platform::ml::FeatureValue> output(
        const Platform::ml::FeatureProvider& outputs, const std::string& name);

    // A dense float32 tensor of `shape` holding the first values of
    // `values`, filled by one block copy. std::invalid_argument when there
    // are fewer values than the shape has elements.
    static Platform::ml::MultiArray floatTensor(
        const Platform::ml::MultiArray::Shape& shape, std::span<const float> values);
    // The same as a feature.
    static Platform::ml::FeatureValue floatFeature(
        const Platform::ml::MultiArray::Shape& shape, std::span<const float> values);
};

} // namespace Murmuro
