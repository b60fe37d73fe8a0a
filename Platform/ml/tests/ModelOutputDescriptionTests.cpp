/*
 * Checks that output feature descriptions written beside a script model come back from Model::load
 * next to its inputs. It also checks that declaring outputs alone leaves the inputs undeclared, so
 * every fed feature reaches the script, and that a malformed outputs file makes the load throw.
 * Each test writes a model folder through ScriptModelWriter and then loads it. The fixture's
 * folder helper maps a name to one .mlmodelc path, so writing the same name again replaces the
 * earlier model in place.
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

namespace model_output_description_tests {

// The script returns twice x as "segments" and, as "count", a one-element tensor holding the
// number of inputs it received. The count lets a test see how many fed features got past any input
// declarations.
const char* const kDoubler = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"segments": inputs["x"] * 2.0, "count": torch.tensor([len(inputs)])}
)";

// Multi-arrays with fixed, open (0 and -1), enumerated and ranged
// dimensions, and features of other kinds, which carry no array constraint.
const std::vector<FeatureDescription> kDeclaredOutputs {
    { .name = "segments", .shape = { 1, 589, 7 } },
    { .name = "open", .shape = { 1, 0, -1 }, .dataType = DataType::float16 },
    { .name = "enumerated",
        .shape = { 1, 3 },
        .dataType = DataType::int32,
        .enumeratedShapes = { { 1, 3 }, { 1, 6 }, {} } },
    { .name = "ranged",
        .shape = { 1, 1 },
        .dataType = DataType::float64,
        .sizeRangeForDimension = { { .lowerBound = 1, .upperBound = 1 }, { .lowerBound = 0 } } },
    { .name = "score", .type = FeatureType::doubleType },
    { .name = "label", .type = FeatureType::string },
};

// Gives each test its own scratch directory, so folders written by one test are not seen by
// another.
class ModelOutputDescriptionTest : public ::testing::Test {
protected:
    // The same name always yields the same path, which is what lets a test rewrite and reload one
    // model.
    std::filesystem::path folder(const std::string& name) const { return scratch_ / (name + ".mlmodelc"); }

    ScratchDirectory scratch_;
};

TEST_F(ModelOutputDescriptionTest, WrittenOutputsComeBackBesideTheInputs)
{
    // The input has an open second dimension (-1), one enumerated shape and a range per dimension,
    // so the input constraints must survive the round trip as well as the outputs.
    const std::vector<FeatureDescription> inputs { { .name = "x",
        .shape = { 1, -1 },
        .enumeratedShapes = { { 1, 2 } },
        .sizeRangeForDimension = { { .lowerBound = 1 }, { .lowerBound = 2, .upperBound = 9 } } } };
    // The arguments are the folder, the source, no buffers, the input declarations and the output
    // declarations.
    ScriptModelWriter::write(folder("Declared"), kDoubler, {}, inputs, kDeclaredOutputs);

    // The expected description is built from exactly what was written. Equality therefore fails if
    // any field is dropped or added, such as the empty enumerated shape or the range that has a
    // lower bound of 0 and no upper bound.
    ModelDescription expected;
    expected.inputDescriptionsByName.emplace("x", inputs[0]);
    for (const auto& output : kDeclaredOutputs) {
        expected.outputDescriptionsByName.emplace(output.name, output);
    }
    const auto model = Model::load(folder("Declared"));
    EXPECT_EQ(model->modelDescription(), expected);
    // Only the multi-array outputs report a constraint; "score" is a double feature.
    EXPECT_TRUE(model->modelDescription().outputDescriptionsByName.at("segments").hasMultiArrayConstraint());
    EXPECT_FALSE(model->modelDescription().outputDescriptionsByName.at("score").hasMultiArrayConstraint());
}

TEST_F(ModelOutputDescriptionTest, DeclaredOutputsAloneLeaveEveryInputPassedOn)
{
    // Only outputs are declared here, so the model has no input declarations to filter what it is
    // fed.
    ScriptModelWriter::write(folder("Model"), kDoubler, {}, {}, kDeclaredOutputs);
    const auto model = Model::load(folder("Model"));
    EXPECT_TRUE(model->modelDescription().inputDescriptionsByName.empty());
    EXPECT_EQ(model->modelDescription().outputDescriptionsByName.size(), kDeclaredOutputs.size());

    // Two features, "x" and "y", are fed. "count" coming back as 2 shows that both reached the
    // script, not just the one it reads.
    FeatureMap features;
    for (const char* name : { "x", "y" }) {
        features.emplace(name, FeatureValue::withMultiArray(MultiArray({ 1, 2 }, DataType::float32)));
    }
    EXPECT_EQ(
        model->prediction(DictionaryFeatureProvider(features))->featureValue("count")->multiArrayValue().value(0), 2.0);

    // Written again without outputs, the folder declares none.
    ScriptModelWriter::write(folder("Model"), kDoubler);
    // Rewriting without outputs must remove the earlier outputs file, not leave it to be read on
    // the next load.
    EXPECT_FALSE(std::filesystem::exists(folder("Model") / ModelDescriptionFile::outputsFileName));
    EXPECT_TRUE(Model::load(folder("Model"))->modelDescription().outputDescriptionsByName.empty());
}

TEST_F(ModelOutputDescriptionTest, MalformedOutputsFailTheLoad)
{
    struct Case {
        const char* what;
        const char* json;
    };
    // Each case breaks the file in one way: the wrong top-level kind, an unknown type, a missing
    // shape, a bad enumerated list or dimension, an incomplete or inverted range, or a repeated
    // name.
    const Case cases[] = {
        { "not a list", R"({"name": "y"})" },
        { "unknown feature type", R"([{"name": "y", "type": "Tensor"}])" },
        { "multi-array without shape", R"([{"name": "y", "type": "MultiArray", "dataType": "Float32"}])" },
        { "enumerated shapes not a list",
            R"([{"name": "y", "shape": [1], "dataType": "Float32", "enumeratedShapes": 3}])" },
        { "enumerated dimension below -1",
            R"([{"name": "y", "shape": [1], "dataType": "Float32", "enumeratedShapes": [[1, -2]]}])" },
        { "range without lower bound",
            R"([{"name": "y", "shape": [1], "dataType": "Float32", "sizeRangeForDimension": [{"upperBound": 3}]}])" },
        { "range upside down",
            R"([{"name": "y", "shape": [1], "dataType": "Float32", "sizeRangeForDimension": [{"lowerBound": 4, "upperBound": 3}]}])" },
        { "repeated name", R"([{"name": "y", "type": "String"}, {"name": "y", "type": "Double"}])" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh model is written each round, and then its outputs file is replaced by the case's
        // text.
        ScriptModelWriter::write(folder("Model"), kDoubler);
        std::ofstream(folder("Model") / ModelDescriptionFile::outputsFileName) << c.json;
        try {
            Model::load(folder("Model"));
            ADD_FAILURE() << "expected a PlatformError";
        } catch (const PlatformError& error) {
            // Beyond failing, the error must carry the MLModel domain and name the outputs file,
            // so the message points at the bad file.
            EXPECT_EQ(error.domain(), "MLModel");
            EXPECT_NE(std::string(error.what()).find(ModelDescriptionFile::outputsFileName), std::string::npos)
                << error.what();
        }
    }
}

} // namespace model_output_description_tests
