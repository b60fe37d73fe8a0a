/*
 * Supplies the test models for Sortformer: a scripted model that records each call's lengths,
 * input values and chunk buffer address, then answers with fixed predictions and embeddings; and a
 * writer for a TorchScript model that derives predictions from the audio. That script pads the
 * chunk to whole 8-frame groups with -100 and takes each frame's maximum over mel bands 0-31 and
 * 32-127. It averages sigmoid(max + 8) over each group into two speaker scores per frame. Its
 * predictions stack the first two columns of the cache and FIFO rows before those scores, and it
 * pads speakers 2 and 3 with zeros.
 */
#include "Murmuro/diarization/tests/SortformerFixtures.h"

#include "Platform/ml/testing/ScriptModelWriter.h"

namespace Murmuro::testing {

namespace {

using Platform::ml::DataType;
using Platform::ml::FeatureMap;
using Platform::ml::FeatureProvider;
using Platform::ml::FeatureValue;
using Platform::ml::MultiArray;

// Silence is ln 2^-24 (about -16.6) in every band, a tone of amplitude 0.5
// well above -8 in its own band, so 8 above the band's loudest value
// separates them; a diarizer frame takes the mean of its eight mel frames.
const char* const kMainModelSource = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    length = int(inputs["chunk_lengths"].reshape([-1])[0])
    cached = int(inputs["spkcache_lengths"].reshape([-1])[0])
    queued = int(inputs["fifo_lengths"].reshape([-1])[0])
    frames = (length + 7) // 8
    mel = torch.full([frames * 8, 128], -100.0)
    mel[0:length] = inputs["chunk"][0, 0:length, :]
    bands = torch.stack([mel[:, 0:32].amax(1), mel[:, 32:128].amax(1)], 1)
    pair = torch.sigmoid(bands + 8.0).reshape([frames, 8, 2]).mean(1)
    cache = inputs["spkcache"][0, 0:cached, 0:2]
    fifo = inputs["fifo"][0, 0:queued, 0:2]
    two = torch.cat([cache, fifo, pair], 0)
    preds = torch.cat([two, torch.zeros([two.size(0), 2])], 1).unsqueeze(0)
    embeddings = torch.cat([pair, torch.zeros([frames, 510])], 1).unsqueeze(0)
    return {"speaker_preds": preds, "chunk_pre_encoder_embs_out": embeddings,
        "chunk_pre_encoder_lengths_out": torch.tensor([frames]).int()}
)";

std::int64_t lengthInput(const FeatureProvider& input, const std::string& name)
{
    return static_cast<std::int64_t>(ScriptedModel::inputValue(input, name));
}

// Copies the first count floats of the named input array.
std::vector<float> leadingValues(const FeatureProvider& input, const std::string& name, std::int64_t count)
{
    return input.featureValue(name)->multiArrayValue().leadingFloats(count);
}

} // namespace

std::shared_ptr<ScriptedModel> ScriptedSortformer::model()
{
    // Each call is recorded before any failure is raised, so after the throw a test finds
    // calls.size() equal to failingCall, which counts from 1.
    return std::make_shared<ScriptedModel>([this](const FeatureProvider& input) {
        SortformerCall call;
        call.chunkLengths = lengthInput(input, "chunk_lengths");
        call.spkcacheLengths = lengthInput(input, "spkcache_lengths");
        call.fifoLengths = lengthInput(input, "fifo_lengths");
        for (auto [name, values] : { std::pair { "chunk", &call.chunk }, std::pair { "spkcache", &call.spkcache },
                 std::pair { "fifo", &call.fifo } }) {
            *values = leadingValues(input, name, input.featureValue(name)->multiArrayValue().count());
        }
        call.chunkStorage = input.featureValue("chunk")->multiArrayValue().dataPointer();
        // The mutex lets diarizers on separate threads share one scripted model, and taking the
        // call's number under the lock gives each call a distinct number.
        std::unique_lock lock(callsMutex);
        calls.push_back(call);
        const int number = static_cast<int>(calls.size());
        lock.unlock();
        if (number == failingCall) {
            throw std::runtime_error("scripted model failure");
        }
        // Frames are ceil(chunk / 8), so 104 mel frames give 13 and 112 give 14. Predictions cover
        // the cache, FIFO and chunk rows, each row repeating framePreds' four values.
        const std::int64_t chunkFrames = (call.chunkLengths + 7) / 8;
        const std::int64_t frames = call.spkcacheLengths + call.fifoLengths + chunkFrames;
        MultiArray preds({ 1, frames, 4 }, DataType::float32);
        for (std::int64_t i = 0; i < frames * 4; ++i) {
            preds.setValue(i, framePreds[static_cast<std::size_t>(i % 4)]);
        }
        FeatureMap outputs {
            { "speaker_preds", FeatureValue::withMultiArray(preds) },
            { "chunk_pre_encoder_embs_out",
                FeatureValue::withMultiArray(ScriptedModel::filledArray(
                    { 1, chunkFrames, 512 }, embeddingValue, halfEmbeddings ? DataType::float16 : DataType::float32)) },
            { "chunk_pre_encoder_lengths_out",
                FeatureValue::withMultiArray(
                    ScriptedModel::filledArray({ 1 }, static_cast<double>(chunkFrames), DataType::int32)) },
        };
        // Omissions are applied before replacements, so an output that is both omitted and
        // replaced ends up present with the replacement.
        for (const std::string& name : omittedOutputs) {
            outputs.erase(name);
        }
        for (const auto& [name, array] : replacedOutputs) {
            outputs.insert_or_assign(name, FeatureValue::withMultiArray(array));
        }
        return outputs;
    });
}

SortformerModels ScriptedSortformer::models(const SortformerConfig& config)
{
    return SortformerModels(config, model(), 0.25);
}

void writeSortformerTestModel(const std::filesystem::path& compiledModelFolder)
{
    Platform::ml::ScriptModelWriter::write(compiledModelFolder, kMainModelSource);
}

} // namespace Murmuro::testing
