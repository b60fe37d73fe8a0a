/*
 * Tests Model end to end on script models written into a unique temporary root. The areas covered
 * are outputs of every data type from strided inputs, arrays of every size crossing to the model's
 * process, buffers and quantised weights, the rewriting of matrix products, extra functions,
 * caller-given output backings, errors, cancellation, random numbers, and states that carry values
 * between predictions. Inputs gathers features into a provider. outputArray and valuesOf read
 * results back as doubles by flat index, and arrayOf builds dense arrays. expectModelError
 * requires a PlatformError in the MLModel domain whose message contains a given fragment. The
 * ModelTest fixture writes each model under root_ and removes the root after each test.
 */
#include "Platform/ml/Model.h"

#include "Platform/PlatformError.h"
#include "Platform/Uuid.h"
#include "Platform/ml/testing/ModuleOperators.h"
#include "Platform/ml/testing/ScriptModelWriter.h"
#include "Platform/ml/ThreadBudget.h"
#include "Platform/ml/TransferArea.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <thread>
#include <utility>
#include <vector>

using Platform::CancellationError;
using Platform::CancellationSource;
using Platform::PlatformError;
using namespace Platform::ml;

namespace {

namespace fs = std::filesystem;

// Every feature the tests feed, by name.
class Inputs {
public:
    // Returns *this so that calls can chain and end in provider().
    Inputs& add(const std::string& name, const MultiArray& array)
    {
        features_.emplace(name, FeatureValue::withMultiArray(array));
        return *this;
    }
    // Builds a provider over the features gathered so far; a test can go on adding to the same
    // Inputs afterwards.
    DictionaryFeatureProvider provider() const { return DictionaryFeatureProvider(features_); }

private:
    FeatureMap features_;
};

// A missing output records a test failure and returns an empty array, so the test goes on and its
// later comparisons fail rather than stopping the run.
MultiArray outputArray(const FeatureProvider& outputs, const std::string& name)
{
    const auto value = outputs.featureValue(name);
    if (!value) {
        ADD_FAILURE() << "no output " << name;
        return {};
    }
    return value->multiArrayValue();
}

// Reads every element by flat index 0 to count-1 through value(i), which gives the values in
// logical order whatever the strides.
std::vector<double> valuesOf(const MultiArray& array)
{
    std::vector<double> values;
    for (std::int64_t i = 0; i < array.count(); ++i) {
        values.push_back(array.value(i));
    }
    return values;
}

// Values are set by flat index; any elements beyond the given values keep whatever the constructor
// gave them.
MultiArray arrayOf(const MultiArray::Shape& shape, DataType type, const std::vector<double>& values)
{
    MultiArray array(shape, type);
    for (std::size_t i = 0; i < values.size(); ++i) {
        array.setValue(static_cast<std::int64_t>(i), values[i]);
    }
    return array;
}

// Returning without an exception is a failure. Any exception other than a PlatformError is not
// caught here and fails the test on its own.
void expectModelError(const std::function<void()>& action, const std::string& messagePart)
{
    try {
        action();
        ADD_FAILURE() << "expected a PlatformError mentioning " << messagePart;
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.domain(), "MLModel");
        EXPECT_NE(std::string(error.what()).find(messagePart), std::string::npos) << error.what();
    }
}

class ModelTest : public ::testing::Test {
protected:
    void TearDown() override { fs::remove_all(root_); }

    // Each name gets its own .mlmodelc folder under root_; buffers default to none.
    fs::path writeModel(const std::string& name, const std::string& source,
        const std::map<std::string, ScriptModelWriter::FloatTensor>& buffers = {})
    {
        const fs::path folder = root_ / (name + ".mlmodelc");
        ScriptModelWriter::write(folder, source, buffers);
        return folder;
    }

    // Always writes the folder "Model", so a test that calls this twice replaces its first model.
    std::shared_ptr<Model> loadModel(const std::string& source, const ModelConfiguration& configuration = {})
    {
        return Model::load(writeModel("Model", source), configuration);
    }

    // A random UUID in the root keeps tests and runs from sharing folders.
    const fs::path root_ = fs::temp_directory_path() / ("corvale-ml-" + Platform::Uuid::random().uuidString());
};

// Each output covers one kind of result: float sums, integer argmax, a boolean comparison, float16
// arithmetic, int32 ids and float64 scaling.
const char* const kMixedModel = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    x = inputs["x"]
    return {
        "rowSums": x.sum(dim=2),
        "rowArgmax": x.argmax(dim=2),
        "positive": x[0, :, 0] > 0.0,
        "halved": (inputs["h"].float() * 0.5).half(),
        "shiftedIds": inputs["ids"] + 1,
        "scaled": inputs["scale"] * 2.0
    }
)";

} // namespace

