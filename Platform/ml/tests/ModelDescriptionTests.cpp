/*
 * Tests the input description that Model::load reads from ModelDescriptionFile beside a scripted
 * module. ScriptModelWriter writes the module and, when it is given inputs, the description file;
 * the loaded model exposes them through modelDescription(). At prediction, a model with a
 * description passes only its declared inputs to the module and fails when one of them is absent.
 * A model without one passes every given input. kInputCounter's outputs show which inputs arrived,
 * malformed description text must fail the load with the file's name in the message, and an empty
 * list counts as declaring nothing.
 */
#include "Platform/ml/Model.h"

#include "Platform/PlatformError.h"
#include "Platform/ml/ModelDescriptionFile.h"
#include "Platform/ml/testing/ScriptModelWriter.h"
#include "Platform/testing/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using Platform::PlatformError;
using namespace Platform::ml;

namespace model_description_tests {

// Tells which inputs reached the module: their count, and x doubled.
const char* const kInputCounter = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"inputCount": torch.tensor([len(inputs)]), "doubled": inputs["x"] * 2.0}
)";

// Covers a flexible dimension (-1), an empty shape and each of the four data types the description
// accepts.
const std::vector<FeatureDescription> kDeclaredInputs {
    { .name = "x", .shape = { 1, -1 }, .dataType = DataType::float32 },
    { .name = "ids", .shape = { 1, 124 }, .dataType = DataType::int32 },
    { .name = "half", .shape = { 2 }, .dataType = DataType::float16 },
    { .name = "wide", .shape = {}, .dataType = DataType::float64 },
};

DictionaryFeatureProvider inputsNamed(const std::vector<std::string>& names)
{
    FeatureMap features;
    for (const auto& name : names) {
        MultiArray array({ 1, 3 }, DataType::float32);
        array.setValue(0, 1.5);
        features.emplace(name, FeatureValue::withMultiArray(array));
    }
    return DictionaryFeatureProvider(features);
}

// Returns -1.0 when the output is missing, a value no test expects from a count or a doubled 1.5.
double firstValue(const FeatureProvider& outputs, const std::string& name)
{
    const auto value = outputs.featureValue(name);
    return value ? value->multiArrayValue().value(0) : -1.0;
}

class ModelDescriptionTest : public ::testing::Test {
protected:
    std::filesystem::path folder(const std::string& name) const { return scratch_ / (name + ".mlmodelc"); }

    // Writes the module without declared inputs, then writes the raw text as the description file,
    // so text the writer would never produce reaches the loader.
    std::filesystem::path modelWithDescriptionText(const std::string& name, const std::string& json) const
    {
        ScriptModelWriter::write(folder(name), kInputCounter);
        std::ofstream(folder(name) / ModelDescriptionFile::fileName) << json;
        return folder(name);
    }

    ScratchDirectory scratch_;
};

TEST_F(ModelDescriptionTest, WrittenInputsComeBackFromTheLoadedModel)
{
    ScriptModelWriter::write(folder("Declared"), kInputCounter, {}, kDeclaredInputs);
    ScriptModelWriter::write(folder("Undeclared"), kInputCounter);

    ModelDescription expected;
    for (const auto& input : kDeclaredInputs) {
        expected.inputDescriptionsByName.emplace(input.name, input);
    }
    // The loaded description must match each declared entry field for field, including the -1
    // dimension and the empty shape.
    EXPECT_EQ(Model::load(folder("Declared"))->modelDescription(), expected);
    EXPECT_TRUE(Model::load(folder("Undeclared"))->modelDescription().inputDescriptionsByName.empty());
    // Without declared inputs the writer leaves no description file, and the load yields an empty
    // map.
    EXPECT_FALSE(std::filesystem::exists(folder("Undeclared") / ModelDescriptionFile::fileName));
}

TEST_F(ModelDescriptionTest, RewritingWithoutInputsDropsTheOldDescription)
{
    ScriptModelWriter::write(folder("Model"), kInputCounter, {}, kDeclaredInputs);
    // Rewriting the folder without inputs must remove the earlier description file; otherwise the
    // load would still find all four declared inputs.
    ScriptModelWriter::write(folder("Model"), kInputCounter);

    EXPECT_TRUE(Model::load(folder("Model"))->modelDescription().inputDescriptionsByName.empty());
}

