/*
 * Runs TdtDecoderV3 against real script models written to disk rather than against fakes. The
 * fixture writes each script, optionally with named float buffers, into its own .mlmodelc folder
 * and loads it; the folder tree is removed after each test. One test checks the emitted tokens,
 * timestamps, confidences and the state written back. The others check two things: a joint
 * exposing project_encoder, project_decoder and decide is decoded through those functions with the
 * same result as its forward. A joint lacking decide falls back to forward, while a misshaped
 * projection fails.
 */
#include "Murmuro/asr/TdtDecoderV3.h"
#include "Murmuro/shared/ASRError.h"
#include "Platform/Uuid.h"
#include "Platform/ml/testing/ScriptModelWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

using namespace Murmuro;
using Platform::ml::DataType;
using Platform::ml::FeatureProvider;
using Platform::ml::Model;
using Platform::ml::MultiArray;
using Platform::ml::PredictionOptions;
using Platform::ml::ScriptModelWriter;

namespace {

namespace fs = std::filesystem;

// h_out counts decoder steps (target_length is 1), c_out sums the labels, and
// the output carries the label in the [1, 1, 640] layout.
const char* const kDecoderSource = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    label = inputs["targets"].float().reshape([1, 1, 1])
    length = inputs["target_length"].float().reshape([1, 1, 1])
    return {
        "decoder": torch.zeros([1, 1, 640]) + label,
        "h_out": inputs["h_in"] + length,
        "c_out": inputs["c_in"] + label
    }
)";

// Speaks token 100 + frame on frames 1, 5, 9, ... with duration class 4,
// blank (class 1) elsewhere; the probability tells which label it was fed.
const char* const kJointSource = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    frame = inputs["encoder_step"][0, 0, 0]
    label = inputs["decoder_step"][0, 0, 0]
    speaks = torch.remainder(frame, 4.0) == 1.0
    token = torch.where(speaks, frame + 100.0, torch.full_like(frame, 8192.0))
    duration = torch.where(speaks, torch.full_like(frame, 4.0), torch.full_like(frame, 1.0))
    return {
        "token_id": token.reshape([1, 1, 1]).int(),
        "token_prob": (label / 10000.0).reshape([1, 1, 1]),
        "duration": duration.reshape([1, 1, 1]).int()
    }
)";

class TdtDecoderV3ModelTest : public ::testing::Test {
protected:
    void TearDown() override { fs::remove_all(root_); }

    // Each name gets its own folder under the fixture root, which is where Model::load reads it
    // back.
    std::shared_ptr<Model> load(const std::string& name, const std::string& source)
    {
        const fs::path folder = root_ / (name + ".mlmodelc");
        ScriptModelWriter::write(folder, source);
        return Model::load(folder);
    }

    // Each buffer is written with the script under its map key, and the sources read it as
    // self.<key>, for example self.encoder_weight.
    std::shared_ptr<Model> load(const std::string& name, const std::string& source,
        const std::map<std::string, ScriptModelWriter::FloatTensor>& buffers)
    {
        const fs::path folder = root_ / (name + ".mlmodelc");
        ScriptModelWriter::write(folder, source, buffers);
        return Model::load(folder);
    }

    // Every fixture instance picks a fresh random folder, so tests never see each other's models,
    // and TearDown deletes the whole folder.
    const fs::path root_ = fs::temp_directory_path() / ("murmuro-tdt-" + Platform::Uuid::random().uuidString());
};

// A joint of the usual form: both inputs projected to a common width, added,
// rectified, then an output layer over eight tokens, the blank (8192) and the
// five duration classes. The functions after forward are the same
// arithmetic taken apart.
const char* const kLinearJointSource = R"(
def decision(self, logits: Tensor) -> Dict[str, Tensor]:
    tokens = logits[:, :, :9]
    best = tokens.argmax(-1, keepdim=True)
    probability = torch.softmax(tokens, -1).gather(-1, best)
    token = torch.where(best == 8, torch.full_like(best, 8192), best)
    return {"token_id": token.int(), "token_prob": probability,
            "duration": logits[:, :, 9:].argmax(-1, keepdim=True).int()}

