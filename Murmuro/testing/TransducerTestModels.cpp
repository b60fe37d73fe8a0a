/*
 * Builds ASR model sets whose transcript can be read directly from the audio's sample levels.
 * There are two variants with the same arithmetic: TorchScript sources written to disk and loaded
 * as real models, and in-process scripted models that can run optional hooks first. The
 * preprocessor passes samples through unchanged. The encoder averages each 1280-sample frame and
 * repeats that mean across 1024 hidden rows. The decoder echoes its label and advances its state.
 * The joint turns a frame mean back into a token id, or into the release's blank where the mean is
 * exactly zero. levelCodedAudio produces audio that encodes chosen tokens this way, and modelSet
 * bundles the four models with a vocabulary.
 */
#include "Murmuro/testing/TransducerTestModels.h"

#include "Murmuro/testing/ScriptedModel.h"
#include "Platform/audio/AudioFileWriter.h"
#include "Platform/ml/testing/ScriptModelWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Murmuro::testing {

namespace {

using Platform::ml::DataType;
using Platform::ml::FeatureMap;
using Platform::ml::FeatureProvider;
using Platform::ml::FeatureValue;
using Platform::ml::Model;
using Platform::ml::MultiArray;

// Frame size, hidden widths and the level scale must agree with the same numbers written literally
// into the TorchScript sources below.
constexpr std::int64_t kFrameSamples = 1280;
constexpr std::int64_t kEncoderHidden = 1024;
constexpr std::int64_t kDecoderHidden = 640;
constexpr double kLevelScale = 10000.0;

const char* const kPreprocessorSource = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {
        "mel": inputs["audio_signal"].clone(),
        "mel_length": inputs["audio_length"].clone()
    }
)";

// Pads the last frame with zeros and averages over the full 1280 samples, exactly as encode()
// does, so both variants give identical frame means.
const char* const kEncoderSource = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    mel = inputs["mel"].float()
    count = mel.size(1)
    frames = (count + 1279) // 1280
    padded = torch.cat([mel, torch.zeros([1, frames * 1280 - count])], 1)
    means = padded.reshape([1, frames, 1280]).mean(2)
    encoder = means.reshape([1, 1, frames]).expand([1, 1024, frames]).contiguous()
    length = torch.div(inputs["mel_length"].long() + 1279, 1280, rounding_mode="floor")
    return {
        "encoder": encoder,
        "encoder_length": length.int()
    }
)";

// h_out adds 1 each call, so h counts decoder steps, while c_out accumulates the labels seen.
const char* const kDecoderSource = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    label = inputs["targets"].float().reshape([1, 1, 1])
    return {
        "decoder": torch.zeros([1, 640, 1]) + label,
        "h_out": inputs["h_in"] + 1.0,
        "c_out": inputs["c_in"] + label
    }
)";

// BLANK is replaced by the release's blank id.
const char* const kJointSource = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    value = inputs["encoder_step"][0, 0, 0]
    token = torch.where(value == 0.0, torch.full_like(value, BLANK), torch.round(value * 10000.0))
    return {
        "token_id": token.reshape([1, 1, 1]).int(),
        "token_prob": torch.full_like(value, 0.9).reshape([1, 1, 1]),
        "duration": torch.ones_like(value).reshape([1, 1, 1]).int()
    }
)";

std::shared_ptr<Model> loaded(const std::filesystem::path& folder, const std::string& name)
{
    return Model::load(folder / (name + ".mlmodelc"));
}

// Inserts the blank as a float literal, so v2 gives "1024.0"; only the first placeholder is
// replaced.
std::string jointSource(int blank)
{
    std::string source = kJointSource;
    const std::string placeholder = "BLANK";
    source.replace(source.find(placeholder), placeholder.size(), std::to_string(blank) + ".0");
    return source;
}

MultiArray scalar(DataType type, double value)
{
    return ScriptedModel::filledArray({ 1, 1, 1 }, value, type);
}

FeatureMap preprocess(const FeatureProvider& inputs)
{
    return {
        { "mel", FeatureValue::withMultiArray(inputs.featureValue("audio_signal")->multiArrayValue()) },
        { "mel_length", FeatureValue::withMultiArray(inputs.featureValue("audio_length")->multiArrayValue()) },
    };
}

