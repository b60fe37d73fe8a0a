/*
 * Checks that operators the runtime substitutes in a loaded script model give what equivalent
 * expressions built from other operators give. It also checks that four element-wise operators
 * give identical bits under different thread budgets. The helpers draw seeded normal values, copy
 * them into float32 arrays, read named outputs back and compare raw bytes. Each case writes a
 * model folder whose forward returns both the routed expression and its reference. It confirms the
 * routed operator is present after loading, runs one prediction and compares the two outputs
 * element by element.
 */
#include "Platform/ml/Model.h"
#include "Platform/ml/ModelRuntime.h"

#include "Platform/Uuid.h"
#include "Platform/ml/testing/ModuleOperators.h"
#include "Platform/ml/testing/ScriptModelWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace Platform::ml;

namespace {

namespace fs = std::filesystem;

// A fixed seed gives the same draws on every run. The draws have mean 0 and standard deviation
// `scale`.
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

// Copies `values.size()` floats as raw bytes. Callers pass exactly as many values as the shape
// holds, such as 2*64*300 for { 2, 64, 300 }.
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

bool sameBits(const MultiArray& left, const MultiArray& right)
{
    return left.shape() == right.shape()
        && std::memcmp(left.dataPointer(), right.dataPointer(), static_cast<std::size_t>(left.count()) * sizeof(float))
        == 0;
}

} // namespace

// Each operator the runtime puts in place of libtorch's, on tensors large
// enough to be shared among threads and on small or strided ones that run as
// before, beside the same values written with operators it leaves alone.
TEST(RoutedOperators, GiveWhatTheOperatorsTheyReplaceGive)
{
    // `routedName` is the operator that must be among the module's operators after loading, so the
    // case really exercises the substitute and not the operator it replaces.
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
        { "matrix by a stack", "torch.matmul(w, x)", "torch.bmm(w.unsqueeze(0).expand([2, 256, 64]), x)",
            "corvale::matmul" },
    };
    // A random UUID keeps concurrent runs from sharing a folder.
    const fs::path root = fs::temp_directory_path() / ("routed-" + Platform::Uuid::random().uuidString());
    // 2×64×300 gives 38400 elements, the size the large cases share among threads; "small" slices
    // only three of them.
    const MultiArray x = arrayOf({ 2, 64, 300 }, normalValues(2 * 64 * 300, 3, 1.0f));
    // 256×64 is enough for every use: reshaping to 64×16×16 takes all 16384 values, and w[:64] as
    // 64×64×1×1 takes 4096.
    const ScriptModelWriter::FloatTensor w { { 256, 64 }, normalValues(256 * 64, 4, 0.1f) };
    const ScriptModelWriter::FloatTensor b { { 256 }, normalValues(256, 5, 1.0f) };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = root / (std::string(c.name) + ".mlmodelc");
        // Both outputs come from one forward call, so the routed and reference expressions see the
        // same x, w and b.
        ScriptModelWriter::write(folder,
            std::string("def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:\n"
                        "    x = inputs[\"x\"]\n    w = self.w\n    b = self.b\n")
                + "    return {\"y\": " + c.routed + ", \"expected\": " + c.reference + "}\n",
            { { "w", w }, { "b", b } });
        EXPECT_GE(ModuleOperators::afterLoading(folder).count(c.routedName), 1u);
        const auto outputs
            = Model::load(folder)->prediction(DictionaryFeatureProvider({ { "x", FeatureValue::withMultiArray(x) } }));
        const MultiArray y = output(*outputs, "y");
        const MultiArray expected = output(*outputs, "expected");
        ASSERT_EQ(y.shape(), expected.shape());
        // The tolerance is relative with an absolute floor. For an expected value of 2.0 it allows
        // 1e-4 × 3 = 3e-4, and near zero about 1e-4. Streaming `i` names the first element that
        // differs.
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
    const auto model = Model::load(folder);
    // A scale of 3 puts many inputs where sigmoid and tanh saturate and exp grows large, so
    // differences in rounding would show.
    const MultiArray x = arrayOf({ 1, 188, 1024 }, normalValues(188 * 1024, 5, 3.0f));
    std::map<std::string, MultiArray> first;
    // One thread runs first and records the reference bits; 3, 4 and 5 threads must then reproduce
    // them exactly.
    for (const int threads : { 1, 3, 4, 5 }) {
        // The budget lives only for this iteration, so each thread count covers just the
        // prediction made under it.
        const ModelRuntime::FixedBudget budget(threads);
        const auto outputs = model->prediction(DictionaryFeatureProvider({ { "x", FeatureValue::withMultiArray(x) } }));
        for (const char* name : { "silu", "sigmoid", "tanh", "exp" }) {
            if (threads == 1) {
                first.emplace(name, output(*outputs, name));
            } else {
                EXPECT_TRUE(sameBits(output(*outputs, name), first.at(name)))
                    << name << " on " << threads << " threads";
            }
        }
    }
    fs::remove_all(folder);
}
