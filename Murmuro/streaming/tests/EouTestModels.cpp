/*
 * Test doubles for an encoder, decoder and joint model set: scripted in-process models whose
 * outputs follow queued per-chunk plans, plus TorchScript sources and a vocabulary written to a
 * folder. Each encoder call records its mel input and consumes one ChunkPlan, so plan() must come
 * before the calls it shapes; the decoder records its targets and the joint turns encoder codes
 * into token ids. Records and plans share one mutex.
 */
#include "EouTestModels.h"

#include "Murmuro/shared/ModelNames.h"
#include "Murmuro/testing/TestFiles.h"
#include "Platform/json/Json.h"
#include "Platform/ml/testing/ScriptModelWriter.h"

#include <cmath>
#include <stdexcept>

namespace Murmuro::testing {

namespace {

using Platform::ml::DataType;
using Platform::ml::FeatureMap;
using Platform::ml::FeatureProvider;
using Platform::ml::FeatureValue;
using Platform::ml::MultiArray;

// Each call through a scripted model adds 1 to every cached element, so a cache fed back n times
// shows its start value plus n.
MultiArray plusOne(const MultiArray& cache)
{
    MultiArray next(cache.shape(), cache.dataType());
    for (std::int64_t index = 0; index < cache.count(); ++index) {
        next.setValue(index, cache.value(index) + 1);
    }
    return next;
}

const MultiArray& input(const FeatureProvider& inputs, const std::string& name)
{
    const auto value = inputs.featureValue(name);
    if (!value) {
        throw std::runtime_error("missing input " + name);
    }
    return value->multiArrayValue();
}

const char* const kEncoderSource = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    mel = inputs["audio_signal"].float()
    return {
        "encoded_output": mel[:, :, 0:2].contiguous(),
        "new_pre_cache": inputs["pre_cache"] + 1.0,
        "new_cache_last_channel": inputs["cache_last_channel"] + 1.0,
        "new_cache_last_time": inputs["cache_last_time"] + 1.0,
        "new_cache_last_channel_len": inputs["cache_last_channel_len"] + 1
    }
)";

const char* const kDecoderSource = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    label = inputs["targets"].float().reshape([1, 1, 1])
    return {
        "decoder": torch.zeros([1, 640, 1]) + label,
        "h_out": inputs["h_in"] + 1.0,
        "c_out": inputs["c_in"]
    }
)";

// Token 1024 when the encoder step's mean is below -15, otherwise 1026.
const char* const kJointSource = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    level = inputs["encoder_step"].mean()
    token = torch.where(level < -15.0, torch.full_like(level, 1024.0), torch.full_like(level, 1026.0))
    return {"token_id": token.reshape([1]).int()}
)";

} // namespace

// The encoder and decoder lambdas capture this, so the models must not be called after this object
// is destroyed, even if their shared pointers live on.
EouScriptedModels::EouScriptedModels()
    : encoder(std::make_shared<ScriptedModel>([this](const FeatureProvider& inputs) { return encode(inputs); }))
    , decoder(std::make_shared<ScriptedModel>([this](const FeatureProvider& inputs) {
        // Recorded under the lock before outputs are built; the decoder output carries the target
        // back so the joint sees it as decoder_step.
        const int target = static_cast<int>(ScriptedModel::inputValue(inputs, "targets"));
        {
            std::lock_guard lock(mutex_);
            targets_.push_back(target);
        }
        return FeatureMap {
            { "decoder", FeatureValue::withMultiArray(ScriptedModel::filledArray({ 1, 1, 1 }, target)) },
            { "h_out", FeatureValue::withMultiArray(plusOne(input(inputs, "h_in"))) },
            { "c_out", FeatureValue::withMultiArray(input(inputs, "c_in")) },
        };
    }))
    , joint(std::make_shared<ScriptedModel>([](const FeatureProvider& inputs) {
        const auto code = static_cast<int>(std::lround(ScriptedModel::inputValue(inputs, "encoder_step")));
        const auto last = static_cast<int>(std::lround(ScriptedModel::inputValue(inputs, "decoder_step")));
        // A code of 0, or one equal to the last target, gives 1026: encoder_step 7.2 with
        // decoder_step 7 gives 1026, and with decoder_step 3 it gives 7.
        const int token = code == 0 || code == last ? 1026 : code;
        return FeatureMap {
            { "token_id", FeatureValue::withMultiArray(ScriptedModel::filledArray({ 1 }, token, DataType::int32)) },
        };
    }))
{
}