def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    hidden = torch.matmul(inputs["encoder_step"].transpose(1, 2), self.encoder_weight) \
        + torch.matmul(inputs["decoder_step"].transpose(1, 2), self.decoder_weight)
    return self.decision(torch.matmul(torch.relu(hidden), self.output_weight))
)";

// Appended after kLinearJointSource, so it reuses decision and the three weights. project_decoder
// turns the [1, 640, 1] decoder step into [1, 1, 640] before projecting. decide adds a per-frame
// encoder projection to the decoder projection: forward's sum, taken apart.
const char* const kJointFunctionsSource = R"(
def project_encoder(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"encoder_projection": torch.matmul(inputs["encoder_frames"], self.encoder_weight)}

def project_decoder(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"decoder_projection": torch.matmul(inputs["decoder_step"].transpose(1, 2), self.decoder_weight)}

def decide(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    hidden = inputs["encoder_projection_step"] + inputs["decoder_projection"]
    return self.decision(torch.matmul(torch.relu(hidden), self.output_weight))
)";

// The label's own 640 values, in the [1, 640, 1] layout.
const char* const kWaveDecoderSource = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    label = inputs["targets"].float().reshape([1, 1, 1])
    return {
        "decoder": torch.sin(label * self.frequencies).reshape([1, 640, 1]),
        "h_out": inputs["h_in"],
        "c_out": inputs["c_in"]
    }
)";

// Draws a normal tensor with standard deviation scale; count is the product of the dimensions, so
// { 16, 14 } gives 224 values. Values come in order from the passed generator, so one seed and one
// order of calls reproduce the same tensors.
ScriptModelWriter::FloatTensor randomTensor(std::vector<std::int64_t> shape, std::mt19937& random, float scale)
{
    std::int64_t count = 1;
    for (const auto size : shape) {
        count *= size;
    }
    std::normal_distribution<float> normal(0, scale);
    std::vector<float> values(static_cast<std::size_t>(count));
    for (auto& value : values) {
        value = normal(random);
    }
    return { std::move(shape), std::move(values) };
}

// The output width of 14 is what decision splits. Columns 0 to 8 are the eight tokens plus the
// blank at index 8, which is reported as 8192. Columns 9 to 13 are the five duration classes. Both
// inputs map into 16 hidden units.
std::map<std::string, ScriptModelWriter::FloatTensor> linearJointWeights(std::mt19937& random)
{
    return {
        { "encoder_weight", randomTensor({ 1024, 16 }, random, 0.05f) },
        { "decoder_weight", randomTensor({ 640, 16 }, random, 0.05f) },
        { "output_weight", randomTensor({ 16, 14 }, random, 1.0f) },
    };
}

// Counts the calls of each function of a model.
class CountingModel final : public Model {
public:
    // calls is held by reference and shared by every wrapper that function() hands out, so one map
    // tallies a whole model by function name and must outlive the wrappers. The top-level wrapper
    // counts under the name it is given.
    CountingModel(std::shared_ptr<const Model> inner, std::map<std::string, int>& calls, std::string name)
        : inner_(std::move(inner))
        , calls_(calls)
        , name_(std::move(name))
    {
    }

    const Platform::ml::ModelConfiguration& configuration() const override { return inner_->configuration(); }

    std::shared_ptr<FeatureProvider> prediction(const FeatureProvider& input, const PredictionOptions& options,
        const Platform::CancellationToken& token) const override
    {
        ++calls_[name_];
        return inner_->prediction(input, options, token);
    }

    std::shared_ptr<const Model> function(const std::string& name) const override
    {
        auto inner = inner_->function(name);
        // A function the model lacks stays nullptr instead of becoming a wrapper.
        return inner ? std::make_shared<CountingModel>(std::move(inner), calls_, name) : nullptr;
    }

private:
    std::shared_ptr<const Model> inner_;
    std::map<std::string, int>& calls_;
    std::string name_;
};

