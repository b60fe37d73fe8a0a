/*
 * Runs a TorchScript module in a process of its own, reached through a ModelHostConnection that a
 * model, its siblings from function and its states all share. load starts the process and keeps
 * the method names it reports, and function gives siblings that call another of those methods.
 * Each prediction builds one HostRequest from the inputs, any state's carried pairs and the
 * caller's output backings, then makes one call. It wraps the reply's arrays in a
 * DictionaryFeatureProvider, copying into a backing where one was given.
 */
#include "Platform/ml/HostedModel.h"

#include "Platform/ml/HostedState.h"

#include "Platform/PlatformError.h"
#include "Platform/ml/ModelDescriptionFile.h"
#include "Platform/ml/ModelLoadFailure.h"
#include "Platform/ml/ModelHostStart.h"
#include "Platform/ml/ModelRuntime.h"
#include "Platform/ml/StridedCopy.h"

#include <algorithm>
#include <system_error>

namespace Platform::ml {

namespace {

const char* const kModuleFileName = "model.pt";

[[noreturn]] void fail(const std::string& message)
{
    throw PlatformError("MLModel", -1, message);
}

// An array with no elements may lack a data pointer, but a null array, or one with elements and no
// pointer, fails. The same array is returned so it can be used in place.
const MultiArray& withStorage(const std::string& name, const MultiArray& array)
{
    if (array.isNull() || (array.dataPointer() == nullptr && array.count() > 0)) {
        fail("Feature '" + name + "' has no array storage");
    }
    return array;
}

// The features that reach the module: the declared inputs when the model
// declares any, as the platform ignores undeclared features, else all. A
// declared input that the request's state carries may be left to it.
void addInputs(const FeatureProvider& input, const ModelDescription& description, HostRequest& request,
    std::vector<MultiArray>& arrays)
{
    // Whether the state's carried pairs name this input, so the process can fill it from what the
    // state holds.
    const auto carried = [&](const std::string& name) {
        return std::any_of(request.carried.begin(), request.carried.end(),
            [&](const CarriedFeature& feature) { return feature.input == name; });
    };
    // Keeps arrays and request.inputs in step, so the i-th header names the i-th array sent with
    // the call.
    const auto add = [&](const std::string& name, const FeatureValue& value) {
        arrays.push_back(withStorage(name, value.multiArrayValue()));
        request.inputs.push_back(ArrayHeader { name, arrays.back().dataType(), {} });
    };
    // An empty description, as a sibling from function has, sends every feature the provider has a
    // value for.
    if (description.inputDescriptionsByName.empty()) {
        for (const auto& name : input.featureNames()) {
            if (const auto value = input.featureValue(name)) {
                add(name, *value);
            }
        }
        return;
    }
    // Declared inputs go in the map's order, and undeclared features are left out.
    for (const auto& [name, feature] : description.inputDescriptionsByName) {
        const auto value = input.featureValue(name);
        if (value) {
            add(name, *value);
        } else if (!carried(name)) {
            fail("The model's input '" + name + "' is missing");
        }
    }
}

} // namespace

std::shared_ptr<HostedModel> HostedModel::load(ModelServerConnection& server,
    const std::filesystem::path& compiledModelFolder, const ModelConfiguration& configuration)
{
    ModelRuntime::ensureConfigured();
    std::error_code error;
    if (!std::filesystem::is_directory(compiledModelFolder, error)) {
        fail("Model folder not found: " + compiledModelFolder.string());
    }
    const auto file = compiledModelFolder / kModuleFileName;
    const auto fileBytes = std::filesystem::file_size(file, error);
    if (!std::filesystem::is_regular_file(file, error) || error) {
        fail("Model file not found: " + file.string());
    }
    ModelDescription description = ModelDescriptionFile::read(compiledModelFolder);
    const ModelHostStart start { file, ModelHostLimits::forModel(fileBytes), ModelRuntime::threadCount() };
    auto connection = std::make_shared<ModelHostConnection>(file, start.limits, server, server.start(start));
    // The reported method names become the set that function checks every later name against.
    const auto methods = connection->awaitLoad();
    if (std::find(methods.begin(), methods.end(), "forward") == methods.end()) {
        ModelLoadFailure::raise(file, "it has no forward method");
    }
    return std::make_shared<HostedModel>(std::move(connection),
        std::make_shared<const std::set<std::string>>(methods.begin(), methods.end()), configuration,
        std::move(description), "forward");
}

HostedModel::HostedModel(std::shared_ptr<ModelHostConnection> connection,
    std::shared_ptr<const std::set<std::string>> methods, const ModelConfiguration& configuration,
    ModelDescription description, std::string method)
    : connection_(std::move(connection))
    , methods_(std::move(methods))
    , configuration_(configuration)
    , description_(std::move(description))
    , method_(std::move(method))
{
}

std::shared_ptr<const Model> HostedModel::function(const std::string& name) const
{
    // An unreported name gives nullptr. A reported one gives a sibling with an empty description,
    // so its predictions send all of the caller's features.
    if (methods_->count(name) == 0) {
        return nullptr;
    }
    return std::make_shared<HostedModel>(connection_, methods_, configuration_, ModelDescription {}, name);
}

std::shared_ptr<FeatureProvider> HostedModel::prediction(
    const FeatureProvider& input, const PredictionOptions& options, const CancellationToken& token) const
{
    token.throwIfCancelled();
    return predict(input, nullptr, options, token);
}

std::unique_ptr<ModelState> HostedModel::makeState(const CancellationToken& token) const
{
    HostRequest request;
    request.kind = HostRequest::Kind::makeState;
    const auto reply = connection_->call(std::move(request), {}, token);
    // The process knows the state only by the number in its reply, and the HostedState drops it
    // there when destroyed.
    return std::make_unique<HostedState>(connection_, reply.reply.state);
}

std::shared_ptr<FeatureProvider> HostedModel::statefulPrediction(const FeatureProvider& input, ModelState& state,
    const PredictionOptions& options, const CancellationToken& token) const
{
    auto* hosted = dynamic_cast<HostedState*>(&state);
    // Comparing connections also accepts a state made by any sibling from function, since they
    // share one connection.
    if (hosted == nullptr || hosted->connection != connection_) {
        fail("The model state was not made by this model");
    }
    for (const auto& name : input.featureNames()) {
        if (name.rfind(ModelState::entryPrefix, 0) == 0) {
            fail("Feature '" + name + "' uses the name prefix of state entries");
        }
    }
    token.throwIfCancelled();
    // The Use lasts until return or throw, so a second prediction with this state fails at once
    // rather than losing one renewal.
    const HostedState::Use use(*hosted);
    try {
        return predict(input, hosted, options, token);
    } catch (...) {
        // A failed or cancelled call may still have renewed the state in the process, so what it
        // holds becomes unknown.
        hosted->noteUnanswered();
        throw;
    }
}

std::shared_ptr<FeatureProvider> HostedModel::predict(const FeatureProvider& input, HostedState* state,
    const PredictionOptions& options, const CancellationToken& token) const
{
    HostRequest request;
    request.method = method_;
    if (state != nullptr) {
        request.state = state->number;
        for (const auto& [output, carriedInput] : state->carried()) {
            request.carried.push_back(CarriedFeature { output, carriedInput });
        }
    }
    std::vector<MultiArray> arrays;
    addInputs(input, description_, request, arrays);
    // Only each backing's type and shape go with the request, since arrays carries the inputs
    // alone.
    for (const auto& [name, backing] : options.outputBackings) {
        withStorage(name, backing);
        request.backings.push_back(ArrayHeader { name, backing.dataType(), backing.shape() });
    }
    ModelHostConnection::Reply reply;
    {
        // The thread counts come from this scope, which ends right after the call.
        const ModelRuntime::PredictionScope threads;
        request.threads = static_cast<std::uint32_t>(threads.threads());
        request.tileThreads = static_cast<std::uint32_t>(threads.tileThreads());
        reply = connection_->call(std::move(request), arrays, token);
    }
    if (state != nullptr) {
        state->noteAnswered(reply.reply.held);
    }
    FeatureMap features;
    for (std::size_t i = 0; i < reply.outputs.size(); ++i) {
        const std::string& name = reply.reply.outputs[i].name;
        // Without a backing, the reply's array is the value. With one, the dense reply bytes are
        // copied into the backing by its strides, and the caller's own handle is returned.
        const auto backing = options.outputBackings.find(name);
        if (backing == options.outputBackings.end()) {
            features.emplace(name, FeatureValue::withMultiArray(std::move(reply.outputs[i])));
            continue;
        }
        StridedCopy::fromDense(reply.outputs[i].dataPointer(), backing->second);
        features.emplace(name, FeatureValue::withMultiArray(backing->second));
    }
    return std::make_shared<DictionaryFeatureProvider>(std::move(features));
}

} // namespace Platform::ml