void EouScriptedModels::plan(std::vector<ChunkPlan> chunks)
{
    std::lock_guard lock(mutex_);
    // Replaces any plans still pending instead of appending.
    plans_.assign(chunks.begin(), chunks.end());
}

std::vector<std::vector<float>> EouScriptedModels::encodedChunks() const
{
    std::lock_guard lock(mutex_);
    return encoded_;
}

std::vector<int> EouScriptedModels::decoderTargets() const
{
    std::lock_guard lock(mutex_);
    return targets_;
}

FeatureMap EouScriptedModels::encode(const FeatureProvider& inputs)
{
    ChunkPlan plan;
    {
        std::lock_guard lock(mutex_);
        const MultiArray& mel = input(inputs, "audio_signal");
        encoded_.push_back(mel.leadingFloats(mel.count()));
        // Without a pending plan a default-constructed ChunkPlan is used.
        if (!plans_.empty()) {
            plan = plans_.front();
            plans_.pop_front();
        }
    }
    // Thrown after the input was recorded and the plan consumed, so encodedChunks still lists the
    // failing call.
    if (plan.encoderThrows) {
        throw std::runtime_error("encoder failed");
    }
    // Code i becomes frame i of a 1 x 1 x n array; no codes give zero frames.
    MultiArray encoded({ 1, 1, static_cast<std::int64_t>(plan.codes.size()) }, DataType::float32);
    for (std::size_t frame = 0; frame < plan.codes.size(); ++frame) {
        encoded.setValue(static_cast<std::int64_t>(frame), plan.codes[frame]);
    }
    FeatureMap outputs {
        { "new_pre_cache", FeatureValue::withMultiArray(plusOne(input(inputs, "pre_cache"))) },
        { "new_cache_last_channel", FeatureValue::withMultiArray(plusOne(input(inputs, "cache_last_channel"))) },
        { "new_cache_last_time", FeatureValue::withMultiArray(plusOne(input(inputs, "cache_last_time"))) },
        { "new_cache_last_channel_len",
            FeatureValue::withMultiArray(plusOne(input(inputs, "cache_last_channel_len"))) },
    };
    // Dropping the key lets tests drive a reply without an encoded output.
    if (!plan.withoutEncodedOutput) {
        outputs.emplace("encoded_output", FeatureValue::withMultiArray(encoded));
    }
    return outputs;
}

void writeEouTorchScriptSet(const std::filesystem::path& folder)
{
    using Platform::ml::ScriptModelWriter;
    using Names = ModelNames::ParakeetEOU;
    ScriptModelWriter::write(folder / Names::encoderFile, kEncoderSource);
    ScriptModelWriter::write(folder / Names::decoderFile, kDecoderSource);
    ScriptModelWriter::write(folder / Names::jointFile, kJointSource);
    // The vocabulary maps id 1 to a single token.
    writeVocabulary(folder / Names::vocab, { { "1", "\u2581hi" } });
}

void writeVocabulary(const std::filesystem::path& file, const std::map<std::string, std::string>& entries)
{
    Platform::json::Json vocabulary = Platform::json::Json::object();
    for (const auto& [key, token] : entries) {
        vocabulary[key] = token;
    }
    writeFile(file, vocabulary.dump());
}

} // namespace Murmuro::testing
