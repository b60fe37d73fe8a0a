#include "Platform/ml/Model.h"
#include "Platform/ml/ModelRuntime.h"

#include "Platform/PlatformError.h"
#include "Platform/Uuid.h"
#include "Platform/ml/testing/ModuleOperators.h"
#include "Platform/ml/testing/ScriptModelWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Platform::ml;

namespace {

namespace fs = std::filesystem;

std::vector<float> normalValues(std::size_t count, unsigned seed, float scale)
{
    std::mt19937 generator(seed);
    std::normal_distribution<float> normal(0.0f, scale);
    std::vector<float> values(count);
    for (float& value : values) {
        value = normal(generator);
    }
    return values;
}

MultiArray arrayOf(const MultiArray::Shape& shape, const std::vector<float>& values)
{
    MultiArray array(shape, DataType::float32);
    std::memcpy(array.dataPointer(), values.data(), values.size() * sizeof(float));
    return array;
}

MultiArray output(const FeatureProvider& outputs, const std::string& name)
{
    return outputs.featureValue(name)->multiArrayValue();
}

ScriptModelWriter::FloatTensor randomTensor(const std::vector<std::int64_t>& shape, unsigned seed)
{
    std::size_t count = 1;
    for (const std::int64_t size : shape) {
        count *= static_cast<std::size_t>(size);
    }
    return { shape, normalValues(count, seed, 0.1f) };
}

bool sameBits(const MultiArray& left, const MultiArray& right)
{
    return left.shape() == right.shape()
        && std::memcmp(left.dataPointer(), right.dataPointer(), static_cast<std::size_t>(left.count()) * sizeof(float))
        == 0;
}

// A model whose forward returns the dictionary `entries` ("\"y\": w * x"),
// computed from its input x and its buffers w and b.
void writeModel(const fs::path& folder, const std::string& entries, const ScriptModelWriter::FloatTensor& w,
    const ScriptModelWriter::FloatTensor& b)
{
    ScriptModelWriter::write(folder,
        "def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:\n"
        "    x = inputs[\"x\"]\n    w = self.w\n    b = self.b\n    return {"
            + entries + "}\n",
        { { "w", w }, { "b", b } });
}

std::shared_ptr<FeatureProvider> predictionOn(const Model& model, const MultiArray& x)
{
    return model.prediction(DictionaryFeatureProvider({ { "x", FeatureValue::withMultiArray(x) } }));
}

// Runs the model on x at each thread count and expects every output to keep
// the bits it has at the first.
void expectTheSameBitsAtEachThreadCount(const Model& model, const MultiArray& x, const std::vector<int>& threadCounts)
{
    std::map<std::string, MultiArray> first;
    for (const int threads : threadCounts) {
        const ModelRuntime::FixedBudget budget(threads);
        const auto outputs = predictionOn(model, x);
        for (const std::string& name : outputs->featureNames()) {
            if (threads == threadCounts.front()) {
                first.emplace(name, output(*outputs, name));
            } else {
                EXPECT_TRUE(sameBits(output(*outputs, name), first.at(name)))
                    << name << " on " << threads << " threads";
            }
        }
    }
}

} // namespace

