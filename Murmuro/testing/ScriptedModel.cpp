/*
 * Answers predictions by running a test script. prediction serves only a stateless script.
 * statefulPrediction checks that the State came from this model and adds the held inputs it
 * carries. It then runs whichever script the model has and stores the carried outputs back in the
 * State. Both paths end in answer, which applies the output backings. makeState gives each State
 * this model as owner and its own initial entries, and the counters are atomic.
 */
#include "Murmuro/testing/ScriptedModel.h"

#include "Platform/PlatformError.h"

#include <vector>

namespace Murmuro::testing {

namespace {

using Platform::ml::FeatureMap;
using Platform::ml::FeatureValue;
using Platform::ml::MultiArray;

[[noreturn]] void fail(const std::string& message)
{
    // Every failure uses domain "MLModel" with code -1.
    throw Platform::PlatformError("MLModel", -1, message);
}

// A private copy of a backed output, so no backing write can change an output
// that is still to be written (an output may be the very input array).
MultiArray detachedCopy(const MultiArray& array)
{
    MultiArray copy(array.shape(), array.dataType());
    copy.copyData(array);
    return copy;
}

} // namespace

ScriptedModel::ScriptedModel(
    Script script, Platform::ml::ModelConfiguration configuration, Platform::ml::ModelDescription description)
    : script_(std::move(script))
    , configuration_(configuration)
    , description_(std::move(description))
{
}

ScriptedModel::ScriptedModel(StatefulScript script, std::map<std::string, std::vector<float>> initialEntries,
    Platform::ml::ModelConfiguration configuration, Platform::ml::ModelDescription description)
    : statefulScript_(std::move(script))
    , initialEntries_(std::move(initialEntries))
    , configuration_(configuration)
    , description_(std::move(description))
{
}

std::shared_ptr<Platform::ml::FeatureProvider> ScriptedModel::prediction(const Platform::ml::FeatureProvider& input,
    const Platform::ml::PredictionOptions& options, const Platform::CancellationToken& token) const
{
    token.throwIfCancelled();
    // A model built from a StatefulScript has an empty script_, so it answers only through
    // statefulPrediction.
    if (!script_) {
        fail("The model needs its state: predict with a state from makeState");
    }
    ++predictionCount_;
    return answer(script_(input), options);
}

std::unique_ptr<Platform::ml::ModelState> ScriptedModel::makeState(const Platform::CancellationToken& token) const
{
    token.throwIfCancelled();
    ++stateCount_;
    // Each State gets its own copy of initialEntries_ and a pointer to this model, which the owner
    // check in statefulPrediction compares against.
    return std::make_unique<State>(this, initialEntries_);
}

std::shared_ptr<Platform::ml::FeatureProvider> ScriptedModel::statefulPrediction(
    const Platform::ml::FeatureProvider& input, Platform::ml::ModelState& state,
    const Platform::ml::PredictionOptions& options, const Platform::CancellationToken& token) const
{
    // The state is checked before the cancellation token, so a foreign state fails even when the
    // token is cancelled.
    auto* scriptedState = dynamic_cast<State*>(&state);
    if (scriptedState == nullptr || scriptedState->owner != this) {
        fail("The model state was not made by this model");
    }
    token.throwIfCancelled();
    ++predictionCount_;
    // The held inputs the caller did not give, as the runtime adds them.
    FeatureMap given;
    for (const auto& name : input.featureNames()) {
        given.insert_or_assign(name, *input.featureValue(name));
    }
    // A held value fills a carried input only when the caller did not give that input, so a given
    // input always wins.
    for (const auto& [output, carried] : state.carried()) {
        const auto held = scriptedState->held.find(carried);
        if (held != scriptedState->held.end() && !given.contains(carried)) {
            given.insert_or_assign(carried, held->second);
        }
    }
    const Platform::ml::DictionaryFeatureProvider provider(std::move(given));
    // A model made from a stateless Script still runs here, on the merged inputs.
    FeatureMap outputs = statefulScript_ ? statefulScript_(provider, *scriptedState) : script_(provider);
    std::set<std::string> renewed;
    // Each carried output is stored in the state under its input's name and removed from the
    // returned outputs.
    for (const auto& [output, carried] : state.carried()) {
        const auto answered = outputs.find(output);
        if (answered != outputs.end()) {
            scriptedState->held.insert_or_assign(carried, answered->second);
            outputs.erase(answered);
            renewed.insert(carried);
        }
    }
    scriptedState->noteAnswered(std::move(renewed));
    return answer(std::move(outputs), options);
}

std::shared_ptr<Platform::ml::FeatureProvider> ScriptedModel::answer(
    FeatureMap outputs, const Platform::ml::PredictionOptions& options) const
{
    // After ignoreOutputBackings the script's outputs come back unchanged.
    if (!honoursBackings_) {
        return std::make_shared<Platform::ml::DictionaryFeatureProvider>(std::move(outputs));
    }
    std::vector<std::pair<std::string, MultiArray>> writes;
    // Every backing is checked and every value snapshotted before any write, so a failing backing
    // leaves all backings untouched.
    for (const auto& [name, backing] : options.outputBackings) {
        const auto output = outputs.find(name);
        if (output == outputs.end()) {
            fail("The model has no output named '" + name + "' for its output backing");
        }
        const MultiArray& value = output->second.multiArrayValue();
        // Only element counts are compared, so a [2, 3] backing accepts a [6] output.
        if (value.count() != backing.count()) {
            fail("Output backing for '" + name + "' has shape " + backing.shapeString()
                + " but the model's output has shape " + value.shapeString());
        }
        writes.emplace_back(name, detachedCopy(value));
    }
    for (const auto& [name, value] : writes) {
        MultiArray backing = options.outputBackings.at(name);
        backing.copyData(value);
        // The output is replaced by the backing array after its data is filled.
        outputs.insert_or_assign(name, FeatureValue::withMultiArray(backing));
    }
    return std::make_shared<Platform::ml::DictionaryFeatureProvider>(std::move(outputs));
}

double ScriptedModel::inputValue(
    const Platform::ml::FeatureProvider& input, const std::string& name, std::int64_t index)
{
    const auto value = input.featureValue(name);
    if (!value) {
        fail("The model has no input named '" + name + "'");
    }
    // Reads element `index` as a double, whatever the array's data type.
    return value->multiArrayValue().value(index);
}

MultiArray ScriptedModel::filledArray(const MultiArray::Shape& shape, double value, Platform::ml::DataType dataType)
{
    MultiArray array(shape, dataType);
    for (std::int64_t i = 0; i < array.count(); ++i) {
        array.setValue(i, value);
    }
    return array;
}

} // namespace Murmuro::testing
