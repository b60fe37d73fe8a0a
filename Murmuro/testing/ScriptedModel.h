#pragma once

#include "Platform/ml/Model.h"

#include <atomic>
#include <functional>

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

    explicit ScriptedModel(Script script, Platform::ml::ModelConfiguration configuration = {},
        Platform::ml::ModelDescription description = {});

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

    // Predictions that reached the script.
    int predictionCount() const noexcept { return predictionCount_.load(); }

    // Reads element `index` of an input array; throws PlatformError when the
    // input is missing.
    static double inputValue(const Platform::ml::FeatureProvider& input, const std::string& name,
        std::int64_t index = 0);

    // A dense array of `shape` with every element `value`.
    static Platform::ml::MultiArray filledArray(const Platform::ml::MultiArray::Shape& shape, double value,
        Platform::ml::DataType dataType = Platform::ml::DataType::float32);

private:
    Script script_;
    Platform::ml::ModelConfiguration configuration_;
    Platform::ml::ModelDescription description_;
    std::atomic<bool> honoursBackings_ { true };
    mutable std::atomic<int> predictionCount_ { 0 };
};

} // namespace Murmuro::testing