// Mirrors kEncoderSource. For example, 3000 samples give ceil(3000 / 1280) = 3 frames, the last
// holding 440 real samples.
FeatureMap encode(const FeatureProvider& inputs)
{
    const MultiArray mel = inputs.featureValue("mel")->multiArrayValue();
    const std::int64_t count = mel.shape().back();
    const std::int64_t frames = (count + kFrameSamples - 1) / kFrameSamples;
    std::vector<float> samples(static_cast<std::size_t>(count));
    // The raw copy is taken only when the array is float32 and dense; otherwise each element is
    // read through value() by linear index.
    if (mel.dataType() == DataType::float32 && mel.isDense()) {
        std::memcpy(samples.data(), mel.dataPointer(), samples.size() * sizeof(float));
    } else {
        for (std::int64_t i = 0; i < count; ++i) {
            samples[static_cast<std::size_t>(i)] = static_cast<float>(mel.value(i));
        }
    }
    std::vector<float> means(static_cast<std::size_t>(frames), 0.0f);
    for (std::int64_t t = 0; t < frames; ++t) {
        double sum = 0;
        for (std::int64_t i = t * kFrameSamples; i < std::min(count, (t + 1) * kFrameSamples); ++i) {
            sum += samples[static_cast<std::size_t>(i)];
        }
        // The divisor is always 1280, not the number of real samples, so a partial last frame's
        // mean shrinks. For example, id 64 planted in a frame with 720 samples averages 0.0064 ×
        // 720 / 1280 = 0.0036 and decodes as 36.
        means[static_cast<std::size_t>(t)] = static_cast<float>(sum / kFrameSamples);
    }
    MultiArray encoder({ 1, kEncoderHidden, frames }, DataType::float32);
    auto* data = static_cast<float*>(encoder.dataPointer());
    for (std::int64_t h = 0; h < kEncoderHidden; ++h) {
        // Writes the same frame means into each of the 1024 hidden rows, row h starting at offset
        // h × frames in the freshly built array.
        std::memcpy(data + h * frames, means.data(), means.size() * sizeof(float));
    }
    const auto length = static_cast<std::int64_t>(inputs.featureValue("mel_length")->multiArrayValue().value(0));
    MultiArray encoderLength({ 1 }, DataType::int32);
    // Rounds up like the frame count, so a mel_length of 16000 gives 13.
    encoderLength.setValue(0, static_cast<double>((length + kFrameSamples - 1) / kFrameSamples));
    return {
        { "encoder", FeatureValue::withMultiArray(encoder) },
        { "encoder_length", FeatureValue::withMultiArray(encoderLength) },
    };
}

MultiArray plus(const MultiArray& array, double addend)
{
    // The result is always float32, whatever type the state array came in as.
    MultiArray result(array.shape(), DataType::float32);
    for (std::int64_t i = 0; i < array.count(); ++i) {
        result.setValue(i, array.value(i) + addend);
    }
    return result;
}

FeatureMap decode(const FeatureProvider& inputs)
{
    // The label is the single target value; filling the decoder output with it lets the joint see
    // which token was fed back.
    const double label = ScriptedModel::inputValue(inputs, "targets");
    return {
        { "decoder", FeatureValue::withMultiArray(ScriptedModel::filledArray({ 1, kDecoderHidden, 1 }, label)) },
        { "h_out", FeatureValue::withMultiArray(plus(inputs.featureValue("h_in")->multiArrayValue(), 1.0)) },
        { "c_out", FeatureValue::withMultiArray(plus(inputs.featureValue("c_in")->multiArrayValue(), label)) },
    };
}

FeatureMap joint(const FeatureProvider& inputs, int blank)
{
    const double value = ScriptedModel::inputValue(inputs, "encoder_step");
    // Only an exact zero mean maps to blank. Otherwise the mean is scaled back, so a mean of
    // 0.0037 gives round(37.0) = 37.
    const double token = value == 0.0 ? blank : std::round(value * kLevelScale);
    return {
        { "token_id", FeatureValue::withMultiArray(scalar(DataType::int32, token)) },
        { "token_prob",
            FeatureValue::withMultiArray(scalar(DataType::float32, TransducerTestModels::tokenProbability)) },
        { "duration", FeatureValue::withMultiArray(scalar(DataType::int32, 1)) },
    };
}

using Hook = std::function<void(const FeatureProvider&)>;

std::shared_ptr<Model> scriptedModel(Hook hook, std::function<FeatureMap(const FeatureProvider&)> answer)
{
    return std::make_shared<ScriptedModel>(
        [hook = std::move(hook), answer = std::move(answer)](const FeatureProvider& inputs) {
            // An empty hook is skipped; a hook that throws stops the prediction before answer()
            // runs.
            if (hook) {
                hook(inputs);
            }
            return answer(inputs);
        });
}

