#pragma once

#include "Platform/CancellationToken.h"
#include "Platform/ml/FeatureProvider.h"
#include "Platform/ml/ModelConfiguration.h"
#include "Platform/ml/ModelDescription.h"
#include "Platform/ml/ModelState.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace Platform::ml {

// Where a prediction should write some of its outputs: the named arrays are
// filled in place (honouring their strides) and returned as those outputs.
struct PredictionOptions {
    std::map<std::string, MultiArray> outputBackings;
};

// A loaded model. A compiled model is a folder ("<Name>.mlmodelc") holding
// "model.pt", a TorchScript module whose forward takes and returns a
// Dict[str, Tensor] keyed by feature name. Beside it, "inputs.json" and
// "outputs.json" may declare the model's inputs and outputs (see
// ModelDescriptionFile).
//
// A model file is code, and this program never runs it: each model loads,
// and predicts, in a confined process of its own (see HostedModel,
// ModelHost), which may crash or be ended without harm to the program or
// its other models.
//
// A loaded model is immutable and may be shared between threads; predictions
// may run concurrently.
class Model {
public:
    virtual ~Model() = default;

    // Loads "<compiledModelFolder>/model.pt" and its input description, if
    // any. Throws PlatformError (domain "MLModel") when the folder or the
    // module is missing or unreadable, or the description is malformed, or
    // the model does not load (see ModelLoadFailure).
    static std::shared_ptr<Model> load(
        const std::filesystem::path& compiledModelFolder, const ModelConfiguration& configuration = {});

    virtual const ModelConfiguration& configuration() const = 0;

    // The inputs and outputs the model declares; empty when it declares
    // none. The reference lives as long as the model.
    virtual const ModelDescription& modelDescription() const;

    // Runs the model on the input features. When the model declares inputs
    // only those reach the module and others are ignored, as the platform
    // ignores undeclared features; otherwise every input is passed on. Arrays may have any strides;
    // float32, float16, float64 and int32 inputs and outputs are supported
    // (integer outputs wider than 32 bits come back as int32). Throws
    // PlatformError (domain "MLModel") when an input (a declared one, or
    // one the module reads) is missing or the module
    // fails, with the code ModelLoadFailure::stoppedCode when the model's
    // process ended (then every later prediction fails so too), and
    // CancellationError when the token is cancelled (a prediction under way
    // is given time to return, and its process is ended when it does not;
    // see ModelHostConnection).
    virtual std::shared_ptr<FeatureProvider> prediction(const FeatureProvider& input,
        const PredictionOptions& options = {}, const CancellationToken& token = {}) const = 0;

    // A fresh state for one run of a stateful model (see ModelState).
    // Throws PlatformError (domain "MLModel") when the model keeps no state
    // or cannot make it, or its process does not answer (see
    // ModelHostConnection), and CancellationError.
    virtual std::unique_ptr<ModelState> makeState(const CancellationToken& token = {}) const;

    // Runs a stateful model: as above, with `state`'s entries passed in and
    // the entries the model returns kept in `state`. `state` must come from
    // this model's makeState; a prediction that throws may leave it part-way
    // updated. Throws as above, and PlatformError when `state` is not this
    // model's kind of state, serves another prediction meanwhile, or the
    // model returns an entry its state does not have.
    std::shared_ptr<FeatureProvider> prediction(const FeatureProvider& input, ModelState& state,
        const PredictionOptions& options = {}, const CancellationToken& token = {}) const
    {
        return statefulPrediction(input, state, options, token);
    }

    // Another function of the same model: a method `name` of the module,
    // taking and returning Dict[str, Tensor] like forward and sharing its
    // weights. It declares no inputs of its own. Null when the model has no
    // such function (the default).
    virtual std::shared_ptr<const Model> function(const std::string& name) const;

protected:
    // The stateful prediction; by default the model keeps no state and
    // throws PlatformError.
    virtual std::shared_ptr<FeatureProvider> statefulPrediction(const FeatureProvider& input, ModelState& state,
        const PredictionOptions& options, const CancellationToken& token) const;
};

} // namespace Platform::ml