// Each operator the runtime puts in place of libtorch's, on tensors large
// enough to be shared among threads and on small or strided ones that run as
// before, beside the same values written with operators it leaves alone.
TEST(RoutedOperators, GiveWhatTheOperatorsTheyReplaceGive)
{
    struct Case {
        const char* name;
        const char* routed; // of x, w and b
        const char* reference;
        const char* routedName;
    };
    const Case cases[] = {
        { "sigmoid", "torch.sigmoid(x)", "1.0 / (1.0 + torch.exp2(-x * 1.4426950408889634))", "corvale::sigmoid" },
        { "silu", "torch.silu(x)", "x / (1.0 + torch.exp2(-x * 1.4426950408889634))", "corvale::silu" },
        { "tanh", "torch.tanh(x)", "2.0 / (1.0 + torch.exp2(-2.0 * x * 1.4426950408889634)) - 1.0", "corvale::tanh" },
        { "exp", "torch.exp(x)", "torch.exp2(x * 1.4426950408889634)", "corvale::exp" },
        { "log", "torch.log(x.abs() + 1.0)", "torch.log2(x.abs() + 1.0) * 0.6931471805599453", "corvale::log" },
        { "sin", "torch.sin(x)", "torch.sinc(x / 3.141592653589793) * x", "corvale::sin" },
        { "rsqrt", "torch.rsqrt(x.abs() + 1.0)", "torch.pow(x.abs() + 1.0, -0.5)", "corvale::rsqrt" },
        // In place, also through a view: the tensor viewed sees the change.
        { "silu in place", "torch.silu_(x.clone())", "x / (1.0 + torch.exp2(-x * 1.4426950408889634))",
            "corvale::silu_" },
        { "sigmoid in place on a view", "torch.add(torch.sigmoid_(x.clone().view([-1])).view(x.size()), 0.0)",
            "1.0 / (1.0 + torch.exp2(-x * 1.4426950408889634))", "corvale::sigmoid_" },
        { "strided", "torch.exp(x.transpose(1, 2))", "torch.exp2(x.transpose(1, 2) * 1.4426950408889634)",
            "corvale::exp" },
        { "small", "torch.tanh(x[0, :3])", "2.0 / (1.0 + torch.exp2(-2.0 * x[0, :3] * 1.4426950408889634)) - 1.0",
            "corvale::tanh" },
        { "pointwise convolution", "torch.conv1d(x, w.unsqueeze(2), b)",
            "torch.convolution(x, w.unsqueeze(2), b, [1], [0], [1], False, [0], 1)", "corvale::conv1d" },
        { "grouped convolution with padding",
            "torch.conv1d(x, w.reshape([64, 16, 16])[:, :, :7], b[:64], [1], [3], [1], 4)",
            "torch.convolution(x, w.reshape([64, 16, 16])[:, :, :7], b[:64], [1], [3], [1], False, [0], 4)",
            "corvale::conv1d" },
        { "strided 2-d convolution", "torch.conv2d(x.unsqueeze(2), w[:64].reshape([64, 64, 1, 1]), b[:64], [2, 1])",
            "torch.convolution(x.unsqueeze(2), w[:64].reshape([64, 64, 1, 1]), b[:64], [2, 1], [0, 0], [1, 1], False, "
            "[0, 0], 1)",
            "corvale::conv2d" },
        // Shapes oneDNN would unfold into a matrix product: the tiles run them.
        { "grouped pointwise convolution",
            "torch.conv1d(x, w.reshape([2048, 8])[:80].unsqueeze(2), b[:80], [1], [0], [1], 8)",
            "torch.convolution(x, w.reshape([2048, 8])[:80].unsqueeze(2), b[:80], [1], [0], [1], False, [0], 8)",
            "corvale::conv1d" },
        { "convolution with a channel multiplier",
            "torch.conv2d(x.reshape([2, 64, 15, 20]), w.reshape([-1])[:1152].reshape([128, 1, 3, 3]), b[:128], [1, 1], "
            "[1, 1], [1, 1], 64)",
            "torch.convolution(x.reshape([2, 64, 15, 20]), w.reshape([-1])[:1152].reshape([128, 1, 3, 3]), b[:128], "
            "[1, 1], [1, 1], [1, 1], False, [0, 0], 64)",
            "corvale::conv2d" },
        { "strided convolution padded by its kernel, without bias",
            "torch.conv2d(x.reshape([2, 64, 15, 20]), w.reshape([-1])[:9216].reshape([16, 64, 3, 3]), None, [3, 3], "
            "[3, 3])",
            "torch.convolution(x.reshape([2, 64, 15, 20]), w.reshape([-1])[:9216].reshape([16, 64, 3, 3]), None, [3, "
            "3], [3, 3], [1, 1], False, [0, 0], 1)",
            "corvale::conv2d" },
        // Channels-last, which oneDNN would run on a batch-reduce GEMM kernel.
        { "dense convolution of a transposed input",
            "torch.conv1d(x.reshape([2, 300, 64]).transpose(1, 2), w.reshape([64, 64, 4]), b[:64], [1], [2])",
            "torch.convolution(x.reshape([2, 300, 64]).transpose(1, 2), w.reshape([64, 64, 4]), b[:64], [1], [2], [1], "
            "False, [0], 1)",
            "corvale::conv1d" },
        { "matrix by a stack", "torch.matmul(w, x)", "torch.bmm(w.unsqueeze(0).expand([2, 256, 64]), x)",
            "corvale::matmul" },
    };
    const fs::path root = fs::temp_directory_path() / ("routed-" + Platform::Uuid::random().uuidString());
    const MultiArray x = arrayOf({ 2, 64, 300 }, normalValues(2 * 64 * 300, 3, 1.0f));
    const ScriptModelWriter::FloatTensor w { { 256, 64 }, normalValues(256 * 64, 4, 0.1f) };
    const ScriptModelWriter::FloatTensor b { { 256 }, normalValues(256, 5, 1.0f) };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = root / (std::string(c.name) + ".mlmodelc");
        writeModel(folder, std::string("\"y\": ") + c.routed + ", \"expected\": " + c.reference, w, b);
        EXPECT_GE(ModuleOperators::afterLoading(folder).count(c.routedName), 1u);
        const auto outputs = predictionOn(*Model::load(folder), x);
        const MultiArray y = output(*outputs, "y");
        const MultiArray expected = output(*outputs, "expected");
        ASSERT_EQ(y.shape(), expected.shape());
        for (std::int64_t i = 0; i < y.count(); ++i) {
            ASSERT_NEAR(y.value(i), expected.value(i), 1e-4 * (1.0 + std::abs(expected.value(i)))) << i;
        }
    }
    fs::remove_all(root);
}