TEST_F(ModelTest, PredictsNamedOutputsOfEveryTypeFromAPaddedInput)
{
    // The configuration given at load must come back unchanged from the model.
    const auto model = loadModel(kMixedModel, { ComputeUnits::cpuAndNeuralEngine, false });
    EXPECT_EQ(model->configuration().computeUnits, ComputeUnits::cpuAndNeuralEngine);

    // [1, 3, 5] stored with rows of 16: the 11 padding floats of each row
    // hold garbage that must not reach any output.
    std::vector<float> storage(48, 1e9f);
    // Strides {48, 16, 1} put element (0, r, c) at float 16r + c, so columns 5 to 15 of each row
    // are padding still holding 1e9.
    MultiArray x(storage.data(), { 1, 3, 5 }, DataType::float32, { 48, 16, 1 });
    for (std::int64_t row = 0; row < 3; ++row) {
        for (std::int64_t column = 0; column < 5; ++column) {
            // The values are 10r + c - 5: row 0 holds -5 to -1, row 1 holds 5 to 9, and row 2
            // holds 15 to 19.
            x.setValue({ 0, row, column }, static_cast<double>(10 * row + column - 5));
        }
    }
    const auto inputs = Inputs()
                            .add("x", x)
                            .add("h", arrayOf({ 2 }, DataType::float16, { 3.0, -1.5 }))
                            .add("ids", arrayOf({ 3 }, DataType::int32, { 0, 41, -7 }))
                            .add("scale", arrayOf({ 2 }, DataType::float64, { 0.1, 1e-12 }))
                            .provider();

    const auto outputs = model->prediction(inputs);

    EXPECT_EQ(outputs->featureNames(),
        (std::set<std::string> { "halved", "positive", "rowArgmax", "rowSums", "scaled", "shiftedIds" }));
    struct Expected {
        const char* name;
        DataType type;
        MultiArray::Shape shape;
        std::vector<double> values;
    };
    // Row sums are -15, 35 and 85. Each row's largest value is in column 4. The first column is
    // -5, 5 and 15, so "positive" is 0, 1, 1, returned as int32. The value 3 halves to 1.5, and
    // 0.1 doubles to 0.2.
    const Expected expected[] = {
        { "rowSums", DataType::float32, { 1, 3 }, { -15, 35, 85 } },
        { "rowArgmax", DataType::int32, { 1, 3 }, { 4, 4, 4 } },
        { "positive", DataType::int32, { 3 }, { 0, 1, 1 } },
        { "halved", DataType::float16, { 2 }, { 1.5, -0.75 } },
        { "shiftedIds", DataType::int32, { 3 }, { 1, 42, -6 } },
        { "scaled", DataType::float64, { 2 }, { 0.2, 2e-12 } },
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const MultiArray array = outputArray(*outputs, e.name);
        EXPECT_EQ(array.dataType(), e.type);
        EXPECT_EQ(array.shape(), e.shape);
        // Every output comes back dense, even though the input was strided.
        EXPECT_TRUE(array.isDense());
        EXPECT_EQ(valuesOf(array), e.values);
    }
}

// A prediction's arrays cross to the model's process and back in memory both
// map where they fit, and through the channel where they do not: a small
// array, inputs that fit with outputs that do not, and inputs that do not,
// each from an input whose rows are padded, predicted at once on as many
// channels.
TEST_F(ModelTest, ArraysOfEverySizeCrossWholeWhileOthersCross)
{
    const auto model = loadModel(R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    x = inputs["x"]
    return {"doubled": x * 2.0, "same": x}
)");
    // Each row is 1000 floats long within a stride of 1024, so every row carries 24 floats of
    // padding.
    constexpr std::int64_t columns = 1000;
    const auto predictAndCheck = [&](std::int64_t rows) {
        // Rows of 1024 floats, 1000 of them the array's.
        std::vector<float> storage(static_cast<std::size_t>(rows) * 1024, 1e9f);
        MultiArray x(storage.data(), { rows, columns }, DataType::float32, { 1024, 1 });
        for (std::int64_t row = 0; row < rows; ++row) {
            for (std::int64_t column = 0; column < columns; ++column) {
                // Values are (7·row + column) mod 4001, so neighbouring rows differ, and padding
                // leaking in (1e9) or a row shift would both show up.
                storage[static_cast<std::size_t>(row * 1024 + column)] = static_cast<float>((row * 7 + column) % 4001);
            }
        }
        const auto outputs = model->prediction(Inputs().add("x", x).provider());
        const MultiArray doubled = outputArray(*outputs, "doubled");
        const MultiArray same = outputArray(*outputs, "same");
        ASSERT_EQ(doubled.shape(), (MultiArray::Shape { rows, columns }));
        ASSERT_EQ(same.shape(), (MultiArray::Shape { rows, columns }));
        // The raw pointers are indexed as row·columns + column. This relies on both outputs being
        // dense.
        const auto* doubledValues = static_cast<const float*>(doubled.dataPointer());
        const auto* sameValues = static_cast<const float*>(same.dataPointer());
        std::int64_t wrong = 0;
        for (std::int64_t row = 0; row < rows; ++row) {
            for (std::int64_t column = 0; column < columns; ++column) {
                const auto expected = static_cast<float>((row * 7 + column) % 4001);
                const std::int64_t at = row * columns + column;
                // Mismatches are counted instead of asserted one by one, so a failure prints a
                // single line.
                wrong += (sameValues[at] != expected) + (doubledValues[at] != 2 * expected);
            }
        }
        EXPECT_EQ(wrong, 0) << rows << " rows";
    };
    // 4 KB; 24 MB in and 48 MB out (of an area of 32 MB); 32 MB and a row
    // in, twice that out.
    constexpr auto rowBytes = static_cast<std::int64_t>(columns * sizeof(float));
    constexpr auto areaBytes = static_cast<std::int64_t>(TransferArea::defaultBytes);
    // Sizes of one row, of three quarters of the transfer area, and of the area plus one row cover
    // the three paths. The outputs are twice the input, so the middle size fits going in but not
    // coming out.
    const std::int64_t sizes[] = { 1, areaBytes * 3 / 4 / rowBytes, areaBytes / rowBytes + 1 };
    // Two rounds, each running all three sizes concurrently on the same model, so every path is
    // taken while the others are in use, and then taken again.
    for (int round = 0; round < 2; ++round) {
        std::vector<std::thread> threads;
        for (const std::int64_t rows : sizes) {
            threads.emplace_back(predictAndCheck, rows);
        }
        for (auto& thread : threads) {
            thread.join();
        }
    }
}

