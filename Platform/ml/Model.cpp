/*
 * Supplies the base model's defaults: loading goes through a hosted model on the shared server
 * connection, and the optional features (extra functions, state, a description) answer as absent
 * or throw.
 */
#include "Platform/ml/Model.h"

#include "Platform/PlatformError.h"
#include "Platform/ml/HostedModel.h"
#include "Platform/ml/ModelServerConnection.h"

namespace Platform::ml {

namespace {

// Both stateless-model failures share code -1 in the "MLModel" domain, so callers cannot tell them
// apart by code.
[[noreturn]] void keepsNoState(const std::string& message)
{
    throw PlatformError("MLModel", -1, message);
}

} // namespace

std::shared_ptr<Model> Model::load(
    const std::filesystem::path& compiledModelFolder, const ModelConfiguration& configuration)
{
    return HostedModel::load(ModelServerConnection::shared(), compiledModelFolder, configuration);
}

std::shared_ptr<const Model> Model::function(const std::string&) const
{
    return nullptr;
}

std::unique_ptr<ModelState> Model::makeState(const CancellationToken&) const
{
    keepsNoState("The model keeps no state");
}

std::shared_ptr<FeatureProvider> Model::statefulPrediction(
    const FeatureProvider&, ModelState&, const PredictionOptions&, const CancellationToken&) const
{
    keepsNoState("The model keeps no state");
}

ModelState::~ModelState() = default;

const ModelDescription& Model::modelDescription() const
{
    // A function-local static outlives every model, so the returned reference stays valid, and all
    // models without a description share it.
    static const ModelDescription empty;
    return empty;
}

} // namespace Platform::ml
