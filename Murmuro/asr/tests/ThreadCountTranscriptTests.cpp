#include "Murmuro/asr/AsrManager.h"
#include "Murmuro/testing/TransducerTestModels.h"
#include "Platform/Uuid.h"
#include "Platform/ml/Model.h"
#include "Platform/ml/ModelRuntime.h"
#include "Platform/ml/testing/ScriptModelWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace Murmuro;
using Murmuro::testing::TransducerTestModels;
using Platform::ml::ScriptModelWriter;

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kWidth = 1279;
// 132 frames of 1,279 values: libtorch splits an element-wise operator among
// four threads in slices of 42,207 values, each of which leaves 15 to the
// scalar function (an AVX2 kernel takes 16 a step).
constexpr std::size_t kFrames = 132;

// An encoder that turns every frame's first 1,279 samples into values in
// (0, 1) through STAGE, then drives them through 48 steps of the logistic map,
// which doubles a difference in the last bit at each step, as the quantised
// layers of a real-size int8 encoder turn one somewhere into a whole 8-bit
// step. Each frame's token is read off the mean of its values, so a frame
// whose values differ at all in the last bit yields another word.
const char* const kEncoderSource = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    mel = inputs["mel"].float()
    count = mel.size(1)
    frames = (count + 1279) // 1280
    padded = torch.cat([mel, torch.zeros([1, frames * 1280 - count])], 1)
    x = padded.reshape([frames, 1280])[:, :1279].contiguous()
    y = STAGE
    for step in range(48):
        y = 3.99 * y * (1.0 - y)
    means = y.mean(1)
    tokens = torch.remainder(torch.floor(means * 1000000.0), 999.0) + 1.0
    encoder = (tokens / 10000.0).reshape([1, 1, frames]).expand([1, 1024, frames]).contiguous()
    length = torch.div(inputs["mel_length"].long() + 1279, 1280, rounding_mode="floor")
    return {"encoder": encoder, "encoder_length": length.int()}
)";

// Values in (0, 1) from a stage's output of about unit size, by arithmetic
// that rounds the same way on any thread.
std::string squashed(const std::string& stage)
{
    return "0.5 + 0.4 * torch.clamp(" + stage + ", -1.0, 1.0)";
}

// The mean of `function`(x · k) / k over eight steepnesses k: a scalar and a
// vector kernel differ on few values, so eight calls give the slices' ends
// more values to differ on.
std::string meanOfEight(const std::string& function)
{
    std::string sum;
    for (int k = 3; k <= 31; k += 4) {
        const std::string steepness = std::to_string(k) + ".0";
        sum += (sum.empty() ? "" : " + ") + function + "(x * " + steepness + ") / " + steepness;
    }
    return "(" + sum + ") / 8.0";
}

ScriptModelWriter::FloatTensor randomMatrix(std::int64_t rows, std::int64_t columns, unsigned seed)
{
    std::mt19937 generator(seed);
    std::normal_distribution<float> normal(0.0f, 1.0f / std::sqrt(static_cast<float>(columns)) * 3.0f);
    ScriptModelWriter::FloatTensor matrix { { rows, columns }, {} };
    matrix.values.resize(static_cast<std::size_t>(rows * columns));
    for (float& value : matrix.values) {
        value = normal(generator);
    }
    return matrix;
}

std::vector<float> noise(std::size_t count)
{
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> samples(count);
    for (float& sample : samples) {
        sample = uniform(generator);
    }
    return samples;
}

std::string transcriptAt(int threads, const AsrModels& models, const std::vector<float>& samples)
{
    const Platform::ml::ModelRuntime::FixedBudget budget(threads);
    AsrManager manager;
    manager.initialize(models);
    return manager.transcribe(samples, AudioSource::system).text;
}

} // namespace

// A transcript must not depend on the cores the machine has: each stage is an
// operator whose libtorch kernel, or whose split among threads, changes with
// the thread count and so rounds differently.
TEST(ThreadCountTranscript, OneThreeAndFourThreadsGiveTheSameWords)
{
    struct Case {
        const char* name;
        std::string stage;
    };
    const Case cases[] = {
        { "sigmoid", squashed(meanOfEight("torch.sigmoid") + " * 20.0 - 1.0") },
        { "silu", squashed(meanOfEight("torch.silu") + " * 2.0") },
        { "pointwise convolution",
            squashed("torch.conv1d(x.t().unsqueeze(0), self.weight.unsqueeze(2), self.bias)[0].t().contiguous()") },
        { "linear layer", squashed("torch.linear(x, self.weight, self.bias)") },
        { "matrix by a stack", squashed("torch.matmul(self.weight, x.t().unsqueeze(0))[0].t().contiguous()") },
    };
    const fs::path folder = fs::temp_directory_path() / ("thread-count-" + Platform::Uuid::random().uuidString());
    AsrModels models = TransducerTestModels::torchScript(folder, AsrModelVersion::v2);
    const std::vector<float> samples = noise(kFrames * 1280);
    for (const Case& c : cases) {
        std::string source = kEncoderSource;
        source.replace(source.find("STAGE"), 5, c.stage);
        const fs::path encoder = folder / (std::string("Encoder-") + std::to_string(&c - cases) + ".mlmodelc");
        ScriptModelWriter::write(encoder, source,
            { { "weight", randomMatrix(kWidth, kWidth, 11) },
                { "bias", { { kWidth }, std::vector<float>(kWidth, 0.1f) } } });
        models.encoder = Platform::ml::Model::load(encoder);

        const std::string one = transcriptAt(1, models, samples);
        EXPECT_FALSE(one.empty()) << c.name;
        for (const int threads : { 3, 4 }) {
            EXPECT_EQ(transcriptAt(threads, models, samples), one) << c.name << " on " << threads << " threads";
        }
    }
    fs::remove_all(folder);
}