// libtorch's element-wise kernels round the values at the ends of its
// per-thread slices another way; the routed ones give the same bits at any
// thread count.
TEST(RoutedOperators, ElementwiseResultsAreTheSameBitsAtAnyThreadCount)
{
    const fs::path folder = fs::temp_directory_path() / ("elementwise-" + Platform::Uuid::random().uuidString());
    ScriptModelWriter::write(folder, R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    x = inputs["x"]
    return {"silu": torch.silu(x), "sigmoid": torch.sigmoid(x), "tanh": torch.tanh(x), "exp": torch.exp(x)}
)");
    const MultiArray x = arrayOf({ 1, 188, 1024 }, normalValues(188 * 1024, 5, 3.0f));
    expectTheSameBitsAtEachThreadCount(*Model::load(folder), x, { 1, 3, 4, 5 });
    fs::remove_all(folder);
}

// oneDNN unfolds some shapes into a matrix product whose sums it splits
// among threads in shares that follow the thread count (on AVX-512 the first
// three rounded otherwise at 6 threads, or at every count but 1); the runtime
// runs those in its tiles. The conformer's own shapes stay on oneDNN's direct and
// depthwise kernels, which split only the outputs.
TEST(RoutedOperators, ConvolutionResultsAreTheSameBitsAtAnyThreadCount)
{
    const fs::path folder = fs::temp_directory_path() / ("convolutions-" + Platform::Uuid::random().uuidString());
    ScriptModelWriter::write(folder, R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    x = inputs["x"]
    b = self.bias
    # oneDNN rounded one value of these otherwise, and not for every input:
    # four blocks of channels give it four chances.
    multiplied = [torch.conv2d(x[:, c:c + 16, :32, :32], self.multiplied, b[:32], [1, 1], [2, 2], [1, 1], 16)
                  for c in range(0, 64, 16)]
    return {
        "grouped pointwise": torch.conv1d(x.reshape([1, 80, 2880])[:, :, :100], self.grouped, b[:80], [1], [0], [1], 8),
        "channel multiplier": torch.cat(multiplied),
        "stride 3, padding 3": torch.conv2d(x, self.strided, b[:64], [3, 3], [3, 3]),
        "conformer depthwise": torch.conv1d(x.reshape([1, 1024, 225]), self.depthwise, None, [1], [4], [1], 1024),
        "subsampling": torch.conv2d(x.reshape([1, 1, 1800, 128]), self.subsampling, b[:64], [2, 2], [1, 1]),
        "depthwise subsampling": torch.conv2d(x, self.subsampling, b[:64], [2, 2], [1, 1], [1, 1], 64)
    }
)",
        { { "grouped", randomTensor({ 80, 10, 1 }, 11) }, { "multiplied", randomTensor({ 32, 1, 5, 5 }, 12) },
            { "strided", randomTensor({ 64, 64, 3, 3 }, 13) }, { "depthwise", randomTensor({ 1024, 1, 9 }, 14) },
            { "subsampling", randomTensor({ 64, 1, 3, 3 }, 15) }, { "bias", randomTensor({ 128 }, 16) } });
    const MultiArray x = arrayOf({ 1, 64, 60, 60 }, normalValues(64 * 60 * 60, 6, 1.0f));
    expectTheSameBitsAtEachThreadCount(*Model::load(folder), x, { 1, 2, 3, 4, 5, 6, 7, 8 });
    fs::remove_all(folder);
}

