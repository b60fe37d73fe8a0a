#pragma once

#include "Platform/CancellationToken.h"
#include "Platform/ml/FeatureProvider.h"
#include "Platform/ml/Model.h"

#include <memory>

namespace Murmuro {

// One prediction entry for every model call site: hands the input and options
// to the model unchanged and returns its output. The model's errors (and
// CancellationError) pass through.
std::shared_ptr<Platform::ml::FeatureProvider> compatPrediction(const Platform::ml::Model& model,
    const Platform::ml::FeatureProvider& input, const Platform::ml::PredictionOptions& options = {},
    const Platform::CancellationToken& token = {});

} // namespace Murmuro