TEST_F(ModelDescriptionTest, OnlyDeclaredInputsReachTheModule)
{
    const std::vector<FeatureDescription> declared { { .name = "x", .shape = { 1, 3 } } };
    ScriptModelWriter::write(folder("Declared"), kInputCounter, {}, declared);
    ScriptModelWriter::write(folder("Undeclared"), kInputCounter);
    const auto given = inputsNamed({ "x", "random_phases", "extra" });

    // Of x, random_phases and extra, the declared model passes only x, so inputCount is 1 and
    // doubled is 1.5 × 2 = 3; the undeclared model passes all three.
    const auto declaredOutputs = Model::load(folder("Declared"))->prediction(given);
    const auto undeclaredOutputs = Model::load(folder("Undeclared"))->prediction(given);

    EXPECT_EQ(firstValue(*declaredOutputs, "inputCount"), 1.0);
    EXPECT_EQ(firstValue(*declaredOutputs, "doubled"), 3.0);
    EXPECT_EQ(firstValue(*undeclaredOutputs, "inputCount"), 3.0);
}

TEST_F(ModelDescriptionTest, MissingDeclaredInputFailsThePrediction)
{
    const std::vector<FeatureDescription> declared { { .name = "x", .shape = { 1, 3 } },
        { .name = "y", .shape = { 1 } } };
    ScriptModelWriter::write(folder("Model"), kInputCounter, {}, declared);
    const auto model = Model::load(folder("Model"));

    try {
        // y is declared but not given, so the error must name 'y'.
        model->prediction(inputsNamed({ "x" }));
        ADD_FAILURE() << "expected a PlatformError";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.domain(), "MLModel");
        EXPECT_NE(std::string(error.what()).find("'y'"), std::string::npos) << error.what();
    }
}

TEST_F(ModelDescriptionTest, MalformedDescriptionFailsTheLoad)
{
    struct Case {
        const char* what;
        const char* json;
    };
    // Dimensions must be whole numbers no smaller than -1 that fit in int64; 18446744073709551615
    // is 2^64 − 1, past int64's maximum. "Int64" is not an accepted data type name.
    const Case cases[] = {
        { "not JSON", "[{" },
        { "not a list", R"({"name": "x", "shape": [1], "dataType": "Float32"})" },
        { "entry not an object", R"(["x"])" },
        { "no name", R"([{"shape": [1], "dataType": "Float32"}])" },
        { "empty name", R"([{"name": "", "shape": [1], "dataType": "Float32"}])" },
        { "no shape", R"([{"name": "x", "dataType": "Float32"}])" },
        { "shape not a list", R"([{"name": "x", "shape": 3, "dataType": "Float32"}])" },
        { "fractional dimension", R"([{"name": "x", "shape": [1.5], "dataType": "Float32"}])" },
        { "dimension below -1", R"([{"name": "x", "shape": [-2], "dataType": "Float32"}])" },
        { "dimension past int64", R"([{"name": "x", "shape": [18446744073709551615], "dataType": "Float32"}])" },
        { "no data type", R"([{"name": "x", "shape": [1]}])" },
        { "unknown data type", R"([{"name": "x", "shape": [1], "dataType": "Int64"}])" },
        { "repeated name",
            R"([{"name": "x", "shape": [1], "dataType": "Float32"}, {"name": "x", "shape": [2], "dataType": "Int32"}])" },
    };
    // Every case rewrites the description file of the same "Model" folder, and SCOPED_TRACE labels
    // any failure with the case it came from.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = modelWithDescriptionText("Model", c.json);
        try {
            Model::load(path);
            ADD_FAILURE() << "expected a PlatformError";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.domain(), "MLModel");
            EXPECT_NE(std::string(error.what()).find(ModelDescriptionFile::fileName), std::string::npos)
                << error.what();
        }
    }
}

TEST_F(ModelDescriptionTest, EmptyListDeclaresNothing)
{
    const auto model = Model::load(modelWithDescriptionText("Model", "[]"));

    EXPECT_TRUE(model->modelDescription().inputDescriptionsByName.empty());
    // With nothing declared, both given inputs reach the module, so inputCount reads 2.
    EXPECT_EQ(firstValue(*model->prediction(inputsNamed({ "x", "y" })), "inputCount"), 2.0);
}

} // namespace model_description_tests