// One random convolution, as TorchScript, of a transposed slice of x
// [2, 500 frames, 64 channels] by a slice of w [64, 64, 9] and b [64]; when
// 2-d, over frames and a height of 2.
std::string transposedConvolution(std::mt19937& generator, bool twoDimensional)
{
    const auto draw
        = [&generator](int from, int to) { return std::to_string(std::uniform_int_distribution(from, to)(generator)); };
    const std::string outputs = draw(8, 64);
    const std::string channels = draw(8, 64);
    const std::string kernel = draw(2, 9);
    const std::string frames = draw(20, 250);
    const std::string stride = draw(1, 2);
    const std::string padding = draw(0, std::stoi(kernel) / 2);
    const std::string dilation = draw(1, 2);
    const std::string weight = "w[:" + outputs + ", :" + channels + ", :" + kernel + "]";
    if (twoDimensional) {
        return "torch.conv2d(x[:, :" + frames + " * 2, :" + channels + "].reshape([2, " + frames
            + ", 2, -1]).permute([0, 3, 1, 2]), " + weight + ".unsqueeze(3).expand([-1, -1, -1, 2]).contiguous(), "
            + "None, [" + stride + ", 1], [" + padding + ", 0], [" + dilation + ", 1])";
    }
    return "torch.conv1d(x[:, :" + frames + ", :" + channels + "].transpose(1, 2), " + weight
        + ".contiguous(), b[:" + outputs + "], [" + stride + "], [" + padding + "], [" + dilation + "])";
}

// A transposed input (frames by channels, as a conformer holds them) reaches
// oneDNN laid out channels-last, where it takes other kernels than its
// contiguous twin: on AVX-512 a dense one went to a batch-reduce GEMM kernel
// that rounded 11 of these shapes otherwise at 2 or more threads than at 1.
// A quarter of them are 2-d.
TEST(RoutedOperators, ConvolutionsOfTransposedInputsAreTheSameBitsAtAnyThreadCount)
{
    std::mt19937 generator(86);
    std::string outputs;
    for (int c = 0; c < 300; ++c) {
        outputs += (c == 0 ? "" : ",\n") + ("        \"" + std::to_string(c) + "\": ")
            + transposedConvolution(generator, c % 4 == 0);
    }
    const fs::path folder = fs::temp_directory_path() / ("transposed-" + Platform::Uuid::random().uuidString());
    writeModel(folder, "\n" + outputs + "\n    ", randomTensor({ 64, 64, 9 }, 17), randomTensor({ 64 }, 18));
    const MultiArray x = arrayOf({ 2, 500, 64 }, normalValues(2 * 500 * 64, 7, 1.0f));
    expectTheSameBitsAtEachThreadCount(*Model::load(folder), x, { 1, 2, 3, 4, 6, 8 });
    fs::remove_all(folder);
}

// A padding or dilation so large that the sizes computed from it overflow
// (libtorch's own check overflows too, then reads beyond the input) is
// refused with the model's error before anything runs.
TEST(RoutedOperators, ConvolutionsRefuseSettingsThatOverflowTheirSizes)
{
    struct Case {
        const char* name;
        const char* convolution; // of x [2, 64, 300] and w [64, 64, 9]
    };
    const Case cases[] = {
        { "largest padding", "torch.conv1d(x, w, None, [1], [9223372036854775807])" },
        { "padding twice of which overflows", "torch.conv1d(x, w, None, [1], [4611686018427387904])" },
        { "padding that overflows beside the input", "torch.conv1d(x, w, None, [1], [4611686018427387900])" },
        { "dilation whose extent wraps to 0", "torch.conv1d(x, w, None, [1], [0], [2305843009213693952])" },
        { "largest dilation", "torch.conv1d(x, w[:, :, :2], None, [1], [0], [9223372036854775807])" },
        { "an input without batches", "torch.conv1d(x[0], w, None, [1], [9223372036854775807])" },
        { "a grouped one", "torch.conv1d(x, w[:, :16], None, [1], [0], [2305843009213693952], 4)" },
        { "2-d", "torch.conv2d(x.unsqueeze(2), w.unsqueeze(2), None, [1, 1], [0, 9223372036854775807])" },
        { "2-d, in height",
            "torch.conv2d(x.reshape([2, 64, 20, 15]), w.reshape([64, 64, 3, 3]), None, [1, 1], [0, 0], "
            "[4611686018427387904, 1])" },
    };
    const fs::path root = fs::temp_directory_path() / ("overflowing-" + Platform::Uuid::random().uuidString());
    const MultiArray x = arrayOf({ 2, 64, 300 }, normalValues(2 * 64 * 300, 8, 1.0f));
    const ScriptModelWriter::FloatTensor w = randomTensor({ 64, 64, 9 }, 19);
    const ScriptModelWriter::FloatTensor b = randomTensor({ 64 }, 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = root / (std::string(c.name) + ".mlmodelc");
        writeModel(folder, std::string("\"y\": ") + c.convolution, w, b);
        const auto model = Model::load(folder);
        try {
            predictionOn(*model, x);
            ADD_FAILURE() << "no error";
        } catch (const Platform::PlatformError& error) {
            EXPECT_EQ(error.domain(), "MLModel");
            EXPECT_NE(std::string(error.what()).find("overflow"), std::string::npos) << error.what();
        }
    }
    fs::remove_all(root);
}