// The thread budget leaves a prediction the cores other programs do not keep
// busy: a model computing in its own process is this program at work, not
// another program's load that would leave its next prediction one thread.
TEST_F(ModelTest, AModelsProcessorTimeIsThisProgramsOwnToTheThreadBudget)
{
    // The script runs 300 products of 256 by 256 matrices, enough processor time to measure
    // clearly.
    const auto model = loadModel(R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    x = inputs["x"]
    for i in range(300):
        x = torch.tanh(x @ x)
    return {"y": x}
)");
    // Returns this process's own processor seconds, which leaves out any time spent in the model's
    // process.
    const auto thisProcess = [] {
        timespec time {};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
    };
    MultiArray x({ 256, 256 }, DataType::float32);
    const auto before = ThreadBudget::usageNow({ 0 });
    const double thisBefore = thisProcess();
    model->prediction(Inputs().add("x", x).provider());
    const double thisAfter = thisProcess();
    const auto after = ThreadBudget::usageNow({ 0 });
    ASSERT_TRUE(before && after);
    // 300 products of 33 million operations each: some tenths of a second
    // on any core, however busy the machine.
    EXPECT_GT((after->ownSeconds - before->ownSeconds) - (thisAfter - thisBefore), 0.05);
}

TEST_F(ModelTest, BuffersGiveTheModelItsWeights)
{
    // The weight rows are [1, 0, -1] and [0.5, 0.5, 0.5], and the bias is [10, 20]. For the input
    // row [1, 2, 3]: 1 - 3 + 10 = 8 and 0.5·6 + 20 = 23. For [-2, 0, 4]: -2 - 4 + 10 = 4 and 0.5·2
    // + 20 = 21.
    const auto folder = writeModel("Linear", R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"y": torch.matmul(inputs["x"], self.weight.t()) + self.bias}
)",
        { { "weight", { { 2, 3 }, { 1, 0, -1, 0.5, 0.5, 0.5 } } }, { "bias", { { 2 }, { 10, 20 } } } });
    const auto model = Model::load(folder);

    const auto outputs
        = model->prediction(Inputs().add("x", arrayOf({ 2, 3 }, DataType::float32, { 1, 2, 3, -2, 0, 4 })).provider());

    EXPECT_EQ(valuesOf(outputArray(*outputs, "y")), (std::vector<double> { 8, 23, 4, 21 }));
}

TEST_F(ModelTest, QuantisedProductsTakeEachLayerOfAStackInOrder)
{
    // Two layers [in 2, out 3]. Weights and inputs quantised to 8 bits keep
    // these values within a few hundredths; the layers differ by far more.
    const fs::path folder = root_ / "Int8.mlmodelc";
    // The stack "w" goes in the writer's last argument, not as a buffer. Each layer is a [2, 3]
    // slice of the [2, 2, 3] values.
    ScriptModelWriter::write(folder, R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"first": quantized.linear_dynamic(inputs["x"], self.w[0]),
            "second": quantized.linear_dynamic(inputs["x"], self.w[1])}
)",
        {}, {}, {}, { { "w", { { 2, 2, 3 }, { 1, 0, -1, 0.5, 0.5, 0.5, 2, 4, 0, 0, -2, 1 } } } });
    // x = [1, 2]. Layer 0 gives [1 + 1, 0 + 1, -1 + 1] = [2, 1, 0]. Layer 1, rows [2, 4, 0] and
    // [0, -2, 1], gives [2, 4 - 4, 2] = [2, 0, 2]. Taking the wrong layer would miss by whole
    // units.
    const auto outputs
        = Model::load(folder)->prediction(Inputs().add("x", arrayOf({ 1, 2 }, DataType::float32, { 1, 2 })).provider());

    const std::vector<double> first = valuesOf(outputArray(*outputs, "first"));
    const std::vector<double> second = valuesOf(outputArray(*outputs, "second"));
    const std::vector<double> expectedFirst { 2, 1, 0 };
    const std::vector<double> expectedSecond { 2, 0, 2 };
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(second.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // The tolerance of 0.05 allows for 8-bit quantisation of weights and inputs.
        EXPECT_NEAR(first[i], expectedFirst[i], 0.05) << i;
        EXPECT_NEAR(second[i], expectedSecond[i], 0.05) << i;
    }
}

