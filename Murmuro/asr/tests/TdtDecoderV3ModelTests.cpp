#include "Murmuro/asr/TdtDecoderV3.h"
#include "Platform/Uuid.h"
#include "Platform/ml/testing/ScriptModelWriter.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Murmuro;
using Platform::ml::DataType;
using Platform::ml::Model;
using Platform::ml::MultiArray;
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

    std::shared_ptr<Model> load(const std::string& name, const std::string& source)
    {
        const fs::path folder = root_ / (name + ".mlmodelc");
        ScriptModelWriter::write(folder, source);
        return Model::load(folder);
    }

    const fs::path root_ = fs::temp_directory_path() / ("murmuro-tdt-" + Platform::Uuid::random().uuidString());
};

TEST_F(TdtDecoderV3ModelTest, DecodesThroughScriptModelsAndWritesTheStateBack)
{
    const auto decoder = load("Decoder", kDecoderSource);
    const auto joint = load("JointDecision", kJointSource);
    MultiArray encoderOutput({ 1, 1024, 16 }, DataType::float32);
    for (int i = 0; i < 16; ++i) {
        encoderOutput.setValue({ 0, 0, i }, i);
    }
    TdtDecoderState state;
    const void* hidden = state.hiddenState.dataPointer();
    const void* cell = state.cellState.dataPointer();

    const TdtHypothesis hypothesis = TdtDecoderV3(ASRConfig::defaultConfig())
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
    EXPECT_EQ(state.predictorOutput->value(639), 109);

    // Priming plus three emissions, written into the state's own arrays.
    EXPECT_EQ(state.hiddenState.dataPointer(), hidden);
    EXPECT_EQ(state.cellState.dataPointer(), cell);
    EXPECT_EQ(state.hiddenState.value(0), 4);
    EXPECT_EQ(state.hiddenState.value(1279), 4);
    EXPECT_EQ(state.cellState.value(640), 8192 + 101 + 105 + 109);
}

} // namespace
