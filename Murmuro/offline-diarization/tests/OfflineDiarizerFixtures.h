#pragma once

#include "Murmuro/offline-diarization/OfflineDiarizerModels.h"
#include "Murmuro/testing/DiarizerTestModels.h"
#include "Murmuro/testing/LoopbackHub.h"
#include "Murmuro/testing/OfflineDiarizerTestModels.h"
#include "Murmuro/testing/ScriptedModel.h"
#include "Platform/ReadWholeFile.h"
#include "Platform/testing/ScratchDirectory.h"

#include <functional>
#include <memory>
#include <vector>

namespace offline_diarizer_fixtures {

// The generated set's PLDA scale: at 1 the two voices' rho lie so close,
// relative to psi, that VBx takes them for one speaker.
constexpr double rhoScale = 10.0;

// A models root holding the generated set in its repository folder, written
// once per test executable.
inline const std::filesystem::path& generatedModelsRoot()
{
    static const ScratchDirectory root;
    static const bool written = [] {
        Murmuro::testing::OfflineDiarizerTestModels::write(root / "speaker-diarization-coreml", rhoScale);
        return true;
    }();
    (void)written;
    return root.path();
}

// The generated set, loaded once.
inline const Murmuro::OfflineDiarizerModels& generatedModels()
{
    static const Murmuro::OfflineDiarizerModels models = Murmuro::OfflineDiarizerModels::load(generatedModelsRoot());
    return models;
}

// Every file of the generated repository folder, served as the diarizer's
// repository.
inline void serveGeneratedSet(Murmuro::testing::LoopbackHub& hub)
{
    const auto repository = generatedModelsRoot() / "speaker-diarization-coreml";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(repository)) {
        if (entry.is_regular_file()) {
            hub.addFile("Ondaria/speaker-diarization-coreml",
                std::filesystem::relative(entry.path(), repository).generic_string(),
                Platform::readWholeFile(entry.path()));
        }
    }
}

// `turns` turns of 4.8 s of voice and 0.2 s of silence, the low voice first
// and the high one second: voice i runs from 5 i to 5 i + 4.8 seconds.
inline std::vector<float> alternatingVoicesWithPauses(int turns)
{
    using Murmuro::testing::DiarizerTestModels;
    std::vector<float> audio;
    for (int turn = 0; turn < turns; ++turn) {
        const auto voice = DiarizerTestModels::voice(
            turn % 2 == 0 ? DiarizerTestModels::lowVoiceHz : DiarizerTestModels::highVoiceHz, 4.8);
        audio.insert(audio.end(), voice.begin(), voice.end());
        audio.insert(audio.end(), 3200, 0.0f);
    }
    return audio;
}

// A model that runs `before` and then `model`'s prediction, with `model`'s
// configuration and description; whatever `before` throws ends the
// prediction.
inline std::shared_ptr<Murmuro::testing::ScriptedModel> delegatingModel(
    std::shared_ptr<const Platform::ml::Model> model, std::function<void()> before)
{
    const auto configuration = model->configuration();
    const auto description = model->modelDescription();
    return std::make_shared<Murmuro::testing::ScriptedModel>(
        [model = std::move(model), before = std::move(before)](const Platform::ml::FeatureProvider& input) {
            before();
            const auto output = model->prediction(input);
            Platform::ml::FeatureMap features;
            for (const auto& name : output->featureNames()) {
                features.emplace(name, *output->featureValue(name));
            }
            return features;
        },
        configuration, description);
}

// The generated segmentation with its class scores scaled up a hundredfold:
// the losing classes' probabilities come out exactly 0 rather than about
// 5e-5, so silence and the local speakers nobody is have empty masks and
// give no embedding.
inline std::shared_ptr<Murmuro::testing::ScriptedModel> sharpenedSegmentation()
{
    const auto model = generatedModels().segmentationModel;
    return std::make_shared<Murmuro::testing::ScriptedModel>(
        [model](const Platform::ml::FeatureProvider& input) {
            const auto scores = model->prediction(input)->featureValue("segments")->multiArrayValue();
            std::vector<float> values = scores.leadingFloats(scores.count());
            Platform::ml::MultiArray sharpened(scores.shape(), Platform::ml::DataType::float32);
            auto* destination = static_cast<float*>(sharpened.dataPointer());
            for (std::size_t i = 0; i < values.size(); ++i) {
                destination[i] = values[i] * 100.0f;
            }
            return Platform::ml::FeatureMap { { "segments", Platform::ml::FeatureValue::withMultiArray(sharpened) } };
        },
        model->configuration(), model->modelDescription());
}

} // namespace offline_diarizer_fixtures