TEST_F(ModelTest, LoadingRoutesEveryMatrixProductThroughTheTiles)
{
    // There are two linear calls, one of them inside a branch that may not run, and a matmul in a
    // second method. All of them must be rewritten at load, not only those on the path taken.
    const fs::path folder = writeModel("Layers", R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    y = torch.linear(inputs["x"], self.w, self.b)
    if bool(inputs["twice"]):
        y = torch.linear(y, self.w, self.b)
    return {"y": self.last(y)}

def last(self, y: Tensor) -> Tensor:
    return torch.matmul(y, self.w.t())
)",
        { { "w", { { 2, 2 }, { 1, 2, 3, 4 } } }, { "b", { { 2 }, { 10, 20 } } } });

    // Counts the operators left in the loaded module, by name.
    const auto operators = ModuleOperators::afterLoading(folder);
    const auto count = [&](const std::string& name) { return operators.count(name) ? operators.at(name) : 0; };
    // No plain linear or matmul may remain; the replacement counts are 2 and 1, matching the
    // source.
    EXPECT_EQ(count("aten::linear"), 0);
    EXPECT_EQ(count("aten::matmul"), 0);
    EXPECT_EQ(count("corvale::linear"), 2);
    EXPECT_EQ(count("corvale::matmul"), 1);
    // x = [1, 1]: once [13, 27] then [67, 147]; twice [77, 167] then [411, 899].
    const auto model = Model::load(folder);
    // "twice" is a one-element int32 array that the script turns into a bool to choose the branch.
    for (const auto& [twice, expected] :
        { std::pair { 0, std::vector<double> { 67, 147 } }, std::pair { 1, std::vector<double> { 411, 899 } } }) {
        const auto outputs = model->prediction(Inputs()
                                                   .add("x", arrayOf({ 1, 2 }, DataType::float32, { 1, 1 }))
                                                   .add("twice", arrayOf({ 1 }, DataType::int32, { double(twice) }))
                                                   .provider());
        EXPECT_EQ(valuesOf(outputArray(*outputs, "y")), expected) << "twice " << twice;
    }
}

TEST_F(ModelTest, MatrixProductsGiveWhatTheyStandFor)
{
    // Each routed product beside the same sums written out element by element.
    const auto model = loadModel(R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    a = inputs["a"]
    b = inputs["b"]
    if "transposeA" in inputs:
        a = a.transpose(-1, -2)
    if "transposeB" in inputs:
        b = b.transpose(-1, -2)
    if "linear" not in inputs:
        return {"product": torch.matmul(a, b), "reference": (a.unsqueeze(-1) * b.unsqueeze(-3)).sum(-2)}
    reference = (a.unsqueeze(-2) * b).sum(-1)
    if "bias" in inputs:
        return {"product": torch.linear(a, b, inputs["bias"]), "reference": reference + inputs["bias"]}
    return {"product": torch.linear(a, b), "reference": reference}
)");
    // Bit flags, so that a case can combine linear, bias and the two transposes.
    enum Flags { none = 0, linear = 1, bias = 2, transposeA = 4, transposeB = 8 };
    struct Case {
        const char* name;
        MultiArray::Shape a, b;
        int flags;
        DataType type = DataType::float32;
    };
    // The shapes cover tile edges (1000 columns, not a multiple of 16), empty rows, stacks
    // broadcast against a single matrix or a stack of one, and float64, which must keep its type.
    const Case cases[] = {
        { "linear, one small tile", { 3, 5 }, { 7, 5 }, linear | bias },
        { "linear, columns not a multiple of 16", { 20, 256 }, { 1000, 256 }, linear | bias },
        { "linear, three dimensions, no bias", { 2, 20, 256 }, { 520, 256 }, linear },
        { "linear, transposed input and weight", { 256, 20 }, { 256, 1000 }, linear | bias | transposeA | transposeB },
        { "linear, float64 as before", { 20, 256 }, { 300, 256 }, linear | bias, DataType::float64 },
        { "linear, no rows", { 0, 256 }, { 300, 256 }, linear | bias },
        { "matrices", { 64, 256 }, { 256, 300 }, none },
        { "stacks", { 4, 64, 64 }, { 4, 64, 300 }, none },
        { "stacks, the right one read transposed", { 4, 64, 64 }, { 4, 300, 64 }, transposeB },
        { "stacks of four dimensions", { 1, 4, 64, 64 }, { 1, 4, 64, 300 }, none },
        { "a stack by one matrix", { 2, 64, 128 }, { 128, 300 }, none },
        { "a stack by a stack of one, as before", { 4, 64, 64 }, { 1, 64, 300 }, none },
        { "float64 stacks, as before", { 4, 64, 64 }, { 4, 64, 300 }, none, DataType::float64 },
    };
    // A fixed seed makes every run feed the same values.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(-1, 1);
    const auto randomArray = [&](const MultiArray::Shape& shape, DataType type) {
        MultiArray array(shape, type);
        for (std::int64_t i = 0; i < array.count(); ++i) {
            array.setValue(i, uniform(random));
        }
        return array;
    };
    // One flag array serves every flag, since the script checks only for presence.
    const MultiArray flag = arrayOf({ 1 }, DataType::int32, { 1 });
    for (const Case& c : cases) {
        Inputs inputs;
        inputs.add("a", randomArray(c.a, c.type)).add("b", randomArray(c.b, c.type));
        for (const auto& [bit, name] : { std::pair { linear, "linear" }, std::pair { transposeA, "transposeA" },
                 std::pair { transposeB, "transposeB" } }) {
            if (c.flags & bit) {
                inputs.add(name, flag);
            }
        }
        if (c.flags & bias) {
            // The bias has one value per output column. That is the first dimension of the weight
            // b, or its last when b is given transposed and the script transposes it back.
            const std::int64_t columns = c.flags & transposeB ? c.b.back() : c.b.front();
            inputs.add("bias", randomArray({ columns }, c.type));
        }
        const auto outputs = model->prediction(inputs.provider());
        const MultiArray product = outputArray(*outputs, "product");
        const MultiArray reference = outputArray(*outputs, "reference");
        EXPECT_EQ(product.shape(), reference.shape()) << c.name;
        // The product must keep the input's data type; float64 must not come back as float32.
        EXPECT_EQ(product.dataType(), c.type) << c.name;
        const std::vector<double> expected = valuesOf(reference);
        const std::vector<double> actual = valuesOf(product);
        ASSERT_EQ(actual.size(), expected.size()) << c.name;
        for (std::size_t i = 0; i < actual.size(); ++i) {
            // A tolerance of 1e-3 allows for float32 rounding in sums of up to 256 products.
            ASSERT_NEAR(actual[i], expected[i], 1e-3) << c.name << ", element " << i;
        }
    }
}