TEST_F(TdtDecoderV3ModelTest, DecodesThroughScriptModelsAndWritesTheStateBack)
{
    const auto decoder = load("Decoder", kDecoderSource);
    const auto joint = load("JointDecision", kJointSource);
    // Channel 0 of frame i holds i, which kJointSource reads back as the frame number.
    MultiArray encoderOutput({ 1, 1024, 16 }, DataType::float32);
    for (int i = 0; i < 16; ++i) {
        encoderOutput.setValue({ 0, 0, i }, i);
    }
    TdtDecoderState state;
    const void* hidden = state.hiddenState.dataPointer();
    const void* cell = state.cellState.dataPointer();

    // Traced through kJointSource: frames 1, 5, 9 and 13 satisfy frame mod 4 == 1 and speak with
    // class 4, which moves on four frames, so the frames between them are blanks passed over. Each
    // confidence is the fed label divided by 10000: the first uses 8192 from priming, and the rest
    // use the previous token. 13 + 4 = 17 lands one past 16, which is the time jump of 1.
    const TdtHypothesis hypothesis
        = TdtDecoderV3(ASRConfig::defaultConfig())
              .decodeWithTimings(encoderOutput, 16, 16, *decoder, *joint, state, 0, false, 0);

    // Frame 13's token would move past the end, so it is not emitted.
    EXPECT_EQ(hypothesis.ySequence, (std::vector<int> { 101, 105, 109 }));
    EXPECT_EQ(hypothesis.timestamps, (std::vector<int> { 1, 5, 9 }));
    ASSERT_EQ(hypothesis.tokenConfidences.size(), 3u);
    EXPECT_FLOAT_EQ(hypothesis.tokenConfidences[0], 8192 / 10000.0f);
    EXPECT_FLOAT_EQ(hypothesis.tokenConfidences[1], 101 / 10000.0f);
    EXPECT_FLOAT_EQ(hypothesis.tokenConfidences[2], 105 / 10000.0f);
    EXPECT_EQ(state.timeJump, 1);
    EXPECT_EQ(state.lastToken, 109);
    ASSERT_TRUE(state.predictorOutput);
    // The kept decoder output is the [1, 1, 640] tensor of the last label, so its final element is
    // 109.
    EXPECT_EQ(state.predictorOutput->value(639), 109);

    // Priming plus three emissions, written into the state's own arrays.
    EXPECT_EQ(state.hiddenState.dataPointer(), hidden);
    EXPECT_EQ(state.cellState.dataPointer(), cell);
    // h_out adds target_length 1 per step, so four steps give 4 everywhere; 1279 is the last
    // element of 2 × 640. c_out adds each label fed, which sums to 8192 + 101 + 105 + 109.
    EXPECT_EQ(state.hiddenState.value(0), 4);
    EXPECT_EQ(state.hiddenState.value(1279), 4);
    EXPECT_EQ(state.cellState.value(640), 8192 + 101 + 105 + 109);
}

