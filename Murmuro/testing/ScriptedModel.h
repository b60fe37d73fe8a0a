#pragma once

#include "Platform/ml/Model.h"

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Murmuro::testing {

// A scripted stand-in for a loaded model. Each prediction asks the script for
// the outputs, then behaves as the runtime does with output backings: every
// backed output is copied into its backing (honouring the backing's strides,
// after all outputs are computed, so a backing that is also an input is read
// before it is written) and handed back as that very array. A backing naming
// an output the script did not produce, or of another element count, fails
// like the runtime does (PlatformError, domain "MLModel").
//
// The script runs on the predicting thread; a script shared by concurrent
// predictions must guard what it records.
class ScriptedModel final : public Platform::ml::Model {
public:
    using Script = std::function<Platform::ml::FeatureMap(const Platform::ml::FeatureProvider& input)>;

    // The state of a scripted model: named value lists a stateful script
    // reads and changes, starting as the model's initial entries in every
    // state it makes, and what the predictions carry (see ModelState::carry),
    // as the script answered it.
    struct State final : Platform::ml::ModelState {
        State(const ScriptedModel* owner, std::map<std::string, std::vector<float>> entries)
            : owner(owner)
            , entries(std::move(entries))
        {
        }

        Platform::ml::FeatureMap heldInputs(const Platform::CancellationToken& = {}) const override { return held; }
        void noteAnswered(std::set<std::string> inputs) { noteRenewed(std::move(inputs)); }

        const ScriptedModel* const owner;
        std::map<std::string, std::vector<float>> entries;
        Platform::ml::FeatureMap held;
    };
    using StatefulScript
        = std::function<Platform::ml::FeatureMap(const Platform::ml::FeatureProvider& input, State& state)>;

    explicit ScriptedModel(Script script, Platform::ml::ModelConfiguration configuration = {},
        Platform::ml::ModelDescription description = {});
    // A stateful model: makeState gives a State holding `initialEntries`,
    // and only predictions with such a state run the script (one without
    // fails like the runtime does). A model of a stateless script makes
    // states too, which hold only what they carry.
    ScriptedModel(StatefulScript script, std::map<std::string, std::vector<float>> initialEntries,
        Platform::ml::ModelConfiguration configuration = {}, Platform::ml::ModelDescription description = {});

    using Platform::ml::Model::prediction;

    const Platform::ml::ModelConfiguration& configuration() const override { return configuration_; }
    // The description given at construction; the script is not held to it.
    const Platform::ml::ModelDescription& modelDescription() const override { return description_; }

    // Throws CancellationError before running the script when `token` is
    // cancelled; exceptions of the script pass through.
    std::shared_ptr<Platform::ml::FeatureProvider> prediction(const Platform::ml::FeatureProvider& input,
        const Platform::ml::PredictionOptions& options = {},
        const Platform::CancellationToken& token = {}) const override;

    // From now on answer with the script's arrays as they are, ignoring output
    // backings, like a runtime that does not honour them: lets a test hand its
    // caller outputs that backings would have refused or reshaped.
    void ignoreOutputBackings() noexcept { honoursBackings_ = false; }

    std::unique_ptr<Platform::ml::ModelState> makeState(const Platform::CancellationToken& token = {}) const override;

    // Predictions that reached the script.
    int predictionCount() const noexcept { return predictionCount_.load(); }
    // States made so far.
    int stateCount() const noexcept { return stateCount_.load(); }

    // Reads element `index` of an input array; throws PlatformError when the
    // input is missing.
    static double inputValue(
        const Platform::ml::FeatureProvider& input, const std::string& name, std::int64_t index = 0);

    // A dense array of `shape` with every element `value`.
    static Platform::ml::MultiArray filledArray(const Platform::ml::MultiArray::Shape& shape, double value,
        Platform::ml::DataType dataType = Platform::ml::DataType::float32);

protected:
    std::shared_ptr<Platform::ml::FeatureProvider> statefulPrediction(const Platform::ml::FeatureProvider& input,
        Platform::ml::ModelState& state, const Platform::ml::PredictionOptions& options,
        const Platform::CancellationToken& token) const override;

private:
    std::shared_ptr<Platform::ml::FeatureProvider> answer(
        Platform::ml::FeatureMap outputs, const Platform::ml::PredictionOptions& options) const;

    Script script_;
    StatefulScript statefulScript_;
    std::map<std::string, std::vector<float>> initialEntries_;
    Platform::ml::ModelConfiguration configuration_;
    Platform::ml::ModelDescription description_;
    std::atomic<bool> honoursBackings_ { true };
    mutable std::atomic<int> predictionCount_ { 0 };
    mutable std::atomic<int> stateCount_ { 0 };
};

} // namespace Murmuro::testing