TEST_F(ModelTest, FunctionRunsAnotherMethodOnTheSameWeights)
{
    // forward declares its input; the other function declares none, so every
    // feature reaches it.
    const fs::path folder = root_ / "TwoFunctions.mlmodelc";
    // The input declaration applies to forward only, so halve still receives "w", which is not
    // declared.
    ScriptModelWriter::write(folder, R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"y": inputs["x"] * self.scale}

def halve(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"z": inputs["w"] * self.scale * 0.5}
)",
        { { "scale", { { 1 }, { 6 } } } }, { { .name = "x", .shape = { 2 } } });
    const auto model = Model::load(folder);

    // halve gives 1·6·0.5 = 3 and -2·6·0.5 = -6, using the same "scale" buffer as forward.
    const auto halve = model->function("halve");
    ASSERT_NE(halve, nullptr);
    const auto outputs = halve->prediction(Inputs().add("w", arrayOf({ 2 }, DataType::float32, { 1, -2 })).provider());
    EXPECT_EQ(valuesOf(outputArray(*outputs, "z")), (std::vector<double> { 3, -6 }));
    // An unknown function name gives a null pointer, not an error.
    EXPECT_EQ(model->function("double"), nullptr);
}

TEST_F(ModelTest, OutputBackingIsFilledInPlaceAndReturned)
{
    const auto model = loadModel(R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"doubled": inputs["x"] * 2.0, "count": torch.tensor([inputs["x"].numel()])}
)");
    constexpr float kPadding = -7.0f;
    std::vector<float> storage(8, kPadding);
    // Strides {4, 1} place row r at float 4r, so floats 3 and 7 are padding that must keep -7.
    const MultiArray backing(storage.data(), { 2, 3 }, DataType::float32, { 4, 1 });
    const auto inputs = Inputs().add("x", arrayOf({ 2, 3 }, DataType::float32, { 1, 2, 3, 4, 5, 6 })).provider();

    // Only "doubled" is backed; "count" comes back as an ordinary output.
    const auto outputs = model->prediction(inputs, { { { "doubled", backing } } });

    const MultiArray doubled = outputArray(*outputs, "doubled");
    // The returned output is the caller's own array, strides included, not a copy.
    EXPECT_EQ(doubled.dataPointer(), backing.dataPointer());
    EXPECT_EQ(doubled.strides(), backing.strides());
    EXPECT_EQ(storage, (std::vector<float> { 2, 4, 6, kPadding, 8, 10, 12, kPadding }));
    EXPECT_EQ(valuesOf(outputArray(*outputs, "count")), (std::vector<double> { 6 }));
}

TEST_F(ModelTest, BackingThatIsAlsoTheInputGetsTheWholeResult)
{
    // A recurrent state read from and written back to one array. The new
    // state is a view of the old one in another order, and another output
    // returns the old state untouched: neither may see a half-written array.
    const auto model = loadModel(R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    h = inputs["h"]
    return {"hOut": h.t(), "hPrevious": h}
)");
    // The same array is both the input h and the backing for hOut.
    const MultiArray state = arrayOf({ 2, 2 }, DataType::float32, { 1, 2, 3, 4 });

    // hOut is the transpose, [1, 3, 2, 4], written into the state. hPrevious must still read [1,
    // 2, 3, 4]. This shows the outputs were taken before the backing was overwritten.
    const auto outputs = model->prediction(Inputs().add("h", state).provider(), { { { "hOut", state } } });

    EXPECT_EQ(valuesOf(state), (std::vector<double> { 1, 3, 2, 4 }));
    EXPECT_EQ(outputArray(*outputs, "hOut").dataPointer(), state.dataPointer());
    EXPECT_EQ(valuesOf(outputArray(*outputs, "hPrevious")), (std::vector<double> { 1, 2, 3, 4 }));
}

