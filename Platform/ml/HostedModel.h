#pragma once

#include "Platform/ml/Model.h"
#include "Platform/ml/ModelHostConnection.h"

#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace Platform::ml {

class HostedState;

// A model loaded in a process of its own (see ModelHost), which this
// program talks to through its connection: what Model::load returns. Its
// functions and states share the process, and every model makes states:
// with no make_state method they hold only what they carry (see
// ModelState::carry).
class HostedModel final : public Model {
public:
    // Has `server` start a process for the folder's "model.pt" and waits for its
    // load. Throws as Model::load.
    static std::shared_ptr<HostedModel> load(ModelServerConnection& server,
        const std::filesystem::path& compiledModelFolder, const ModelConfiguration& configuration);

    HostedModel(std::shared_ptr<ModelHostConnection> connection, std::shared_ptr<const std::set<std::string>> methods,
        const ModelConfiguration& configuration, ModelDescription description, std::string method);

    const ModelConfiguration& configuration() const override { return configuration_; }
    const ModelDescription& modelDescription() const override { return description_; }
    std::shared_ptr<const Model> function(const std::string& name) const override;
    std::shared_ptr<FeatureProvider> prediction(
        const FeatureProvider& input, const PredictionOptions& options, const CancellationToken& token) const override;
    std::unique_ptr<ModelState> makeState(const CancellationToken& token = {}) const override;

    // The process the model runs in.
    pid_t process() const { return connection_->process(); }

protected:
    std::shared_ptr<FeatureProvider> statefulPrediction(const FeatureProvider& input, ModelState& state,
        const PredictionOptions& options, const CancellationToken& token) const override;

private:
    // With the state's number and what it carries, when there is one.
    std::shared_ptr<FeatureProvider> predict(const FeatureProvider& input, HostedState* state,
        const PredictionOptions& options, const CancellationToken& token) const;

    std::shared_ptr<ModelHostConnection> connection_;
    std::shared_ptr<const std::set<std::string>> methods_;
    ModelConfiguration configuration_;
    ModelDescription description_;
    std::string method_;
};

} // namespace Platform::ml
