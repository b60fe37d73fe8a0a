/*
 * Thin helpers around Platform::ml prediction. Inputs are moved into a DictionaryFeatureProvider
 * and passed with default options and the token. Outputs are read back by name, and float tensors
 * are built from spans with one memcpy.
 */
#include "Murmuro/pockettts/PocketTtsPrediction.h"

#include <cstring>
#include <stdexcept>

namespace Murmuro {

std::shared_ptr<Platform::ml::FeatureProvider> PocketTtsPrediction::run(
    const Platform::ml::Model& model, Platform::ml::FeatureMap inputs, const Platform::CancellationToken& cancellation)
{
    // The braces pass default-constructed prediction options.
    return model.prediction(Platform::ml::DictionaryFeatureProvider(std::move(inputs)), {}, cancellation);
}

std::shared_ptr<Platform::ml::FeatureProvider> PocketTtsPrediction::run(const Platform::ml::Model& model,
    Platform::ml::FeatureMap inputs, Platform::ml::ModelState& state, const Platform::CancellationToken& cancellation)
{
    return model.prediction(Platform::ml::DictionaryFeatureProvider(std::move(inputs)), state, {}, cancellation);
}

std::optional<Platform::ml::FeatureValue> PocketTtsPrediction::output(
    const Platform::ml::FeatureProvider& outputs, const std::string& name)
{
    auto value = outputs.featureValue(name);
    // A feature that exists but holds no multi-array is treated like an absent one.
    if (!value || value->multiArrayValue().isNull()) {
        return std::nullopt;
    }
    return value;
}

Platform::ml::MultiArray PocketTtsPrediction::floatTensor(
    const Platform::ml::MultiArray::Shape& shape, std::span<const float> values)
{
    Platform::ml::MultiArray tensor(shape, Platform::ml::DataType::float32);
    // Extra values beyond tensor.count() are ignored: shape {1, 4} with 6 values takes the first
    // 4.
    if (values.size() < static_cast<std::size_t>(tensor.count())) {
        throw std::invalid_argument("PocketTtsPrediction::floatTensor: fewer values than the shape holds");
    }
    std::memcpy(tensor.dataPointer(), values.data(), static_cast<std::size_t>(tensor.count()) * sizeof(float));
    return tensor;
}

Platform::ml::FeatureValue PocketTtsPrediction::floatFeature(
    const Platform::ml::MultiArray::Shape& shape, std::span<const float> values)
{
    return Platform::ml::FeatureValue::withMultiArray(floatTensor(shape, values));
}

} // namespace Murmuro
