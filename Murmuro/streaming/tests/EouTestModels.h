#pragma once

#include "Murmuro/testing/ScriptedModel.h"
#include "Platform/ml/Model.h"

#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Murmuro::testing {

// Scripted end-of-utterance models whose tokens a test plans chunk by chunk:
// - encoder: answers each chunk with the next plan (the empty plan when none
//   is left): "encoded_output" [1, 1, T] holding the plan's codes, one per
//   frame, and the caches plus 1 (so they count chunks); it records the
//   chunk's mel features and throws or leaves out "encoded_output" when the
//   plan says so;
// - decoder: "decoder" [1, 1, 1] holding "targets", "h_out" = "h_in" + 1
//   (it counts runs), "c_out" = "c_in";
// - joint: the frame's code, except blank for a code of 0 or one equal to
//   the last token (a frame emits its code once).
//
// Codes: 0 blank, 1024 end of utterance, others token ids.
class EouScriptedModels {
public:
    struct ChunkPlan {
        std::vector<int> codes { 0, 0 };
        bool encoderThrows = false;
        bool withoutEncodedOutput = false;
    };

    EouScriptedModels();

    void plan(std::vector<ChunkPlan> chunks);
    // Each chunk's flat mel features as the encoder received them.
    std::vector<std::vector<float>> encodedChunks() const;
    // The "targets" of every decoder run.
    std::vector<int> decoderTargets() const;

    std::shared_ptr<ScriptedModel> encoder;
    std::shared_ptr<ScriptedModel> decoder;
    std::shared_ptr<ScriptedModel> joint;

private:
    Platform::ml::FeatureMap encode(const Platform::ml::FeatureProvider& inputs);

    mutable std::mutex mutex_;
    std::deque<ChunkPlan> plans_;
    std::vector<std::vector<float>> encoded_;
    std::vector<int> targets_;
};

// The generated TorchScript set, written into a model folder with its
// "vocab.json": the encoder's "encoded_output" [1, 128, 2] is the chunk's
// first two mel frames and its new caches are the old ones plus 1; the joint
// answers end of utterance (1024) for a frame whose mean mel is below -15
// (silence) and blank (1026) otherwise; the decoder echoes "targets".
void writeEouTorchScriptSet(const std::filesystem::path& folder);

// "vocab.json" with the given entries.
void writeVocabulary(const std::filesystem::path& file, const std::map<std::string, std::string>& entries);

} // namespace Murmuro::testing