TEST_F(ModelTest, BackingConvertsTypeAndAcceptsAnotherShapeOfTheSameSize)
{
    const auto model = loadModel(R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"ids": torch.arange(6).reshape(2, 3)}
)");
    // The arange result is an integer [2, 3] tensor. The backing is float16 of shape [6], the same
    // number of elements in another type and shape.
    const MultiArray backing({ 6 }, DataType::float16);
    const auto inputs = Inputs().provider();

    model->prediction(inputs, { { { "ids", backing } } });

    EXPECT_EQ(valuesOf(backing), (std::vector<double> { 0, 1, 2, 3, 4, 5 }));
}

TEST_F(ModelTest, PredictionFailuresAreModelErrors)
{
    const auto model = loadModel(R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"y": inputs["x"] + 1.0}
)");
    const auto inputs = Inputs().add("x", MultiArray({ 4 }, DataType::float32)).provider();
    struct Case {
        const char* what;
        std::function<void()> action;
        std::string messagePart;
    };
    // A missing input surfaces as the script's own KeyError. The other cases must name the input,
    // the backing's mismatched shape, or the output that does not exist.
    const Case cases[] = {
        { "missing input",
            [&] { model->prediction(Inputs().add("z", MultiArray({ 4 }, DataType::float32)).provider()); },
            "KeyError" },
        { "input without storage", [&] { model->prediction(Inputs().add("x", MultiArray()).provider()); }, "'x'" },
        { "backing of another size",
            [&] {
                model->prediction(inputs, { { { "y", MultiArray({ 5 }, DataType::float32) } } });
            },
            "Output backing for 'y' has shape [5] but the model's output has shape [4]" },
        { "backing for no output",
            [&] {
                model->prediction(inputs, { { { "w", MultiArray({ 4 }, DataType::float32) } } });
            },
            "'w'" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectModelError(c.action, c.messagePart);
    }
}

TEST_F(ModelTest, OutputsNeverShareStorageAnythingElseCanChange)
{
    // An output may be the input itself, a buffer of the model, one of two
    // views of a tensor, or a fresh tensor; each must stay as it came back
    // whatever happens to the others, the input or the model afterwards.
    const auto folder = writeModel("Outputs", R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    x = inputs["x"]
    both = x * 3.0
    return {"same": x, "weight": self.w, "first": both[0:1], "second": both[1:2], "fresh": x * 2.0}
)",
        { { "w", { { 2 }, { 7, 8 } } } });
    // Not const, so that the model can be released before its last output is read.
    auto model = Model::load(folder);
    MultiArray input = arrayOf({ 2 }, DataType::float32, { 1, 2 });
    const auto outputs = model->prediction(Inputs().add("x", input).provider());

    // Changing the caller's input after the prediction must not reach the "same" output.
    input.setValue(0, 100);
    MultiArray weight = outputArray(*outputs, "weight");
    MultiArray first = outputArray(*outputs, "first");
    // Writing into the returned buffer and into one view must change neither the other view (3·2 =
    // 6) nor the model's buffer. The next prediction still returns [7, 8].
    weight.setValue(0, -1);
    first.setValue(0, -1);
    EXPECT_EQ(valuesOf(outputArray(*outputs, "same")), (std::vector<double> { 1, 2 }));
    EXPECT_EQ(valuesOf(outputArray(*outputs, "second")), (std::vector<double> { 6 }));
    EXPECT_EQ(valuesOf(outputArray(*model->prediction(Inputs().add("x", input).provider()), "weight")),
        (std::vector<double> { 7, 8 }));
    // Releasing the model must leave its outputs readable.
    model.reset();
    EXPECT_EQ(valuesOf(outputArray(*outputs, "fresh")), (std::vector<double> { 2, 4 })) << "outlives its model";
}

TEST_F(ModelTest, OutputsArraysCannotHoldAreModelErrors)
{
    struct Case {
        const char* what;
        const char* body;
        std::string messagePart;
    };
    // Each output is one that a MultiArray cannot hold: an integer past the int32 range, a
    // bfloat16 tensor (dtype 15), or a plain tensor instead of a dictionary.
    const Case cases[] = {
        { "int64 beyond int32", R"(return {"big": torch.tensor([3000000000])})", "'big'" },
        { "bfloat16", R"(return {"b": torch.ones([2], dtype=15)})", "'b'" },
        { "not a dictionary", R"(return torch.ones(2))", "Dict[str, Tensor]" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The declared return type must match the body, or the script would fail when written
        // rather than when predicting.
        const std::string returnType = std::string(c.what) == "not a dictionary" ? "Tensor" : "Dict[str, Tensor]";
        const auto model = Model::load(writeModel(
            c.what, "def forward(self, inputs: Dict[str, Tensor]) -> " + returnType + ":\n    " + c.body + "\n"));
        // The load succeeds; the error comes from the prediction and must name the output or the
        // expected return type.
        expectModelError([&] { model->prediction(Inputs().provider()); }, c.messagePart);
    }
}

TEST_F(ModelTest, CancelledTokenStopsBeforeTheModelRuns)
{
    const auto model = loadModel(R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"y": inputs["x"]}
)");
    CancellationSource source;
    source.cancel();
    const auto inputs = Inputs().provider();

    // A token cancelled before the call gives CancellationError, not a PlatformError, and no
    // inputs are needed.
    EXPECT_THROW(model->prediction(inputs, {}, source.token()), CancellationError);
}