AsrModels modelSet(std::shared_ptr<Model> preprocessor, std::shared_ptr<Model> encoder, std::shared_ptr<Model> decoder,
    std::shared_ptr<Model> jointModel, AsrModelVersion version, std::optional<std::map<int, std::string>> vocabulary)
{
    AsrModels models;
    models.preprocessor = std::move(preprocessor);
    models.encoder = std::move(encoder);
    models.decoder = std::move(decoder);
    models.joint = std::move(jointModel);
    models.configuration = {};
    // Falls back to the numbered "▁w<id>" vocabulary when the caller gives none; the model
    // configuration is always reset to its defaults.
    models.vocabulary = vocabulary ? std::move(*vocabulary) : TransducerTestModels::vocabulary();
    models.version = version;
    return models;
}

} // namespace

int TransducerTestModels::blankId(AsrModelVersion version)
{
    // Any version other than v2 gets 8192.
    return version == AsrModelVersion::v2 ? 1024 : 8192;
}

std::vector<float> TransducerTestModels::levelCodedAudio(
    std::int64_t sampleCount, const std::vector<PlantedToken>& tokens)
{
    std::vector<float> samples(static_cast<std::size_t>(sampleCount), 0.0f);
    for (const PlantedToken& token : tokens) {
        // For example, token id 37 becomes level 0.0037, which the encoder averages and the joint
        // rounds back to 37 when it fills the whole frame.
        const auto level = static_cast<float>(token.tokenId / kLevelScale);
        const std::int64_t first = token.frame * kFrameSamples;
        // A frame beginning at or past the end leaves last ≤ first, so nothing is written. A later
        // token on the same frame overwrites an earlier one.
        const std::int64_t last = std::min(sampleCount, first + kFrameSamples);
        for (std::int64_t i = first; i < last; ++i) {
            samples[static_cast<std::size_t>(i)] = level;
        }
    }
    return samples;
}

void TransducerTestModels::writeWavFile(
    const std::filesystem::path& path, const std::vector<float>& samples, double sampleRate)
{
    using namespace Platform::audio;
    const AudioFormat format(CommonFormat::pcmFormatFloat32, sampleRate, 1, false);
    AudioFileWriter writer(path, format);
    // Samples go out in blocks of at most 65536. For example, 100000 samples are written as 65536
    // and then 34464; empty input writes no block before closing.
    constexpr std::size_t kBlock = 65536;
    PCMBuffer buffer(format, static_cast<std::uint32_t>(kBlock));
    for (std::size_t at = 0; at < samples.size(); at += kBlock) {
        const std::size_t count = std::min(kBlock, samples.size() - at);
        std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(at), count, buffer.floatChannelData()[0]);
        buffer.setFrameLength(static_cast<std::uint32_t>(count));
        writer.write(buffer);
    }
    writer.close();
}

std::map<int, std::string> TransducerTestModels::vocabulary()
{
    std::map<int, std::string> vocabulary;
    for (int id = firstTokenId; id <= lastTokenId; ++id) {
        // For example, id 7 maps to "▁w7", giving 999 entries for ids 1 to 999.
        vocabulary[id] = "\u2581w" + std::to_string(id);
    }
    return vocabulary;
}

void TransducerTestModels::writeTorchScript(const std::filesystem::path& folder, AsrModelVersion version)
{
    using Platform::ml::ScriptModelWriter;
    ScriptModelWriter::write(folder / "Preprocessor.mlmodelc", kPreprocessorSource);
    ScriptModelWriter::write(folder / "Encoder.mlmodelc", kEncoderSource);
    ScriptModelWriter::write(folder / "Decoder.mlmodelc", kDecoderSource);
    // Only the joint source depends on the version, through the blank id substituted into it.
    ScriptModelWriter::write(folder / "JointDecision.mlmodelc", jointSource(blankId(version)));
}

AsrModels TransducerTestModels::torchScript(
    const std::filesystem::path& folder, AsrModelVersion version, std::optional<std::map<int, std::string>> vocabulary)
{
    // Writes and then reads from the same folder, so the folder must be writable; loaded() appends
    // ".mlmodelc" to each name.
    writeTorchScript(folder, version);
    return modelSet(loaded(folder, "Preprocessor"), loaded(folder, "Encoder"), loaded(folder, "Decoder"),
        loaded(folder, "JointDecision"), version, std::move(vocabulary));
}

AsrModels TransducerTestModels::scripted(
    Hooks hooks, AsrModelVersion version, std::optional<std::map<int, std::string>> vocabulary)
{
    // The blank is computed once and captured by value in the joint's lambda.
    const int blank = blankId(version);
    return modelSet(scriptedModel(std::move(hooks.preprocessor), preprocess),
        scriptedModel(std::move(hooks.encoder), encode), scriptedModel(std::move(hooks.decoder), decode),
        scriptedModel(std::move(hooks.joint), [blank](const FeatureProvider& inputs) { return joint(inputs, blank); }),
        version, std::move(vocabulary));
}

} // namespace Murmuro::testing
