/*
 * Passes the input, options and cancellation token straight to the model and returns the model's
 * output provider.
 */
#include "Murmuro/shared/CompatPrediction.h"

namespace Murmuro {

std::shared_ptr<Platform::ml::FeatureProvider> compatPrediction(const Platform::ml::Model& model,
    const Platform::ml::FeatureProvider& input, const Platform::ml::PredictionOptions& options,
    const Platform::CancellationToken& token)
{
    return model.prediction(input, options, token);
}

} // namespace Murmuro