TEST_F(ModelTest, LoadFailuresNameThePath)
{
    // There are three broken folders: one that does not exist, one with no model.pt, and one whose
    // model.pt is not a model.
    fs::create_directories(root_ / "Empty.mlmodelc");
    fs::create_directories(root_ / "Garbage.mlmodelc");
    std::ofstream(root_ / "Garbage.mlmodelc" / "model.pt") << "not a model";
    const fs::path missing = root_ / "Missing.mlmodelc";
    const fs::path empty = root_ / "Empty.mlmodelc";
    const fs::path garbage = root_ / "Garbage.mlmodelc";

    // A missing folder names the folder itself; the other two name the model.pt inside.
    expectModelError([&] { Model::load(missing); }, missing.string());
    expectModelError([&] { Model::load(empty); }, (empty / "model.pt").string());
    expectModelError([&] { Model::load(garbage); }, (garbage / "model.pt").string());
}

TEST_F(ModelTest, WriterRejectsBadSourceAndBuffers)
{
    // Writing itself throws, before any load is attempted.
    expectModelError([&] { writeModel("Syntax", "def forward(self, inputs: Dict[str, Tensor]) ->\n"); }, "Syntax");
    expectModelError(
        [&] {
            // A [2, 2] buffer needs 4 values but is given 3; the message gives both counts.
            writeModel("Short",
                "def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:\n    return inputs\n",
                { { "w", { { 2, 2 }, { 1, 2, 3 } } } });
        },
        "Buffer 'w' has 3 values for 4 elements");
}

namespace {

// Adds "x" to a running total that starts at the buffer's value; returns the
// total and the last input, and keeps both as state entries.
const char* const kAccumulatingModel = R"(
def make_state(self) -> Dict[str, Tensor]:
    return {"total": self.start, "last": self.start}

def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    total = inputs["state:total"]
    total.add_(inputs["x"])
    return {"total": total * 1.0, "previous": inputs["state:last"] * 1.0, "state:total": total, "state:last": inputs["x"]}
)";

} // namespace

// Its process takes the inputs where they crossed, and writes the outputs
// over them: an output that is an input, or a view of one, comes back as the
// input was, not as what was written before it.
TEST_F(ModelTest, OutputsThatAreInputsOrViewsOfThemComeBackAsTheInputsWere)
{
    const auto model = loadModel(R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"a": inputs["x"] + 1.0, "b": inputs["x"], "c": inputs["x"][1:]}
)");
    // "a" is x + 1, while "b" is x itself and "c" a view of x from index 1. Both must read [1, 2,
    // 3, 4] and [2, 3, 4], not the values of x + 1.
    const auto outputs
        = model->prediction(Inputs().add("x", arrayOf({ 4 }, DataType::float32, { 1, 2, 3, 4 })).provider());
    EXPECT_EQ(valuesOf(outputArray(*outputs, "a")), (std::vector<double> { 2, 3, 4, 5 }));
    EXPECT_EQ(valuesOf(outputArray(*outputs, "b")), (std::vector<double> { 1, 2, 3, 4 }));
    EXPECT_EQ(valuesOf(outputArray(*outputs, "c")), (std::vector<double> { 2, 3, 4 }));
}

// A model's process may not open a file; its generator was seeded before.
TEST_F(ModelTest, AModelDrawsRandomNumbersAsItPredicts)
{
    const auto model = loadModel(R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"noise": torch.rand([1000]), "normal": torch.randn([1000])}
)");
    const auto outputs = model->prediction(Inputs().provider());
    const std::vector<double> noise = valuesOf(outputArray(*outputs, "noise"));
    ASSERT_EQ(noise.size(), 1000u);
    // rand must stay in [0, 1).
    EXPECT_TRUE(std::all_of(noise.begin(), noise.end(), [](double value) { return value >= 0 && value < 1; }));
    // A second prediction must draw different numbers, so the generator is not restored to the
    // same start for each prediction.
    EXPECT_NE(noise, valuesOf(outputArray(*model->prediction(Inputs().provider()), "noise")));
    EXPECT_EQ(valuesOf(outputArray(*outputs, "normal")).size(), 1000u);
}