// Both joints get identical weights. The wave decoder gives each label a distinct sine pattern, so
// the joint's choices depend on the label fed. Two 40-frame windows are decoded in turn, the
// second as the last chunk with offset 40, and each joint keeps its own state across them.
TEST_F(TdtDecoderV3ModelTest, JointTakenApartDecodesAsItsForwardDoes)
{
    std::mt19937 random(7);
    const auto weights = linearJointWeights(random);
    const auto decoder
        = load("Decoder", kWaveDecoderSource, { { "frequencies", randomTensor({ 640 }, random, 1.0f) } });
    const auto whole = load("Whole", kLinearJointSource, weights);
    const auto apart = load("Apart", std::string(kLinearJointSource) + kJointFunctionsSource, weights);
    std::vector<MultiArray> windows;
    for (int w = 0; w < 2; ++w) {
        const auto frames = randomTensor({ 1, 1024, 40 }, random, 1.0f);
        MultiArray window({ 1, 1024, 40 }, DataType::float32);
        for (std::int64_t i = 0; i < window.count(); ++i) {
            window.setValue(i, frames.values[static_cast<std::size_t>(i)]);
        }
        windows.push_back(window);
    }
    std::map<std::string, int> calls;
    // Named forward, so calls made straight on the top-level model are tallied under forward,
    // while its functions tally under their own names.
    const CountingModel countingApart(apart, calls, "forward");

    TdtDecoderState wholeState;
    TdtDecoderState apartState;
    const TdtDecoderV3 decoderValue(ASRConfig::defaultConfig());
    for (int w = 0; w < 2; ++w) {
        SCOPED_TRACE(w);
        const bool last = w == 1;
        const auto expected
            = decoderValue.decodeWithTimings(windows[w], 40, 40, *decoder, *whole, wholeState, 0, last, 40 * w);
        const auto actual
            = decoderValue.decodeWithTimings(windows[w], 40, 40, *decoder, countingApart, apartState, 0, last, 40 * w);

        ASSERT_FALSE(expected.ySequence.empty());
        EXPECT_EQ(actual.ySequence, expected.ySequence);
        EXPECT_EQ(actual.timestamps, expected.timestamps);
        ASSERT_EQ(actual.tokenConfidences.size(), expected.tokenConfidences.size());
        for (std::size_t i = 0; i < expected.tokenConfidences.size(); ++i) {
            // One product over all frames may round differently from one per
            // frame.
            EXPECT_NEAR(actual.tokenConfidences[i], expected.tokenConfidences[i], 1e-5);
        }
        EXPECT_EQ(apartState.timeJump, wholeState.timeJump);
        // One project_encoder call per window: the encoder frames of a whole window are projected
        // at once.
        EXPECT_EQ(calls["project_encoder"], w + 1);
    }
    EXPECT_EQ(calls["forward"], 0);
    // There are more decide calls than project_decoder calls, so one decoder projection serves
    // several decisions.
    EXPECT_GT(calls["decide"], calls["project_decoder"]);
}

TEST_F(TdtDecoderV3ModelTest, JointWithoutEveryFunctionOrWithAMisshapedProjection)
{
    std::mt19937 random(3);
    const auto weights = linearJointWeights(random);
    const auto decoder
        = load("Decoder", kWaveDecoderSource, { { "frequencies", randomTensor({ 640 }, random, 1.0f) } });
    std::string withoutDecide = std::string(kLinearJointSource) + kJointFunctionsSource;
    // "def decide" is exactly 10 characters. Renaming it leaves the joint without decide while
    // project_encoder and project_decoder remain.
    withoutDecide.replace(withoutDecide.find("def decide"), 10, "def other_");
    const auto partial = load("Partial", withoutDecide, weights);
    std::string misshaped = std::string(kLinearJointSource) + kJointFunctionsSource;
    // The 24 characters are exactly inputs["encoder_frames"]. Slicing from index 1 on the second
    // axis makes the encoder projection one shorter along that axis.
    misshaped.replace(misshaped.find("inputs[\"encoder_frames\"]"), 24, "inputs[\"encoder_frames\"][:, 1:, :]");
    const auto broken = load("Broken", misshaped, weights);
    MultiArray window({ 1, 1024, 12 }, DataType::float32);

    std::map<std::string, int> calls;
    TdtDecoderState state;
    TdtDecoderV3(ASRConfig::defaultConfig())
        .decodeWithTimings(window, 12, 12, *decoder, CountingModel(partial, calls, "forward"), state, 0, false, 0);
    // With decide missing, the decode goes through the top-level forward and never calls
    // project_encoder, even though that function exists.
    EXPECT_GT(calls["forward"], 0);
    EXPECT_EQ(calls["project_encoder"], 0);

    TdtDecoderState brokenState;
    try {
        TdtDecoderV3(ASRConfig::defaultConfig())
            .decodeWithTimings(window, 12, 12, *decoder, *broken, brokenState, 0, false, 0);
        ADD_FAILURE() << "expected an ASRError";
    } catch (const ASRError& error) {
        EXPECT_EQ(error.detail(), "Joint encoder projection returned unexpected tensor shapes");
    }
}

} // namespace