// A model that hands its cache out and takes it back in keeps it where it
// runs once its state carries it: the output does not cross, the next
// prediction takes it as the input, and it crosses back only when asked.
TEST_F(ModelTest, AStateCarriesAnOutputIntoTheNextPredictionWithoutHandingItOut)
{
    const auto model = loadModel(R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    cache = inputs["cache"] + inputs["x"]
    return {"sum": cache.sum().reshape([1]), "cacheOut": cache}
)");
    // carry makes the output "cacheOut" feed the input "cache" of the next prediction on this
    // state.
    const auto state = model->makeState();
    state->carry("cacheOut", "cache");
    const auto step = [&](double x, std::optional<MultiArray> cache = std::nullopt) {
        Inputs inputs;
        inputs.add("x", arrayOf({ 2 }, DataType::float32, { x, x }));
        if (cache) {
            inputs.add("cache", *cache);
        }
        return model->prediction(inputs.provider(), *state);
    };

    // The cache [10, 20] plus x = 1 gives [11, 21]. Only "sum" is handed out, because the carried
    // output stays in the state.
    const auto first = step(1, arrayOf({ 2 }, DataType::float32, { 10, 20 }));
    EXPECT_EQ(first->featureNames(), std::set<std::string> { "sum" });
    EXPECT_EQ(state->renewed(), std::set<std::string> { "cache" });
    // No cache is given, so the held [11, 21] plus 2 gives [13, 23], and the sum is 36.
    EXPECT_EQ(valuesOf(outputArray(*step(2), "sum")), std::vector<double> { 36 });
    // heldInputs copies the held cache back out only when asked.
    const FeatureMap held = state->heldInputs();
    ASSERT_TRUE(held.contains("cache"));
    EXPECT_EQ(valuesOf(held.at("cache").multiArrayValue()), (std::vector<double> { 13, 23 }));
    // An input the caller gives wins over the one held.
    EXPECT_EQ(
        valuesOf(outputArray(*step(0, arrayOf({ 2 }, DataType::float32, { 1, 1 })), "sum")), std::vector<double> { 2 });
    // A fresh state holds nothing: the model's input is missing.
    const auto fresh = model->makeState();
    // Carrying is set per state, so a new state must be told again. It then holds nothing, and the
    // missing input is reported by name.
    fresh->carry("cacheOut", "cache");
    expectModelError(
        [&] {
            model->prediction(Inputs().add("x", arrayOf({ 2 }, DataType::float32, { 1, 1 })).provider(), *fresh);
        },
        "cache");
}

TEST_F(ModelTest, StateCarriesEntriesFromPredictionToPredictionOfOneRunOnly)
{
    // The buffer "start" is 10, and make_state returns it as both "total" and "last".
    const fs::path folder = writeModel("Accumulating", kAccumulatingModel, { { "start", { { 1 }, { 10 } } } });
    const auto model = Model::load(folder);
    const auto first = model->makeState();
    const auto second = model->makeState();
    MultiArray x = arrayOf({ 1 }, DataType::float32, { 1 });

    // A first state's total starts at 10, and 10 + 1 = 11.
    const auto one = model->prediction(Inputs().add("x", x).provider(), *first);
    EXPECT_EQ(valuesOf(outputArray(*one, "total")), std::vector<double> { 11 });
    // The caller refills its input array; the state must not follow it.
    x.setValue(0, 2);
    // The total is 11 + 2 = 13. "previous" is 1, not 2, so the state kept its own copy of the
    // first x instead of the caller's array.
    const auto two = model->prediction(Inputs().add("x", x).provider(), *first);
    EXPECT_EQ(valuesOf(outputArray(*two, "total")), std::vector<double> { 13 });
    EXPECT_EQ(valuesOf(outputArray(*two, "previous")), std::vector<double> { 1 });
    // State entries, named with the "state:" prefix, are not handed out as outputs.
    EXPECT_EQ(two->featureNames(), (std::set<std::string> { "previous", "total" }));

    // The first run updated its total in place: a new state starts afresh.
    x.setValue(0, 5);
    // A second state starts from 10, so 10 + 5 = 15, not 13 + 5. The first state's in-place add
    // did not reach the buffer.
    const auto other = model->prediction(Inputs().add("x", x).provider(), *second);
    EXPECT_EQ(valuesOf(outputArray(*other, "total")), std::vector<double> { 15 });
}

TEST_F(ModelTest, StatefulPredictionRefusesWhatItCannotKeep)
{
    const auto stateful
        = Model::load(writeModel("Accumulating", kAccumulatingModel, { { "start", { { 1 }, { 0 } } } }));
    // Its forward writes "state:totla", an entry that its make_state does not create.
    const auto strayEntry = Model::load(writeModel("Stray", R"(
def make_state(self) -> Dict[str, Tensor]:
    return {"total": self.start}

def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"y": inputs["x"], "state:totla": inputs["x"]}
)",
        { { "start", { { 1 }, { 0 } } } }));
    const auto input = Inputs().add("x", arrayOf({ 1 }, DataType::float32, { 1 })).provider();
    // An input named with the state prefix, which callers may not supply.
    const auto prefixed = Inputs()
                              .add("x", arrayOf({ 1 }, DataType::float32, { 1 }))
                              .add("state:total", arrayOf({ 1 }, DataType::float32, { 9 }))
                              .provider();

    const auto state = stateful->makeState();
    // A state made by one model cannot be used with another.
    expectModelError([&] { strayEntry->prediction(input, *state); }, "not made by this model");
    // The caller may not feed state entries directly as inputs.
    expectModelError([&] { stateful->prediction(prefixed, *state); }, "prefix of state entries");
    const auto strayState = strayEntry->makeState();
    // An output entry the state does not hold is refused and named.
    expectModelError([&] { strayEntry->prediction(input, *strayState); }, "state entry 'totla'");
}
